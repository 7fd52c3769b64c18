// The escape detail of deep views. nf: where the kernel finishes a pixel, z at its escape
// step is known (the lanes' z = Z_m + s w as their tests made it, or the slow path's
// Z_m + delta), and the steps after the escape need only doubles. The distance: a pass of
// its own over the escaped pixels, in numbers with an exponent of their own throughout.
//
// The derivative is carried in units of the pixel spacing d: D = (dz/dc) d, D_0 = 0,
// D_j+1 = 2 z_j D_j + d. dz/dc itself grows without bound as views get deeper (about
// 1 / (the pixel's distance to the set)), while D at the escape is about 2 |z| ln|z| over
// the distance in pixels: of the order of 1 near the set, where the estimate matters, and
// the estimate in pixel spacings is simply 2 |z| ln|z| / |D|. On the way there D starts at
// d (as small as the view is deep), so it carries an exponent, as delta does. The orbit is
// that of the kernel's rule (delta <- 2 Z_m delta + delta^2 + delta_c, rebased to Z_0 where
// |z| < |delta| or the reference ends), in numbers with a 64-bit exponent: a pixel's n steps
// once more, slower than the kernel's own steps, which is why it is only made when asked.
#include "deep/deep_detail.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "render/escape_detail_steps.h"
#include "render/scheduler.h"

namespace deep::detail {

namespace {

// Shifts beyond these take any double to 0 or infinity.
int Shift(int64_t s) { return static_cast<int>(std::clamp<int64_t>(s, -4000, 4000)); }

double Scaled(double x, int64_t e) { return std::ldexp(x, Shift(e)); }

// (re + i im) 2^e with max(|re|, |im|) in [0.5, 1), or 0 with e 0.
struct Num {
    double re = 0, im = 0;
    int64_t e = 0;
    bool IsZero() const { return re == 0 && im == 0; }
};

Num Normal(double re, double im, int64_t e) {
    const double larger = std::max(std::fabs(re), std::fabs(im));
    if (larger == 0 || !std::isfinite(larger)) return {re, im, larger == 0 ? 0 : e};
    int k = 0;
    std::frexp(larger, &k);
    return {std::ldexp(re, -k), std::ldexp(im, -k), e + k};
}

Num Sum(const Num& a, const Num& b) {
    if (a.IsZero()) return b;
    if (b.IsZero()) return a;
    const int64_t e = std::max(a.e, b.e);
    const int sa = Shift(a.e - e), sb = Shift(b.e - e);
    return Normal(std::ldexp(a.re, sa) + std::ldexp(b.re, sb),
                  std::ldexp(a.im, sa) + std::ldexp(b.im, sb), e);
}

Num Product(const Num& a, const Num& b) {
    if (a.IsZero() || b.IsZero()) return {};
    return Normal(a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re, a.e + b.e);
}

Num Twice(Num a) {
    if (!a.IsZero()) ++a.e;
    return a;
}

// |a| < |b|.
bool Smaller(const Num& a, const Num& b) {
    if (b.IsZero()) return false;
    if (a.IsZero()) return true;
    const double na = a.re * a.re + a.im * a.im, nb = b.re * b.re + b.im * b.im;
    return na < std::ldexp(nb, Shift(2 * (b.e - a.e)));
}

// The reference's Z_m with its exponent (the tiny ones listed apart), walking forward.
class Orbit {
  public:
    explicit Orbit(const DeepReference& r) : r_(r) {}
    Num At(int32_t m) {
        if (m == 0) next_ = 0;
        while (next_ < r_.tiny.size() && r_.tiny[next_].index < m) ++next_;
        const bool tiny = next_ < r_.tiny.size() && r_.tiny[next_].index == m;
        return Normal(r_.orbit[2 * m], r_.orbit[2 * m + 1], tiny ? r_.tiny[next_].exponent : 0);
    }

  private:
    const DeepReference& r_;
    size_t next_ = 0;
};

constexpr int32_t kStepsPerStopCheck = 1 << 16;

// The middle C = Z_1 of the reference as doubles (0 where it is tiny).
void Middle(const DeepReference& r, double& x, double& y) {
    x = y = 0;
    if (r.Length() < 2) return;
    for (const DeepReference::Tiny& t : r.tiny) {
        if (t.index == 1) return;
    }
    x = r.orbit[2];
    y = r.orbit[3];
}

}  // namespace

FractionWriter::FractionWriter(const DeepFrame& f, float* nf)
    : nf_(nf),
      reference_(f.reference),
      maxit_(f.maxit),
      spacing_(Scaled(f.spacing, f.spacingExponent)) {
    Middle(*f.reference, midX_, midY_);
}

void FractionWriter::Write(int64_t i, int32_t count, double zr, double zi, double kx,
                           double ky) const {
    if (nf_ == nullptr || count >= maxit_) return;
    nf_[i] = render::detail::EscapeFraction(zr, zi, midX_ + kx * spacing_, midY_ + ky * spacing_);
}

void FractionWriter::WriteFinished(int64_t i, int32_t count, const DeepPixel& p, double kx,
                                   double ky) const {
    if (nf_ == nullptr || count >= maxit_) return;
    // A tiny Z_m (below 2^-400) is nothing beside |z| > 2.
    const DeepReference& r = *reference_;
    bool tiny = false;
    for (const DeepReference::Tiny& t : r.tiny) tiny = tiny || t.index == p.m;
    const double zr = tiny ? 0.0 : r.orbit[2 * p.m], zi = tiny ? 0.0 : r.orbit[2 * p.m + 1];
    Write(i, count, zr + Scaled(p.delta.re, p.delta.exp), zi + Scaled(p.delta.im, p.delta.exp),
          kx, ky);
}

namespace {

// The distance of one pixel that escaped: the orbit and D as the top of this file
// says, then the steps after the escape in doubles. False when stopped.
bool PixelDistance(const DeepFrame& f, double midX, double midY, double kx, double ky,
                   const std::atomic<bool>* stop, double& ex, double& ey) {
    ex = ey = 0;
    const DeepReference& r = *f.reference;
    const int32_t end = r.Length() - 1;
    Orbit orbit(r);
    const Num dc = Normal(kx * f.spacing, ky * f.spacing, f.spacingExponent);
    const Num d = Normal(f.spacing, 0, f.spacingExponent);
    Num delta, D, zm = orbit.At(0);
    int32_t m = 0;
    auto escaped = [](const Num& z) {
        return z.e > 2 || (z.e >= 1 && Scaled(z.re * z.re + z.im * z.im, 2 * z.e) > 4);
    };
    Num z;
    // Up to the escape by the window's rule: at the kernel's step n but where the last bits
    // of a chaotic orbit differ, which then changes nothing that shows.
    for (int32_t j = 0;; ++j) {
        z = Sum(zm, delta);
        if (escaped(z)) break;
        if (j >= f.maxit) return true;
        if (j % kStepsPerStopCheck == kStepsPerStopCheck - 1 && stop != nullptr &&
            stop->load(std::memory_order_relaxed)) {
            return false;
        }
        D = Sum(Twice(Product(z, D)), d);
        delta = Sum(Sum(Twice(Product(zm, delta)), Product(delta, delta)), dc);
        ++m;
        zm = orbit.At(m);
        const Num next = Sum(zm, delta);
        if (m == end || Smaller(next, delta)) {
            delta = next;
            m = 0;
            zm = orbit.At(0);
        }
    }
    const double x = midX + kx * Scaled(f.spacing, f.spacingExponent);
    const double y = midY + ky * Scaled(f.spacing, f.spacingExponent);
    float nf = 0;
    render::detail::EscapeFractionAndDistance(Scaled(z.re, z.e), Scaled(z.im, z.e),
                                              Scaled(D.re, D.e), Scaled(D.im, D.e), x, y,
                                              Scaled(d.re, d.e), &nf, &ex, &ey);
    return true;
}

class DistanceWorker : public render::detail::PassWorker {
  public:
    DistanceWorker(const DeepFrame& f, const int32_t* counts, const render::EscapeDetail& out,
                   const std::atomic<bool>* stop)
        : f_(f), counts_(counts), out_(out), stop_(stop) {
        Middle(*f.reference, midX_, midY_);
    }
    void EvaluateSlice(size_t, const render::detail::ChunkPlan& plan, std::atomic<int64_t>& next,
                       std::atomic<bool>& abandon) override {
        render::detail::Chunk chunk;
        while (render::detail::TakeChunk(plan, next, abandon, 1, chunk)) {
            for (int64_t i = chunk.begin; i < chunk.end; ++i) {
                const int32_t row = f_.band.first + static_cast<int32_t>(i / f_.width);
                const int32_t col = static_cast<int32_t>(i % f_.width);
                const double kx = col - (f_.width - 1) / 2.0;
                const double ky = (f_.height - 1) / 2.0 - row;
                double ex = 0, ey = 0;
                if (counts_[i] < f_.maxit &&
                    !PixelDistance(f_, midX_, midY_, kx, ky, stop_, ex, ey)) {
                    abandon = true;
                    return;
                }
                if (out_.dex != nullptr) out_.dex[i] = static_cast<float>(ex);
                if (out_.dey != nullptr) out_.dey[i] = static_cast<float>(ey);
            }
        }
    }

  private:
    const DeepFrame& f_;
    const int32_t* counts_;
    const render::EscapeDetail& out_;
    const std::atomic<bool>* stop_;
    double midX_ = 0, midY_ = 0;
};

}  // namespace

bool ComputeDeepDistances(const DeepFrame& f, const int32_t* counts,
                          const render::EscapeDetail& detail, const std::atomic<bool>* stop) {
    if (f.Pixels() <= 0) return true;
    render::detail::PassPlan pass;
    pass.slicePixels.push_back(f.Pixels());
    pass.makeWorker = [&] { return std::make_unique<DistanceWorker>(f, counts, detail, stop); };
    pass.stop = stop;
    return render::detail::RunPass(pass);
}

}  // namespace deep::detail
