// The deep kernel's fast steps in vector lanes, compiled once per instruction set; the best
// one the CPU supports is chosen at run time, as for the double kernel. Every lane makes
// exactly the operations of RunDeepLane, in the same order, so each lane's results are the
// bits of the scalar loop: build with -ffp-contract=off, and fuse a multiplication with an
// addition only where RunDeepLane does (std::fma), by Fma.
// Lanes read the reference at their own place (each lane's pair by one load, sorted
// into real and imaginary parts), or where all lanes of a vector stand at one place, by one
// load for each part: the lanes of a vector take new pixels together where they can. A lane
// whose steps end is set aside until half have, then goes through the scalar slow path,
// which sets it up again or finishes its pixel; a finished lane takes the next pixel of the
// chunks this worker took. Three kinds of end stay in the vectors, where they give the slow
// path's bits: an escape, counted as the slow path counts it, after which the lane takes a
// pixel set up beforehand; a scaled lane's rescale; and a plain frame's rebase to Z_0. A
// deep frame's scaled and plain lanes run apart (Kind).
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "deep/deep_simd.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "deep/deep_detail.h"
#include "deep/deep_lanes.h"

HWY_BEFORE_NAMESPACE();
namespace deep::detail::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;
using render::detail::Chunk;
using render::detail::ChunkPlan;
using render::detail::TakeChunk;
// Each vector kernel's file keeps its types and helpers in a namespace of its own: the
// other kernel's lanes have types and helpers of the same names, and unoptimised, where
// they stay out of line, the linker would keep one of each for both. (A namespace, not an
// unnamed one: internal linkage changes GCC's inlining of the steps, W1 took 15 % longer.)
namespace deep_lanes {

using D = hn::ScalableTag<double>;
using V = hn::Vec<D>;
using M = hn::Mask<D>;
// Twice the reference index, as the gathers' element index.
using DI = hn::RebindToSigned<D>;
using VI = hn::Vec<DI>;

// Independent vectors in flight hide the latency of each step. With 16 vector registers
// (AVX2 and narrower) the state of a third vector no longer quite fits and a little of it
// spills, but the hidden latency is worth more: three are quicker than two.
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

// Lanes wait, their pixel set aside, until half the busy ones have left their steps: going
// through the slow path costs about as much as a few steps of every vector, and the other
// half keeps stepping meanwhile (at most 8 on AVX3 and 4 on AVX2 was about 5 and 3 % slower
// on Zen 5). The scalar target serves each lane at once.
inline size_t ServeAt(size_t busy) { return HWY_TARGET == HWY_SCALAR ? 1 : (busy + 1) / 2; }

// Every lane of a worker, kept in memory between runs of the steps: w and u = 2 Z_m + s w
// (StartOfSteps), the offset and the scaling, and `live`, all bits set in a lane whose pixel
// is in its steps (0 in an idle lane, and in one set aside until the slow path serves it).
// Steps are counted from the start of a run and all lanes step together: at step t a lane
// is at m[k] + t and reads that Z at off[k] + 2 t in the orbit; it reaches its stop (stopAt
// or its limit of n) at step stopStep[k]. An idle lane reads where a live one of its vector
// does, or from Z_0. scale is e of a scaled lane, which the lanes keep up to date when they
// rescale. The state of a lane whose steps ended is set aside in the x arrays, z2, d2 and
// xm.
struct Lanes {
    static constexpr size_t kMax = kVectors * hn::MaxLanes(D());
    HWY_ALIGN double wr[kMax], wi[kMax], ur[kMax], ui[kMax];
    HWY_ALIGN double dcr[kMax], dci[kMax], s[kMax], s2[kMax], low[kMax], live[kMax];
    HWY_ALIGN double floor[kMax];  // of the parts of z squared: kDeepFloor, 0 in plain lanes
    HWY_ALIGN int64_t scale[kMax];
    HWY_ALIGN double xwr[kMax], xwi[kMax], z2[kMax], d2[kMax];
    int64_t off[kMax];
    int32_t m[kMax], stopStep[kMax], xm[kMax];
    // The scalar side of each lane: its pixel, where the count goes (-1 when idle), n - m,
    // stopAt and the limit of n of its steps.
    DeepPixel pixel[kMax];
    double kx[kMax], ky[kMax];
    bool made[kMax];  // false where a plain frame's pixel came from its place (PutFresh)
    int64_t where[kMax];
    int32_t nMinusM[kMax];
    int32_t stopAt[kMax];
    int32_t limit[kMax];
    // An idle lane waits for the other lanes of its vector, so that they take new pixels
    // together, up to the step wakeAt[k] of `clock` (the steps of all runs so far).
    int64_t wakeAt[kMax];
    int64_t clock = 0;
    size_t busy = 0;
    // Pixels set up for fast steps, waiting for a lane: a lane whose pixel has surely
    // escaped takes the next one in the steps, without leaving them. Their counts go to
    // counts[where]; maxit is the frame's.
    struct Ready {
        DeepPixel pixel;
        DeepLane lane;
        int64_t where = 0;
        double kx = 0, ky = 0;  // the pixel's place from the middle
    };
    // Room for four pixels a lane: a run of a plain frame ends when its vectors find too
    // few to take new pixels together, and one lane's worth was 6 % slower on Zen 5.
    static constexpr size_t kQueue = 4 * kMax;
    Ready ready[kQueue];
    // The queue is a ring: readyFrom and readyTo only grow, and the entry of count i sits at
    // Slot(i), so that a top-up moves none of the waiting ones.
    size_t readyFrom = 0, readyTo = 0;
    static size_t Slot(size_t i) { return i % kQueue; }
    // A plain frame's queue holds only pixels set up from their place (PlainLane): lane
    // `fresh` with each one's delta_c, its place and where its count goes, kept here in
    // place of `ready`. freshSteps is the steps of such a lane up to its stop.
    double freshDcr[kQueue], freshDci[kQueue], freshKx[kQueue], freshKy[kQueue];
    int64_t freshWhere[kQueue];
    DeepLane fresh;
    int32_t freshSteps = 1;
    int32_t* counts = nullptr;
    int32_t maxit = 0;
    // nf of the pixels finished here, from z of a lane that left its steps (xzr, xzi); null
    // when not asked for.
    FractionWriter* fraction = nullptr;
    HWY_ALIGN double xzr[kMax], xzi[kMax];
    // No z of a lane far below a double's range, Z_m there, is near 4 (farNorm): such lanes
    // leave their steps only to rescale.
    bool farQuiet = false;
};

// A live lane's mask in memory: every bit set.
inline const double kLive = std::bit_cast<double>(~uint64_t{0});

// The pixels of the chunks this worker takes, one at a time.
class PixelSource {
  public:
    PixelSource(const DeepFrame& f, int64_t sliceStart, const ChunkPlan& plan,
                std::atomic<int64_t>& next, std::atomic<bool>& abandon)
        : f_(f), sliceStart_(sliceStart), plan_(plan), next_(next), abandon_(abandon) {}

    // Whether pixels of the chunk in hand are left.
    bool Holds() const { return at_ != end_; }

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
        PixelPlace(f_, col, row, kx, ky);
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
    // delta_c 2^-e and s = 2^e, 0 below a normal double, as Setup makes them (Flushed).
    const V dcrDown = hn::Mul(dcr, down), dciDown = hn::Mul(dci, down);
    hn::BlendedStore(hn::IfThenZeroElse(hn::Lt(hn::Abs(dcrDown), normal), dcrDown), rescale, d,
                     L.dcr + at);
    hn::BlendedStore(hn::IfThenZeroElse(hn::Lt(hn::Abs(dciDown), normal), dciDown), rescale, d,
                     L.dci + at);
    const VI lower = hn::Set(di, -1022);
    const V s =
        hn::IfThenZeroElse(hn::RebindMask(d, hn::Lt(scale, lower)), Pow2(hn::Max(scale, lower)));
    hn::BlendedStore(s, rescale, d, L.s + at);
    hn::BlendedStore(zero, rescale, d, L.s2 + at);
    hn::BlendedStore(scale, rescaleI, di, L.scale + at);
    return rescale;
}

// Where a lane reads the reference in a run: the address of the orbit's double `off`, so that
// step t's pair is at base + 2 t doubles. A lane rebased during the run has an offset below 0:
// its base lies before the orbit and is an address only, never a pointer.
HWY_INLINE uintptr_t ReferenceBase(const double* orbit, int64_t off) {
    return reinterpret_cast<uintptr_t>(orbit) + static_cast<uintptr_t>(off) * sizeof(double);
}

// The reference pair at `at` doubles from a lane's base.
HWY_INLINE const double* PairAt(uintptr_t base, int64_t at) {
    return reinterpret_cast<const double*>(base + static_cast<uintptr_t>(at) * sizeof(double));
}

// Z of each lane of a vector, lane by lane.
HWY_INLINE void LoadEachLane(const uintptr_t* base, int64_t at, V& zr, V& zi) {
    const D d;
    HWY_ALIGN double re[hn::MaxLanes(d)], im[hn::MaxLanes(d)];
    for (size_t i = 0; i < hn::Lanes(d); ++i) {
        re[i] = PairAt(base[i], at)[0];
        im[i] = PairAt(base[i], at)[1];
    }
    zr = hn::Load(d, re);
    zi = hn::Load(d, im);
}

// Z of each lane of a vector: the pair at `at` from each lane's base. An address from a base
// and a scaled index needs no instruction of its own.
HWY_INLINE void LoadReference(const uintptr_t* base, int64_t at, V& zr, V& zi) {
#if HWY_TARGET <= HWY_AVX3
    // Each lane's pair by one 128-bit load, then sorted into real and imaginary parts, which
    // is quicker than two gathers per step. Highway 1.0.3 has no insert of a 128-bit block.
    __m512d a = _mm512_castpd128_pd512(_mm_loadu_pd(PairAt(base[0], at)));
    __m512d b = _mm512_castpd128_pd512(_mm_loadu_pd(PairAt(base[4], at)));
    a = _mm512_insertf64x2(a, _mm_loadu_pd(PairAt(base[1], at)), 1);
    b = _mm512_insertf64x2(b, _mm_loadu_pd(PairAt(base[5], at)), 1);
    a = _mm512_insertf64x2(a, _mm_loadu_pd(PairAt(base[2], at)), 2);
    b = _mm512_insertf64x2(b, _mm_loadu_pd(PairAt(base[6], at)), 2);
    a = _mm512_insertf64x2(a, _mm_loadu_pd(PairAt(base[3], at)), 3);
    b = _mm512_insertf64x2(b, _mm_loadu_pd(PairAt(base[7], at)), 3);
    const __m512i even = _mm512_set_epi64(14, 12, 10, 8, 6, 4, 2, 0);
    const __m512i odd = _mm512_set_epi64(15, 13, 11, 9, 7, 5, 3, 1);
    zr = V{_mm512_permutex2var_pd(a, even, b)};
    zi = V{_mm512_permutex2var_pd(a, odd, b)};
#elif HWY_TARGET != HWY_SCALAR
    const D d;
    if constexpr (hn::MaxLanes(d) == 2 || hn::MaxLanes(d) == 4) {
        // The same with Highway's own operations: the pairs of lanes 0 and 1 (and of 2 and
        // 3 in the upper blocks) interleaved.
        V a, b;
        if constexpr (hn::MaxLanes(d) == 2) {
            a = hn::LoadU(d, PairAt(base[0], at));
            b = hn::LoadU(d, PairAt(base[1], at));
        } else {
            const hn::Half<D> h;
            a = hn::Combine(d, hn::LoadU(h, PairAt(base[2], at)),
                            hn::LoadU(h, PairAt(base[0], at)));
            b = hn::Combine(d, hn::LoadU(h, PairAt(base[3], at)),
                            hn::LoadU(h, PairAt(base[1], at)));
        }
        zr = hn::InterleaveLower(d, a, b);
        zi = hn::InterleaveUpper(d, a, b);
    } else {
        LoadEachLane(base, at, zr, zi);
    }
#else
    LoadEachLane(base, at, zr, zi);
#endif
}

// Every lane of the vector at `base` reads the reference at one place: then one load gives
// all of them Z, without sorting.
HWY_INLINE bool Together(const uintptr_t* base) {
    for (size_t i = 1; i < hn::Lanes(D()); ++i) {
        if (base[i] != base[0]) return false;
    }
    return true;
}

// Z of each lane of the vector at `base`, by one load for each part where its lanes read
// the reference together (Together).
HWY_INLINE void LoadZ(const uintptr_t* base, bool together, int64_t at, V& zr, V& zi) {
    if (together) {
        const double* z = PairAt(base[0], at);
        zr = hn::Set(D(), z[0]);
        zi = hn::Set(D(), z[1]);
    } else {
        LoadReference(base, at, zr, zi);
    }
}

// A lane whose pixel is done waits up to this many steps for the other lanes of its vector
// to be done too, so that they all take new pixels at one step and read the reference
// together (16 and 64 were both slower in a plain frame on Zen 5).
constexpr int32_t kWait = 32;

// Whether lane k may take a new pixel now: it is not waiting for the live lanes of its
// vector, or has waited long enough.
HWY_INLINE bool MayTake(const Lanes& L, size_t k) {
    if (L.wakeAt[k] <= L.clock) return true;
    const size_t first = k - k % hn::Lanes(D());
    for (size_t j = first; j < first + hn::Lanes(D()); ++j) {
        if (L.live[j] != 0) return false;
    }
    return true;
}

// Puts the fast steps of `r` into lane k, to start at step t of a run: the lane from m, at
// its place in the orbit, up to its stop. Returns the step of its stop.
HWY_INLINE int32_t PutLane(Lanes& L, const double* orbit, size_t k, const Lanes::Ready& r,
                           int32_t t) {
    const DeepLane& l = r.lane;
    L.wr[k] = l.wr;
    L.wi[k] = l.wi;
    StartOfSteps(l, orbit, L.ur[k], L.ui[k]);
    L.dcr[k] = l.dcr;
    L.dci[k] = l.dci;
    L.s[k] = l.s;
    L.s2[k] = l.s2;
    L.low[k] = l.low;
    L.floor[k] = l.s == 1 ? 0.0 : kDeepFloor;
    L.live[k] = kLive;
    L.off[k] = 2 * (int64_t{l.m} - t);
    L.m[k] = l.m - t;
    // At least one step, as in RunDeepLane; then up to stopAt or the limit.
    L.stopStep[k] = t + std::max(1, std::min(l.stopAt - l.m, l.limit - l.n));
    L.limit[k] = l.limit;
    L.nMinusM[k] = l.n - l.m;
    L.stopAt[k] = l.stopAt;
    L.scale[k] = r.pixel.scale;
    L.pixel[k] = r.pixel;
    L.made[k] = true;
    L.kx[k] = r.kx;
    L.ky[k] = r.ky;
    L.where[k] = r.where;
    return L.stopStep[k];
}

// PutLane for the pixel at j of a plain frame's queue. Its lane starts from m = 0 with w = 0,
// where u = 2 Z_0 + w is 0.
HWY_INLINE int32_t PutFresh(Lanes& L, size_t k, size_t j, int32_t t) {
    L.wr[k] = L.wi[k] = L.ur[k] = L.ui[k] = 0;
    L.dcr[k] = L.freshDcr[j];
    L.dci[k] = L.freshDci[j];
    L.s[k] = L.s2[k] = 1;
    L.low[k] = L.floor[k] = 0;
    L.live[k] = kLive;
    L.off[k] = -2 * int64_t{t};
    L.m[k] = -t;
    L.stopStep[k] = t + L.freshSteps;
    L.limit[k] = L.fresh.limit;
    L.nMinusM[k] = 0;
    L.stopAt[k] = L.fresh.stopAt;
    L.scale[k] = 0;
    L.made[k] = false;
    L.kx[k] = L.freshKx[j];
    L.ky[k] = L.freshKy[j];
    L.where[k] = L.freshWhere[j];
    return L.stopStep[k];
}

// The next pixel of the queue into lane k, to start at step t: from the plain frame's queue
// (kFresh) or from `ready`.
template <bool kFresh>
HWY_INLINE int32_t PutQueued(Lanes& L, const double* orbit, size_t k, int32_t t) {
    if constexpr (kFresh) {
        return PutFresh(L, k, Lanes::Slot(L.readyFrom++), t);
    } else {
        return PutLane(L, orbit, k, L.ready[Lanes::Slot(L.readyFrom++)], t);
    }
}

// The rebase of plain lanes `reb` at step t to Z_0, as the slow path makes it: delta <- z,
// normalised and read back (PlainRebase, Setup), then the lane's steps from m = 0 up to its
// stop there or its limit. Lanes whose z is below a normal double's range are left out: the
// slow path takes them. Returns the lanes rebased; `last` becomes the nearest stop.
HWY_INLINE M RebaseToStart(Lanes& L, const double* orbit, uintptr_t* base, size_t v, int32_t t,
                           int32_t startStopAt, M reb, V xr, V xi, V& wr, V& wi, V& ur, V& ui,
                           int32_t& last) {
    const D d;
    const DI di;
    const size_t n = hn::Lanes(d);
    const V zero = hn::Zero(d);
    const V larger = hn::Max(hn::Abs(xr), hn::Abs(xi));
    const M none = hn::Eq(larger, zero);
    reb = hn::And(reb, hn::Or(none, hn::Ge(larger, hn::Set(d, 0x1p-1021))));
    if (hn::AllFalse(d, reb)) return reb;
    // frexp's exponent k of the larger part, then x 2^-k 2^k: Normalize and ToDouble, each
    // one multiplication by a normal power of two.
    const VI k = hn::Sub(hn::And(hn::ShiftRight<52>(hn::BitCast(di, larger)), hn::Set(di, 0x7FF)),
                         hn::Set(di, 1022));
    const V down = Pow2(hn::Neg(k)), up = Pow2(k);
    const V nwr = hn::IfThenZeroElse(none, hn::Mul(hn::Mul(xr, down), up));
    const V nwi = hn::IfThenZeroElse(none, hn::Mul(hn::Mul(xi, down), up));
    wr = hn::IfThenElse(reb, nwr, wr);
    wi = hn::IfThenElse(reb, nwi, wi);
    // StartOfSteps at Z_0 = 0.
    ur = hn::IfThenElse(reb, hn::Add(hn::Add(zero, nwr), zero), ur);
    ui = hn::IfThenElse(reb, hn::Add(hn::Add(zero, nwi), zero), ui);
    for (uint64_t bits = MaskBits(reb); bits != 0; bits &= bits - 1) {
        const size_t j = v * n + hwy::Num0BitsBelowLS1Bit_Nonzero64(bits);
        const int32_t nNow = L.m[j] + t + L.nMinusM[j];
        L.nMinusM[j] = nNow;
        L.m[j] = -t;
        L.off[j] = -2 * int64_t{t};
        base[j] = ReferenceBase(orbit, L.off[j]);
        L.stopAt[j] = startStopAt;
        L.stopStep[j] = t + std::max(1, std::min(startStopAt, L.limit[j] - nNow));
        last = std::min(last, L.stopStep[j]);
    }
    return reb;
}

// The kinds of lanes that run their steps together, each with only the tests it needs.
enum class Kind {
    // A plain frame's lanes: s = 1 and no low bound. They rebase to Z_0 in the vectors.
    kPlain,
    // Plain lanes of a frame whose delta_c may be far below delta: s = 1, a low bound.
    kLow,
    // Scaled lanes: s = 2^e, s2 = 0 (they cannot rebase), no low bound. They rescale in the
    // vectors.
    kScaled,
};

// Which lanes a set up lane runs with in a frame that is not plain.
inline Kind KindOf(const DeepLane& l) { return l.s == 1 ? Kind::kLow : Kind::kScaled; }

// a b + c and c - a b, each rounded once, as std::fma gives them in RunDeepLane: fused where
// the target has a fused multiply-add, else lane by lane.
HWY_INLINE V Fma(V a, V b, V c) {
#if HWY_NATIVE_FMA
    return hn::MulAdd(a, b, c);
#else
    const D d;
    HWY_ALIGN double x[hn::MaxLanes(d)], y[hn::MaxLanes(d)], z[hn::MaxLanes(d)];
    hn::Store(a, d, x);
    hn::Store(b, d, y);
    hn::Store(c, d, z);
    for (size_t i = 0; i < hn::Lanes(d); ++i) x[i] = std::fma(x[i], y[i], z[i]);
    return hn::Load(d, x);
#endif
}

HWY_INLINE V NegFma(V a, V b, V c) {
#if HWY_NATIVE_FMA
    return hn::NegMulAdd(a, b, c);
#else
    return Fma(hn::Neg(a), b, c);
#endif
}

// s w of the lanes at `at`; w itself in plain lanes.
template <Kind kKind>
HWY_INLINE void Scaled(const Lanes& L, size_t at, V wr, V wi, V& sr, V& si) {
    if constexpr (kKind != Kind::kScaled) {
        sr = wr;
        si = wi;
    } else {
        const V s = hn::Load(D(), L.s + at);
        sr = hn::Mul(s, wr);
        si = hn::Mul(s, wi);
    }
}

// Every live lane of the scaled vector at `at` is far below a double's range, s = 0: then s w
// is 0, and z = Z_m + s w is Z_m, up to the sign of a zero, which no test and no count
// sees. The steps leave out the multiplication and the addition.
template <Kind kKind>
HWY_INLINE bool Far(const Lanes& L, size_t at) {
    if constexpr (kKind != Kind::kScaled) {
        return false;
    } else {
        for (size_t k = at; k < at + hn::Lanes(D()); ++k) {
            if (L.live[k] != 0 && L.s[k] != 0) return false;
        }
        return true;
    }
}

// |z|^2 from z = x (the parts floored in scaled lanes) and |w|^2, as RunDeepLane squares them.
template <Kind kKind>
HWY_INLINE void Squares(const Lanes& L, size_t at, V xr, V xi, V wr, V wi, V& z2, V& w2) {
    w2 = Fma(wr, wr, hn::Mul(wi, wi));
    if constexpr (kKind != Kind::kScaled) {
        z2 = Fma(xr, xr, hn::Mul(xi, xi));
    } else {
        const V floor = hn::Load(D(), L.floor + at);
        const V fr = hn::Max(hn::Abs(xr), floor), fi = hn::Max(hn::Abs(xi), floor);
        z2 = Fma(fr, fr, hn::Mul(fi, fi));
    }
}

// The tests of a step of the lanes at `at`, RunDeepLane's, from z = x and the new w: z2 =
// |z|^2 (the parts floored in scaled lanes), w2 = |w|^2 and d2 = s^2 |w|^2. Returns the lanes
// that leave their steps; `other` holds those with a reason other than a rescale. Each kind
// leaves out the tests that cannot hold for it: |z|^2 < s^2 |w|^2 = 0 and |w|^2 < 0 in
// scaled lanes; in plain ones |w|^2 > 2^180, which means |z|^2 > 4 before the reference's
// end, where |Z_m| is about 2 at most, and in a plain frame's |w|^2 < 0.
template <Kind kKind>
HWY_INLINE M Leaving(const Lanes& L, size_t at, V xr, V xi, V wr, V wi, V& z2, V& w2, V& d2,
                     M& other) {
    const D d;
    const V maybeEscaped = hn::Set(d, kDeepMaybeEscaped);
    Squares<kKind>(L, at, xr, xi, wr, wi, z2, w2);
    // A live lane's z2 is never NaN (|u| stays below 6 and |w| below 6 or, scaled, 2^93
    // until it leaves), so > is !<=; a lane that is not live (w, u, delta_c and its low bound
    // 0) can only leave with |Z_m|^2 near 4, and Steps ignores it.
    if constexpr (kKind != Kind::kScaled) {
        d2 = w2;
        other = hn::Or(hn::Gt(z2, maybeEscaped), hn::Lt(z2, w2));
        if constexpr (kKind == Kind::kLow) {
            other = hn::Or(other, hn::Lt(w2, hn::Load(d, L.low + at)));
        }
        return other;
    } else {
        d2 = hn::Zero(d);
        other = hn::Gt(z2, maybeEscaped);
        return hn::Or(other, hn::Gt(w2, hn::Set(d, kDeepHighNorm)));
    }
}

// Leaving's tests as the steps make them: the lanes that leave have the sign bit set. For
// doubles a and b, a < b where a - b is below 0: a difference of two unequal doubles never
// rounds to 0, nor to another sign. On AVX-512 a comparison gives a mask register, and
// combining the masks made a bare loop of steps a fifth slower on Zen 5; subtractions and
// bitwise ors run beside the arithmetic. (No live lane's z2 is NaN, as Leaving notes.) In a
// vector of lanes far below a double's range (Far) whose z cannot be near 4
// (Lanes::farQuiet), |z|^2 is left out: `quiet`.
template <Kind kKind>
HWY_INLINE V LeavingSigns(const Lanes& L, size_t at, V xr, V xi, V wr, V wi, bool quiet) {
    const D d;
    const V maybeEscaped = hn::Set(d, kDeepMaybeEscaped);
    const V highNorm = hn::Set(d, kDeepHighNorm);
    if (kKind == Kind::kScaled && quiet) return hn::Sub(highNorm, Fma(wr, wr, hn::Mul(wi, wi)));
    V z2, w2;
    Squares<kKind>(L, at, xr, xi, wr, wi, z2, w2);
    const V escape = hn::Sub(maybeEscaped, z2);
    if constexpr (kKind == Kind::kScaled) {
        return hn::Or(escape, hn::Sub(highNorm, w2));
    } else {
        const V signs = hn::Or(escape, hn::Sub(z2, w2));
        if constexpr (kKind == Kind::kLow) {
            return hn::Or(signs, hn::Sub(w2, hn::Load(d, L.low + at)));
        }
        return signs;
    }
}

// The lanes of `signs` whose sign bit is set.
HWY_INLINE M SignBits(V signs) {
    const DI di;
    return hn::RebindMask(D(), hn::Lt(hn::BitCast(di, signs), hn::Zero(di)));
}

// The steps' state of the kV vectors, w and u, from and to the lanes in memory.
template <size_t kV>
HWY_INLINE void LoadState(const Lanes& L, V* wr, V* wi, V* ur, V* ui) {
    const D d;
    const size_t n = hn::Lanes(d);
#pragma GCC unroll 8
    for (size_t v = 0; v < kV; ++v) {
        wr[v] = hn::Load(d, L.wr + v * n);
        wi[v] = hn::Load(d, L.wi + v * n);
        ur[v] = hn::Load(d, L.ur + v * n);
        ui[v] = hn::Load(d, L.ui + v * n);
    }
}

template <size_t kV>
HWY_INLINE void StoreState(Lanes& L, const V* wr, const V* wi, const V* ur, const V* ui) {
    const D d;
    const size_t n = hn::Lanes(d);
#pragma GCC unroll 8
    for (size_t v = 0; v < kV; ++v) {
        hn::Store(wr[v], d, L.wr + v * n);
        hn::Store(wi[v], d, L.wi + v * n);
        hn::Store(ur[v], d, L.ur + v * n);
        hn::Store(ui[v], d, L.ui + v * n);
    }
}

// The end of a run of steps for the lanes that leave them at step t, made where one does:
// escapes, rebases and rescales as Steps documents them, a lane whose pixel is done taking
// the next one from the queue, the others set aside; at the run's last step (atLast) the
// lanes at their stop too. Only the vectors v with look[v] != 0 are looked at: the steps
// found lanes leaving there (at the last step, every vector). The lanes' w and u are
// in memory: out of line, this code leaves the registers of the steps alone.
template <Kind kKind, size_t kV>
HWY_NOINLINE void Leave(Lanes& L, const double* HWY_RESTRICT orbit, uintptr_t* base, int32_t t,
                        bool atLast, const uint64_t* look, const bool* same, int32_t startStopAt,
                        int32_t& last, uint64_t* ended, size_t& left) {
    const D d;
    const size_t n = hn::Lanes(d);
    const V maybeEscaped = hn::Set(d, kDeepMaybeEscaped);
    V wr[kV], wi[kV], ur[kV], ui[kV];
    LoadState<kV>(L, wr, wi, ur, ui);
    // The lanes at their stop leave too, whatever their tests said: at the last step only.
    HWY_ALIGN double atStop[Lanes::kMax];
    if (atLast) {
        for (size_t k = 0; k < kV * n; ++k) {
            atStop[k] = L.live[k] != 0 && L.stopStep[k] == t ? kLive : 0.0;
        }
    }
#pragma GCC unroll 8
    for (size_t v = 0; v < kV; ++v) {
        if (look[v] == 0) continue;
        V zr, zi, sr, si, z2, w2, d2;
        M other;
        LoadZ(base + v * n, same[v], 2 * int64_t{t}, zr, zi);
        Scaled<kKind>(L, v * n, wr[v], wi[v], sr, si);
        const V xr = hn::Add(zr, sr), xi = hn::Add(zi, si);
        M e = Leaving<kKind>(L, v * n, xr, xi, wr[v], wi[v], z2, w2, d2, other);
        const M stop = atLast ? hn::MaskFromVec(hn::Load(d, atStop + v * n))
                              : hn::Lt(maybeEscaped, maybeEscaped);
        const M live = hn::MaskFromVec(hn::Load(d, L.live + v * n));
        e = hn::And(hn::Or(e, stop), live);
        if (hn::AllFalse(d, e)) continue;
        if constexpr (kKind == Kind::kPlain) {
            // A rebase, neither at the lane's stop nor perhaps an escape.
            const M reb =
                hn::AndNot(stop, hn::And(e, hn::And(hn::Lt(z2, d2), hn::Le(z2, maybeEscaped))));
            if (HWY_UNLIKELY(!hn::AllFalse(d, reb))) {
                e = hn::AndNot(RebaseToStart(L, orbit, base, v, t, startStopAt, reb, xr, xi, wr[v],
                                             wi[v], ur[v], ui[v], last),
                               e);
            }
        } else if constexpr (kKind == Kind::kScaled) {
            other = hn::And(hn::Or(other, stop), live);
            const M rescaled = Rescale(L, v * n, other, e, w2, wr[v], wi[v]);
            if (HWY_UNLIKELY(!hn::AllFalse(d, rescaled))) {
                // u from the rescaled w and s, as the next run of steps starts.
                const V s = hn::Load(d, L.s + v * n);
                const V nur = hn::Add(hn::Add(zr, hn::Mul(s, wr[v])), zr);
                const V nui = hn::Add(hn::Add(zi, hn::Mul(s, wi[v])), zi);
                ur[v] = hn::IfThenElse(rescaled, nur, ur[v]);
                ui[v] = hn::IfThenElse(rescaled, nui, ui[v]);
            }
            e = hn::AndNot(rescaled, e);
        }
        if (hn::AllFalse(d, e)) continue;
        hn::BlendedStore(wr[v], e, d, L.xwr + v * n);
        hn::BlendedStore(wi[v], e, d, L.xwi + v * n);
        hn::BlendedStore(z2, e, d, L.z2 + v * n);
        hn::BlendedStore(d2, e, d, L.d2 + v * n);
        if (L.fraction != nullptr) {
            hn::BlendedStore(xr, e, d, L.xzr + v * n);
            hn::BlendedStore(xi, e, d, L.xzi + v * n);
        }
        wr[v] = hn::IfThenZeroElse(e, wr[v]);
        wi[v] = hn::IfThenZeroElse(e, wi[v]);
        ur[v] = hn::IfThenZeroElse(e, ur[v]);
        ui[v] = hn::IfThenZeroElse(e, ui[v]);
        hn::BlendedStore(hn::Zero(d), e, d, L.dcr + v * n);
        hn::BlendedStore(hn::Zero(d), e, d, L.dci + v * n);
        hn::BlendedStore(hn::Zero(d), e, d, L.low + v * n);
        hn::BlendedStore(hn::Zero(d), e, d, L.live + v * n);
        // w and u in memory, where a lane that takes a new pixel gets that pixel's.
        hn::Store(wr[v], d, L.wr + v * n);
        hn::Store(wi[v], d, L.wi + v * n);
        hn::Store(ur[v], d, L.ur + v * n);
        hn::Store(ui[v], d, L.ui + v * n);
        uint64_t aside = 0, refilled = 0;
        // A lane whose pixel is done waits for the ones that go on where the vector's lanes
        // read the reference together, and in a plain frame, whose pixels all start from
        // Z_0, also where they read it apart: there the lanes come together again. Other
        // lanes take the next pixel at once: a deep frame's lanes come back from the slow
        // path at any index, and waiting there was 12 % slower. Where none goes on, all
        // idle ones take new pixels together.
        const bool waits = same[v] || kKind == Kind::kPlain;
        const uint64_t goingOn = MaskBits(live) & ~MaskBits(e);
        for (uint64_t b = MaskBits(e); b != 0; b &= b - 1) {
            const size_t k = v * n + hwy::Num0BitsBelowLS1Bit_Nonzero64(b);
            // The slow path's first tests, made here: a pixel that has surely escaped
            // (or reached maxit) away from its stop is done.
            const int32_t count = L.m[k] + t + L.nMinusM[k];
            if ((atLast && atStop[k] != 0) ||
                !(L.z2[k] > kDeepSurelyEscaped || !(count < L.maxit))) {
                L.xm[k] = L.m[k] + t;
                aside |= b & (~b + 1);
                continue;
            }
            L.counts[L.where[k]] = count;
            if (L.fraction != nullptr) {
                L.fraction->Write(L.where[k], count, L.xzr[k], L.xzi[k], L.kx[k], L.ky[k]);
            }
            if (!waits && goingOn != 0 && L.readyFrom != L.readyTo) {
                last = std::min(last, PutQueued<kKind == Kind::kPlain>(L, orbit, k, t));
                base[k] = ReferenceBase(orbit, L.off[k]);
                refilled |= b & (~b + 1);
                continue;
            }
            L.where[k] = -1;
            --L.busy;
            if (waits && goingOn != 0) {
                L.wakeAt[k] = L.clock + t + kWait;
                last = std::min(last, t + kWait);
            }
        }
        if (goingOn == 0) {
            // Where too few pixels are set up, the run ends here, and the next one gives
            // them pixels together.
            size_t idle = 0;
            for (size_t k = v * n; k < (v + 1) * n; ++k) idle += L.where[k] == -1;
            if (idle > L.readyTo - L.readyFrom) {
                last = t;
            } else {
                for (size_t i = 0; i < n; ++i) {
                    const size_t k = v * n + i;
                    if (L.where[k] != -1) continue;
                    last = std::min(last, PutQueued<kKind == Kind::kPlain>(L, orbit, k, t));
                    base[k] = ReferenceBase(orbit, L.off[k]);
                    ++L.busy;
                    refilled |= uint64_t{1} << i;
                }
            }
        }
        if (refilled != 0) {
            wr[v] = hn::Load(d, L.wr + v * n);
            wi[v] = hn::Load(d, L.wi + v * n);
            ur[v] = hn::Load(d, L.ur + v * n);
            ui[v] = hn::Load(d, L.ui + v * n);
        }
        ended[v] |= aside;
        left += hwy::PopCount(aside);
    }
    StoreState<kV>(L, wr, wi, ur, ui);
}

// Steps the kV vectors of lanes in RunDeepLane's order of operations until `serveAt`
// lanes have left their steps or the nearest stop of a live lane is reached; the bits of
// the lanes that left go to `ended`. A lane that leaves is set aside and then made idle: w,
// u and delta_c 0, and no longer live, so that none of its tests counts. Every lane is of
// kKind (Leaving); plain lanes leave out the multiplications by s, which with s = 1 give the
// same bits. A plain frame's lanes rebase to Z_0 in the vectors where the slow path would do
// just that, from startStopAt. Every busy lane must be live. The steps carry only w, u and
// whether a lane leaves, so that they stay in registers; where one does, the tests are made
// again, with the same bits. A lane whose pixel is done in a vector that reads the reference
// together, or in a plain frame, waits, idle, up to kWait steps for the others (the run ends
// by then).
template <Kind kKind, size_t kV>
void Steps(Lanes& L, const double* HWY_RESTRICT orbit, int32_t startStopAt, size_t serveAt,
           uint64_t* ended) {
    const D d;
    const size_t n = hn::Lanes(d);
    // The run ends at the nearest stop. Idle lanes start again at Z_0 and so read no further
    // than a live lane could.
    int32_t last = std::numeric_limits<int32_t>::max();
    uintptr_t base[Lanes::kMax];
    for (size_t k = 0; k < kV * n; ++k) {
        if (L.live[k] != 0) last = std::min(last, L.stopStep[k]);
        // A waiting lane's wait ends with the run.
        if (L.where[k] == -1 && L.wakeAt[k] > L.clock) {
            last = std::min(last, static_cast<int32_t>(L.wakeAt[k] - L.clock));
        }
        base[k] = ReferenceBase(orbit, L.off[k]);
    }
    // How each vector steps, from where its lanes read and how far below a double's range
    // they are: at the start and after every end of a run.
    bool same[kV], far[kV], quiet[kV];
    const auto classify = [&] {
        for (size_t v = 0; v < kV; ++v) {
            same[v] = Together(base + v * n);
            far[v] = Far<kKind>(L, v * n);
            quiet[v] = far[v] && L.farQuiet;
        }
    };
    classify();
    V wr[kV], wi[kV], ur[kV], ui[kV];
    LoadState<kV>(L, wr, wi, ur, ui);
    for (size_t v = 0; v < kV; ++v) ended[v] = 0;
    size_t left = 0;
    int32_t t = 0;
    for (;;) {
        ++t;
        V any, leaving[kV];
#pragma GCC unroll 8
        for (size_t v = 0; v < kV; ++v) {
            const V nr = Fma(ur[v], wr[v], NegFma(ui[v], wi[v], hn::Load(d, L.dcr + v * n)));
            const V ni = Fma(ur[v], wi[v], Fma(ui[v], wr[v], hn::Load(d, L.dci + v * n)));
            wr[v] = nr;
            wi[v] = ni;
            V zr, zi, xr, xi;
            LoadZ(base + v * n, same[v], 2 * int64_t{t}, zr, zi);
            if (far[v]) {
                xr = zr;
                xi = zi;
            } else {
                V sr, si;
                Scaled<kKind>(L, v * n, nr, ni, sr, si);
                xr = hn::Add(zr, sr);
                xi = hn::Add(zi, si);
            }
            ur[v] = hn::Add(xr, zr);
            ui[v] = hn::Add(xi, zi);
            leaving[v] = LeavingSigns<kKind>(L, v * n, xr, xi, nr, ni, quiet[v]);
            any = v == 0 ? leaving[v] : hn::Or(any, leaving[v]);
        }
        const bool atLast = t == last;
        if (HWY_LIKELY(!atLast && hn::AllFalse(d, SignBits(any)))) continue;
        StoreState<kV>(L, wr, wi, ur, ui);
        uint64_t look[kV];
        for (size_t v = 0; v < kV; ++v) {
            look[v] = atLast ? ~uint64_t{0} : MaskBits(SignBits(leaving[v]));
        }
        Leave<kKind, kV>(L, orbit, base, t, atLast, look, same, startStopAt, last, ended, left);
        classify();
        LoadState<kV>(L, wr, wi, ur, ui);
        if (atLast || t == last || left >= serveAt) break;
    }
    StoreState<kV>(L, wr, wi, ur, ui);
    // Steps count from here in the next run. An idle lane reads the reference where a live
    // one of its vector does (so that a waiting one stays with them), else from Z_0.
    for (size_t v = 0; v < kV; ++v) {
        int64_t idleOff = 0;
        for (size_t k = v * n; k < (v + 1) * n; ++k) {
            if (L.live[k] != 0) {
                L.off[k] += 2 * int64_t{t};
                L.m[k] += t;
                L.stopStep[k] -= t;
                idleOff = L.off[k];
            }
        }
        for (size_t k = v * n; k < (v + 1) * n; ++k) {
            if (L.live[k] == 0) L.off[k] = idleOff;
        }
    }
    L.clock += t;
}

// A worker's lanes and the pixels it hands them. In a plain frame every lane is of one kind.
// In a deep frame a pixel takes its first fast steps scaled and its last ones plain: each
// kind has lanes of its own, so that its steps make only its own tests. A pixel that the
// slow path sets up for the other kind waits for a lane of that kind. The plain lanes run
// when all of them have pixels or no scaled lane has one.
template <bool kPlainFrame>
class LaneRunner {
  public:
    LaneRunner(const DeepFrame& f, int64_t sliceStart, const ChunkPlan& plan,
               std::atomic<int64_t>& next, std::atomic<bool>& abandon, int32_t* counts,
               const std::atomic<bool>* stop, float* nf)
        : f_(f),
          path_(f, stop),
          source_(f, sliceStart, plan, next, abandon),
          counts_(counts),
          fraction_(f, nf) {}

    // False when the stop flag was seen.
    bool Run() {
        for (Set* set : {&main_, &low_}) {
            set->L.counts = counts_;
            set->L.maxit = f_.maxit;
            set->L.fraction = fraction_.On() ? &fraction_ : nullptr;
            set->L.farQuiet = f_.reference->farNorm <= kDeepMaybeEscaped;
            if constexpr (kPlainFrame) {
                DeepLane& l = set->L.fresh;
                path_.PlainLane(0, 0, l);
                set->L.freshSteps = std::max(1, std::min(l.stopAt - l.m, l.limit - l.n));
            }
            for (size_t k = 0; k < kLanes; ++k) MakeIdle(*set, k);
        }
        for (;;) {
            if (!FillIdle(main_)) return false;
            if (main_.L.busy != 0) {
                if (!TopUp(main_) || !RunSteps < kPlainFrame ? Kind::kPlain
                                                             : Kind::kScaled > (main_)) {
                    return false;
                }
                continue;
            }
            if constexpr (!kPlainFrame) {
                if (!FillIdle(low_)) return false;
                if (low_.L.busy != 0) {
                    if (!TopUp(low_) || !RunSteps<Kind::kLow>(low_)) return false;
                    continue;
                }
            }
            return true;
        }
    }

  private:
    static constexpr size_t kLanes = Lanes::kMax;

    // Lanes of one kind, and the pixels set up for them that wait for a lane.
    struct Set {
        Lanes L;
        std::vector<Lanes::Ready> waiting;
    };

    template <Kind kKind>
    bool RunSteps(Set& set) {
        const size_t n = hn::Lanes(D());
        uint64_t ended[kVectors];
        const size_t serveAt = ServeAt(set.L.busy);
        Steps<kKind, kVectors>(set.L, path_.Orbit(), path_.StartStopAt(), serveAt, ended);
        for (size_t v = 0; v < kVectors; ++v) {
            for (uint64_t bits = ended[v]; bits != 0; bits &= bits - 1) {
                if (!Serve(set, v * n + hwy::Num0BitsBelowLS1Bit_Nonzero64(bits))) return false;
            }
        }
        // The plain lanes of a deep frame also run when all of them have pixels.
        if constexpr (kKind == Kind::kScaled) {
            if (!FillIdle(low_)) return false;
            if (low_.L.busy == kLanes && (!TopUp(low_) || !RunSteps<Kind::kLow>(low_))) {
                return false;
            }
        }
        return true;
    }

    // Makes lane k idle: w, u and delta_c are 0 and it is not live, so none of its tests
    // counts; it reads the reference from Z_0 in every run.
    static void MakeIdle(Set& set, size_t k) {
        Lanes& L = set.L;
        L.wr[k] = L.wi[k] = L.ur[k] = L.ui[k] = L.dcr[k] = L.dci[k] = L.low[k] = 0;
        L.live[k] = L.floor[k] = 0;
        L.s[k] = L.s2[k] = 1;
        L.off[k] = 0;
        L.m[k] = L.stopStep[k] = 0;
        L.scale[k] = 0;
        L.where[k] = -1;
        L.wakeAt[k] = 0;
    }

    // The other kind's lanes.
    Set& Other(const Set& set) { return &set == &main_ ? low_ : main_; }

    // The lanes a set up pixel runs in.
    Set& SetFor(const Lanes::Ready& r) {
        if constexpr (kPlainFrame) {
            return main_;
        } else {
            return KindOf(r.lane) == Kind::kLow ? low_ : main_;
        }
    }

    // Where the plain steps do not fit the lane, the scalar loop takes it on.
    DeepSlowPath::Next Settle(DeepPixel& p, DeepLane& l, DeepSlowPath::Next next, int32_t& count) {
        if constexpr (kPlainFrame) {
            while (next == DeepSlowPath::Next::Lane && !(l.s == 1 && l.low == 0)) {
                next = path_.Resume(p, l, RunDeepLane(l, path_.Orbit()), count);
            }
        }
        return next;
    }

    // Starts the source's next pixels until one needs fast steps in the lanes of `set`, set
    // up in r; those for the other kind wait for it. False when none is left or the stop
    // flag was seen (`stopped`).
    bool Prepare(Set& set, Lanes::Ready& r, bool& stopped) {
        int64_t i = 0;
        double kx = 0, ky = 0;
        // Where every pixel needs the other kind (a skipping frame whose offsets are plain
        // doubles), a queue's worth of them is enough: the rest of the pass stays with the
        // source, for the other workers.
        while (Other(set).waiting.size() < Lanes::kQueue && source_.Take(i, kx, ky)) {
            r.where = i;
            r.kx = kx;
            r.ky = ky;
            int32_t count = 0;
            const DeepSlowPath::Next next =
                Settle(r.pixel, r.lane, path_.Start(r.pixel, kx, ky, r.lane, count), count);
            if (next == DeepSlowPath::Next::Stopped) {
                stopped = true;
                return false;
            }
            if (next == DeepSlowPath::Next::Done) {
                counts_[i] = count;
                fraction_.WriteFinished(i, count, r.pixel, kx, ky);
                continue;
            }
            if (&SetFor(r) == &set) return true;
            SetFor(r).waiting.push_back(r);
        }
        return false;
    }

    // The next pixel for a lane of `set`: a waiting one, else one from the source (in the
    // main lanes only). False when none is left or the stop flag was seen.
    bool Take(Set& set, Lanes::Ready& r, bool& stopped) {
        if (!set.waiting.empty()) {
            r = set.waiting.back();
            set.waiting.pop_back();
            return true;
        }
        return &set == &main_ && Prepare(set, r, stopped);
    }

    // The next pixel of a plain frame into place j of the queue; false when none is left.
    bool TakeFresh(Lanes& L, size_t j) {
        int64_t i = 0;
        double kx = 0, ky = 0;
        if (!source_.Take(i, kx, ky)) return false;
        path_.PlainOffset(kx, ky, L.freshDcr[j], L.freshDci[j]);
        L.freshKx[j] = kx;
        L.freshKy[j] = ky;
        L.freshWhere[j] = i;
        return true;
    }

    // Fills the queue of pixels set up for the lanes of `set` to take in their steps. False
    // when the stop flag was seen.
    bool TopUp(Set& set) {
        Lanes& L = set.L;
        bool stopped = false;
        // Beyond a lane's worth only from the chunk in hand or the waiting ones: near the
        // pass's end the other workers find the chunks left. (A plain frame has none
        // waiting, and only the slow path sees a stop there: a stop ends the chunks taken.)
        while (L.readyTo - L.readyFrom < Lanes::kQueue &&
               (L.readyTo - L.readyFrom < kLanes || source_.Holds() || !set.waiting.empty()) &&
               (kPlainFrame ? TakeFresh(L, Lanes::Slot(L.readyTo))
                            : Take(set, L.ready[Lanes::Slot(L.readyTo)], stopped))) {
            ++L.readyTo;
        }
        return !stopped;
    }

    // Gives lane k of `set` the next pixel for it, from the queue, the waiting ones or the
    // source; idle when none is left. False when the stop flag was seen.
    bool Fill(Set& set, size_t k) {
        Lanes& L = set.L;
        if (kPlainFrame && L.readyFrom == L.readyTo) TopUp(set);
        if (L.readyFrom != L.readyTo) {
            PutQueued<kPlainFrame>(L, path_.Orbit(), k, 0);
            ++L.busy;
            return true;
        }
        if constexpr (kPlainFrame) {
            MakeIdle(set, k);
            return true;
        }
        Lanes::Ready r;
        bool stopped = false;
        if (Take(set, r, stopped)) {
            PutLane(L, path_.Orbit(), k, r, 0);
            ++L.busy;
            return true;
        }
        if (stopped) return false;
        MakeIdle(set, k);
        return true;
    }

    // Gives the idle lanes of `set` pixels where there are any. False when the stop flag
    // was seen.
    bool FillIdle(Set& set) {
        for (size_t k = 0; k < kLanes && set.L.busy < kLanes; ++k) {
            if (set.L.where[k] == -1 && MayTake(set.L, k) && !Fill(set, k)) return false;
        }
        return true;
    }

    // Lane k of `set` left its steps: the slow path takes its pixel on. False when the stop
    // flag was seen.
    bool Serve(Set& set, size_t k) {
        Lanes& L = set.L;
        DeepLane l;
        l.wr = L.xwr[k];
        l.wi = L.xwi[k];
        l.m = L.xm[k];
        l.n = l.m + L.nMinusM[k];
        const RunEnd end = {l.m == L.stopAt[k], !(L.z2[k] <= kDeepMaybeEscaped), L.z2[k] < L.d2[k]};
        int32_t count = 0;
        DeepSlowPath::Next next = DeepSlowPath::Next::Done;
        const bool fast = !end.atStop && (L.z2[k] > kDeepSurelyEscaped || !(l.n < f_.maxit));
        if (fast) {
            // The slow path's first tests, made here: most pixels end so.
            count = l.n;
        } else {
            DeepPixel& p = L.pixel[k];
            if (!L.made[k]) {
                // The pixel's state as Start makes it, with the lane it set up.
                DeepLane started;
                int32_t none = 0;
                path_.Start(p, L.kx[k], L.ky[k], started, none);
                L.made[k] = true;
            }
            p.scale = L.scale[k];
            next = Settle(p, l, path_.Resume(p, l, end, count), count);
        }
        if (next == DeepSlowPath::Next::Stopped) return false;
        if (next == DeepSlowPath::Next::Lane) {
            const Lanes::Ready r = {L.pixel[k], l, L.where[k], L.kx[k], L.ky[k]};
            if (&SetFor(r) == &set) {
                PutLane(L, path_.Orbit(), k, r, 0);
                return true;
            }
            SetFor(r).waiting.push_back(r);
        } else {
            counts_[L.where[k]] = count;
            if (fast) {
                fraction_.Write(L.where[k], count, L.xzr[k], L.xzi[k], L.kx[k], L.ky[k]);
            } else {
                fraction_.WriteFinished(L.where[k], count, L.pixel[k], L.kx[k], L.ky[k]);
            }
        }
        --L.busy;
        return Fill(set, k);
    }

    const DeepFrame& f_;
    DeepSlowPath path_;
    PixelSource source_;
    int32_t* counts_;
    FractionWriter fraction_;
    Set main_;  // a plain frame's lanes, or a deep frame's scaled ones
    Set low_;   // a deep frame's plain lanes
};

}  // namespace deep_lanes
using namespace deep_lanes;

void EvaluateDeepChunks(const DeepFrame& f, int64_t sliceStart, const ChunkPlan& plan,
                        std::atomic<int64_t>& next, std::atomic<bool>& abandon, int32_t* counts,
                        const std::atomic<bool>* stop, float* nf) {
    bool done = false;
    if (DeepSlowPath(f, stop).PlainStart()) {
        done = LaneRunner<true>(f, sliceStart, plan, next, abandon, counts, stop, nf).Run();
    } else {
        done = LaneRunner<false>(f, sliceStart, plan, next, abandon, counts, stop, nf).Run();
    }
    if (!done) abandon = true;
}

}  // namespace deep::detail::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace deep::detail {

HWY_EXPORT(EvaluateDeepChunks);

void EvaluateDeepChunks(const DeepFrame& f, int64_t sliceStart,
                        const render::detail::ChunkPlan& plan, std::atomic<int64_t>& next,
                        std::atomic<bool>& abandon, int32_t* counts,
                        const std::atomic<bool>* stop, float* nf) {
    HWY_DYNAMIC_DISPATCH(EvaluateDeepChunks)(f, sliceStart, plan, next, abandon, counts, stop,
                                             nf);
}

}  // namespace deep::detail
#endif  // HWY_ONCE
