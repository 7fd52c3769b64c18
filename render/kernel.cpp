#include "render/kernel.h"

#include <algorithm>
#include <atomic>
#include <cfenv>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "platform/fp.h"
#include "render/escape_detail_steps.h"
#include "render/kernel_simd.h"
#include "render/kernel_testing.h"
#include "render/scheduler.h"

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

namespace {

// How often a long count looks at the stop flag: a NaN point with the largest maxit runs
// 2^31 steps.
constexpr int32_t kStepsPerStopCheck = 1 << 16;

// The stop flag as one pass sees it: once it has been seen set, the pass ends and counts as
// stopped; a flag set after the last look leaves the pass finished.
class StopCheck {
  public:
    explicit StopCheck(const std::atomic<bool>* flag) : flag_(flag) {}
    bool operator()() {
        if (!seen_ && flag_ != nullptr && flag_->load(std::memory_order_relaxed)) seen_ = true;
        return seen_;
    }
    bool Seen() const { return seen_; }

  private:
    const std::atomic<bool>* flag_;
    bool seen_ = false;
};

// One operation per statement, so that the first operation to trap is the first in the
// order of evaluation. A set stop flag ends a long count early, with any count.
int32_t CheckedCount(double x, double y, int32_t maxit, StopCheck* stop) {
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
        if (n % kStepsPerStopCheck == 0 && stop != nullptr && (*stop)()) break;
    }
    return n;
}

}  // namespace

int32_t EscapeCountChecked(double x, double y, int32_t maxit) {
    return CheckedCount(x, y, maxit, nullptr);
}

namespace {

// The picture rows of a band and where their counts go: rows outside the picture belong to
// no band, and the band's first row is stored first.
class BandWriter {
  public:
    BandWriter(const PlotParams& p, RowBand band, int32_t* counts)
        : nx_(p.nx),
          first_(band.first),
          lo_(std::max<int64_t>(band.first, 0)),
          hi_(std::min<int64_t>(band.last == -1 ? int64_t{p.ny} - 1 : band.last,
                                int64_t{p.ny} - 1)),
          counts_(counts) {}
    bool Has(int64_t row) const { return row >= lo_ && row <= hi_; }
    void Plot(int32_t col, int64_t row, int32_t n) const {
        if (Has(row)) counts_[(row - first_) * nx_ + col] = n;
    }
    // Where a row's counts start in the buffer, in rows; -1 for rows outside the band.
    int32_t Slot(int64_t row) const { return Has(row) ? static_cast<int32_t>(row - first_) : -1; }
    int64_t First() const { return first_; }
    int64_t Lo() const { return lo_; }
    int64_t Hi() const { return hi_; }

  private:
    int64_t nx_;
    int64_t first_;
    int64_t lo_;
    int64_t hi_;
    int32_t* counts_;
};

// The loops of the plot mode over the pixels of the band; false when a stop ended them.
bool ReferenceBand(const PlotParams& p, const BandWriter& out, StopCheck& stopped) {
    using platform::FAdd, platform::FMul, platform::FSub;
    auto count = [&](double x, double y) { return CheckedCount(x, y, p.maxit, &stopped); };
    auto rowY = [&](int64_t row) { return FSub(p.ye, FMul(static_cast<double>(row), p.dy)); };
    switch (p.family) {
        case LoopFamily::EveryPixel:
            for (int32_t col = 0; col < p.nx; ++col) {
                const double x = FAdd(FMul(static_cast<double>(col), p.dx), p.xa);
                for (int64_t row = out.Lo(); row <= out.Hi(); ++row) {
                    if (stopped()) return false;
                    out.Plot(col, row, count(x, rowY(row)));
                }
            }
            break;
        case LoopFamily::Mirrored:
            for (int32_t col = 0; col < p.nx; ++col) {
                const double x = FAdd(FMul(static_cast<double>(col), p.dx), p.xa);
                for (int64_t row = int64_t{p.yMid} + 1; row < p.ny; ++row) {
                    const int64_t mirror = int64_t{p.ny} - 1 - row;
                    if (!out.Has(row) && !out.Has(mirror)) continue;
                    if (stopped()) return false;
                    const int32_t n = count(x, rowY(row));
                    out.Plot(col, row, n);
                    out.Plot(col, mirror, n);
                }
                if (out.Has(p.yMid)) {
                    if (stopped()) return false;
                    out.Plot(col, p.yMid, count(x, 0.0));
                }
                // With an even height neither loop reaches this row; it gets its own count.
                const int64_t extra = int64_t{p.ny} - 1 - p.yMid;
                if (p.ny % 2 == 0 && out.Has(extra)) {
                    if (stopped()) return false;
                    out.Plot(col, extra, count(x, rowY(extra)));
                }
            }
            break;
        case LoopFamily::FromAxis: {
            // The sums run over every row, in the band or not, as in the whole picture.
            double x = p.xa;
            for (int32_t col = 0; col < p.nx; ++col) {
                double y = 0.0;
                for (int64_t row = p.axisRow; row < p.ny; ++row) {
                    if (out.Has(row)) {
                        if (stopped()) return false;
                        out.Plot(col, row, count(x, y));
                    }
                    y = FSub(y, p.dy);
                }
                y = 0.0;
                for (int64_t row = p.axisRow; row >= 0; --row) {
                    if (out.Has(row)) {
                        if (stopped()) return false;
                        out.Plot(col, row, count(x, y));
                    }
                    y = FAdd(y, p.dy);
                }
                x = FAdd(x, p.dx);
            }
            break;
        }
        default:
            break;
    }
    // A stop seen during the last count has cut it short.
    return !stopped.Seen();
}

void ReportRows(const BandWriter& out, const PassControl* control) {
    if (control == nullptr || !control->rowDone) return;
    for (int64_t row = out.Lo(); row <= out.Hi(); ++row)
        control->rowDone(static_cast<int32_t>(row));
}

}  // namespace

void ReferenceCounts(const PlotParams& p, int32_t* counts) {
    ReferenceCounts(p, counts, RowBand{}, nullptr);
}

void ReferenceCounts(const PlotParams& p, int32_t* counts, RowBand band, PassControl* control) {
    const BandWriter out(p, band, counts);
    StopCheck stopped(control != nullptr ? &control->stop : nullptr);
    const bool finished = ReferenceBand(p, out, stopped);
    if (control != nullptr) control->stopped = !finished;
    if (finished) ReportRows(out, control);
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

// The coordinates of the reference loops over the band, each computed once with the same
// operations. Grid rows hold band slots, not picture rows.
detail::Grid MakeGrid(const PlotParams& p, const BandWriter& out) {
    detail::Grid g;
    g.nx = p.nx;
    g.maxit = p.maxit;
    g.xs.resize(p.nx);
    auto rowY = [&](int64_t row) { return p.ye - static_cast<double>(row) * p.dy; };
    // A mirrored row whose partner lies outside the band still counts for the row inside.
    auto add = [&](double y, int64_t row, int64_t mirror) {
        int32_t slot = out.Slot(row);
        int32_t mirrorSlot = out.Slot(mirror);
        if (slot < 0) std::swap(slot, mirrorSlot);
        if (slot >= 0) g.rows.push_back({y, slot, mirrorSlot});
    };
    switch (p.family) {
        case LoopFamily::Mirrored:
            for (int32_t col = 0; col < p.nx; ++col)
                g.xs[col] = static_cast<double>(col) * p.dx + p.xa;
            for (int64_t row = int64_t{p.yMid} + 1; row < p.ny; ++row) {
                const int64_t mirror = int64_t{p.ny} - 1 - row;
                if (out.Has(row) || out.Has(mirror)) add(rowY(row), row, mirror);
            }
            if (out.Has(p.yMid)) add(0.0, p.yMid, -1);
            // The row neither loop reaches (yMid - 1 in the views the window prepares).
            if (p.ny % 2 == 0 && out.Has(int64_t{p.ny} - 1 - p.yMid)) {
                const int64_t extra = int64_t{p.ny} - 1 - p.yMid;
                add(rowY(extra), extra, -1);
            }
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
                add(y, row, -1);
                y = y - p.dy;
            }
            g.tails[1] = y;
            // The axis row comes from the downward walk; the upward one starts with the same 0.
            y = 0.0 + p.dy;
            for (int32_t row = p.axisRow - 1; row >= 0; --row) {
                add(y, row, -1);
                y = y + p.dy;
            }
            g.tails[2] = y;
            break;
        }
        default:
            for (int32_t col = 0; col < p.nx; ++col)
                g.xs[col] = static_cast<double>(col) * p.dx + p.xa;
            for (int64_t row = out.Lo(); row <= out.Hi(); ++row) add(rowY(row), row, -1);
            break;
    }
    return g;
}

// Consecutive grid rows, each slice with its own copy of the columns: the rows on the real
// axis apart from the others, which they would slow, and when rows are reported, pieces of
// about a kSlicesPerPicture-th of the picture.
std::vector<detail::Grid> Slices(const detail::Grid& g, bool reportRows) {
    const size_t rowsPerSlice = static_cast<size_t>(
        detail::RowsPerSlice(g.nx, static_cast<int64_t>(g.rows.size()), reportRows));
    auto onAxis = [](const detail::GridRow& r) { return r.y == 0.0; };
    // NaN fails the comparison.
    auto small = [](double v) { return std::fabs(v) <= detail::kBoundedCoordinate; };
    const bool columnsSmall = std::all_of(g.xs.begin(), g.xs.end(), small);
    std::vector<detail::Grid> slices;
    for (size_t k = 0; k < g.rows.size();) {
        size_t end = std::min(k + rowsPerSlice, g.rows.size());
        for (size_t j = k + 1; j < end; ++j) {
            if (onAxis(g.rows[j]) != onAxis(g.rows[k])) end = j;
        }
        detail::Grid& s = slices.emplace_back();
        s.nx = g.nx;
        s.maxit = g.maxit;
        s.xs = g.xs;
        s.stop = g.stop;
        s.nf = g.nf;
        s.realAxis = onAxis(g.rows[k]);
        s.rows.assign(g.rows.begin() + k, g.rows.begin() + end);
        s.mirrored = std::any_of(s.rows.begin(), s.rows.end(),
                                 [](const detail::GridRow& r) { return r.mirror >= 0; });
        s.bounded = columnsSmall && std::all_of(s.rows.begin(), s.rows.end(),
                                                [&](const auto& r) { return small(r.y); });
        k = end;
    }
    return slices;
}

// A worker of the vector kernel: its floating-point status flags tell whether the counts it
// wrote hold.
class VectorWorker : public detail::PassWorker {
  public:
    VectorWorker(const std::vector<detail::Grid>& slices, int32_t* counts)
        : slices_(slices), counts_(counts) {}
    void EvaluateSlice(size_t slice, const detail::ChunkPlan& plan, std::atomic<int64_t>& next,
                       std::atomic<bool>& abandon) override {
        detail::EvaluateChunks(slices_[slice], plan, next, abandon, counts_);
    }
    bool Failed() const override { return fp_.Trapped(); }

  private:
    const FpStatusScope fp_;
    const std::vector<detail::Grid>& slices_;
    int32_t* counts_;
};

// Runs the vector kernel over the slices on every core. sliceDone, if set, gets each slice
// once all its counts are final. False when any thread saw a trap flag, or the evaluation
// was abandoned or stopped.
bool EvaluateInParallel(const std::vector<detail::Grid>& slices, int32_t* counts,
                        const std::function<void(const detail::Grid&)>& sliceDone,
                        const std::atomic<bool>* stop) {
    detail::PassPlan pass;
    for (const detail::Grid& s : slices) {
        pass.slicePixels.push_back(static_cast<int64_t>(s.nx) *
                                   static_cast<int64_t>(s.rows.size()));
        // The real axis holds the longest orbits of most views, side by side: they are
        // handed out a vector's lanes at a time, so that every core gets its share.
        pass.smallest.push_back(s.realAxis);
    }
    pass.makeWorker = [&] { return std::make_unique<VectorWorker>(slices, counts); };
    if (sliceDone) pass.sliceDone = [&](size_t s) { sliceDone(slices[s]); };
    pass.stop = stop;
    return detail::RunPass(pass);
}

}  // namespace

void ComputeCounts(const PlotParams& p, int32_t* counts) {
    ComputeCounts(p, counts, RowBand{}, nullptr);
}

namespace {

// Correctness never rests on the fast path: when the status flags show anything the
// checked arithmetic would have raised, the reference computes the picture and the error.
// The lanes also write nf where `nf` is not null. True when they gave every count.
bool ComputeBand(const PlotParams& p, int32_t* counts, RowBand band, PassControl* control,
                 float* nf) {
    const BandWriter out(p, band, counts);
    const std::atomic<bool>* stop = control != nullptr ? &control->stop : nullptr;
    StopCheck stopped(stop);
    const bool reportRows = control != nullptr && control->rowDone;
    // Rows reported by the fast path, by row - Lo(); the reference reports only the others.
    std::vector<char> reported(
        reportRows ? static_cast<size_t>(std::max<int64_t>(0, out.Hi() - out.Lo() + 1)) : 0);
    bool clean = false;
    if (IsPreparedView(p)) {
        const FpStatusScope fp;
        detail::Grid g = MakeGrid(p, out);
        g.stop = stop;
        g.nf = nf;
        if (!fp.Trapped()) {
            std::vector<detail::Grid> slices = Slices(g, reportRows);
            std::function<void(const detail::Grid&)> sliceDone;
            if (reportRows) {
                sliceDone = [&](const detail::Grid& s) {
                    for (const detail::GridRow& r : s.rows) {
                        for (const int32_t slot : {r.row, r.mirror}) {
                            if (slot < 0) continue;
                            const int64_t row = slot + out.First();
                            reported[row - out.Lo()] = 1;
                            control->rowDone(static_cast<int32_t>(row));
                        }
                    }
                };
            }
            clean = EvaluateInParallel(slices, counts, sliceDone, stop);
        }
    }
    // Not clean: a worker saw the stop flag, or a trap flag (then a stop wins, as the error
    // would need the whole reference pass).
    if (control != nullptr) control->stopped = !clean && stopped();
    if (clean || stopped()) return clean;
    ++referenceFallbacks;
    const bool finished = ReferenceBand(p, out, stopped);
    if (control != nullptr) control->stopped = !finished;
    if (finished && reportRows) {
        for (int64_t row = out.Lo(); row <= out.Hi(); ++row) {
            if (!reported[row - out.Lo()]) control->rowDone(static_cast<int32_t>(row));
        }
    }
    return false;
}

}  // namespace

void ComputeCounts(const PlotParams& p, int32_t* counts, RowBand band, PassControl* control) {
    ComputeBand(p, counts, band, control, nullptr);
}

namespace {

// The escape detail of one pixel c = x + iy from its final count n: the orbit once more in
// the loop's operations, so that z at step n has the loop's bits, and the derivative beside
// it where the distance is asked for; then the steps after the escape. Written to `at` and
// `mirrorAt` (if not negative) of the arrays.
void PixelDetail(const PlotParams& p, double x, double y, int32_t n, const EscapeDetail& out,
                 int64_t at, int64_t mirrorAt) {
    float nf = 0;
    double ex = 0, ey = 0;
    if (n < std::max(p.maxit, 1)) {
        double zr = 0, zi = 0, zr2 = 0, zi2 = 0, dzr = 0, dzi = 0;
        const bool distance = out.Distance();
        for (int32_t j = 0; j < n; ++j) {
            if (distance) {
                const double ndr = 2.0 * (zr * dzr - zi * dzi) + 1.0;
                dzi = 2.0 * (zr * dzi + zi * dzr);
                dzr = ndr;
            }
            zi = (2.0 * zr) * zi + y;
            zr = (zr2 - zi2) + x;
            zr2 = zr * zr;
            zi2 = zi * zi;
        }
        if (distance) {
            detail::EscapeFractionAndDistance(zr, zi, dzr, dzi, x, y, 1.0, &nf, &ex, &ey);
            // From plane units to pixel spacings of each axis.
            ex /= std::fabs(p.dx);
            ey /= std::fabs(p.dy);
        } else {
            nf = detail::EscapeFraction(zr, zi, x, y);
        }
    }
    for (const int64_t i : {at, mirrorAt}) {
        if (i < 0) continue;
        if (out.nf != nullptr) out.nf[i] = nf;
        if (out.dex != nullptr) out.dex[i] = static_cast<float>(ex);
        if (out.dey != nullptr) out.dey[i] = static_cast<float>(ey);
    }
}

// Fills the detail of a grid's pixels from their counts, on every core. Its floating-point
// status flags are its own: nothing of the counts rests on them.
class DetailWorker : public detail::PassWorker {
  public:
    DetailWorker(const PlotParams& p, const detail::Grid& g, const int32_t* counts,
                 const EscapeDetail& out)
        : p_(p), g_(g), counts_(counts), out_(out) {}
    void EvaluateSlice(size_t, const detail::ChunkPlan& plan, std::atomic<int64_t>& next,
                       std::atomic<bool>& abandon) override {
        detail::Chunk chunk;
        while (detail::TakeChunk(plan, next, abandon, 1, chunk)) {
            for (int64_t i = chunk.begin; i < chunk.end; ++i) {
                const detail::GridRow& r = g_.rows[i / g_.nx];
                const int64_t col = i % g_.nx;
                const int64_t at = int64_t{r.row} * g_.nx + col;
                const int64_t mirrorAt = r.mirror < 0 ? -1 : int64_t{r.mirror} * g_.nx + col;
                PixelDetail(p_, g_.xs[col], r.y, counts_[at], out_, at, mirrorAt);
            }
        }
    }

  private:
    const FpStatusScope fp_;
    const PlotParams& p_;
    const detail::Grid& g_;
    const int32_t* counts_;
    const EscapeDetail& out_;
};

// False when stopped.
bool ComputeDetail(const PlotParams& p, RowBand band, const int32_t* counts,
                   const EscapeDetail& out, const std::atomic<bool>* stop) {
    if (p.family == LoopFamily::None || p.nx < 1 || p.ny < 1) return true;
    const BandWriter writer(p, band, nullptr);
    detail::Grid g;
    {
        const FpStatusScope fp;
        g = MakeGrid(p, writer);
    }
    detail::PassPlan pass;
    pass.slicePixels.push_back(int64_t{g.nx} * static_cast<int64_t>(g.rows.size()));
    pass.makeWorker = [&] { return std::make_unique<DetailWorker>(p, g, counts, out); };
    pass.stop = stop;
    return pass.slicePixels[0] == 0 || detail::RunPass(pass);
}

}  // namespace

void ComputeCounts(const PlotParams& p, int32_t* counts, RowBand band, PassControl* control,
                   const EscapeDetail& detail) {
    if (!detail.Any()) {
        ComputeBand(p, counts, band, control, nullptr);
        return;
    }
    // nf alone comes from the lanes, which leave the pixels the pre-tests answer alone; the
    // distance takes a pass of its own, which gives nf too, as does a view the lanes could
    // not count.
    float* laneNf = detail.Distance() ? nullptr : detail.nf;
    if (laneNf != nullptr) {
        const BandWriter out(p, band, counts);
        const int64_t pixels = std::max<int64_t>(0, out.Hi() - out.Lo() + 1) * p.nx;
        std::fill(laneNf + (out.Lo() - out.First()) * p.nx,
                  laneNf + (out.Lo() - out.First()) * p.nx + pixels, 0.0f);
    }
    const bool lanes = ComputeBand(p, counts, band, control, laneNf);
    if ((lanes && laneNf != nullptr) || (control != nullptr && control->stopped)) return;
    const std::atomic<bool>* stop = control != nullptr ? &control->stop : nullptr;
    if (!ComputeDetail(p, band, counts, detail, stop) && control != nullptr) {
        control->stopped = true;
    }
}

int64_t ReferenceFallbacksForTest() { return referenceFallbacks; }

}  // namespace render
