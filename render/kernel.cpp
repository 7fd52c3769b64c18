#include "render/kernel.h"

#include <algorithm>
#include <atomic>
#include <cfenv>
#include <cmath>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/fp.h"
#include "render/kernel_simd.h"

namespace render {

int32_t EscapeCount(double x, double y, int32_t maxit) {
    if (x > -0.75) {
        const double r2 = x * x + y * y;
        const double t = std::sqrt((r2 - 0.5 * x) + 0.0625);
        if ((16.0 * r2) * t <= (5.0 * t - 4.0 * x) + 1.0) return maxit;
    }
    if (x <= -0.75 && x >= -1.25) {
        if ((x + 1.0) * (x + 1.0) + y * y <= 0.0625) return maxit;
    }
    double zr = 0, zi = 0, zr2 = 0, zi2 = 0;
    int32_t n = 0;
    for (;;) {
        zi = (2.0 * zr) * zi + y;
        zr = (zr2 - zi2) + x;
        zr2 = zr * zr;
        zi2 = zi * zi;
        ++n;
        if (zr2 + zi2 > 4.0) break;
        if (!(n < maxit)) break;
    }
    return n;
}

// One operation per statement, so that the first operation to trap is the first in the
// order of evaluation.
int32_t EscapeCountChecked(double x, double y, int32_t maxit) {
    using platform::FAdd, platform::FMul, platform::FSqrt, platform::FSub;
    if (x > -0.75) {
        const double xx = FMul(x, x);
        const double yy = FMul(y, y);
        const double r2 = FAdd(xx, yy);
        const double hx = FMul(0.5, x);
        const double t = FSqrt(FAdd(FSub(r2, hx), 0.0625));
        const double lhs = FMul(FMul(16.0, r2), t);
        const double t5 = FMul(5.0, t);
        const double x4 = FMul(4.0, x);
        const double rhs = FAdd(FSub(t5, x4), 1.0);
        if (lhs <= rhs) return maxit;
    }
    if (x <= -0.75 && x >= -1.25) {
        const double a = FAdd(x, 1.0);
        const double b = FAdd(x, 1.0);
        const double ab = FMul(a, b);
        const double yy = FMul(y, y);
        if (FAdd(ab, yy) <= 0.0625) return maxit;
    }
    double zr = 0, zi = 0, zr2 = 0, zi2 = 0;
    int32_t n = 0;
    for (;;) {
        zi = FAdd(FMul(FMul(2.0, zr), zi), y);
        zr = FAdd(FSub(zr2, zi2), x);
        zr2 = FMul(zr, zr);
        zi2 = FMul(zi, zi);
        ++n;
        if (FAdd(zr2, zi2) > 4.0) break;
        if (!(n < maxit)) break;
    }
    return n;
}

namespace {

// The loops may reach rows outside the picture when the parameters are not those of a
// prepared view; such pixels are computed but not stored.
class CountWriter {
  public:
    CountWriter(const PlotParams& p, int32_t* counts) : nx_(p.nx), ny_(p.ny), counts_(counts) {}
    void Plot(int32_t col, int64_t row, int32_t n) const {
        if (row >= 0 && row < ny_) counts_[row * nx_ + col] = n;
    }

  private:
    int64_t nx_;
    int64_t ny_;
    int32_t* counts_;
};

}  // namespace

void ReferenceCounts(const PlotParams& p, int32_t* counts) {
    using platform::FAdd, platform::FMul, platform::FSub;
    const CountWriter out(p, counts);
    switch (p.family) {
        case LoopFamily::EveryPixel:
            for (int32_t col = 0; col < p.nx; ++col) {
                const double x = FAdd(FMul(static_cast<double>(col), p.dx), p.xa);
                for (int64_t row = 0; row < p.ny; ++row) {
                    const double y = FSub(p.ye, FMul(static_cast<double>(row), p.dy));
                    out.Plot(col, row, EscapeCountChecked(x, y, p.maxit));
                }
            }
            break;
        case LoopFamily::Mirrored:
            for (int32_t col = 0; col < p.nx; ++col) {
                const double x = FAdd(FMul(static_cast<double>(col), p.dx), p.xa);
                for (int64_t row = int64_t{p.yMid} + 1; row < p.ny; ++row) {
                    const double y = FSub(p.ye, FMul(static_cast<double>(row), p.dy));
                    const int32_t n = EscapeCountChecked(x, y, p.maxit);
                    out.Plot(col, row, n);
                    out.Plot(col, int64_t{p.ny} - 1 - row, n);
                }
                out.Plot(col, p.yMid, EscapeCountChecked(x, 0.0, p.maxit));
                // With an even height neither loop reaches this row; it gets its own count.
                if (p.ny % 2 == 0) {
                    const int64_t row = int64_t{p.ny} - 1 - p.yMid;
                    const double y = FSub(p.ye, FMul(static_cast<double>(row), p.dy));
                    out.Plot(col, row, EscapeCountChecked(x, y, p.maxit));
                }
            }
            break;
        case LoopFamily::FromAxis: {
            double x = p.xa;
            for (int32_t col = 0; col < p.nx; ++col) {
                double y = 0.0;
                for (int64_t row = p.axisRow; row < p.ny; ++row) {
                    out.Plot(col, row, EscapeCountChecked(x, y, p.maxit));
                    y = FSub(y, p.dy);
                }
                y = 0.0;
                for (int64_t row = p.axisRow; row >= 0; --row) {
                    out.Plot(col, row, EscapeCountChecked(x, y, p.maxit));
                    y = FAdd(y, p.dy);
                }
                x = FAdd(x, p.dx);
            }
            break;
        }
        default:
            break;
    }
}

namespace {

std::atomic<int64_t> referenceFallbacks{0};

// Saves the thread's floating-point environment, clears the status flags and stops traps;
// restores it all on leaving.
class FpStatusScope {
  public:
    FpStatusScope() { std::feholdexcept(&saved_); }
    ~FpStatusScope() { std::fesetenv(&saved_); }
    FpStatusScope(const FpStatusScope&) = delete;
    FpStatusScope& operator=(const FpStatusScope&) = delete;
    bool Trapped() const { return std::fetestexcept(detail::kTrapFlags) != 0; }

  private:
    std::fenv_t saved_;
};

// The fast path covers the views the window prepares; anything else goes to the reference.
bool IsPreparedView(const PlotParams& p) {
    if (p.nx < 1 || p.ny < 1) return false;
    switch (p.family) {
        case LoopFamily::Mirrored:
            return p.yMid == p.ny / 2;
        case LoopFamily::FromAxis:
            return p.axisRow >= 0 && p.axisRow < p.ny;
        case LoopFamily::EveryPixel:
            return true;
        default:
            return false;
    }
}

// The coordinates of the reference loops, each computed once with the same operations.
detail::Grid MakeGrid(const PlotParams& p) {
    detail::Grid g;
    g.nx = p.nx;
    g.maxit = p.maxit;
    g.xs.resize(p.nx);
    auto rowY = [&](int32_t row) { return p.ye - static_cast<double>(row) * p.dy; };
    switch (p.family) {
        case LoopFamily::Mirrored:
            for (int32_t col = 0; col < p.nx; ++col)
                g.xs[col] = static_cast<double>(col) * p.dx + p.xa;
            for (int32_t row = p.yMid + 1; row < p.ny; ++row) {
                g.rows.push_back({rowY(row), row, p.ny - 1 - row});
            }
            g.rows.push_back({0.0, p.yMid, -1});
            if (p.ny % 2 == 0) g.rows.push_back({rowY(p.yMid - 1), p.yMid - 1, -1});
            break;
        case LoopFamily::FromAxis: {
            double x = p.xa;
            for (int32_t col = 0; col < p.nx; ++col) {
                g.xs[col] = x;
                x = x + p.dx;
            }
            g.tails[0] = x;
            double y = 0.0;
            for (int32_t row = p.axisRow; row < p.ny; ++row) {
                g.rows.push_back({y, row, -1});
                y = y - p.dy;
            }
            g.tails[1] = y;
            // The axis row comes from the downward walk; the upward one starts with the same 0.
            y = 0.0 + p.dy;
            for (int32_t row = p.axisRow - 1; row >= 0; --row) {
                g.rows.push_back({y, row, -1});
                y = y + p.dy;
            }
            g.tails[2] = y;
            break;
        }
        default:
            for (int32_t col = 0; col < p.nx; ++col)
                g.xs[col] = static_cast<double>(col) * p.dx + p.xa;
            for (int32_t row = 0; row < p.ny; ++row) g.rows.push_back({rowY(row), row, -1});
            break;
    }
    return g;
}

// Runs the vector kernel on every core; false when any thread saw a trap flag.
bool EvaluateInParallel(const detail::Grid& g, int32_t* counts) {
    std::atomic<int64_t> next{0};
    std::atomic<bool> abandon{false};
    std::atomic<bool> trapped{false};
    auto work = [&] {
        const FpStatusScope fp;
        try {
            detail::EvaluateChunks(g, next, abandon, counts);
        } catch (const std::bad_alloc&) {
            abandon = true;  // the reference needs no memory of its own
        }
        if (fp.Trapped()) trapped = true;
    };
    const int64_t chunks = (static_cast<int64_t>(g.nx) * static_cast<int64_t>(g.rows.size()) +
                            detail::kChunkPixels - 1) /
                           detail::kChunkPixels;
    const int64_t threads =
        std::clamp<int64_t>(std::thread::hardware_concurrency(), 1, std::max<int64_t>(chunks, 1));
    {
        std::vector<std::jthread> helpers;
        for (int64_t i = 1; i < threads; ++i) {
            try {
                helpers.emplace_back(work);
            } catch (const std::system_error&) {
                break;  // fewer helpers; the chunks get done all the same
            }
        }
        work();
    }
    return !trapped && !abandon;
}

}  // namespace

// Correctness never rests on the fast path: when the status flags show anything the
// checked arithmetic would have raised, the reference computes the picture and the error.
void ComputeCounts(const PlotParams& p, int32_t* counts) {
    bool clean = false;
    if (IsPreparedView(p)) {
        const FpStatusScope fp;
        const detail::Grid g = MakeGrid(p);
        clean = !fp.Trapped() && EvaluateInParallel(g, counts);
    }
    if (!clean) {
        ++referenceFallbacks;
        ReferenceCounts(p, counts);
    }
}

int64_t ReferenceFallbacksForTest() { return referenceFallbacks; }

}  // namespace render
