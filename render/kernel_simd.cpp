// Compiled once per instruction set; the best one the CPU supports is chosen at run time.
// Every lane does exactly the operations of EscapeCount, in the same order: build with
// -ffp-contract=off and use no fused multiply-add, or counts change.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "render/kernel_simd.cpp"
#include "render/kernel_simd.h"

#include <hwy/aligned_allocator.h>
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <algorithm>
#include <cfenv>
#include <limits>
#include <stdexcept>
#include <type_traits>

#include "render/escape_detail_steps.h"
#include "render/kernel.h"
#include "render/kernel_testing.h"

HWY_BEFORE_NAMESPACE();
namespace render::detail::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;
// Each vector kernel's file keeps its types and helpers in a namespace of its own: the
// other kernel's lanes have types and helpers of the same names, and unoptimised, where
// they stay out of line, the linker would keep one of each for both. (A namespace, not an
// unnamed one: internal linkage changes GCC's inlining of the steps, W1 took 15 % longer.)
namespace kernel_lanes {

// The AVX-512 targets: vectors of eight doubles and mask registers. Where their code uses
// raw intrinsics, Highway has no equivalent: expand loads, masked conversions and
// scatters, masked stores across lane sizes, and a compress in registers (its CompressStore
// uses the slow form that writes memory).
#define ZAZ_AVX512 (HWY_TARGET <= HWY_AVX3)

using D = hn::ScalableTag<double>;
using V = hn::Vec<D>;
using M = hn::Mask<D>;
// Step counts in integer lanes: counting them takes no turn of the floating-point adders,
// which the steps keep busy.
using DS = hn::RebindToSigned<D>;
using VS = hn::Vec<DS>;
using Step = hn::TFromD<DS>;

// Independent vectors in flight hide the latency of each step; how many fit in the
// registers depends on the instruction set.
#if ZAZ_AVX512
constexpr size_t kVectors = 4;
#else
constexpr size_t kVectors = 3;
#endif

// Finished lanes are looked for every few steps only. A lane that escaped runs on until
// then, its |z| about squaring each step. In a bounded grid that does no harm (see
// Grid::bounded); elsewhere six steps stay far from overflow while |c| is below about 10^4.
constexpr int kStepsPerCheck = 6;

// Lanes are refilled once this many are finished (or all busy ones, if fewer): a refill
// costs about as much as a step of every vector, and with long orbits a lane finishes every
// few steps. In a bounded grid a lane that escaped
// just runs on until the refill, its status flags dropped; elsewhere it waits with z and c
// set to 0 after the check that saw it, so it can run on without overflow. The one-lane
// fallback gains nothing by waiting.
constexpr size_t kRefillAt = ZAZ_AVX512 ? 8 : HWY_TARGET == HWY_SCALAR ? 1 : 4;

// The cardioid and period-2 bulb tests of EscapeCount for whole vectors.
HWY_INLINE M PreTests(D d, V x, V y) {
    const V one = hn::Set(d, 1.0);
    const V r2 = hn::Add(hn::Mul(x, x), hn::Mul(y, y));
    // The square root is the dearest part of the pre-tests, and most vectors of a view lie
    // where the cardioid test cannot hold: left of -0.75, where it is not made at all, or
    // with |c|^2 > 1 or x > 0.5, where the cardioid (|c|^2 <= 0.5625, x <= 0.375) is far
    // off and the computed lhs exceeds rhs by more than 0.19, far beyond rounding. Below
    // |c|^2 = 1e100 the skipped operations can neither overflow nor be invalid, so leaving
    // them out drops no status flag the checked count would raise; NaN and infinite lanes
    // fail the bound and take the full test.
    const M farOff =
        hn::And(hn::Or(hn::Gt(r2, one), hn::Gt(x, hn::Set(d, 0.5))), hn::Lt(r2, hn::Set(d, 1e100)));
    const M right = hn::Gt(x, hn::Set(d, -0.75));
    M cardioid = hn::Not(hn::Eq(one, one));
    if (!hn::AllTrue(d, hn::Or(hn::Not(right), farOff))) {
        const V t = hn::Sqrt(hn::Add(hn::Sub(r2, hn::Mul(hn::Set(d, 0.5), x)), hn::Set(d, 0.0625)));
        const V lhs = hn::Mul(hn::Mul(hn::Set(d, 16.0), r2), t);
        const V rhs =
            hn::Add(hn::Sub(hn::Mul(hn::Set(d, 5.0), t), hn::Mul(hn::Set(d, 4.0), x)), one);
        cardioid = hn::And(right, hn::Le(lhs, rhs));
    }

    const V x1 = hn::Add(x, one);
    const V d2 = hn::Add(hn::Mul(x1, x1), hn::Mul(y, y));
    const M nearBulb = hn::And(hn::Not(right), hn::Ge(x, hn::Set(d, -1.25)));
    const M bulb = hn::And(nearBulb, hn::Le(d2, hn::Set(d, 0.0625)));
    return hn::Or(cardioid, bulb);
}

// Lane i of the mask as bit i. Vectors of doubles have at most 64 lanes on the targets built.
HWY_INLINE uint64_t MaskBits(M m) {
    uint8_t bytes[8];
    const size_t count = hn::StoreMaskBits(D(), m, bytes);
    uint64_t bits = 0;
    for (size_t i = 0; i < count; ++i) bits |= uint64_t{bytes[i]} << (8 * i);
    return bits;
}

// Loads src[0], src[1], ... into the lanes of the mask, in lane order; the other lanes keep
// their value.
template <class DT>
HWY_INLINE hn::Vec<DT> ExpandLoad(DT d, hn::Vec<DT> old, M mask,
                                  const hn::TFromD<DT>* HWY_RESTRICT src) {
#if ZAZ_AVX512
    // Expanding in registers after a plain load is quicker than the expanding load on some
    // CPUs; the queue can always be read a whole vector ahead.
    if constexpr (std::is_same_v<hn::TFromD<DT>, double>) {
        return {_mm512_mask_expand_pd(old.raw, mask.raw, _mm512_loadu_pd(src))};
    } else {
        return {_mm512_mask_expand_epi64(old.raw, mask.raw, _mm512_loadu_si512(src))};
    }
#else
    HWY_ALIGN hn::TFromD<DT> lanes[hn::MaxLanes(DT())];
    hn::Store(old, d, lanes);
    for (uint64_t bits = MaskBits(mask); bits != 0; bits &= bits - 1) {
        lanes[hwy::Num0BitsBelowLS1Bit_Nonzero64(bits)] = *src++;
    }
    return hn::Load(d, lanes);
#endif
}

// steps + 1 in the active lanes.
HWY_INLINE VS CountStep(VS steps, M active) {
#if ZAZ_AVX512
    // One masked add.
    return hn::IfThenElse(hn::RebindMask(DS(), active), hn::Add(steps, hn::Set(DS(), 1)), steps);
#else
    // One subtraction of the mask (all ones).
    return hn::Sub(steps, hn::BitCast(DS(), hn::VecFromMask(D(), active)));
#endif
}

// Lanes whose count has reached the limit; integer lanes only compare with Gt.
HWY_INLINE M AtLimit(VS steps, VS belowLimit) {
    return hn::RebindMask(D(), hn::Gt(steps, belowLimit));
}

// Writes min(steps, limit) to counts[index] and counts[mirror] for the lanes of the mask,
// where index and mirror are not negative. Returns how many lanes held a pixel.
HWY_INLINE size_t WriteCounts(M mask, V index, V mirror, VS steps, Step limit,
                              int32_t* HWY_RESTRICT counts) {
    const D d;
    const M pixel = hn::And(mask, hn::Ge(index, hn::Zero(d)));
#if ZAZ_AVX512
    // Scatters instead of a loop over the lanes: most pixels of a view escape within a few
    // steps, so writing back costs about as much as iterating.
    const M mirrored = hn::And(mask, hn::Ge(mirror, hn::Zero(d)));
    const __m256i count =
        _mm512_maskz_cvtepi64_epi32(pixel.raw, hn::Min(steps, hn::Set(DS(), limit)).raw);
    const __m512i where = _mm512_maskz_cvttpd_epi64(pixel.raw, index.raw);
    _mm512_mask_i64scatter_epi32(counts, pixel.raw, where, count, 4);
    if (!hn::AllFalse(d, mirrored)) {
        const __m512i whereMirror = _mm512_maskz_cvttpd_epi64(mirrored.raw, mirror.raw);
        _mm512_mask_i64scatter_epi32(counts, mirrored.raw, whereMirror, count, 4);
    }
#else
    HWY_ALIGN double where[hn::MaxLanes(D())];
    HWY_ALIGN double whereMirror[hn::MaxLanes(D())];
    HWY_ALIGN Step stepsOut[hn::MaxLanes(DS())];
    hn::Store(index, d, where);
    hn::Store(mirror, d, whereMirror);
    hn::Store(steps, DS(), stepsOut);
    for (uint64_t bits = MaskBits(pixel); bits != 0; bits &= bits - 1) {
        const size_t i = hwy::Num0BitsBelowLS1Bit_Nonzero64(bits);
        const int32_t count = static_cast<int32_t>(std::min(stepsOut[i], limit));
        counts[static_cast<int64_t>(where[i])] = count;
        if (whereMirror[i] >= 0) counts[static_cast<int64_t>(whereMirror[i])] = count;
    }
#endif
    return hn::CountTrue(d, pixel);
}

// Stores the lanes of the mask to p[0], p[1], ...; may write up to a whole vector.
HWY_INLINE void CompressStoreU(V v, M mask, double* HWY_RESTRICT p) {
#if ZAZ_AVX512
    _mm512_storeu_pd(p, _mm512_maskz_compress_pd(mask.raw, v.raw));
#else
    hn::CompressStore(v, mask, D(), p);
#endif
}

// The pixels of the chunks this worker took that the pre-tests did not answer, in the
// order they are handed to lanes. Once the chunks run out it hands out idle entries.
class PixelQueue {
  public:
    // An idle entry: c = 0 keeps z at 0 without flags, and its step count never gets to the
    // limit, so the lane stays put until the end.
    static constexpr Step kIdleSteps = -static_cast<Step>(int64_t{1} << 62);

    PixelQueue(const Grid& g, const ChunkPlan& plan, std::atomic<int64_t>& next,
               std::atomic<bool>& abandon, int32_t* counts)
        : g_(g),
          plan_(plan),
          next_(next),
          abandon_(abandon),
          counts_(counts),
          capacity_(kChunkPixels + 2 * kVectors * hn::Lanes(D())),
          x_(hwy::AllocateAligned<double>(capacity_)),
          y_(hwy::AllocateAligned<double>(capacity_)),
          index_(hwy::AllocateAligned<double>(capacity_)),
          mirror_(hwy::AllocateAligned<double>(capacity_)),
          tail_(hwy::AllocateAligned<double>(hn::Lanes(D()))),
          flags_(g.bounded ? std::fetestexcept(kTrapFlags) : 0) {}

    // Makes at least `count` entries (at most all lanes) available from the front; the
    // entries up to a whole vector past them can be read.
    HWY_INLINE void Reserve(size_t count) {
        if (HWY_UNLIKELY(size_ - pos_ < count)) TopUp(count);
    }
    // The front entries: c and where the count goes (index -1 for idle entries; mirror -1
    // when there is none, and not kept at all when no row of the grid is mirrored).
    const double* X() const { return x_.get() + pos_; }
    const double* Y() const { return y_.get() + pos_; }
    const double* Index() const { return index_.get() + pos_; }
    const double* Mirror() const { return mirror_.get() + pos_; }
    void Advance(size_t count) { pos_ += count; }
    // Every chunk is taken and every pixel of this worker handed to a lane.
    bool Drained() const { return drained_ && pos_ >= real_; }
    // The trap flags that count. In a bounded grid only the pre-tests can raise one (or it
    // was there before): the lanes' steps raise flags only in steps after an escape, which
    // the loop never makes. So the thread's flags are cleared before each chunk's
    // pre-tests, and what the pre-tests raise is kept here.
    int TrapFlags() const { return g_.bounded ? flags_ : std::fetestexcept(kTrapFlags); }

  private:
    HWY_NOINLINE void TopUp(size_t count) {
        // Keep the unread entries and append chunks behind them.
        const size_t left = size_ - pos_;
        const size_t realLeft = std::max(real_, pos_) - pos_;
        for (double* a : {x_.get(), y_.get(), index_.get(), mirror_.get()}) {
            std::copy(a + pos_, a + size_, a);
        }
        pos_ = 0;
        size_ = left;
        while (size_ < count && !drained_) drained_ = !Fill();
        // Idle entries come only after the last pixel.
        real_ = realLeft == left ? size_ : realLeft;
        for (; size_ < count; ++size_) {
            x_[size_] = y_[size_] = 0.0;
            index_[size_] = mirror_[size_] = -1.0;
        }
    }

    // Takes the next chunk: writes the counts of the pixels the pre-tests answer and
    // appends the others.
    bool Fill() {
        // Checking the flags once per chunk lets an error view give up early.
        if (TrapFlags() != 0) {
            abandon_ = true;
            return false;
        }
        Chunk chunk;
        if (!TakeChunk(plan_, next_, abandon_, static_cast<int64_t>(hn::Lanes(D())), chunk)) {
            return false;
        }
        const int64_t begin = chunk.begin;
        const int64_t end = chunk.end;
        int64_t k = begin / g_.nx;
        int64_t col = begin - k * g_.nx;
        if (g_.bounded) std::feclearexcept(kTrapFlags);
        for (int64_t p = begin; p < end; ++k, col = 0) {
            const int64_t stop = std::min<int64_t>(g_.nx, col + (end - p));
            FillRow(g_.rows[k], col, stop);
            p += stop - col;
        }
        if (g_.bounded) flags_ |= std::fetestexcept(kTrapFlags);
        return true;
    }

    void FillRow(const GridRow& r, int64_t begin, int64_t end) {
        const D d;
        const size_t n = hn::Lanes(d);
        const V y = hn::Set(d, r.y);
        const V rowStart = hn::Set(d, static_cast<double>(int64_t{r.row} * g_.nx));
        const V mirrorStart = hn::Set(d, static_cast<double>(int64_t{r.mirror} * g_.nx));
        const bool mirrored = g_.mirrored;
        // Locals, so that the stores into the queue need not reload them.
        double* HWY_RESTRICT qx = x_.get();
        double* HWY_RESTRICT qy = y_.get();
        double* HWY_RESTRICT qindex = index_.get();
        double* HWY_RESTRICT qmirror = mirror_.get();
        size_t size = size_;
        for (int64_t col = begin; col < end; col += n) {
            const size_t count = static_cast<size_t>(std::min<int64_t>(n, end - col));
            V x;
            if (count == n) {
                x = hn::LoadU(d, g_.xs.data() + col);
            } else {
                std::fill(tail_.get(), tail_.get() + n, 0.0);
                std::copy_n(g_.xs.data() + col, count, tail_.get());
                x = hn::Load(d, tail_.get());
            }
            const M valid = hn::FirstN(d, count);
            const M caught = hn::And(PreTests(d, x, y), valid);
            const V cols = hn::Iota(d, static_cast<double>(col));
            const V index = hn::Add(cols, rowStart);
            const V mirror = r.mirror < 0 ? hn::Set(d, -1.0) : hn::Add(cols, mirrorStart);
            // The queue has room for the lanes written past the end.
            const M pending = hn::AndNot(caught, valid);
            if (hn::AllFalse(d, caught)) {
                // Most vectors of a view: nothing caught, nothing to move.
                hn::StoreU(x, d, qx + size);
                hn::StoreU(y, d, qy + size);
                hn::StoreU(index, d, qindex + size);
                if (mirrored) hn::StoreU(mirror, d, qmirror + size);
            } else {
                WriteCaught(caught, int64_t{r.row} * g_.nx + col, int64_t{r.mirror} * g_.nx + col,
                            r.mirror >= 0);
                CompressStoreU(x, pending, qx + size);
                CompressStoreU(y, pending, qy + size);
                CompressStoreU(index, pending, qindex + size);
                if (mirrored) CompressStoreU(mirror, pending, qmirror + size);
            }
            size += hn::CountTrue(d, pending);
        }
        size_ = size;
    }

    // Writes maxit for the lanes of the mask to the row from counts_[at] on, and to the
    // mirror row from counts_[mirrorAt] on.
    HWY_INLINE void WriteCaught(M caught, int64_t at, int64_t mirrorAt, bool mirrored) {
        if (HWY_UNLIKELY(g_.nf != nullptr)) {
            for (uint64_t bits = MaskBits(caught); bits != 0; bits &= bits - 1) {
                const int64_t i = hwy::Num0BitsBelowLS1Bit_Nonzero64(bits);
                g_.nf[at + i] = 0.0f;
                if (mirrored) g_.nf[mirrorAt + i] = 0.0f;
            }
        }
#if ZAZ_AVX512
        // The lanes are neighbours in the row: one masked store each instead of a loop.
        const __m256i maxit = _mm256_set1_epi32(g_.maxit);
        _mm256_mask_storeu_epi32(counts_ + at, caught.raw, maxit);
        if (mirrored) _mm256_mask_storeu_epi32(counts_ + mirrorAt, caught.raw, maxit);
#else
        for (uint64_t bits = MaskBits(caught); bits != 0; bits &= bits - 1) {
            const int64_t i = hwy::Num0BitsBelowLS1Bit_Nonzero64(bits);
            counts_[at + i] = g_.maxit;
            if (mirrored) counts_[mirrorAt + i] = g_.maxit;
        }
#endif
    }

    const Grid& g_;
    const ChunkPlan& plan_;
    std::atomic<int64_t>& next_;
    std::atomic<bool>& abandon_;
    int32_t* counts_;
    const size_t capacity_;
    hwy::AlignedFreeUniquePtr<double[]> x_, y_;
    hwy::AlignedFreeUniquePtr<double[]> index_, mirror_, tail_;
    size_t pos_ = 0;
    size_t size_ = 0;
    size_t real_ = 0;       // the entries before it hold pixels, the others are idle
    bool drained_ = false;  // every chunk is taken
    int flags_;             // the trap flags that count, in a bounded grid
};

// Orbits that come back to an earlier value. z of one step fixes every later step: the
// squares are computed from it, and operands equal under == give results equal under ==,
// whatever the signs of zeros. So once z repeats, the lane runs round the same values for
// ever: it never escapes and its count is the limit, as the loop would give. The rest of the
// loop would only repeat operations already made, so finishing it early hides no status
// flag; a NaN part never compares equal.
// From step kFirstCycleSave on, a lane keeps z of the steps kFirstCycleSave,
// 2 kFirstCycleSave, 4 kFirstCycleSave, ... and compares it with z at every check (the real
// parts, and the imaginary parts where those agree), so a cycle of p steps is found once a
// save lies on it and the gap to the next save exceeds kStepsPerCheck * p. Starting late
// spares the many pixels that escape within a few hundred steps.
constexpr int64_t kFirstCycleSave = int64_t{kStepsPerCheck} << 7;

// Limits up to this one take the plain loop: there the points inside cost little, while
// the checks and saves make the detecting loop slower on pixels that escape.
constexpr int32_t kPlainLoopUpTo = 8192;

// Pixels that escaped, waiting for their nf: the lane's z and step count at the start of its
// last run of steps, c, and where nf goes. Their steps after the escape run a few vectors
// at a time with every lane full, which hides the latency of the steps: one vector at each
// refill, with the few lanes that just escaped, cost twice the counts of a view like W1.
struct FractionQueue {
    static constexpr size_t kGroup = 4;  // vectors stepped side by side
    static constexpr size_t kMax = 4 * kGroup * hn::MaxLanes(D());
    // Room for a whole vector written past the last entry, and for a group's padding.
    static constexpr size_t kRoom = kMax + kGroup * hn::MaxLanes(D());
    HWY_ALIGN double zr[kRoom], zi[kRoom], x[kRoom], y[kRoom], left[kRoom];
    HWY_ALIGN double where[kRoom], mirror[kRoom];
    size_t size = 0;
};

// Every lane of a worker, kept in memory between runs of the steps. Where the count goes is
// as for the queue entries (index -1 for an idle lane). For cycle detection: z at the
// lane's last save (the real part NaN before the first), and the step before its next save
// or its limit, whichever is first.
struct Lanes {
    static constexpr size_t kMax = kVectors * hn::MaxLanes(D());
    HWY_ALIGN double zr[kMax], zi[kMax], zr2[kMax], zi2[kMax], cx[kMax], cy[kMax];
    HWY_ALIGN Step steps[kMax];
    HWY_ALIGN double index[kMax], mirror[kMax];
    HWY_ALIGN double savedR[kMax], savedI[kMax];
    HWY_ALIGN Step beforeEvent[kMax];
    // For the continuous count (Grid::nf): z and the step count of each lane at the start of
    // the last run of kStepsPerCheck steps it began unescaped, and its pixel's c, which the
    // steps may have zeroed since.
    HWY_ALIGN double startR[kMax], startI[kMax], pixelX[kMax], pixelY[kMax];
    HWY_ALIGN Step startSteps[kMax];
    FractionQueue fractions;
    size_t busy = 0;    // lanes holding a pixel
    bool look = false;  // a lane reached its event, or a real part equals the saved one
    int64_t cycles = 0;
};

// The step before a lane's first save, or its limit.
HWY_INLINE Step FirstEvent(Step limit) {
    return static_cast<Step>(std::min<int64_t>(kFirstCycleSave, limit) - 1);
}

// Moves the lanes holding a pixel to the front, in order, and makes the other lanes of the
// first `lanes` idle.
void CompactLanes(Lanes& L, size_t lanes, Step limit) {
    size_t to = 0;
    for (size_t from = 0; from < lanes; ++from) {
        if (L.index[from] < 0) continue;
        for (double* a :
             {L.zr, L.zi, L.zr2, L.zi2, L.cx, L.cy, L.index, L.mirror, L.savedR, L.savedI,
              L.startR, L.startI, L.pixelX, L.pixelY}) {
            a[to] = a[from];
        }
        L.steps[to] = L.steps[from];
        L.startSteps[to] = L.startSteps[from];
        L.beforeEvent[to] = L.beforeEvent[from];
        ++to;
    }
    for (; to < lanes; ++to) {
        L.zr[to] = L.zi[to] = L.zr2[to] = L.zi2[to] = L.cx[to] = L.cy[to] = 0.0;
        L.index[to] = L.mirror[to] = -1.0;
        L.savedR[to] = L.savedI[to] = std::numeric_limits<double>::quiet_NaN();
        L.steps[to] = PixelQueue::kIdleSteps;
        L.beforeEvent[to] = FirstEvent(limit);
    }
}

// Runs the first kV vectors of lanes, refilling lanes with the next pending pixel as soon as
// theirs is done, so a vector never waits for its slowest lane. The lane state stays in
// registers while it runs. Once the chunks are all taken and the pixels left fit into fewer
// vectors, it moves them there and returns how many vectors to go on with: stepping idle
// vectors would slow the last pixels of the pass, which often run longest. Returns 0 when
// every pixel is done or the pass is stopped.
// Log2 of render/escape_detail_steps.h for every lane, in its operations and order: the
// same bits as the scalar function.
HWY_INLINE V Log2Lanes(V x) {
    const D d;
    const DS ds;
    const VS bits = hn::BitCast(ds, x);
    V e = hn::ConvertTo(
        d, hn::Sub(hn::And(hn::ShiftRight<52>(bits), hn::Set(ds, 0x7FF)), hn::Set(ds, 1023)));
    V m = hn::BitCast(d, hn::Or(hn::And(bits, hn::Set(ds, 0x000FFFFFFFFFFFFF)),
                                hn::Set(ds, 0x3FF0000000000000)));
    const V one = hn::Set(d, 1.0);
    const M high = hn::Gt(m, hn::Set(d, kSqrt2));
    m = hn::IfThenElse(high, hn::Mul(m, hn::Set(d, 0.5)), m);
    e = hn::IfThenElse(high, hn::Add(e, one), e);
    const V t = hn::Div(hn::Sub(m, one), hn::Add(m, one));
    const V t2 = hn::Mul(t, t);
    V p = hn::Add(hn::Mul(hn::Set(d, kSeries[3]), t2), hn::Set(d, kSeries[2]));
    p = hn::Add(hn::Mul(p, t2), hn::Set(d, kSeries[1]));
    p = hn::Add(hn::Mul(p, t2), hn::Set(d, kSeries[0]));
    p = hn::Mul(p, t2);
    return hn::Add(e, hn::Mul(hn::Mul(hn::Set(d, kTwoOverLn2), t), hn::Add(p, one)));
}

// One step z <- z^2 + c of the loop for the lanes of `on`; the others keep z. Outside a
// bounded grid (Grid::bounded) their operands count as 0, so that they raise no status
// flag; in a bounded one the flags of the lanes are dropped anyway.
template <bool kBounded>
HWY_INLINE void StepLanes(M on, V x, V y, V& zr, V& zi, V& zr2, V& zi2) {
    auto in = [on](V v) { return kBounded ? v : hn::IfThenElseZero(on, v); };
    const V r = in(zr), i = in(zi);
    const V nzi = hn::Add(hn::Mul(hn::Add(r, r), i), in(y));
    const V nzr = hn::Add(hn::Sub(in(zr2), in(zi2)), in(x));
    zr = hn::IfThenElse(on, nzr, zr);
    zi = hn::IfThenElse(on, nzi, zi);
    zr2 = hn::IfThenElse(on, hn::Mul(nzr, nzr), zr2);
    zi2 = hn::IfThenElse(on, hn::Mul(nzi, nzi), zi2);
}

// nf of the queued pixels (see WriteFractions), written to nf; empties the queue.
template <bool kBounded>
HWY_NOINLINE void FlushFractions(FractionQueue& q, float* nf) {
    const D d;
    const size_t n = hn::Lanes(d);
    constexpr size_t kGroup = FractionQueue::kGroup;
    // Whole groups of vectors: the lanes past the end hold no pixel.
    for (; q.size % (kGroup * n) != 0; ++q.size) {
        q.zr[q.size] = q.zi[q.size] = q.x[q.size] = q.y[q.size] = q.left[q.size] = 0;
        q.where[q.size] = q.mirror[q.size] = -1;
    }
    const V zero = hn::Zero(d), one = hn::Set(d, 1.0), radius2 = hn::Set(d, kDetailRadius2);
    for (size_t first = 0; first < q.size; first += kGroup * n) {
        V zr[kGroup], zi[kGroup], zr2[kGroup], zi2[kGroup], x[kGroup], y[kGroup];
        V left[kGroup], k[kGroup], norm[kGroup];
        M pixel[kGroup];
#pragma GCC unroll 4
        for (size_t v = 0; v < kGroup; ++v) {
            const size_t at = first + v * n;
            pixel[v] = hn::Ge(hn::Load(d, q.where + at), zero);
            zr[v] = hn::Load(d, q.zr + at);
            zi[v] = hn::Load(d, q.zi + at);
            x[v] = hn::Load(d, q.x + at);
            y[v] = hn::Load(d, q.y + at);
            left[v] = hn::Load(d, q.left + at);
            zr2[v] = hn::Mul(zr[v], zr[v]);
            zi2[v] = hn::Mul(zi[v], zi[v]);
            k[v] = zero;
        }
        // The steps up to the escape once more (`left` of them), then on while |z|^2 <=
        // kDetailRadius^2, counted in k: one loop, so that a lane that made few steps again
        // goes on past its escape while others still repeat theirs.
#pragma GCC unroll 4
        for (size_t v = 0; v < kGroup; ++v) norm[v] = hn::Add(zr2[v], zi2[v]);
        for (;;) {
            M any = hn::Lt(zero, zero);
#pragma GCC unroll 4
            for (size_t v = 0; v < kGroup; ++v) {
                const M again = hn::Gt(left[v], zero);
                const M past = hn::AndNot(again, hn::And(pixel[v], hn::Le(norm[v], radius2)));
                const M on = hn::Or(again, past);
                any = hn::Or(any, on);
                StepLanes<kBounded>(on, x[v], y[v], zr[v], zi[v], zr2[v], zi2[v]);
                norm[v] = hn::IfThenElse(on, hn::Add(zr2[v], zi2[v]), norm[v]);
                left[v] = hn::Sub(left[v], hn::IfThenElseZero(again, one));
                k[v] = hn::Add(k[v], hn::IfThenElseZero(past, one));
            }
            if (hn::AllFalse(d, any)) break;
        }
#pragma GCC unroll 4
        for (size_t v = 0; v < kGroup; ++v) {
            const size_t at = first + v * n;
            const V safe = hn::IfThenElse(pixel[v], norm[v], hn::Set(d, 16.0));
            const V l = hn::Add(Log2Lanes(Log2Lanes(safe)), hn::Set(d, kLog2Ln2));
            // Kept in the queue's z, which is done with.
            hn::Store(hn::Sub(hn::Add(hn::Set(d, 2.0), k[v]), l), d, q.zr + at);
        }
    }
    for (size_t i = 0; i < q.size; ++i) {
        if (q.where[i] < 0) continue;
        const auto f = static_cast<float>(q.zr[i]);
        nf[static_cast<int64_t>(q.where[i])] = f;
        if (q.mirror[i] >= 0) nf[static_cast<int64_t>(q.mirror[i])] = f;
    }
    q.size = 0;
}

HWY_INLINE void FlushFractions(FractionQueue& q, float* nf, bool bounded) {
    if (bounded) {
        FlushFractions<true>(q, nf);
    } else {
        FlushFractions<false>(q, nf);
    }
}

// nf (Grid::nf) for the lanes of the mask that hold a pixel: 0 at the limit, written at
// once; a pixel that escaped goes to the queue with the lane's z at the start of its last
// run of steps, from where FlushFractions makes those steps once more in the loop's
// operations up to the escape (the same bits), then the steps after it.
HWY_NOINLINE void WriteFractions(const Lanes& L, size_t at, M mask, Step limit,
                                 FractionQueue& q, float* nf, bool bounded) {
    const D d;
    const DS ds;
    const size_t n = hn::Lanes(d);
    const V where = hn::Load(d, L.index + at);
    const M pixel = hn::And(mask, hn::Ge(where, hn::Zero(d)));
    if (hn::AllFalse(d, pixel)) return;
    const VS steps = hn::Load(ds, L.steps + at);
    const M atLimit = hn::And(pixel, AtLimit(steps, hn::Set(ds, limit - 1)));
    for (uint64_t bits = MaskBits(atLimit); bits != 0; bits &= bits - 1) {
        const size_t k = at + hwy::Num0BitsBelowLS1Bit_Nonzero64(bits);
        nf[static_cast<int64_t>(L.index[k])] = 0.0f;
        if (L.mirror[k] >= 0) nf[static_cast<int64_t>(L.mirror[k])] = 0.0f;
    }
    const M escaped = hn::AndNot(atLimit, pixel);
    if (hn::AllFalse(d, escaped)) return;
    if (q.size + n > FractionQueue::kMax) FlushFractions(q, nf, bounded);
    const size_t j = q.size;
    CompressStoreU(hn::Load(d, L.startR + at), escaped, q.zr + j);
    CompressStoreU(hn::Load(d, L.startI + at), escaped, q.zi + j);
    CompressStoreU(hn::Load(d, L.pixelX + at), escaped, q.x + j);
    CompressStoreU(hn::Load(d, L.pixelY + at), escaped, q.y + j);
    CompressStoreU(hn::ConvertTo(d, hn::Sub(steps, hn::Load(ds, L.startSteps + at))), escaped,
                   q.left + j);
    CompressStoreU(where, escaped, q.where + j);
    CompressStoreU(hn::Load(d, L.mirror + at), escaped, q.mirror + j);
    q.size += hn::CountTrue(d, escaped);
}

template <bool kFindCycles, bool kRealAxis, bool kFraction, size_t kV>
size_t Run(const Grid& g, PixelQueue& queue, Lanes& L, std::atomic<bool>& abandon,
           int32_t* counts) {
    const D d;
    const size_t n = hn::Lanes(d);
    // Waiting for several finished lanes pays where refills are frequent: with all vectors,
    // and not with cycle detection, whose checks stop the steps anyway.
    constexpr bool kFreeze = kRefillAt > 1 && !kFindCycles && kV == kVectors;

    // A count is the step after which |z|^2 first exceeded 4, at most max(maxit, 1).
    const DS ds;
    const Step limit = std::max(g.maxit, 1);
    const V one = hn::Set(d, 1.0);
    const V four = hn::Set(d, 4.0);
    const VS belowLimit = hn::Set(ds, limit - 1);
    const V noSave = hn::Set(d, std::numeric_limits<double>::quiet_NaN());
    const VS firstEvent = hn::Set(ds, FirstEvent(limit));
    const VS idleSteps = hn::Set(ds, PixelQueue::kIdleSteps);
    const bool mirrored = g.mirrored;
    const V noMirror = hn::Set(d, -1.0);
    double* const index = L.index;
    double* const mirror = L.mirror;
    double* const savedR = L.savedR;
    double* const savedI = L.savedI;
    Step* const beforeEvent = L.beforeEvent;

    // Every lane is active between runs.
    V zr[kV], zi[kV], zr2[kV], zi2[kV], cx[kV], cy[kV];
    VS steps[kV];
    M active[kV];
#pragma GCC unroll 8
    for (size_t v = 0; v < kV; ++v) {
        zr[v] = hn::Load(d, L.zr + v * n);
        zi[v] = hn::Load(d, L.zi + v * n);
        zr2[v] = hn::Load(d, L.zr2 + v * n);
        zi2[v] = hn::Load(d, L.zi2 + v * n);
        cx[v] = hn::Load(d, L.cx + v * n);
        cy[v] = hn::Load(d, L.cy + v * n);
        steps[v] = hn::Load(ds, L.steps + v * n);
        active[v] = hn::Eq(one, one);
    }
    bool look = L.look;
    size_t busy = L.busy;
    auto keep = [&] {
#pragma GCC unroll 8
        for (size_t v = 0; v < kV; ++v) {
            hn::Store(zr[v], d, L.zr + v * n);
            hn::Store(zi[v], d, L.zi + v * n);
            hn::Store(zr2[v], d, L.zr2 + v * n);
            hn::Store(zi2[v], d, L.zi2 + v * n);
            hn::Store(cx[v], d, L.cx + v * n);
            hn::Store(cy[v], d, L.cy + v * n);
            hn::Store(steps[v], ds, L.steps + v * n);
        }
        L.look = look;
        L.busy = busy;
    };

    for (;;) {
        // Refill the vectors with finished lanes; on entry to the steps every lane is active.
        // First the finished lanes of every vector, then the refills, each vector's pixels at
        // a known place in the queue: no branch per vector and no chain from one vector's
        // refill to the next.
        M finished[kV];
        size_t take[kV];
        size_t refills = 0;
#pragma GCC unroll 8
        for (size_t v = 0; v < kV; ++v) {
            M& done = finished[v];
            done = hn::Or(hn::Not(active[v]), AtLimit(steps[v], belowLimit));
            if constexpr (kFindCycles) {
                if (look) {
                    const M cycle =
                        hn::And(active[v], hn::And(hn::Eq(zr[v], hn::Load(d, savedR + v * n)),
                                                   hn::Eq(zi[v], hn::Load(d, savedI + v * n))));
                    if (!hn::AllFalse(d, cycle)) {
                        L.cycles += static_cast<int64_t>(hn::CountTrue(d, cycle));
                        steps[v] =
                            hn::IfThenElse(hn::RebindMask(ds, cycle), hn::Set(ds, limit), steps[v]);
                        done = hn::Or(done, cycle);
                    }
                    const M save =
                        hn::AndNot(done, AtLimit(steps[v], hn::Load(ds, beforeEvent + v * n)));
                    if (!hn::AllFalse(d, save)) {
                        const VS twice = hn::Sub(hn::Add(steps[v], steps[v]), hn::Set(ds, 1));
                        hn::BlendedStore(zr[v], save, d, savedR + v * n);
                        hn::BlendedStore(zi[v], save, d, savedI + v * n);
                        hn::BlendedStore(hn::Min(twice, belowLimit), hn::RebindMask(ds, save), ds,
                                         beforeEvent + v * n);
                    }
                }
            }
            take[v] = refills;
            refills += hn::CountTrue(d, done);
        }
        // Only as many pixels as lanes to fill: pixels held back in this worker's queue
        // would wait while another core runs out of work.
        queue.Reserve(refills);
#pragma GCC unroll 8
        for (size_t v = 0; v < kV; ++v) {
            const M done = finished[v];
            if constexpr (kFindCycles) {
                // A lane that takes a new pixel starts again without a save.
                hn::BlendedStore(noSave, done, d, savedR + v * n);
                hn::BlendedStore(firstEvent, hn::RebindMask(ds, done), ds, beforeEvent + v * n);
            }
            V where = hn::Load(d, index + v * n);
            const V whereMirror = mirrored ? hn::Load(d, mirror + v * n) : noMirror;
            if constexpr (kFraction) {
                hn::Store(steps[v], ds, L.steps + v * n);
                WriteFractions(L, v * n, done, limit, L.fractions, g.nf, g.bounded);
            }
            busy -= WriteCounts(done, where, whereMirror, steps[v], limit, counts);
            where = ExpandLoad(d, where, done, queue.Index() + take[v]);
            hn::Store(where, d, index + v * n);
            if (mirrored) {
                hn::Store(ExpandLoad(d, whereMirror, done, queue.Mirror() + take[v]), d,
                          mirror + v * n);
            }
            const M fresh = hn::And(done, hn::Ge(where, hn::Zero(d)));
            busy += hn::CountTrue(d, fresh);
            cx[v] = ExpandLoad(d, cx[v], done, queue.X() + take[v]);
            cy[v] = ExpandLoad(d, cy[v], done, queue.Y() + take[v]);
            if constexpr (kFraction) {
                hn::Store(cx[v], d, L.pixelX + v * n);
                hn::Store(cy[v], d, L.pixelY + v * n);
            }
            // A new pixel starts at step 0; an idle lane never gets to the limit.
            steps[v] =
                hn::IfThenElse(hn::RebindMask(ds, fresh), hn::Zero(ds),
                               hn::IfThenElse(hn::RebindMask(ds, done), idleSteps, steps[v]));
            zr[v] = hn::IfThenZeroElse(done, zr[v]);
            zi[v] = hn::IfThenZeroElse(done, zi[v]);
            zr2[v] = hn::IfThenZeroElse(done, zr2[v]);
            zi2[v] = hn::IfThenZeroElse(done, zi2[v]);
            active[v] = hn::Eq(one, one);
        }
        queue.Advance(refills);
        if (busy == 0) {
            keep();
            return 0;
        }
        if constexpr (kV > 1) {
            const size_t fewer = busy <= n ? 1 : busy <= 2 * n ? 2 : kV;
            if (fewer < kV && queue.Drained()) {
                // The saves and repeats of this check are done: comparing again before the
                // next steps would find every lane that just saved z equal to its save.
                look = false;
                keep();
                CompactLanes(L, kV * n, limit);
                return fewer;
            }
        }

        const size_t refillAt = std::min(kRefillAt, busy);
        for (;;) {
            if constexpr (kFraction) {
                // Where the lanes that have not escaped stand before these steps.
#pragma GCC unroll 8
                for (size_t v = 0; v < kV; ++v) {
                    hn::BlendedStore(zr[v], active[v], d, L.startR + v * n);
                    hn::BlendedStore(zi[v], active[v], d, L.startI + v * n);
                    hn::BlendedStore(steps[v], hn::RebindMask(ds, active[v]), ds,
                                     L.startSteps + v * n);
                }
            }
#pragma GCC unroll 8
            for (int s = 0; s < kStepsPerCheck; ++s) {
#pragma GCC unroll 8
                for (size_t v = 0; v < kV; ++v) {
                    // zi <- (2 zr) zi + y; zr <- (zr2 - zi2) + x; then the squares. Doubling
                    // is exact, so zr + zr gives the bits of 2 zr.
                    if constexpr (kRealAxis) {
                        // With y = 0, zi stays 0 ((2 zr) 0 + 0) and so does zi2: zr2 - zi2
                        // and zr2 + zi2 are zr2, bit for bit, and the operations left out
                        // can raise no status flag while zr is finite, as it is until the
                        // escape. Half the work, and a shorter chain per step.
                        zr[v] = hn::Add(zr2[v], cx[v]);
                        zr2[v] = hn::Mul(zr[v], zr[v]);
                        steps[v] = CountStep(steps[v], active[v]);
                        active[v] = hn::AndNot(hn::Gt(zr2[v], four), active[v]);
                    } else {
                        zi[v] = hn::Add(hn::Mul(hn::Add(zr[v], zr[v]), zi[v]), cy[v]);
                        zr[v] = hn::Add(hn::Sub(zr2[v], zi2[v]), cx[v]);
                        zr2[v] = hn::Mul(zr[v], zr[v]);
                        zi2[v] = hn::Mul(zi[v], zi[v]);
                        steps[v] = CountStep(steps[v], active[v]);
                        active[v] = hn::AndNot(hn::Gt(hn::Add(zr2[v], zi2[v]), four), active[v]);
                    }
                }
            }
            M any = hn::Not(hn::Eq(one, one));
            if constexpr (kFindCycles) {
                // Events and equal real parts are told apart from escapes, so that the
                // refill looks at the saves only when there is something to do there.
                M event = any;
#pragma GCC unroll 8
                for (size_t v = 0; v < kV; ++v) {
                    any = hn::Or(any, hn::Not(active[v]));
                    event = hn::Or(event, AtLimit(steps[v], hn::Load(ds, beforeEvent + v * n)));
                    event = hn::Or(event, hn::Eq(zr[v], hn::Load(d, savedR + v * n)));
                }
                look = !hn::AllFalse(d, event);
                if (look) break;
            } else if constexpr (kFreeze) {
                size_t finished = 0;
#pragma GCC unroll 8
                for (size_t v = 0; v < kV; ++v) {
                    finished +=
                        hn::CountTrue(d, hn::Or(hn::Not(active[v]), AtLimit(steps[v], belowLimit)));
                }
                if (finished >= refillAt) break;
                // Outside a bounded grid, lanes that escaped wait for the refill with z and c
                // at 0, which stay 0.
                if (!g.bounded && finished != 0) {
#pragma GCC unroll 8
                    for (size_t v = 0; v < kV; ++v) {
                        const M out = hn::Not(active[v]);
                        zi[v] = hn::IfThenZeroElse(out, zi[v]);
                        zr2[v] = hn::IfThenZeroElse(out, zr2[v]);
                        zi2[v] = hn::IfThenZeroElse(out, zi2[v]);
                        cx[v] = hn::IfThenZeroElse(out, cx[v]);
                        cy[v] = hn::IfThenZeroElse(out, cy[v]);
                    }
                }
            } else {
#pragma GCC unroll 8
                for (size_t v = 0; v < kV; ++v) {
                    any = hn::Or(any, hn::Or(hn::Not(active[v]), AtLimit(steps[v], belowLimit)));
                }
            }
            if (!hn::AllFalse(d, any)) break;
            if (HWY_UNLIKELY(g.stop && g.stop->load(std::memory_order_relaxed))) {
                abandon = true;
                return 0;
            }
        }
    }
}

// Returns how many pixels were finished because their orbit repeated.
template <bool kFindCycles, bool kRealAxis, bool kFraction>
int64_t Evaluate(const Grid& g, const ChunkPlan& plan, std::atomic<int64_t>& next,
                 std::atomic<bool>& abandon, int32_t* counts) {
    PixelQueue queue(g, plan, next, abandon, counts);
    Lanes L;
    // Every lane starts done, without a pixel: the first refill loads them all.
    const Step limit = std::max(g.maxit, 1);
    std::fill(std::begin(L.zr), std::end(L.zr), 0.0);
    std::fill(std::begin(L.zi), std::end(L.zi), 0.0);
    std::fill(std::begin(L.zr2), std::end(L.zr2), 0.0);
    std::fill(std::begin(L.zi2), std::end(L.zi2), 0.0);
    std::fill(std::begin(L.cx), std::end(L.cx), 0.0);
    std::fill(std::begin(L.cy), std::end(L.cy), 0.0);
    std::fill(std::begin(L.steps), std::end(L.steps), limit);
    std::fill(std::begin(L.index), std::end(L.index), -1.0);
    std::fill(std::begin(L.mirror), std::end(L.mirror), -1.0);
    std::fill(std::begin(L.savedR), std::end(L.savedR), std::numeric_limits<double>::quiet_NaN());
    std::fill(std::begin(L.savedI), std::end(L.savedI), std::numeric_limits<double>::quiet_NaN());
    std::fill(std::begin(L.beforeEvent), std::end(L.beforeEvent), FirstEvent(limit));
    for (double* a : {L.startR, L.startI, L.pixelX, L.pixelY}) std::fill(a, a + Lanes::kMax, 0.0);
    std::fill(std::begin(L.startSteps), std::end(L.startSteps), 0);
    size_t vectors = kVectors;
    while (vectors != 0) {
        if (vectors == 1) {
            vectors = Run<kFindCycles, kRealAxis, kFraction, 1>(g, queue, L, abandon, counts);
        } else if (vectors == 2) {
            vectors = Run<kFindCycles, kRealAxis, kFraction, 2>(g, queue, L, abandon, counts);
        } else {
            vectors = Run<kFindCycles, kRealAxis, kFraction, kVectors>(g, queue, L, abandon, counts);
        }
    }
    if (kFraction && g.nf != nullptr) FlushFractions(L.fractions, g.nf, g.bounded);
    if (g.bounded) {
        // Only the flags that count leave: those of lanes past their escape are dropped.
        std::feclearexcept(kTrapFlags);
        if (queue.TrapFlags() != 0) std::feraiseexcept(queue.TrapFlags());
    }
    return L.cycles;
}

}  // namespace kernel_lanes
using namespace kernel_lanes;

// The loops that also write nf, out of line so that those without it stay as they are.
HWY_NOINLINE int64_t EvaluateWithFractions(const Grid& g, const ChunkPlan& plan,
                                           std::atomic<int64_t>& next, std::atomic<bool>& abandon,
                                           int32_t* counts, bool findCycles) {
    if (findCycles && g.maxit > kPlainLoopUpTo) {
        if (g.realAxis) return Evaluate<true, true, true>(g, plan, next, abandon, counts);
        return Evaluate<true, false, true>(g, plan, next, abandon, counts);
    }
    if (g.realAxis) return Evaluate<false, true, true>(g, plan, next, abandon, counts);
    return Evaluate<false, false, true>(g, plan, next, abandon, counts);
}

int64_t EvaluateChunks(const Grid& g, const ChunkPlan& plan, std::atomic<int64_t>& next,
                       std::atomic<bool>& abandon, int32_t* counts, bool findCycles) {
    if (g.nf != nullptr) return EvaluateWithFractions(g, plan, next, abandon, counts, findCycles);
    if (findCycles && g.maxit > kPlainLoopUpTo) {
        if (g.realAxis) return Evaluate<true, true, false>(g, plan, next, abandon, counts);
        return Evaluate<true, false, false>(g, plan, next, abandon, counts);
    }
    if (g.realAxis) return Evaluate<false, true, false>(g, plan, next, abandon, counts);
    return Evaluate<false, false, false>(g, plan, next, abandon, counts);
}

const char* TargetName() { return hwy::TargetName(HWY_TARGET); }

// EscapeFractions of render/escape_detail_steps.h, by the queue of the lanes' own nf.
void EscapeFractions(const double* zr, const double* zi, const double* x, const double* y,
                     size_t count, float* nf) {
    FractionQueue q;
    for (size_t first = 0; first < count; first += FractionQueue::kMax) {
        q.size = std::min(FractionQueue::kMax, count - first);
        for (size_t i = 0; i < q.size; ++i) {
            q.zr[i] = zr[first + i];
            q.zi[i] = zi[first + i];
            q.x[i] = x[first + i];
            q.y[i] = y[first + i];
            q.left[i] = 0;
            q.where[i] = static_cast<double>(i);
            q.mirror[i] = -1;
        }
        FlushFractions<false>(q, nf + first);
    }
}

}  // namespace render::detail::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace render {
namespace detail {

HWY_EXPORT(EvaluateChunks);
HWY_EXPORT(TargetName);
HWY_EXPORT(EscapeFractions);

void EscapeFractions(const double* zr, const double* zi, const double* x, const double* y,
                     size_t count, float* nf) {
    HWY_DYNAMIC_DISPATCH(EscapeFractions)(zr, zi, x, y, count, nf);
}

namespace {

std::atomic<bool> cycleDetection{true};
std::atomic<int64_t> cycleFinishes{0};

}  // namespace

void EvaluateChunks(const Grid& g, const ChunkPlan& plan, std::atomic<int64_t>& next,
                    std::atomic<bool>& abandon, int32_t* counts) {
    cycleFinishes +=
        HWY_DYNAMIC_DISPATCH(EvaluateChunks)(g, plan, next, abandon, counts, cycleDetection.load());
}

namespace {

// Taken once, before any test forces a target.
const std::vector<int64_t>& AvailableTargets() {
    static const std::vector<int64_t> targets = [] {
#if HWY_TARGETS == HWY_STATIC_TARGET
        // One target compiled (arm64: NEON, which every such CPU has): it runs whatever
        // Highway's detection says, which on arm64 also asks for AES.
        return std::vector<int64_t>{HWY_STATIC_TARGET};
#else
        hwy::SetSupportedTargetsForTest(0);
        return hwy::SupportedAndGeneratedTargets();
#endif
    }();
    return targets;
}

}  // namespace

// Called from inside the namespace: where only one target is compiled (arm64, whose one
// target is NEON), the dispatch names that target's namespace relative to this one.
const char* DispatchedTargetName() { return HWY_DYNAMIC_DISPATCH(TargetName)(); }

}  // namespace detail

std::string KernelTargetName() { return detail::DispatchedTargetName(); }

std::vector<std::string> KernelTargetsForTest() {
    std::vector<std::string> names;
    for (int64_t t : detail::AvailableTargets()) names.push_back(hwy::TargetName(t));
    return names;
}

void ForceKernelTargetForTest(const std::string& name) {
    const std::vector<int64_t>& targets = detail::AvailableTargets();
    if (name.empty()) {
        hwy::SetSupportedTargetsForTest(0);
        return;
    }
    for (int64_t t : targets) {
        if (name == hwy::TargetName(t)) {
            hwy::SetSupportedTargetsForTest(t);
            return;
        }
    }
    throw std::invalid_argument("no kernel for instruction set " + name);
}

void SetCycleDetectionForTest(bool on) { detail::cycleDetection = on; }

int64_t CycleFinishesForTest() { return detail::cycleFinishes; }

}  // namespace render
#endif  // HWY_ONCE
