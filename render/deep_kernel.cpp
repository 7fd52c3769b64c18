// The deep kernel: every pixel as a difference from the reference orbit, rebased to the
// reference's start when the pixel's orbit comes nearer to 0 than its difference or the
// reference ends.
//
// The difference delta is w * 2^e, w a pair of doubles. Where delta (or the pixel's offset
// delta_c) is at least 2^-500, e is 0 and the steps are plain doubles: the square of delta
// stays far inside a double's range and a tiny Z_m or delta_c loses nothing that matters
// beside it. Below that ("scaled"), e is the size of delta and w about 1, and a step is
// w <- 2 Z_m w + 2^e w^2 + delta_c 2^-e, rescaled by a power of two when |w| grows past
// 2^64: while |Z_m| >= 2^-400 the square term is at most 2^-34 of the first and 2^e is
// exact wherever it could matter, and z = Z_m + delta cannot come near |delta|. Steps from
// a tiny Z_m (below 2^-400, Z_0 = 0 included) and every test after them go through the
// slow path in numbers with a 64-bit exponent (Ext), as do rebases and the reference's end.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "render/deep.h"
#include "render/scheduler.h"

namespace render {
namespace {

// delta or delta_c of at least 2^-500 (an Ext exponent of at least -499): plain doubles.
constexpr int64_t kPlainExponent = -499;
// A plain lane whose delta_c is below 2^-500 leaves the loop when |delta|^2 falls below this.
constexpr double kLowNorm = 0x1p-1000;
// A scaled lane rescales when |w|^2 passes this.
constexpr double kHighNorm = 0x1p128;
// Above this |z|^2 in doubles a scaled lane leaves the loop for the exact test of an
// escape: below it no rounding of Z_m or of the steps can hide an |z|^2 above 4.
constexpr double kMaybeEscaped = 4.0 - 0x1p-40;
constexpr int32_t kStepsPerStopCheck = 1 << 16;

// Shifts beyond these take any double to 0 or infinity; ldexp takes an int.
int Shift(int64_t s) { return static_cast<int>(std::clamp<int64_t>(s, -4000, 4000)); }

// (re + i im) * 2^exp with max(|re|, |im|) in [0.5, 1), or 0 with exp 0.
struct Ext {
    double re = 0, im = 0;
    int64_t exp = 0;
    bool IsZero() const { return re == 0 && im == 0; }
};

Ext Normalize(double re, double im, int64_t exp) {
    const double larger = std::max(std::fabs(re), std::fabs(im));
    if (larger == 0) return {};
    if (!std::isfinite(larger)) return {re, im, exp};
    int k = 0;
    std::frexp(larger, &k);
    return {std::ldexp(re, -k), std::ldexp(im, -k), exp + k};
}

Ext Add(const Ext& a, const Ext& b) {
    if (a.IsZero()) return b;
    if (b.IsZero()) return a;
    const int64_t e = std::max(a.exp, b.exp);
    const int sa = Shift(a.exp - e), sb = Shift(b.exp - e);
    return Normalize(std::ldexp(a.re, sa) + std::ldexp(b.re, sb),
                     std::ldexp(a.im, sa) + std::ldexp(b.im, sb), e);
}

Ext Mul(const Ext& a, const Ext& b) {
    if (a.IsZero() || b.IsZero()) return {};
    return Normalize(a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re, a.exp + b.exp);
}

Ext Twice(Ext a) {
    if (!a.IsZero()) ++a.exp;
    return a;
}

double ToDouble(double mantissa, int64_t exp) { return std::ldexp(mantissa, Shift(exp)); }

// |a| < |b|.
bool Nearer(const Ext& a, const Ext& b) {
    if (b.IsZero()) return false;
    if (a.IsZero()) return true;
    const double na = a.re * a.re + a.im * a.im, nb = b.re * b.re + b.im * b.im;
    return na < std::ldexp(nb, Shift(2 * (b.exp - a.exp)));
}

// A pixel's state in the fast loop: delta = w * 2^e; dc = delta_c * 2^-e; s = 2^e as a
// double (1 for plain lanes, 0 far below a double's range), s2 = s * s.
struct Lane {
    double wr = 0, wi = 0;
    double dcr = 0, dci = 0;
    double s = 1, s2 = 1;
    double low = 0;  // |w|^2 below this leaves the loop
    int32_t m = 0, n = 0;
    int32_t stopAt = 0;  // the next tiny index after m, or the reference's end
};

// What ended a run of fast steps; more than one can hold.
struct RunEnd {
    bool atStop, escape, rebase;
};

// Fast steps until one of the tests says to look: the fixed order of operations that the
// lanes of a vector version repeat. Scaled lanes multiply by s where plain ones (s = 1)
// need not; the products are the same bits.
// A plain lane escapes when (|Z_m|^2 - 4) + 2 Re(conj(Z_m) w) + |w|^2 > 0, the first term
// from the reference: where |Z_m| is near 2 its last bit would hide the others. A sum that
// is not a number comes from values beyond a double's range, which have escaped. A scaled
// lane, whose terms would fall below a double's range, leaves for the exact test near
// |z|^2 = 4.
template <bool kPlain>
RunEnd Run(Lane& l, const double* orbit, const double* excess, int32_t limit) {
    double wr = l.wr, wi = l.wi;
    const double dcr = l.dcr, dci = l.dci, s = l.s, s2 = l.s2, low = l.low;
    int32_t m = l.m, n = l.n;
    const int32_t stopAt = l.stopAt;
    double zr = orbit[2 * m], zi = orbit[2 * m + 1];
    double wr2 = wr * wr, wi2 = wi * wi;
    double z2 = 0, d2 = 0;
    bool escape = false;
    for (;;) {
        const double wri = wr * wi;
        const double tr = zr * wr - zi * wi;
        const double ti = zr * wi + zi * wr;
        double qr = wr2 - wi2, qi = wri + wri;
        if (!kPlain) {
            qr = s * qr;
            qi = s * qi;
        }
        wr = ((tr + tr) + qr) + dcr;
        wi = ((ti + ti) + qi) + dci;
        ++m;
        ++n;
        zr = orbit[2 * m];
        zi = orbit[2 * m + 1];
        double sr = wr, si = wi;
        if (!kPlain) {
            sr = s * wr;
            si = s * wi;
        }
        const double xr = zr + sr, xi = zi + si;
        z2 = xr * xr + xi * xi;
        wr2 = wr * wr;
        wi2 = wi * wi;
        const double w2 = wr2 + wi2;
        d2 = kPlain ? w2 : s2 * w2;
        if (kPlain) {
            const double zw = zr * wr + zi * wi;
            escape = !(excess[m] + ((zw + zw) + w2) <= 0.0);
        } else {
            escape = z2 > kMaybeEscaped;
        }
        if ((m == stopAt) | escape | !(n < limit) | (z2 < d2) | (w2 < low) | (w2 > kHighNorm)) {
            break;
        }
    }
    l.wr = wr;
    l.wi = wi;
    l.m = m;
    l.n = n;
    return {m == stopAt, escape, z2 < d2};
}

class PixelCounter {
  public:
    PixelCounter(const DeepFrame& f, const std::atomic<bool>* stop)
        : f_(f), r_(*f.reference), stop_(stop), end_(r_.Length() - 1) {}

    // The count of the pixel at (kx, ky) pixel spacings from the middle; false when it
    // ended on the stop flag.
    bool Count(double kx, double ky, int32_t& count) {
        dc_ = Normalize(kx * f_.spacing, ky * f_.spacing, f_.spacingExponent);
        dcDeep_ = !dc_.IsZero() && dc_.exp < kPlainExponent;
        Ext delta;
        int32_t m = 0, n = 0;
        int32_t check = kStepsPerStopCheck;
        for (;;) {
            const int32_t limit = std::min(check, f_.maxit);
            if (FastFrom(m, delta)) {
                Lane l;
                const bool plain = Setup(l, delta, m, n);
                const RunEnd end = plain ? Run<true>(l, r_.orbit.data(), r_.excess.data(), limit)
                                         : Run<false>(l, r_.orbit.data(), r_.excess.data(), limit);
                m = l.m;
                n = l.n;
                delta = Normalize(l.wr, l.wi, 0);
                delta.exp += plain ? 0 : scale_;
                if (end.atStop) {
                    if (Evaluate(delta, m, n, count)) return true;
                } else {
                    const bool escaped = end.escape && (plain || EscapesAt(m, delta));
                    if (escaped || !(n < f_.maxit)) {
                        count = n;
                        return true;
                    }
                    if (end.rebase) {
                        delta = Add(Z(m), delta);
                        m = 0;
                    }
                }
            } else {
                // delta <- 2 Z_m delta + delta^2 + delta_c, in Ext.
                delta = Add(Add(Twice(Mul(Z(m), delta)), Mul(delta, delta)), dc_);
                ++m;
                ++n;
                if (Evaluate(delta, m, n, count)) return true;
            }
            if (!(n < check)) {
                if (stop_ != nullptr && stop_->load(std::memory_order_relaxed)) return false;
                check = n + std::min(kStepsPerStopCheck, f_.maxit - n);
            }
        }
    }

  private:
    // The entry of index m in a list by index, if any.
    template <typename Entry>
    static const Entry* At(const std::vector<Entry>& list, int32_t m) {
        const auto it =
            std::lower_bound(list.begin(), list.end(), m,
                             [](const Entry& e, int32_t index) { return e.index < index; });
        return it != list.end() && it->index == m ? &*it : nullptr;
    }
    const DeepReference::Tiny* TinyAt(int32_t m) const { return At(r_.tiny, m); }

    // The first index after m in a list by index; INT32_MAX when there is none.
    template <typename Entry>
    static int32_t NextAfter(const std::vector<Entry>& list, int32_t m) {
        const auto it =
            std::upper_bound(list.begin(), list.end(), m,
                             [](int32_t index, const Entry& e) { return index < e.index; });
        return it != list.end() ? it->index : std::numeric_limits<int32_t>::max();
    }

    // |Z_m + delta|^2 > 4 as (|Z_m|^2 - 4) + 2 Re(conj(Z_m) delta) + |delta|^2, the first
    // term from the reference, as the plain lanes test it; where |Z_m|^2 is near 4 the sum
    // is taken in Ext, so that a difference below a double's range still decides.
    bool EscapesAt(int32_t m, const Ext& delta) const {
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
            if (terms[k] != 0) sum += std::ldexp(terms[k], Shift(exponents[k] - top));
        }
        return sum > 0;
    }

    Ext Z(int32_t m) const {
        const DeepReference::Tiny* t = TinyAt(m);
        return Normalize(r_.orbit[2 * m], r_.orbit[2 * m + 1], t != nullptr ? t->exponent : 0);
    }

    // Whether the step from m can be a fast one: Z_m is held exactly as a double pair
    // (not tiny, or exactly 0 for a plain lane).
    bool FastFrom(int32_t m, const Ext& delta) const {
        if (TinyAt(m) == nullptr) return true;
        return r_.orbit[2 * m] == 0 && r_.orbit[2 * m + 1] == 0 && PlainFor(delta);
    }

    // The larger exponent of delta and delta_c; very low when both are 0.
    int64_t Size(const Ext& delta) const {
        const int64_t none = std::numeric_limits<int64_t>::min() / 4;
        return std::max(delta.IsZero() ? none : delta.exp, dc_.IsZero() ? none : dc_.exp);
    }

    // Plain doubles for this delta: it or delta_c is at least 2^-500, or both are 0.
    bool PlainFor(const Ext& delta) const {
        return (delta.IsZero() && dc_.IsZero()) || Size(delta) >= kPlainExponent;
    }

    // Fills the lane for delta at m; true for a plain lane. scale_ keeps e of a scaled one.
    bool Setup(Lane& l, const Ext& delta, int32_t m, int32_t n) {
        const bool plain = PlainFor(delta);
        l.m = m;
        l.n = n;
        l.stopAt = std::min(NextAfter(r_.tiny, m), end_);
        if (plain) {
            scale_ = 0;
            l.s = l.s2 = 1;
            l.low = dcDeep_ ? kLowNorm : 0;
        } else {
            scale_ = Size(delta);
            l.s = ToDouble(1, scale_);
            l.s2 = l.s * l.s;
            l.low = 0;
        }
        l.wr = ToDouble(delta.re, delta.exp - scale_);
        l.wi = ToDouble(delta.im, delta.exp - scale_);
        l.dcr = ToDouble(dc_.re, dc_.exp - scale_);
        l.dci = ToDouble(dc_.im, dc_.exp - scale_);
        return plain;
    }

    // The tests after a step that arrived at m in the slow path: escape, the limit, and
    // the rebase. True with the count when the pixel is done.
    bool Evaluate(Ext& delta, int32_t& m, int32_t n, int32_t& count) const {
        const Ext z = Add(Z(m), delta);
        if (EscapesAt(m, delta) || !(n < f_.maxit)) {
            count = n;
            return true;
        }
        if (m == end_ || Nearer(z, delta)) {
            delta = z;
            m = 0;
        }
        return false;
    }

    const DeepFrame& f_;
    const DeepReference& r_;
    const std::atomic<bool>* stop_;
    const int32_t end_;
    Ext dc_;
    bool dcDeep_ = false;
    int64_t scale_ = 0;
};

}  // namespace

bool EvaluateDeepChunk(const DeepFrame& f, int64_t begin, int64_t end, int32_t* counts,
                       const std::atomic<bool>* stop) {
    if (stop != nullptr && stop->load(std::memory_order_relaxed)) return false;
    PixelCounter counter(f, stop);
    for (int64_t i = begin; i < end; ++i) {
        const int32_t row = f.band.first + static_cast<int32_t>(i / f.width);
        const int32_t col = static_cast<int32_t>(i % f.width);
        const double kx = col - (f.width - 1) / 2.0;
        const double ky = (f.height - 1) / 2.0 - row;
        if (!counter.Count(kx, ky, counts[i])) return false;
    }
    return true;
}

namespace {

// A worker of the shared scheduler: takes chunks of a slice of the band's rows and counts
// their pixels.
class DeepWorker : public detail::PassWorker {
  public:
    DeepWorker(const DeepFrame& f, const std::vector<int64_t>& sliceStart, int32_t* counts,
               const std::atomic<bool>* stop)
        : f_(f), sliceStart_(sliceStart), counts_(counts), stop_(stop) {}
    void EvaluateSlice(size_t slice, const detail::ChunkPlan& plan, std::atomic<int64_t>& next,
                       std::atomic<bool>& abandon) override {
        detail::Chunk chunk;
        while (detail::TakeChunk(plan, next, abandon, 1, chunk)) {
            const int64_t at = sliceStart_[slice];
            if (!EvaluateDeepChunk(f_, at + chunk.begin, at + chunk.end, counts_, stop_)) {
                abandon = true;
                return;
            }
        }
    }

  private:
    const DeepFrame& f_;
    const std::vector<int64_t>& sliceStart_;
    int32_t* counts_;
    const std::atomic<bool>* stop_;
};

}  // namespace

void ComputeDeepCounts(const DeepFrame& f, int32_t* counts, PassControl* control) {
    const std::atomic<bool>* stop = control != nullptr ? &control->stop : nullptr;
    const bool reportRows = control != nullptr && control->rowDone;
    const int64_t rows = int64_t{f.band.last} - f.band.first + 1;
    const int64_t perSlice = detail::RowsPerSlice(f.width, rows, reportRows);
    detail::PassPlan pass;
    std::vector<int64_t> sliceStart;  // the first pixel of each slice in the band
    for (int64_t row = 0; row < rows; row += perSlice) {
        sliceStart.push_back(row * f.width);
        pass.slicePixels.push_back(std::min(perSlice, rows - row) * f.width);
    }
    pass.makeWorker = [&] { return std::make_unique<DeepWorker>(f, sliceStart, counts, stop); };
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
    const bool done = rows <= 0 || detail::RunPass(pass);
    // The scheduler also gives up when memory runs out; that is no stop.
    if (!done && (stop == nullptr || !stop->load())) throw std::bad_alloc();
    if (control != nullptr) control->stopped = !done;
}

}  // namespace render
