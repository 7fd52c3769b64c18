// The deep kernel's fast steps in vector lanes, compiled once per instruction set; the best
// one the CPU supports is chosen at run time, as for the double kernel. Every lane makes
// exactly the operations of RunDeepLane, in the same order, so each lane's results are the
// bits of the scalar loop: build with -ffp-contract=off and use no fused multiply-add.
// Lanes read the reference at their own index (by gathers, or by one load of each lane's
// pair where that is quicker). A lane whose steps end is set aside until a few have, then
// goes through the scalar slow path, which sets it up again or finishes its pixel; a
// finished lane takes the next pixel of the chunks this worker took. Two kinds of end stay
// in the vectors: an escape, counted as the slow path counts it, and a scaled lane's
// rescale, where the vectors can give the slow path's bits.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "render/deep_simd.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <algorithm>
#include <cstdint>
#include <limits>

#include "render/deep_lanes.h"

HWY_BEFORE_NAMESPACE();
namespace render::detail::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using D = hn::ScalableTag<double>;
using V = hn::Vec<D>;
using M = hn::Mask<D>;
// Twice the reference index, as the gathers' element index.
using DI = hn::RebindToSigned<D>;
using VI = hn::Vec<DI>;

// Independent vectors in flight hide the latency of each step.
#if HWY_TARGET <= HWY_AVX3
constexpr size_t kVectors = 4;
#else
constexpr size_t kVectors = 3;
#endif

// Lane i of the mask as bit i. Vectors of doubles have at most 64 lanes on the targets built.
HWY_INLINE uint64_t MaskBits(M m) {
    uint8_t bytes[8] = {};
    const size_t count = hn::StoreMaskBits(D(), m, bytes);
    uint64_t bits = 0;
    for (size_t i = 0; i < count; ++i) bits |= uint64_t{bytes[i]} << (8 * i);
    return bits;
}

// Lanes wait, their pixel set aside, until this many have left their steps (or all busy
// ones, if fewer): going through the slow path costs about as much as a few steps of every
// vector, whatever the number of lanes.
constexpr size_t kServeAt = HWY_TARGET <= HWY_AVX3 ? 8 : HWY_TARGET == HWY_SCALAR ? 1 : 4;

// Every lane of a worker, kept in memory between runs of the steps. idx is 2 m, the
// steps end where it reaches stopIdx, and it moves by inc (0 in an idle lane); scale is e
// of a scaled lane, which the lanes keep up to date when they rescale. The state
// of a lane whose steps ended is set aside in the x arrays, z2 and d2.
struct Lanes {
    static constexpr size_t kMax = kVectors * hn::MaxLanes(D());
    HWY_ALIGN double wr[kMax], wi[kMax], wr2[kMax], wi2[kMax];
    HWY_ALIGN double dcr[kMax], dci[kMax], s[kMax], s2[kMax], low[kMax];
    HWY_ALIGN double zr[kMax], zi[kMax];
    HWY_ALIGN int64_t idx[kMax], stopIdx[kMax], inc[kMax], scale[kMax];
    HWY_ALIGN double xwr[kMax], xwi[kMax], z2[kMax], d2[kMax];
    HWY_ALIGN int64_t xidx[kMax];
    // The scalar side of each lane: its pixel, where the count goes (-1 when idle), n - m
    // and stopAt.
    DeepPixel pixel[kMax];
    int64_t where[kMax];
    int32_t nMinusM[kMax];
    int32_t stopAt[kMax];
    size_t busy = 0;
};

// The pixels of the chunks this worker takes, one at a time.
class PixelSource {
  public:
    PixelSource(const DeepFrame& f, int64_t sliceStart, const ChunkPlan& plan,
                std::atomic<int64_t>& next, std::atomic<bool>& abandon)
        : f_(f), sliceStart_(sliceStart), plan_(plan), next_(next), abandon_(abandon) {}

    // The next pixel of the band and its place from the middle; false when none is left.
    bool Take(int64_t& i, double& kx, double& ky) {
        if (at_ == end_) {
            Chunk chunk;
            if (!TakeChunk(plan_, next_, abandon_, static_cast<int64_t>(hn::Lanes(D())), chunk)) {
                return false;
            }
            at_ = sliceStart_ + chunk.begin;
            end_ = sliceStart_ + chunk.end;
        }
        i = at_++;
        const int32_t row = f_.band.first + static_cast<int32_t>(i / f_.width);
        const int32_t col = static_cast<int32_t>(i % f_.width);
        kx = col - (f_.width - 1) / 2.0;
        ky = (f_.height - 1) / 2.0 - row;
        return true;
    }

  private:
    const DeepFrame& f_;
    const int64_t sliceStart_;
    const ChunkPlan& plan_;
    std::atomic<int64_t>& next_;
    std::atomic<bool>& abandon_;
    int64_t at_ = 0, end_ = 0;
};

// 2^e for e from -1022 to 1023.
HWY_INLINE V Pow2(VI e) {
    const DI di;
    return hn::BitCast(D(), hn::ShiftLeft<52>(hn::Add(e, hn::Set(di, 1023))));
}

// The rescale of the scaled lanes at `at` that left their steps only because |w|^2 passed
// kDeepHighNorm (`other` holds the lanes with other reasons), done as the slow path does it:
// w is divided by 2^k, k the exponent of its larger part, e grows by k, delta_c 2^-e and s
// follow. Made here only where that gives the slow path's bits: delta_c 2^-e is exact
// before and below w, |w| is finite and e stays a scaled lane's; the others go through the
// slow path. Returns the lanes rescaled.
HWY_INLINE M Rescale(Lanes& L, size_t at, M other, M exit, V w2, V& wr, V& wi) {
    const D d;
    const DI di;
    M rescale = hn::And(hn::AndNot(other, exit),
                        hn::Lt(w2, hn::Set(d, std::numeric_limits<double>::infinity())));
    if (HWY_LIKELY(hn::AllFalse(d, rescale))) return rescale;
    const V dcr = hn::Load(d, L.dcr + at);
    const V dci = hn::Load(d, L.dci + at);
    const V zero = hn::Zero(d);
    const V normal = hn::Set(d, 0x1p-1022);
    const V below = hn::Set(d, 0x1p63);
    const V adcr = hn::Abs(dcr), adci = hn::Abs(dci);
    const M exact = hn::And(hn::Or(hn::Ge(adcr, normal), hn::Eq(dcr, zero)),
                            hn::Or(hn::Ge(adci, normal), hn::Eq(dci, zero)));
    rescale = hn::And(rescale, hn::And(exact, hn::And(hn::Lt(adcr, below), hn::Lt(adci, below))));
    // The exponent of frexp: |w| is normal here.
    const VI bits = hn::BitCast(di, hn::Max(hn::Abs(wr), hn::Abs(wi)));
    const VI k = hn::Sub(hn::And(hn::ShiftRight<52>(bits), hn::Set(di, 0x7FF)), hn::Set(di, 1022));
    const VI scale = hn::Add(hn::Load(di, L.scale + at), k);
    rescale = hn::And(rescale, hn::RebindMask(d, hn::Lt(scale, hn::Set(di, kDeepScaledBelow))));
    if (hn::AllFalse(d, rescale)) return rescale;
    const auto rescaleI = hn::RebindMask(di, rescale);
    const V down = Pow2(hn::Neg(k));
    wr = hn::IfThenElse(rescale, hn::Mul(wr, down), wr);
    wi = hn::IfThenElse(rescale, hn::Mul(wi, down), wi);
    hn::BlendedStore(hn::Mul(dcr, down), rescale, d, L.dcr + at);
    hn::BlendedStore(hn::Mul(dci, down), rescale, d, L.dci + at);
    // s = 2^e as ldexp gives it: a subnormal power of two down to 2^-1074, below that 0.
    const VI lower = hn::Set(di, -1022);
    const VI first = hn::Max(scale, lower);
    const VI second = hn::Min(hn::Max(hn::Add(scale, hn::Set(di, 1022)), lower), hn::Zero(di));
    const V s = hn::Mul(Pow2(first), Pow2(second));
    hn::BlendedStore(s, rescale, d, L.s + at);
    hn::BlendedStore(hn::Mul(s, s), rescale, d, L.s2 + at);
    hn::BlendedStore(scale, rescaleI, di, L.scale + at);
    return rescale;
}

// Z_m of each lane, from idx = 2 m.
HWY_INLINE void LoadReference(const double* HWY_RESTRICT orbit, VI idx, V& zr, V& zi) {
#if HWY_TARGET <= HWY_AVX3
    // Each lane's pair by one 128-bit load, then sorted into real and imaginary parts, which
    // is quicker than two gathers per step. Highway 1.0.3 has no insert of a 128-bit block.
    HWY_ALIGN int64_t at[8];
    hn::Store(idx, DI(), at);
    __m512d a = _mm512_castpd128_pd512(_mm_loadu_pd(orbit + at[0]));
    __m512d b = _mm512_castpd128_pd512(_mm_loadu_pd(orbit + at[4]));
    a = _mm512_insertf64x2(a, _mm_loadu_pd(orbit + at[1]), 1);
    b = _mm512_insertf64x2(b, _mm_loadu_pd(orbit + at[5]), 1);
    a = _mm512_insertf64x2(a, _mm_loadu_pd(orbit + at[2]), 2);
    b = _mm512_insertf64x2(b, _mm_loadu_pd(orbit + at[6]), 2);
    a = _mm512_insertf64x2(a, _mm_loadu_pd(orbit + at[3]), 3);
    b = _mm512_insertf64x2(b, _mm_loadu_pd(orbit + at[7]), 3);
    const __m512i even = _mm512_set_epi64(14, 12, 10, 8, 6, 4, 2, 0);
    const __m512i odd = _mm512_set_epi64(15, 13, 11, 9, 7, 5, 3, 1);
    zr = V{_mm512_permutex2var_pd(a, even, b)};
    zi = V{_mm512_permutex2var_pd(a, odd, b)};
#elif HWY_TARGET != HWY_SCALAR
    const D d;
    if constexpr (hn::MaxLanes(d) == 2 || hn::MaxLanes(d) == 4) {
        // The same with Highway's own operations: the pairs of lanes 0 and 1 (and of 2 and
        // 3 in the upper blocks) interleaved.
        HWY_ALIGN int64_t at[hn::MaxLanes(d)];
        hn::Store(idx, DI(), at);
        V a, b;
        if constexpr (hn::MaxLanes(d) == 2) {
            a = hn::LoadU(d, orbit + at[0]);
            b = hn::LoadU(d, orbit + at[1]);
        } else {
            const hn::Half<D> h;
            a = hn::Combine(d, hn::LoadU(h, orbit + at[2]), hn::LoadU(h, orbit + at[0]));
            b = hn::Combine(d, hn::LoadU(h, orbit + at[3]), hn::LoadU(h, orbit + at[1]));
        }
        zr = hn::InterleaveLower(d, a, b);
        zi = hn::InterleaveUpper(d, a, b);
    } else {
        zr = hn::GatherIndex(d, orbit, idx);
        zi = hn::GatherIndex(d, orbit + 1, idx);
    }
#else
    const D d;
    zr = hn::GatherIndex(d, orbit, idx);
    zi = hn::GatherIndex(d, orbit + 1, idx);
#endif
}

// Steps the kV vectors of lanes in RunDeepLane's order of operations until `serveAt`
// lanes have left their steps; their bits go to `ended`. A lane that leaves is set aside
// and then made idle: w, delta_c and idx 0, so that it stays at Z_0 = 0 and never leaves
// again. Plain lanes (kPlain: every lane has s = 1 and no low bound) leave out the
// multiplications by s and the tests of |w|^2: with s = 1 the products are the same bits,
// |w|^2 < 0 never holds, and |w|^2 > 2^128 means |z|^2 > 4 before the reference's end,
// where |Z_m| is about 2 at most.
template <bool kPlain, size_t kV>
void Steps(Lanes& L, const double* HWY_RESTRICT orbit, size_t serveAt, uint64_t* ended) {
    const D d;
    const DI di;
    const size_t n = hn::Lanes(d);
    const V maybeEscaped = hn::Set(d, kDeepMaybeEscaped);
    const V high = hn::Set(d, kDeepHighNorm);
    V wr[kV], wi[kV], wr2[kV], wi2[kV], zr[kV], zi[kV];
    VI idx[kV];
#pragma GCC unroll 8
    for (size_t v = 0; v < kV; ++v) {
        wr[v] = hn::Load(d, L.wr + v * n);
        wi[v] = hn::Load(d, L.wi + v * n);
        wr2[v] = hn::Load(d, L.wr2 + v * n);
        wi2[v] = hn::Load(d, L.wi2 + v * n);
        zr[v] = hn::Load(d, L.zr + v * n);
        zi[v] = hn::Load(d, L.zi + v * n);
        idx[v] = hn::Load(di, L.idx + v * n);
        ended[v] = 0;
    }
    size_t left = 0;
    while (left < serveAt) {
        M exit[kV], other[kV];
        V z2[kV], d2[kV], w2[kV];
        M any = hn::Lt(maybeEscaped, maybeEscaped);
#pragma GCC unroll 8
        for (size_t v = 0; v < kV; ++v) {
            const V wri = hn::Mul(wr[v], wi[v]);
            const V tr = hn::Sub(hn::Mul(zr[v], wr[v]), hn::Mul(zi[v], wi[v]));
            const V ti = hn::Add(hn::Mul(zr[v], wi[v]), hn::Mul(zi[v], wr[v]));
            V qr = hn::Sub(wr2[v], wi2[v]);
            V qi = hn::Add(wri, wri);
            if constexpr (!kPlain) {
                const V s = hn::Load(d, L.s + v * n);
                qr = hn::Mul(s, qr);
                qi = hn::Mul(s, qi);
            }
            wr[v] = hn::Add(hn::Add(hn::Add(tr, tr), qr), hn::Load(d, L.dcr + v * n));
            wi[v] = hn::Add(hn::Add(hn::Add(ti, ti), qi), hn::Load(d, L.dci + v * n));
            idx[v] = hn::Add(idx[v], hn::Load(di, L.inc + v * n));
            LoadReference(orbit, idx[v], zr[v], zi[v]);
            V sr = wr[v], si = wi[v];
            if constexpr (!kPlain) {
                const V s = hn::Load(d, L.s + v * n);
                sr = hn::Mul(s, wr[v]);
                si = hn::Mul(s, wi[v]);
            }
            const V xr = hn::Add(zr[v], sr);
            const V xi = hn::Add(zi[v], si);
            z2[v] = hn::Add(hn::Mul(xr, xr), hn::Mul(xi, xi));
            wr2[v] = hn::Mul(wr[v], wr[v]);
            wi2[v] = hn::Mul(wi[v], wi[v]);
            w2[v] = hn::Add(wr2[v], wi2[v]);
            const M atStop = hn::RebindMask(d, hn::Eq(idx[v], hn::Load(di, L.stopIdx + v * n)));
            if constexpr (kPlain) {
                d2[v] = w2[v];
                exit[v] = hn::Or(
                    atStop, hn::Or(hn::Not(hn::Le(z2[v], maybeEscaped)), hn::Lt(z2[v], w2[v])));
            } else {
                d2[v] = hn::Mul(hn::Load(d, L.s2 + v * n), w2[v]);
                other[v] =
                    hn::Or(hn::Or(atStop, hn::Not(hn::Le(z2[v], maybeEscaped))),
                           hn::Or(hn::Lt(z2[v], d2[v]), hn::Lt(w2[v], hn::Load(d, L.low + v * n))));
                exit[v] = hn::Or(other[v], hn::Gt(w2[v], high));
            }
            any = hn::Or(any, exit[v]);
        }
        if (HWY_LIKELY(hn::AllFalse(d, any))) continue;
#pragma GCC unroll 8
        for (size_t v = 0; v < kV; ++v) {
            M e = exit[v];
            if constexpr (!kPlain) {
                const M rescaled = Rescale(L, v * n, other[v], e, w2[v], wr[v], wi[v]);
                wr2[v] = hn::IfThenElse(rescaled, hn::Mul(wr[v], wr[v]), wr2[v]);
                wi2[v] = hn::IfThenElse(rescaled, hn::Mul(wi[v], wi[v]), wi2[v]);
                e = hn::AndNot(rescaled, e);
            }
            const auto eI = hn::RebindMask(di, e);
            hn::BlendedStore(wr[v], e, d, L.xwr + v * n);
            hn::BlendedStore(wi[v], e, d, L.xwi + v * n);
            hn::BlendedStore(idx[v], eI, di, L.xidx + v * n);
            hn::BlendedStore(z2[v], e, d, L.z2 + v * n);
            hn::BlendedStore(d2[v], e, d, L.d2 + v * n);
            wr[v] = hn::IfThenZeroElse(e, wr[v]);
            wi[v] = hn::IfThenZeroElse(e, wi[v]);
            wr2[v] = hn::IfThenZeroElse(e, wr2[v]);
            wi2[v] = hn::IfThenZeroElse(e, wi2[v]);
            idx[v] = hn::IfThenZeroElse(eI, idx[v]);
            hn::BlendedStore(hn::Zero(d), e, d, L.dcr + v * n);
            hn::BlendedStore(hn::Zero(d), e, d, L.dci + v * n);
            hn::BlendedStore(hn::Zero(d), e, d, L.low + v * n);
            hn::BlendedStore(hn::Zero(di), eI, di, L.inc + v * n);
            const uint64_t bits = MaskBits(e);
            ended[v] |= bits;
            left += hwy::PopCount(bits);
        }
    }
#pragma GCC unroll 8
    for (size_t v = 0; v < kV; ++v) {
        hn::Store(wr[v], d, L.wr + v * n);
        hn::Store(wi[v], d, L.wi + v * n);
        hn::Store(wr2[v], d, L.wr2 + v * n);
        hn::Store(wi2[v], d, L.wi2 + v * n);
        hn::Store(zr[v], d, L.zr + v * n);
        hn::Store(zi[v], d, L.zi + v * n);
        hn::Store(idx[v], di, L.idx + v * n);
    }
}

// A worker's lanes and the pixels it hands them.
template <bool kPlain>
class LaneRunner {
  public:
    LaneRunner(const DeepFrame& f, int64_t sliceStart, const ChunkPlan& plan,
               std::atomic<int64_t>& next, std::atomic<bool>& abandon, int32_t* counts,
               const std::atomic<bool>* stop)
        : f_(f), path_(f, stop), source_(f, sliceStart, plan, next, abandon), counts_(counts) {}

    // False when the stop flag was seen.
    bool Run() {
        const size_t n = hn::Lanes(D());
        for (size_t k = 0; k < kVectors * n; ++k) {
            if (!Fill(k)) return false;
        }
        while (L_.busy != 0) {
            uint64_t ended[kVectors];
            const size_t serveAt = std::min(kServeAt, (L_.busy + 1) / 2);
            Steps<kPlain, kVectors>(L_, path_.Orbit(), serveAt, ended);
            for (size_t v = 0; v < kVectors; ++v) {
                for (uint64_t bits = ended[v]; bits != 0; bits &= bits - 1) {
                    if (!Serve(v * n + hwy::Num0BitsBelowLS1Bit_Nonzero64(bits))) return false;
                }
            }
        }
        return true;
    }

  private:
    // Puts the lane's fast steps into lane k.
    void Load(size_t k, const DeepLane& l) {
        const double* orbit = path_.Orbit();
        L_.wr[k] = l.wr;
        L_.wi[k] = l.wi;
        L_.wr2[k] = l.wr * l.wr;
        L_.wi2[k] = l.wi * l.wi;
        L_.dcr[k] = l.dcr;
        L_.dci[k] = l.dci;
        L_.s[k] = l.s;
        L_.s2[k] = l.s2;
        L_.low[k] = l.low;
        L_.zr[k] = orbit[2 * l.m];
        L_.zi[k] = orbit[2 * l.m + 1];
        L_.idx[k] = 2 * int64_t{l.m};
        // At least one step, as in RunDeepLane; then up to stopAt or the limit.
        const int64_t steps = std::max<int64_t>(
            1, std::min<int64_t>(l.stopAt - int64_t{l.m}, int64_t{l.limit} - l.n));
        L_.stopIdx[k] = 2 * (l.m + steps);
        L_.inc[k] = 2;
        L_.nMinusM[k] = l.n - l.m;
        L_.stopAt[k] = l.stopAt;
        L_.scale[k] = L_.pixel[k].scale;
    }

    // Makes lane k idle: w, delta_c and Z_0 are 0, so it stays at 0 and never leaves the
    // steps.
    void MakeIdle(size_t k) {
        L_.wr[k] = L_.wi[k] = L_.wr2[k] = L_.wi2[k] = L_.dcr[k] = L_.dci[k] = L_.low[k] = 0;
        L_.s[k] = L_.s2[k] = 1;
        L_.zr[k] = L_.zi[k] = 0;
        L_.idx[k] = L_.inc[k] = L_.scale[k] = 0;
        L_.stopIdx[k] = -1;
        L_.where[k] = -1;
    }

    // Where the plain steps do not fit the lane, the scalar loop takes it on.
    DeepSlowPath::Next Settle(DeepPixel& p, DeepLane& l, DeepSlowPath::Next next, int32_t& count) {
        if constexpr (kPlain) {
            while (next == DeepSlowPath::Next::Lane && !(l.s == 1 && l.low == 0)) {
                next = path_.Resume(p, l, RunDeepLane(l, path_.Orbit()), count);
            }
        }
        return next;
    }

    // Gives lane k pixels until one needs fast steps; idle when none is left. False when
    // the stop flag was seen.
    bool Fill(size_t k) {
        int64_t i = 0;
        double kx = 0, ky = 0;
        while (source_.Take(i, kx, ky)) {
            DeepLane l;
            int32_t count = 0;
            DeepPixel& p = L_.pixel[k];
            const DeepSlowPath::Next next = Settle(p, l, path_.Start(p, kx, ky, l, count), count);
            if (next == DeepSlowPath::Next::Stopped) return false;
            if (next == DeepSlowPath::Next::Done) {
                counts_[i] = count;
                continue;
            }
            Load(k, l);
            L_.where[k] = i;
            ++L_.busy;
            return true;
        }
        MakeIdle(k);
        return true;
    }

    // Lane k left its steps: the slow path takes its pixel on. False when the stop flag was
    // seen.
    bool Serve(size_t k) {
        DeepLane l;
        l.wr = L_.xwr[k];
        l.wi = L_.xwi[k];
        l.m = static_cast<int32_t>(L_.xidx[k] / 2);
        l.n = l.m + L_.nMinusM[k];
        const RunEnd end = {l.m == L_.stopAt[k], !(L_.z2[k] <= kDeepMaybeEscaped),
                            L_.z2[k] < L_.d2[k]};
        int32_t count = 0;
        DeepSlowPath::Next next = DeepSlowPath::Next::Done;
        if (!end.atStop && (L_.z2[k] > kDeepSurelyEscaped || !(l.n < f_.maxit))) {
            // The slow path's first tests, made here: most pixels end so.
            count = l.n;
        } else {
            DeepPixel& p = L_.pixel[k];
            p.scale = L_.scale[k];
            next = Settle(p, l, path_.Resume(p, l, end, count), count);
        }
        if (next == DeepSlowPath::Next::Stopped) return false;
        if (next == DeepSlowPath::Next::Lane) {
            Load(k, l);
            return true;
        }
        counts_[L_.where[k]] = count;
        --L_.busy;
        return Fill(k);
    }

    const DeepFrame& f_;
    DeepSlowPath path_;
    PixelSource source_;
    int32_t* counts_;
    Lanes L_;
};

void EvaluateDeepChunks(const DeepFrame& f, int64_t sliceStart, const ChunkPlan& plan,
                        std::atomic<int64_t>& next, std::atomic<bool>& abandon, int32_t* counts,
                        const std::atomic<bool>* stop) {
    bool done = false;
    if (DeepSlowPath(f, stop).PlainOffsets()) {
        done = LaneRunner<true>(f, sliceStart, plan, next, abandon, counts, stop).Run();
    } else {
        done = LaneRunner<false>(f, sliceStart, plan, next, abandon, counts, stop).Run();
    }
    if (!done) abandon = true;
}

}  // namespace render::detail::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace render::detail {

HWY_EXPORT(EvaluateDeepChunks);

void EvaluateDeepChunks(const DeepFrame& f, int64_t sliceStart, const ChunkPlan& plan,
                        std::atomic<int64_t>& next, std::atomic<bool>& abandon, int32_t* counts,
                        const std::atomic<bool>* stop) {
    HWY_DYNAMIC_DISPATCH(EvaluateDeepChunks)(f, sliceStart, plan, next, abandon, counts, stop);
}

}  // namespace render::detail
#endif  // HWY_ONCE
