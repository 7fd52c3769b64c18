// The deep kernel: every pixel as a difference from the reference orbit, rebased to the
// reference's start when the pixel's orbit comes nearer to 0 than its difference or the
// reference ends.
//
// The difference delta is w * 2^e, w a pair of doubles. Where delta (or the pixel's offset
// delta_c) is at least 2^-500, e is 0 and the steps are plain doubles: the square of delta
// stays far inside a double's range and a tiny Z_m or delta_c loses nothing that matters
// beside it. Below that ("scaled"), e is the size of delta and w about 1, and a step is
// w <- 2 Z_m w + 2^e w^2 + delta_c 2^-e, rescaled by a power of two when |w| grows past
// 2^90: while |Z_m| >= 2^-400, |delta| stays below |Z_m| / 2, so z = Z_m + delta cannot
// come near |delta|, and 2^e (or delta_c 2^-e) matters only where it is a normal double,
// below which it counts as 0. Steps from
// a tiny Z_m (below 2^-400, Z_0 = 0 included) and every test after them go through the
// slow path in numbers with a 64-bit exponent (Ext), as do rebases and the reference's end.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "deep/deep.h"
#include "deep/deep_detail.h"
#include "deep/deep_lanes.h"
#include "deep/skip.h"
#include "deep/skip_apply.h"
#include "render/scheduler.h"

namespace deep {
namespace {

using detail::DeepLane;
using detail::DeepPixel;
using detail::DeepSlowPath;
using detail::Ext;
using detail::RunEnd;

// delta or delta_c of at least 2^-500 (an Ext exponent of at least -499): plain doubles.
constexpr int64_t kPlainExponent = detail::kDeepScaledBelow;
// A plain lane whose delta_c is below 2^-500 leaves the loop when |delta|^2 falls below this.
constexpr double kLowNorm = 0x1p-1000;
constexpr int32_t kStepsPerStopCheck = 1 << 16;
// A pixel that cannot skip tries again at the next index m with m - 1 a multiple of 2^8,
// then of twice as much each time up to 2^20: a try, with the end of the fast steps for it,
// costs as much as hundreds of steps (2^10, 2^12 and no tries were slower).
constexpr int32_t kFirstRetry = 8;
constexpr int32_t kLastRetry = 20;

// Shifts beyond these take any double to 0 or infinity; ldexp takes an int.
int Shift(int64_t s) { return static_cast<int>(std::clamp<int64_t>(s, -4000, 4000)); }

// std::ldexp, without the library call where 2^e is a normal double: the one
// multiplication rounds as ldexp does. Nor where x 2^e is below half the least subnormal
// double, which rounds to 0: x = f 2^k with |f| < 1 from its bits (x normal), so
// |x 2^e| < 2^(k + e). The lanes go through here at every setup, and far below a double's
// range most shifts give 0.
double Ldexp(double x, int e) {
    if (e >= -1022 && e <= 1023) {
        return x * std::bit_cast<double>(static_cast<uint64_t>(e + 1023) << 52);
    }
    if (e < -1022 && std::fabs(x) >= std::numeric_limits<double>::min() && std::isfinite(x)) {
        const int k = static_cast<int>((std::bit_cast<uint64_t>(x) >> 52) & 0x7FF) - 1022;
        if (k + e <= -1075) return std::copysign(0.0, x);
    }
    return std::ldexp(x, e);
}

Ext Normalize(double re, double im, int64_t exp) {
    const double larger = std::max(std::fabs(re), std::fabs(im));
    if (larger == 0) return {};
    if (!std::isfinite(larger)) return {re, im, exp};
    int k = 0;
    if (larger >= std::numeric_limits<double>::min()) {
        // frexp's exponent of a normal double, from its bits.
        k = static_cast<int>(std::bit_cast<uint64_t>(larger) >> 52) - 1022;
    } else {
        std::frexp(larger, &k);
    }
    return {Ldexp(re, -k), Ldexp(im, -k), exp + k};
}

Ext Add(const Ext& a, const Ext& b) {
    if (a.IsZero()) return b;
    if (b.IsZero()) return a;
    const int64_t e = std::max(a.exp, b.exp);
    const int sa = Shift(a.exp - e), sb = Shift(b.exp - e);
    return Normalize(Ldexp(a.re, sa) + Ldexp(b.re, sb), Ldexp(a.im, sa) + Ldexp(b.im, sb), e);
}

Ext Mul(const Ext& a, const Ext& b) {
    if (a.IsZero() || b.IsZero()) return {};
    return Normalize(a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re, a.exp + b.exp);
}

Ext Twice(Ext a) {
    if (!a.IsZero()) ++a.exp;
    return a;
}

double ToDouble(double mantissa, int64_t exp) { return Ldexp(mantissa, Shift(exp)); }

// |a| < |b|.
bool Nearer(const Ext& a, const Ext& b) {
    if (b.IsZero()) return false;
    if (a.IsZero()) return true;
    const double na = a.re * a.re + a.im * a.im, nb = b.re * b.re + b.im * b.im;
    return na < Ldexp(nb, Shift(2 * (b.exp - a.exp)));
}

// Fast steps until one of the tests says to look: the fixed order of operations that the
// lanes of a vector version repeat. A step is w <- u w + delta_c 2^-e with u = 2 Z_m + s w,
// the sum the step before left behind as z + Z_m (z = Z_m + s w, which the tests need
// anyway): four multiplications where 2 Z_m w and s w^2 apart took nine, fused with the
// additions (std::fma, one rounding each), as are the squares of the tests. Scaled lanes
// multiply by s where plain ones (s = 1) need not; the products are the same bits. Near
// |z|^2 = 4 a lane leaves for the exact test of an escape, which reads |Z_m|^2 - 4 from the
// reference.
template <bool kPlain>
RunEnd Run(DeepLane& l, const double* orbit) {
    double wr = l.wr, wi = l.wi;
    const double dcr = l.dcr, dci = l.dci, s = l.s, s2 = l.s2, low = l.low;
    int32_t m = l.m, n = l.n;
    const int32_t stopAt = l.stopAt, limit = l.limit;
    double ur = 0, ui = 0;
    detail::StartOfSteps(l, orbit, ur, ui);
    double z2 = 0, d2 = 0;
    for (;;) {
        const double nr = std::fma(ur, wr, std::fma(-ui, wi, dcr));
        const double ni = std::fma(ur, wi, std::fma(ui, wr, dci));
        wr = nr;
        wi = ni;
        ++m;
        ++n;
        const double zr = orbit[2 * m], zi = orbit[2 * m + 1];
        double sr = wr, si = wi;
        if (!kPlain) {
            sr = s * wr;
            si = s * wi;
        }
        const double xr = zr + sr, xi = zi + si;
        if (kPlain) {
            z2 = std::fma(xr, xr, xi * xi);
        } else {
            z2 = detail::ScaledNorm(xr, xi);
        }
        const double w2 = std::fma(wr, wr, wi * wi);
        d2 = kPlain ? w2 : s2 * w2;
        ur = xr + zr;
        ui = xi + zi;
        if ((m == stopAt) | !(z2 <= detail::kDeepMaybeEscaped) | !(n < limit) | (z2 < d2) |
            (w2 < low) | (w2 > detail::kDeepHighNorm)) {
            break;
        }
    }
    l.wr = wr;
    l.wi = wi;
    l.m = m;
    l.n = n;
    return {m == stopAt, !(z2 <= detail::kDeepMaybeEscaped), z2 < d2};
}

}  // namespace

namespace detail {

RunEnd RunDeepLane(DeepLane& l, const double* orbit) {
    return l.s == 1 ? Run<true>(l, orbit) : Run<false>(l, orbit);
}

namespace {

bool Offset(const DeepFrame& f) { return f.offsetX != 0 || f.offsetY != 0; }

// The smallest part other than 0 of any pixel's place: 1/2 or 1 on the grid of places; a
// shifted grid can come as close to 0 as its offset allows. The places grow with col and
// fall with row, so the smallest lie beside the first place past 0 of each axis. A map
// knows its own.
double SmallestPlacePart(const DeepFrame& f) {
    if (f.map != nullptr) return f.map->least;
    if (!Offset(f)) return 0.5;
    double smallest = std::numeric_limits<double>::infinity();
    const auto consider = [&](double k) {
        if (k != 0) smallest = std::min(smallest, std::fabs(k));
    };
    const double middleCol = (f.width - 1) / 2.0 - f.offsetX;
    const double middleRow = (f.height - 1) / 2.0 - f.offsetY;
    for (int32_t step = -1; step <= 2; ++step) {
        const auto col = static_cast<int32_t>(
            std::clamp(std::floor(middleCol) + step, 0.0, double(std::max(f.width - 1, 0))));
        const auto row = static_cast<int32_t>(
            std::clamp(std::floor(middleRow) + step, 0.0, double(std::max(f.height - 1, 0))));
        double kx = 0, ky = 0;
        PixelPlace(f, col, row, kx, ky);
        consider(kx);
        consider(ky);
    }
    return smallest;
}

// DeepSlowPath::plainSpacing_. Rounding commutes with a shift by 2^e where both results are
// normal doubles: d = spacing 2^e is exact, and every nonzero kx d is at least d / 2 on
// the grid (on a shifted grid at least the smallest part of a place times d). A map's
// places can have a part far smaller: there each offset is rounded as Start rounds it.
double PlainSpacing(const DeepFrame& f) {
    if (f.map != nullptr) return 0;
    if (f.spacingExponent < -1021 || f.spacingExponent > 1000) return 0;
    if (Offset(f)) {
        const double smallest = SmallestPlacePart(f);
        if (!(smallest < 1)) return Ldexp(f.spacing, static_cast<int>(f.spacingExponent));
        if (std::ilogb(smallest) + f.spacingExponent < -1021) return 0;
    }
    return Ldexp(f.spacing, static_cast<int>(f.spacingExponent));
}

}  // namespace

DeepSlowPath::DeepSlowPath(const DeepFrame& f, const std::atomic<bool>* stop)
    : f_(f),
      r_(*f.reference),
      stop_(stop),
      orbit_(f.reference->orbit.data()),
      end_(f.reference->Length() - 1),
      offset_{f.reference->offsetRe, f.reference->offsetIm, f.reference->offsetExponent},
      startStopAt_(std::min(NextAfter(r_.tiny, 0), end_)),
      skip_(UsefulSkips()),
      plainStart_(skip_ == nullptr && PlainOffsets() && orbit_[0] == 0 && orbit_[1] == 0),
      plainSpacing_(PlainSpacing(f)) {}

namespace {

// The exponent of frexp of x 2^e; x nonzero.
int64_t ExponentOf(double x, int64_t e) {
    int k = 0;
    std::frexp(x, &k);
    return e + k;
}

// A reference away from the middle: each nonzero part of the middle's offset from it and
// half a spacing are at least 2^-441, so that a nonzero sum of theirs, a multiple of the
// last bit of the smaller, is at least 2^-493, a plain double.
constexpr int64_t kPlainOffsetExponent = -440;

}  // namespace

DeepSlowPath::~DeepSlowPath() {
    if (f_.skipped != nullptr && skipped_ != 0) f_.skipped->fetch_add(skipped_);
}

// The frame's table, where it skips at least the pixel half a spacing from the middle from
// Z_1 (delta_1 = delta_c): elsewhere the pixels keep the plain frame's quicker lanes.
const SkipTable* DeepSlowPath::UsefulSkips() const {
    if (f_.skip == nullptr) return nullptr;
    const SkipEntry* first = f_.skip->At(kSkipMinLevel, 1);
    if (first == nullptr) return nullptr;
    const Ext near = Normalize(0.5 * f_.spacing, 0, f_.spacingExponent);
    return TrySkip(*first, near, near).accepted ? f_.skip : nullptr;
}

bool DeepSlowPath::PlainOffsets() const {
    // The nonzero offsets have a part of at least SmallestPlacePart spacings.
    const int64_t least = Normalize(SmallestPlacePart(f_) * f_.spacing, 0, f_.spacingExponent).exp;
    if (offset_.IsZero()) return least >= kPlainExponent;
    for (const double part : {offset_.re, offset_.im}) {
        if (part != 0 && ExponentOf(part, offset_.exp) < kPlainOffsetExponent) return false;
    }
    return least >= kPlainOffsetExponent;
}

// kx d + ky d i plus the middle's offset from the reference.
Ext DeepSlowPath::Offset(double kx, double ky) const {
    const Ext place = Normalize(kx * f_.spacing, ky * f_.spacing, f_.spacingExponent);
    return offset_.IsZero() ? place : Add(place, offset_);
}

DeepSlowPath::Next DeepSlowPath::Start(DeepPixel& p, double kx, double ky, DeepLane& l,
                                       int32_t& count) {
    p.dc = Offset(kx, ky);
    p.dcDeep = !p.dc.IsZero() && p.dc.exp < kPlainExponent;
    p.delta = {};
    p.scale = 0;
    p.m = p.n = 0;
    p.check = kStepsPerStopCheck;
    p.skipLevel = 0;
    p.retry = kFirstRetry;
    if (plainStart_) {
        // Z_0 = 0 and delta_c of at least 2^-500 or 0: Advance would set up a plain lane
        // from m = 0 at once.
        Setup(p, l);
        return Next::Lane;
    }
    return Advance(p, l, count);
}

void DeepSlowPath::PlainLane(double kx, double ky, DeepLane& l) const {
    // What Setup makes of delta = 0 at m = 0: delta_c normalised and read back is
    // kx d 2^e itself, a normal double in a plain frame.
    l = {};
    PlainOffset(kx, ky, l.dcr, l.dci);
    l.stopAt = startStopAt_;
    l.limit = std::min(kStepsPerStopCheck, f_.maxit);
}

void DeepSlowPath::PlainOffset(double kx, double ky, double& dcr, double& dci) const {
    if (!offset_.IsZero()) {
        // As Setup reads back Start's delta_c.
        const Ext dc = Offset(kx, ky);
        dcr = detail::Flushed(ToDouble(dc.re, dc.exp));
        dci = detail::Flushed(ToDouble(dc.im, dc.exp));
        return;
    }
    if (plainSpacing_ != 0) {
        dcr = detail::Flushed(kx * plainSpacing_);
        dci = detail::Flushed(ky * plainSpacing_);
        return;
    }
    dcr = detail::Flushed(ToDouble(kx * f_.spacing, f_.spacingExponent));
    dci = detail::Flushed(ToDouble(ky * f_.spacing, f_.spacingExponent));
}

DeepSlowPath::Next DeepSlowPath::Resume(DeepPixel& p, DeepLane& l, RunEnd end, int32_t& count) {
    p.m = l.m;
    p.n = l.n;
    p.delta = Normalize(l.wr, l.wi, 0);
    p.delta.exp += p.scale;
    // A scaled lane that left only to rescale: the vector lanes rescale in their steps.
    const bool rescaled =
        p.scale != 0 && !end.atStop && !end.escaped && !end.rebase && l.n < l.limit;
    if (end.atStop) {
        if (Evaluate(p, count)) return Next::Done;
    } else {
        if ((end.escaped && EscapesAt(p.m, p.delta)) || !(p.n < f_.maxit)) {
            count = p.n;
            return Next::Done;
        }
        if (end.rebase) {
            p.delta = p.scale == 0 ? PlainRebase(p.m, l) : Add(Z(p.m), p.delta);
            p.m = 0;
        }
    }
    if (!(p.n < p.check)) {
        if (stop_ != nullptr && stop_->load(std::memory_order_relaxed)) return Next::Stopped;
        p.check = p.n + std::min(kStepsPerStopCheck, f_.maxit - p.n);
    }
    return Advance(p, l, count, !rescaled);
}

// Slow steps until the pixel can take fast ones or is done.
// With a skip table the step from Z_0 = 0 is a slow one, so that skips start at Z_1.
DeepSlowPath::Next DeepSlowPath::Advance(DeepPixel& p, DeepLane& l, int32_t& count, bool mayskip) {
    for (;;) {
        if (FastFrom(p) && !(skip_ != nullptr && p.m == 0)) {
            const Skipped skipped = skip_ != nullptr && mayskip ? Skip(p) : Skipped::None;
            if (skipped == Skipped::Stopped) return Next::Stopped;
            if (skipped == Skipped::Taken) {
                // At the skip's end the tests of a step that arrived there.
                if (Evaluate(p, count)) return Next::Done;
                mayskip = true;
                continue;
            }
            Setup(p, l);
            return Next::Lane;
        }
        // delta <- 2 Z_m delta + delta^2 + delta_c, in Ext.
        p.delta = Add(Add(Twice(Mul(Z(p.m), p.delta)), Mul(p.delta, p.delta)), p.dc);
        ++p.m;
        ++p.n;
        if (Evaluate(p, count)) return Next::Done;
        if (!(p.n < p.check)) {
            if (stop_ != nullptr && stop_->load(std::memory_order_relaxed)) return Next::Stopped;
            p.check = p.n + std::min(kStepsPerStopCheck, f_.maxit - p.n);
        }
    }
}

// The largest skip of the table at p.m that is proven to stand in for its plain steps,
// within the limit. In a row of skips, from one level above the last one down, as they
// mostly shorten as the difference grows; else the shortest first (where it fails, the pixel
// takes its fast steps), then the longest, then by halving the levels between, as a
// longer skip mostly fails where a shorter one does. A skip past the next look at the stop
// flag looks at it before it instead.
DeepSlowPath::Skipped DeepSlowPath::Skip(DeepPixel& p) {
    // Not tried for a difference of 2^-40 or more: its square alone, left out at the first
    // step, is 2^-41 of it, far above the 2^-48 of the result a skip may leave out.
    constexpr int64_t kLargest = -40;
    const int inRow = p.skipLevel;
    p.skipLevel = 0;
    p.retry = std::min(p.retry + 1, kLastRetry);
    if (!p.delta.IsZero() && p.delta.exp > kLargest) return Skipped::None;
    if (p.delta.IsZero() && p.dc.IsZero()) return Skipped::None;
    // A pixel that outlives the reference takes all of it at once where it can, as it does
    // in every period that it lives through from a nucleus.
    const SkipEntry* whole = skip_->Whole();
    if (p.m == 1 && whole != nullptr && skip_->WholeLength() <= f_.maxit - p.n) {
        const SkipTry t = TrySkip(*whole, p.delta, p.dc);
        if (t.accepted) return Take(p, t, skip_->WholeLength());
    }
    int top = kSkipMinLevel - 1;
    while (top + 1 < kSkipMinLevel + skip_->Levels() && skip_->At(top + 1, p.m) != nullptr &&
           (int32_t{1} << (top + 1)) <= f_.maxit - p.n) {
        ++top;
    }
    if (top < kSkipMinLevel) return Skipped::None;
    SkipTry best;
    int good = 0;
    if (inRow != 0) {
        for (int level = std::min(inRow + 1, top); level >= kSkipMinLevel; --level) {
            best = TrySkip(*skip_->At(level, p.m), p.delta, p.dc);
            if (best.accepted) {
                good = level;
                break;
            }
        }
        if (good == 0) return Skipped::None;
    } else {
        best = TrySkip(*skip_->At(kSkipMinLevel, p.m), p.delta, p.dc);
        if (!best.accepted) return Skipped::None;
        good = kSkipMinLevel;
        int bad = top + 1;
        if (top > good) {
            SkipTry t = TrySkip(*skip_->At(top, p.m), p.delta, p.dc);
            if (t.accepted) {
                good = top;
                best = t;
            } else {
                bad = top;
            }
        }
        while (bad - good > 1) {
            const int middle = (good + bad) / 2;
            SkipTry t = TrySkip(*skip_->At(middle, p.m), p.delta, p.dc);
            if (t.accepted) {
                good = middle;
                best = t;
            } else {
                bad = middle;
            }
        }
    }
    p.skipLevel = good;
    return Take(p, best, int32_t{1} << good);
}

// Takes the pixel on by `length` steps, as the accepted try gives them.
DeepSlowPath::Skipped DeepSlowPath::Take(DeepPixel& p, const SkipTry& t, int32_t length) {
    p.retry = kFirstRetry;
    if (p.n + length > p.check) {
        if (stop_ != nullptr && stop_->load(std::memory_order_relaxed)) return Skipped::Stopped;
        p.check = p.n + length + std::min(kStepsPerStopCheck, f_.maxit - p.n - length);
    }
    p.delta = t.delta;
    p.m += length;
    p.n += length;
    skipped_ += length;
    return Skipped::Taken;
}

// The entry of index m in a list by index, if any.
template <typename Entry>
const Entry* DeepSlowPath::At(const std::vector<Entry>& list, int32_t m) {
    const auto it = std::lower_bound(list.begin(), list.end(), m,
                                     [](const Entry& e, int32_t index) { return e.index < index; });
    return it != list.end() && it->index == m ? &*it : nullptr;
}

// The first index after m in a list by index; INT32_MAX when there is none.
template <typename Entry>
int32_t DeepSlowPath::NextAfter(const std::vector<Entry>& list, int32_t m) {
    const auto it = std::upper_bound(list.begin(), list.end(), m,
                                     [](int32_t index, const Entry& e) { return index < e.index; });
    return it != list.end() ? it->index : std::numeric_limits<int32_t>::max();
}

// |Z_m + delta|^2 > 4 as (|Z_m|^2 - 4) + 2 Re(conj(Z_m) delta) + |delta|^2, the first term
// from the reference: where |Z_m| is near 2 its last bit would hide the others. Where
// |Z_m|^2 is nearer 4 than 2^-10 the sum is taken in Ext, so that a difference below a
// double's range still decides. A sum that is not a number comes from values beyond a
// double's range, which have escaped.
bool DeepSlowPath::EscapesAt(int32_t m, const Ext& delta) const {
    const DeepReference::NearFour* near = At(r_.nearFour, m);
    if (near == nullptr) {
        const double dr = ToDouble(delta.re, delta.exp), di = ToDouble(delta.im, delta.exp);
        const double zw = r_.orbit[2 * m] * dr + r_.orbit[2 * m + 1] * di;
        return !(r_.excess[m] + ((zw + zw) + (dr * dr + di * di)) <= 0.0);
    }
    const double zr = r_.orbit[2 * m], zi = r_.orbit[2 * m + 1];
    const double terms[3] = {near->mantissa, 2 * (zr * delta.re + zi * delta.im),
                             delta.re * delta.re + delta.im * delta.im};
    const int64_t exponents[3] = {near->exponent, delta.exp, 2 * delta.exp};
    int64_t top = std::numeric_limits<int64_t>::min();
    for (int k = 0; k < 3; ++k) {
        if (terms[k] != 0) top = std::max(top, exponents[k]);
    }
    double sum = 0;
    for (int k = 0; k < 3; ++k) {
        if (terms[k] != 0) sum += Ldexp(terms[k], Shift(exponents[k] - top));
    }
    return !(sum <= 0);
}

// z = Z_m + w of a plain lane, as its steps made it: the difference of a rebase to Z_0.
Ext DeepSlowPath::PlainRebase(int32_t m, const DeepLane& l) const {
    return Normalize(orbit_[2 * m] + l.wr, orbit_[2 * m + 1] + l.wi, 0);
}

Ext DeepSlowPath::Z(int32_t m) const {
    const DeepReference::Tiny* t = TinyAt(m);
    return Normalize(r_.orbit[2 * m], r_.orbit[2 * m + 1], t != nullptr ? t->exponent : 0);
}

// Whether the step from m can be a fast one: Z_m is held exactly as a double pair (not
// tiny, or exactly 0 for a plain lane).
bool DeepSlowPath::FastFrom(const DeepPixel& p) const {
    if (TinyAt(p.m) == nullptr) return true;
    return r_.orbit[2 * p.m] == 0 && r_.orbit[2 * p.m + 1] == 0 && PlainFor(p, p.delta);
}

namespace {

// The larger exponent of delta and delta_c; very low when both are 0.
int64_t Size(const Ext& delta, const Ext& dc) {
    const int64_t none = std::numeric_limits<int64_t>::min() / 4;
    return std::max(delta.IsZero() ? none : delta.exp, dc.IsZero() ? none : dc.exp);
}

}  // namespace

// Plain doubles for this delta: it or delta_c is at least 2^-500, or both are 0.
bool DeepSlowPath::PlainFor(const DeepPixel& p, const Ext& delta) const {
    return (delta.IsZero() && p.dc.IsZero()) || Size(delta, p.dc) >= kPlainExponent;
}

// Fills the lane for the pixel's delta at m; p.scale keeps e (0 for a plain lane).
void DeepSlowPath::Setup(DeepPixel& p, DeepLane& l) const {
    const Ext& delta = p.delta;
    const bool plain = PlainFor(p, delta);
    l.m = p.m;
    l.n = p.n;
    l.stopAt = p.m == 0 ? startStopAt_ : std::min(NextAfter(r_.tiny, p.m), end_);
    if (skip_ != nullptr) {
        // The next try of a skip, after m.
        const int64_t next = ((((int64_t{p.m} - 1) >> p.retry) + 1) << p.retry) + 1;
        l.stopAt = static_cast<int32_t>(std::min<int64_t>(l.stopAt, next));
    }
    l.limit = std::min(p.check, f_.maxit);
    if (plain) {
        p.scale = 0;
        l.s = l.s2 = 1;
        l.low = p.dcDeep ? kLowNorm : 0;
    } else {
        p.scale = Size(delta, p.dc);
        l.s = p.scale >= -1022 ? ToDouble(1, p.scale) : 0.0;
        l.s2 = 0;
        l.low = 0;
    }
    l.wr = ToDouble(delta.re, delta.exp - p.scale);
    l.wi = ToDouble(delta.im, delta.exp - p.scale);
    l.dcr = detail::Flushed(ToDouble(p.dc.re, p.dc.exp - p.scale));
    l.dci = detail::Flushed(ToDouble(p.dc.im, p.dc.exp - p.scale));
}

// The tests after a step that arrived at m in the slow path: escape, the limit, and the
// rebase. True with the count when the pixel is done.
bool DeepSlowPath::Evaluate(DeepPixel& p, int32_t& count) const {
    const Ext z = Add(Z(p.m), p.delta);
    if (EscapesAt(p.m, p.delta) || !(p.n < f_.maxit)) {
        count = p.n;
        return true;
    }
    if (p.m == end_ || Nearer(z, p.delta)) {
        p.delta = z;
        p.m = 0;
    }
    return false;
}

}  // namespace detail

bool EvaluateDeepChunk(const DeepFrame& f, int64_t begin, int64_t end, int32_t* counts,
                       const std::atomic<bool>* stop, float* nf) {
    if (stop != nullptr && stop->load(std::memory_order_relaxed)) return false;
    DeepSlowPath path(f, stop);
    detail::FractionWriter fraction(f, nf);
    DeepPixel p;
    DeepLane l;
    for (int64_t i = begin; i < end; ++i) {
        const int32_t row = f.band.first + static_cast<int32_t>(i / f.width);
        const int32_t col = static_cast<int32_t>(i % f.width);
        double kx = 0, ky = 0;
        PixelPlace(f, col, row, kx, ky);
        DeepSlowPath::Next next = path.Start(p, kx, ky, l, counts[i]);
        while (next == DeepSlowPath::Next::Lane) {
            next = path.Resume(p, l, detail::RunDeepLane(l, path.Orbit()), counts[i]);
        }
        if (next == DeepSlowPath::Next::Stopped) return false;
        fraction.WriteFinished(i, counts[i], p, kx, ky);
    }
    return true;
}

namespace {

// A worker of the shared scheduler: counts the pixels of a slice of the band's rows in
// vector lanes.
class DeepWorker : public render::detail::PassWorker {
  public:
    DeepWorker(const DeepFrame& f, const std::vector<int64_t>& sliceStart, int32_t* counts,
               const std::atomic<bool>* stop, float* nf)
        : f_(f), sliceStart_(sliceStart), counts_(counts), stop_(stop), nf_(nf) {}
    void EvaluateSlice(size_t slice, const render::detail::ChunkPlan& plan,
                       std::atomic<int64_t>& next, std::atomic<bool>& abandon) override {
        detail::EvaluateDeepChunks(f_, sliceStart_[slice], plan, next, abandon, counts_, stop_,
                                   nf_);
    }

  private:
    const DeepFrame& f_;
    const std::vector<int64_t>& sliceStart_;
    int32_t* counts_;
    const std::atomic<bool>* stop_;
    float* nf_;
};

}  // namespace

namespace {

// One pass over the frame's band on the shared scheduler, with the rows reported to
// `control` if given and nf written where not null; false where it ended early (on the
// stop, or out of memory).
bool RunDeepPass(const DeepFrame& f, int32_t* counts, const std::atomic<bool>* stop,
                 render::PassControl* control, float* nf) {
    const bool reportRows = control != nullptr && control->rowDone;
    const int64_t rows = int64_t{f.band.last} - f.band.first + 1;
    if (rows <= 0) return true;
    const int64_t perSlice = render::detail::RowsPerSlice(f.width, rows, reportRows);
    render::detail::PassPlan pass;
    std::vector<int64_t> sliceStart;  // the first pixel of each slice in the band
    for (int64_t row = 0; row < rows; row += perSlice) {
        sliceStart.push_back(row * f.width);
        pass.slicePixels.push_back(std::min(perSlice, rows - row) * f.width);
    }
    pass.makeWorker = [&] { return std::make_unique<DeepWorker>(f, sliceStart, counts, stop, nf); };
    if (reportRows) {
        pass.sliceDone = [&](size_t s) {
            const int64_t first = f.band.first + sliceStart[s] / f.width;
            const int64_t last = first + pass.slicePixels[s] / f.width - 1;
            for (int64_t row = first; row <= last; ++row) {
                control->rowDone(static_cast<int32_t>(row));
            }
        };
    }
    pass.stop = stop;
    return render::detail::RunPass(pass);
}

// The rows above and below the axis row (AxisRow) from the middle's reference, then the
// axis row from its own: a frame of that one row, its ky 0 and its reference on the axis,
// so that its differences stay real.
bool RunDeepPassesAroundTheAxis(const DeepFrame& f, int32_t* counts, const std::atomic<bool>* stop,
                                render::PassControl* control, float* nf) {
    DeepFrame above = f, below = f, axis = f;
    above.band.last = f.axisRow - 1;
    below.band.first = f.axisRow + 1;
    axis.height = 1;
    axis.band = {0, 0};
    axis.reference = f.axisReference;
    axis.axisReference = nullptr;
    // The frame's skips are steps over the middle's reference, not the axis row's.
    axis.skip = nullptr;
    const int64_t axisAt = int64_t{f.axisRow - f.band.first} * f.width;
    int32_t* const at = counts + axisAt;
    float* const nfAt = nf != nullptr ? nf + axisAt : nullptr;
    if (!RunDeepPass(above, counts, stop, control, nf) ||
        !RunDeepPass(below, at + f.width, stop, control,
                     nf != nullptr ? nfAt + f.width : nullptr) ||
        !RunDeepPass(axis, at, stop, nullptr, nfAt)) {
        return false;
    }
    if (control != nullptr && control->rowDone) control->rowDone(f.axisRow);
    return true;
}

void ComputeBand(const DeepFrame& f, int32_t* counts, render::PassControl* control, float* nf) {
    const std::atomic<bool>* stop = control != nullptr ? &control->stop : nullptr;
    const bool axisRowInBand =
        f.axisReference != nullptr && f.axisRow >= f.band.first && f.axisRow <= f.band.last;
    const bool done = axisRowInBand ? RunDeepPassesAroundTheAxis(f, counts, stop, control, nf)
                                    : RunDeepPass(f, counts, stop, control, nf);
    // The scheduler also gives up when memory runs out; that is no stop.
    if (!done && (stop == nullptr || !stop->load())) throw std::bad_alloc();
    if (control != nullptr) control->stopped = !done;
}

}  // namespace

void ComputeDeepCounts(const DeepFrame& f, int32_t* counts, render::PassControl* control) {
    ComputeBand(f, counts, control, nullptr);
}

// nf comes from where the kernel finishes each pixel; the distance from a pass of its own.
void ComputeDeepCounts(const DeepFrame& f, int32_t* counts, render::PassControl* control,
                       const render::EscapeDetail& detail) {
    if (detail.nf != nullptr)
        std::fill(detail.nf, detail.nf + std::max<int64_t>(0, f.Pixels()), 0.0f);
    ComputeBand(f, counts, control, detail.nf);
    if (!detail.Distance() || (control != nullptr && control->stopped)) return;
    const std::atomic<bool>* stop = control != nullptr ? &control->stop : nullptr;
    if (!detail::ComputeDeepDistances(f, counts, detail, stop) && control != nullptr) {
        control->stopped = true;
    }
}

}  // namespace deep
