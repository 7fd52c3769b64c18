// The deep kernel's fast steps in vector lanes, compiled once per instruction set; the best
// one the CPU supports is chosen at run time, as for the double kernel. Every lane makes
// exactly the operations of RunDeepLane, in the same order, so each lane's results are the
// bits of the scalar loop: build with -ffp-contract=off and use no fused multiply-add.
// Lanes read the reference at their own index by gathers. A lane whose steps end goes
// through the scalar slow path, which sets it up again or finishes its pixel; a finished
// lane takes the next pixel of the chunks this worker took.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "render/deep_simd.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <algorithm>
#include <cstdint>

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

// Every lane of a worker, kept in memory between runs of the steps. idx is 2 m, the
// steps end where it reaches stopIdx, and it moves by inc (0 in an idle lane).
struct Lanes {
    static constexpr size_t kMax = kVectors * hn::MaxLanes(D());
    HWY_ALIGN double wr[kMax], wi[kMax], wr2[kMax], wi2[kMax];
    HWY_ALIGN double dcr[kMax], dci[kMax], s[kMax], s2[kMax], low[kMax];
    HWY_ALIGN double zr[kMax], zi[kMax], z2[kMax], d2[kMax];
    HWY_ALIGN int64_t idx[kMax], stopIdx[kMax], inc[kMax];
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

// Puts the lane's fast steps into lane k.
void Load(Lanes& L, size_t k, const DeepLane& l, const double* orbit) {
    L.wr[k] = l.wr;
    L.wi[k] = l.wi;
    L.wr2[k] = l.wr * l.wr;
    L.wi2[k] = l.wi * l.wi;
    L.dcr[k] = l.dcr;
    L.dci[k] = l.dci;
    L.s[k] = l.s;
    L.s2[k] = l.s2;
    L.low[k] = l.low;
    L.zr[k] = orbit[2 * l.m];
    L.zi[k] = orbit[2 * l.m + 1];
    L.idx[k] = 2 * int64_t{l.m};
    // At least one step, as in RunDeepLane; then up to stopAt or the limit.
    const int64_t steps =
        std::max<int64_t>(1, std::min<int64_t>(l.stopAt - int64_t{l.m}, int64_t{l.limit} - l.n));
    L.stopIdx[k] = 2 * (l.m + steps);
    L.inc[k] = 2;
    L.nMinusM[k] = l.n - l.m;
    L.stopAt[k] = l.stopAt;
}

// Makes lane k idle: w, delta_c and Z_0 are 0, so it stays at 0 and never leaves the steps.
void MakeIdle(Lanes& L, size_t k) {
    L.wr[k] = L.wi[k] = L.wr2[k] = L.wi2[k] = L.dcr[k] = L.dci[k] = L.low[k] = 0;
    L.s[k] = L.s2[k] = 1;
    L.zr[k] = L.zi[k] = 0;
    L.idx[k] = L.inc[k] = 0;
    L.stopIdx[k] = -1;
    L.where[k] = -1;
}

// Gives lane k pixels from the source until one needs fast steps; idle when none is left.
// False when the stop flag was seen.
bool Fill(Lanes& L, size_t k, DeepSlowPath& path, PixelSource& source, int32_t* counts) {
    int64_t i = 0;
    double kx = 0, ky = 0;
    while (source.Take(i, kx, ky)) {
        DeepLane l;
        int32_t count = 0;
        const DeepSlowPath::Next next = path.Start(L.pixel[k], kx, ky, l, count);
        if (next == DeepSlowPath::Next::Stopped) return false;
        if (next == DeepSlowPath::Next::Done) {
            counts[i] = count;
            continue;
        }
        Load(L, k, l, path.Orbit());
        L.where[k] = i;
        ++L.busy;
        return true;
    }
    MakeIdle(L, k);
    return true;
}

// Lane k's steps ended: the slow path takes its pixel on. False when the stop flag was seen.
bool Service(Lanes& L, size_t k, DeepSlowPath& path, PixelSource& source, int32_t* counts) {
    DeepLane l;
    l.wr = L.wr[k];
    l.wi = L.wi[k];
    l.m = static_cast<int32_t>(L.idx[k] / 2);
    l.n = l.m + L.nMinusM[k];
    const RunEnd end = {l.m == L.stopAt[k], L.z2[k] > 4.0, L.z2[k] < L.d2[k]};
    int32_t count = 0;
    const DeepSlowPath::Next next = path.Resume(L.pixel[k], l, end, count);
    if (next == DeepSlowPath::Next::Stopped) return false;
    if (next == DeepSlowPath::Next::Lane) {
        Load(L, k, l, path.Orbit());
        return true;
    }
    counts[L.where[k]] = count;
    --L.busy;
    return Fill(L, k, path, source, counts);
}

// Steps the kV vectors of lanes until a lane's steps end, in RunDeepLane's order of
// operations; leaves the state in L with z2 and d2 of the last step, and the lanes that
// ended as bits of `ended`.
template <size_t kV>
void Steps(Lanes& L, const double* HWY_RESTRICT orbit, uint64_t* ended) {
    const D d;
    const DI di;
    const size_t n = hn::Lanes(d);
    const V four = hn::Set(d, 4.0);
    const V high = hn::Set(d, kDeepHighNorm);
    V wr[kV], wi[kV], wr2[kV], wi2[kV], zr[kV], zi[kV], z2[kV], d2[kV];
    VI idx[kV];
    M exit[kV];
#pragma GCC unroll 8
    for (size_t v = 0; v < kV; ++v) {
        wr[v] = hn::Load(d, L.wr + v * n);
        wi[v] = hn::Load(d, L.wi + v * n);
        wr2[v] = hn::Load(d, L.wr2 + v * n);
        wi2[v] = hn::Load(d, L.wi2 + v * n);
        zr[v] = hn::Load(d, L.zr + v * n);
        zi[v] = hn::Load(d, L.zi + v * n);
        idx[v] = hn::Load(di, L.idx + v * n);
    }
    for (;;) {
        M any = hn::Lt(four, four);
#pragma GCC unroll 8
        for (size_t v = 0; v < kV; ++v) {
            const V s = hn::Load(d, L.s + v * n);
            const V wri = hn::Mul(wr[v], wi[v]);
            const V tr = hn::Sub(hn::Mul(zr[v], wr[v]), hn::Mul(zi[v], wi[v]));
            const V ti = hn::Add(hn::Mul(zr[v], wi[v]), hn::Mul(zi[v], wr[v]));
            const V qr = hn::Mul(s, hn::Sub(wr2[v], wi2[v]));
            const V qi = hn::Mul(s, hn::Add(wri, wri));
            wr[v] = hn::Add(hn::Add(hn::Add(tr, tr), qr), hn::Load(d, L.dcr + v * n));
            wi[v] = hn::Add(hn::Add(hn::Add(ti, ti), qi), hn::Load(d, L.dci + v * n));
            idx[v] = hn::Add(idx[v], hn::Load(di, L.inc + v * n));
            zr[v] = hn::GatherIndex(d, orbit, idx[v]);
            zi[v] = hn::GatherIndex(d, orbit + 1, idx[v]);
            const V xr = hn::Add(zr[v], hn::Mul(s, wr[v]));
            const V xi = hn::Add(zi[v], hn::Mul(s, wi[v]));
            z2[v] = hn::Add(hn::Mul(xr, xr), hn::Mul(xi, xi));
            wr2[v] = hn::Mul(wr[v], wr[v]);
            wi2[v] = hn::Mul(wi[v], wi[v]);
            const V w2 = hn::Add(wr2[v], wi2[v]);
            d2[v] = hn::Mul(hn::Load(d, L.s2 + v * n), w2);
            const M atStop = hn::RebindMask(d, hn::Eq(idx[v], hn::Load(di, L.stopIdx + v * n)));
            exit[v] =
                hn::Or(hn::Or(atStop, hn::Gt(z2[v], four)),
                       hn::Or(hn::Lt(z2[v], d2[v]),
                              hn::Or(hn::Lt(w2, hn::Load(d, L.low + v * n)), hn::Gt(w2, high))));
            any = hn::Or(any, exit[v]);
        }
        if (!hn::AllFalse(d, any)) break;
    }
#pragma GCC unroll 8
    for (size_t v = 0; v < kV; ++v) {
        hn::Store(wr[v], d, L.wr + v * n);
        hn::Store(wi[v], d, L.wi + v * n);
        hn::Store(wr2[v], d, L.wr2 + v * n);
        hn::Store(wi2[v], d, L.wi2 + v * n);
        hn::Store(zr[v], d, L.zr + v * n);
        hn::Store(zi[v], d, L.zi + v * n);
        hn::Store(z2[v], d, L.z2 + v * n);
        hn::Store(d2[v], d, L.d2 + v * n);
        hn::Store(idx[v], di, L.idx + v * n);
        ended[v] = MaskBits(exit[v]);
    }
}

void EvaluateDeepChunks(const DeepFrame& f, int64_t sliceStart, const ChunkPlan& plan,
                        std::atomic<int64_t>& next, std::atomic<bool>& abandon, int32_t* counts,
                        const std::atomic<bool>* stop) {
    DeepSlowPath path(f, stop);
    PixelSource source(f, sliceStart, plan, next, abandon);
    Lanes L;
    const size_t n = hn::Lanes(D());
    for (size_t k = 0; k < kVectors * n; ++k) {
        if (!Fill(L, k, path, source, counts)) {
            abandon = true;
            return;
        }
    }
    while (L.busy != 0) {
        uint64_t ended[kVectors];
        Steps<kVectors>(L, path.Orbit(), ended);
        for (size_t v = 0; v < kVectors; ++v) {
            for (uint64_t bits = ended[v]; bits != 0; bits &= bits - 1) {
                const size_t k = v * n + hwy::Num0BitsBelowLS1Bit_Nonzero64(bits);
                if (!Service(L, k, path, source, counts)) {
                    abandon = true;
                    return;
                }
            }
        }
    }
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
