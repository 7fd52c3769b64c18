// Times the production kernel against a plain one-thread scalar loop on three workloads,
// after checking that both give the same count on every pixel. The checked reference
// kernel is timed as well, as a second comparison. Two workloads full of points inside the
// set time the production kernel with and without the finishing of repeating orbits.
// A view where every pixel iterates to the limit shows the kernel's ceiling in iterations per
// second, and W2's rate as a share of it. The run ends with a Start at the highest limit;
// --highest-limit times only that.
// --escape-detail times passes with the continuous count and the distance estimate against
// counts alone.
// --skipping [NAME] times the deep kernel's iteration skipping against every step
// (skip_bench.cpp), on one of its workloads where named.
// --stop-latency measures how long a pass that would never end takes to return once its
// stop flag is set (the window promises a tenth of a second after Esc).
// --reference-steps times only the deep reference orbit's steps against the plain
// full-precision loop's.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "deep/deep.h"
#include "render/kernel.h"
#include "render/kernel_testing.h"
#include "render/render.h"

namespace {

struct Workload {
    const char* name;
    render::PlotParams p;
};

// A view derived as the window derives it, computed by the loops of `family`.
render::PlotParams View(render::LoopFamily family, int32_t nx, int32_t ny, int32_t maxit, double xa,
                        double xe, double ya, double ye) {
    render::PlotParams p =
        render::PlotParamsOf(render::MakeView(nx, ny, maxit, xa, xe, ya, ye, false));
    p.family = family;
    return p;
}

constexpr auto kEveryPixel = render::LoopFamily::EveryPixel;
constexpr auto kMirrored = render::LoopFamily::Mirrored;

const Workload kWorkloads[] = {
    {"W1", View(kEveryPixel, 1377, 1215, 500, -2.02, 0.7, -1.2, 1.2)},
    {"W2", View(kEveryPixel, 1377, 1215, 5000, -0.7454, -0.7452, 0.1130, 0.1132)},
    {"W3", View(kMirrored, 459, 405, 500, -2.02, 0.7, -1.2, 1.2)},
};

// Inside the period-3 bulb: no pre-test catches a pixel and every pixel makes maxit steps,
// below the limit where orbits are checked for repeats.
const Workload kCeiling = {"ceiling", View(kEveryPixel, 459, 405, 8000, -0.14, -0.11, 0.73, 0.76)};

// Most time goes into points inside the set that the pre-tests miss.
const Workload kInteriorWorkloads[] = {
    {"W4", View(kEveryPixel, 459, 405, 10000000, -2.02, 0.7, -1.2, 1.2)},
    {"W5", View(kEveryPixel, 459, 405, 1000000, -1.8, -1.7, -0.05, 0.05)},
};

// Deep views at 640 x 360 around the Misiurewicz point c = i, whose orbit 0, i, -1 + i, -i,
// -1 + i, ... never escapes: at every depth the picture holds its dendrite, and a pixel at
// distance r from the middle escapes after about 2 log(1/r) / log(4 sqrt 2) steps (the
// 2-cycle's multiplier is 4 (1 + i)), some 270 steps at 1e-100 and 2700 at 1e-1000.
struct DeepWorkload {
    const char* name;
    deep::DeepView view;
};
const DeepWorkload kDeep100 = {"deep 1e-100", {"0", "1", "1e-100", 640, 360, 20000}};
const DeepWorkload kDeep1000 = {"deep 1e-1000", {"0", "1", "1e-1000", 640, 360, 20000}};

// The baseline: the loops of the plot mode with the plain EscapeCount, one thread, no
// error checks (cheaper than ReferenceCounts, so the ratio is the conservative one).
void PlainCounts(const render::PlotParams& p, int32_t* counts) {
    for (int32_t col = 0; col < p.nx; ++col) {
        const double x = static_cast<double>(col) * p.dx + p.xa;
        auto at = [&](int32_t row) -> int32_t& { return counts[int64_t{row} * p.nx + col]; };
        if (p.family == render::LoopFamily::EveryPixel) {
            for (int32_t row = 0; row < p.ny; ++row) {
                at(row) = render::EscapeCount(x, p.ye - static_cast<double>(row) * p.dy, p.maxit);
            }
        } else {
            for (int32_t row = p.yMid + 1; row < p.ny; ++row) {
                const int32_t n =
                    render::EscapeCount(x, p.ye - static_cast<double>(row) * p.dy, p.maxit);
                at(row) = n;
                at(p.ny - 1 - row) = n;
            }
            at(p.yMid) = render::EscapeCount(x, 0.0, p.maxit);
        }
    }
}

std::vector<int32_t> Run(void (*kernel)(const render::PlotParams&, int32_t*),
                         const render::PlotParams& p) {
    std::vector<int32_t> counts(static_cast<size_t>(p.nx) * p.ny, -1);
    kernel(p, counts.data());
    return counts;
}

// The steps the plain loop makes over the view: the counts of the pixels no pre-test
// catches (with maxit 0 a caught pixel counts 0 and any other 1). `verdict` says whether the
// production kernel gives the same counts.
struct Steps {
    double iterations = 0;
    std::string verdict = "counts identical";
};

Steps StepsOf(const render::PlotParams& p) {
    render::PlotParams zero = p;
    zero.maxit = 0;
    const std::vector<int32_t> iterated = Run(PlainCounts, zero);
    const std::vector<int32_t> plain = Run(PlainCounts, p);
    const std::vector<int32_t> fast = Run(render::ComputeCounts, p);
    Steps s;
    for (size_t i = 0; i < plain.size(); ++i) {
        s.iterations += static_cast<double>(iterated[i]) * plain[i];
        if (fast[i] != plain[i] && s.verdict == "counts identical") {
            s.verdict = "counts DIFFER at col " + std::to_string(i % p.nx) + " row " +
                        std::to_string(i / p.nx) + ": plain " + std::to_string(plain[i]) +
                        ", production " + std::to_string(fast[i]);
        }
    }
    return s;
}

void ComputeCountsWithoutCycleDetection(const render::PlotParams& p, int32_t* counts) {
    render::SetCycleDetectionForTest(false);
    render::ComputeCounts(p, counts);
    render::SetCycleDetectionForTest(true);
}

// "counts identical", or the first pixel that differs.
std::string Compare(const render::PlotParams& p) {
    const std::vector<int32_t> reference = Run(render::ReferenceCounts, p);
    const std::vector<int32_t> plain = Run(PlainCounts, p);
    const std::vector<int32_t> fast = Run(render::ComputeCounts, p);
    const std::vector<int32_t> noCycles = Run(ComputeCountsWithoutCycleDetection, p);
    for (size_t i = 0; i < reference.size(); ++i) {
        if (plain[i] != reference[i] || fast[i] != reference[i] || noCycles[i] != reference[i]) {
            return "counts DIFFER at col " + std::to_string(i % p.nx) + " row " +
                   std::to_string(i / p.nx) + ": reference " + std::to_string(reference[i]) +
                   ", plain " + std::to_string(plain[i]) + ", production " +
                   std::to_string(fast[i]) + ", without cycle detection " +
                   std::to_string(noCycles[i]);
        }
    }
    return "counts identical";
}

// CPU time of the whole process, all threads, in milliseconds.
double ProcessCpuMs() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec * 1e-3; };
    return ms(u.ru_utime) + ms(u.ru_stime);
}

struct Timing {
    double wallMs = 0;
    double cpuMs = 0;  // all threads
};

Timing TimeOnce(void (*kernel)(const render::PlotParams&, int32_t*), const render::PlotParams& p,
                std::vector<int32_t>& counts) {
    counts.assign(static_cast<size_t>(p.nx) * p.ny, -1);
    const double cpuStart = ProcessCpuMs();
    const auto start = std::chrono::steady_clock::now();
    kernel(p, counts.data());
    const auto end = std::chrono::steady_clock::now();
    return {std::chrono::duration<double, std::milli>(end - start).count(),
            ProcessCpuMs() - cpuStart};
}

// One timed pass each way: the pass without detection takes seconds, and the ratio is
// large. The counts of the two passes must agree on every pixel.
void TimeCycleDetection(const Workload& w) {
    std::vector<int32_t> without, with;
    const Timing withoutTime = TimeOnce(ComputeCountsWithoutCycleDetection, w.p, without);
    const int64_t before = render::CycleFinishesForTest();
    const Timing withTime = TimeOnce(render::ComputeCounts, w.p, with);
    const int64_t finished = render::CycleFinishesForTest() - before;
    std::string verdict = "counts identical";
    for (size_t i = 0; i < with.size(); ++i) {
        if (with[i] != without[i]) {
            verdict = "counts DIFFER at col " + std::to_string(i % w.p.nx) + " row " +
                      std::to_string(i / w.p.nx) + ": " + std::to_string(with[i]) +
                      " with detection, " + std::to_string(without[i]) + " without";
            break;
        }
    }
    std::printf("%s cycle detection %.1fx, %s\n", w.name, withoutTime.wallMs / withTime.wallMs,
                verdict.c_str());
    std::printf(
        "   wall %.1f ms -> %.1f ms; CPU time of all threads %.1f ms -> %.1f ms (%.1fx); "
        "%lld pixels finished as repeating\n",
        withoutTime.wallMs, withTime.wallMs, withoutTime.cpuMs, withTime.cpuMs,
        withoutTime.cpuMs / withTime.cpuMs, static_cast<long long>(finished));
}

// A Start at the highest limit on the window's default view and size, mirrored as the
// window draws it in black and white.
int TimeHighestLimit() {
    render::PlotParams p =
        View(kMirrored, 459, 405, std::numeric_limits<int32_t>::max(), -2.02, 0.7, -1.2, 1.2);
    std::vector<int32_t> counts;
    const int64_t before = render::CycleFinishesForTest();
    const Timing t = TimeOnce(render::ComputeCounts, p, counts);
    std::printf(
        "highest limit: default view, 459 x 405, maxit %d, mirrored: ComputeCounts %.1f s, CPU "
        "time of all threads %.1f s (%.2f x wall), of the busiest thread %.1f s; on %s, %u "
        "threads; %lld pixels finished as repeating\n",
        p.maxit, t.wallMs / 1e3, t.cpuMs / 1e3, t.cpuMs / t.wallMs,
        render::BusiestWorkerSecondsForTest(), render::KernelTargetName().c_str(),
        std::thread::hardware_concurrency(),
        static_cast<long long>(render::CycleFinishesForTest() - before));
    return 0;
}

// Passes near the root of the period-3 bulb at the highest limit, stopped after 0.2 s of
// work, the production kernel and the checked reference in turn.
int TimeStopLatency() {
    const render::PlotParams p = View(kEveryPixel, 459, 405, std::numeric_limits<int32_t>::max(),
                                      -0.1251, -0.1249, -0.649619052838329, -0.649419052838329);
    using Kernel =
        void (*)(const render::PlotParams&, int32_t*, render::RowBand, render::PassControl*);
    const std::pair<const char*, Kernel> kernels[] = {{"production", render::ComputeCounts},
                                                      {"reference", render::ReferenceCounts}};
    for (auto [kind, kernel] : kernels) {
        double worst = 0, sum = 0;
        constexpr int kRuns = 10;
        for (int run = 0; run < kRuns; ++run) {
            std::vector<int32_t> counts(static_cast<size_t>(p.nx) * p.ny);
            render::PassControl control;
            std::thread pass([&] { kernel(p, counts.data(), {}, &control); });
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            const auto stopAt = std::chrono::steady_clock::now();
            control.stop = true;
            pass.join();
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - stopAt)
                    .count();
            if (!control.stopped) std::printf("%s: the pass ended before the stop\n", kind);
            worst = std::max(worst, ms);
            sum += ms;
        }
        std::printf("stop latency, %s kernel on %s: mean %.2f ms, worst %.2f ms of %d runs\n", kind,
                    render::KernelTargetName().c_str(), sum / kRuns, worst, kRuns);
    }
    return 0;
}

void BM_Kernel(benchmark::State& state, void (*kernel)(const render::PlotParams&, int32_t*),
               const render::PlotParams& p) {
    std::vector<int32_t> counts(static_cast<size_t>(p.nx) * p.ny);
    const double cpuStart = ProcessCpuMs();
    for (auto _ : state) {
        kernel(p, counts.data());
        benchmark::DoNotOptimize(counts.data());
        benchmark::ClobberMemory();
    }
    // On a shared machine the wall clock also counts time given to others; the CPU time of
    // all threads shows the work itself.
    state.counters["cpu_ms"] =
        (ProcessCpuMs() - cpuStart) / static_cast<double>(state.iterations());
}

// A deep view's reference, computed once per run, and its cost.
struct DeepSetup {
    deep::DeepReference reference;
    double referenceMs = 0;
    int64_t bits = 0;
};

DeepSetup MakeDeepSetup(const deep::DeepView& v) {
    DeepSetup s;
    s.bits = deep::DeepPrecisionBits(v);
    const auto start = std::chrono::steady_clock::now();
    s.reference = *deep::ComputeDeepReference(v, s.bits);
    s.referenceMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return s;
}

std::vector<int32_t> DeepCounts(const deep::DeepView& v, const DeepSetup& s) {
    std::vector<int32_t> counts(static_cast<size_t>(v.width) * v.height);
    deep::ComputeDeepCounts(deep::MakeDeepFrame(v, s.reference), counts.data());
    return counts;
}

void BM_Deep(benchmark::State& state, const deep::DeepView& v, const DeepSetup* s) {
    // The counts go to one buffer, as in BM_Kernel: a pass's own work is the frame and the
    // counts.
    std::vector<int32_t> counts(static_cast<size_t>(v.width) * v.height);
    const double cpuStart = ProcessCpuMs();
    for (auto _ : state) {
        deep::ComputeDeepCounts(deep::MakeDeepFrame(v, s->reference), counts.data());
        benchmark::DoNotOptimize(counts.data());
        benchmark::ClobberMemory();
    }
    state.counters["cpu_ms"] =
        (ProcessCpuMs() - cpuStart) / static_cast<double>(state.iterations());
}

// The plain full-precision loop's time per step, one thread, from a fixed spread of the
// view's pixels; and whether those pixels' counts agree with the deep kernel's.
struct FullPrecision {
    double msPerStep = 0;
    std::string verdict = "counts identical";
};

FullPrecision TimeFullPrecision(const deep::DeepView& v, const DeepSetup& s,
                                const std::vector<int32_t>& counts) {
    FullPrecision f;
    double steps = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int32_t k = 0; k < 32; ++k) {
        const int32_t col = (k * 197) % v.width;
        const int32_t row = (k * 89) % v.height;
        const int32_t n = *deep::FullPrecisionCount(v, col, row, s.bits);
        steps += n;
        const int32_t deep = counts[static_cast<size_t>(row) * v.width + col];
        if (n != deep && f.verdict == "counts identical") {
            f.verdict = "counts DIFFER at col " + std::to_string(col) + " row " +
                        std::to_string(row) + ": full precision " + std::to_string(n) +
                        ", deep kernel " + std::to_string(deep);
        }
    }
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    f.msPerStep = ms / steps;
    return f;
}

// The reference orbit's steps per second against the plain full-precision loop's z <- z^2 + c
// at the same precision, the two deep workloads' precisions, the best of three runs each.
// The point lies inside the main cardioid, so that its orbit never escapes, with digits to
// the last bit: MPFR multiplies the few bits of c = i's orbit far quicker.
void TimeReferenceSteps() {
    std::string digits;
    for (int k = 0; k < 1200; ++k) digits += static_cast<char>('0' + (k * 7 + 3) % 10);
    for (const DeepWorkload* w : {&kDeep100, &kDeep1000}) {
        const int32_t steps = w == &kDeep100 ? 200000 : 20000;
        deep::DeepView v = w->view;
        v.maxit = steps;
        const int64_t bits = deep::DeepPrecisionBits(v);
        v.re = "-0,1000000000" + digits;
        v.im = "0,0500000000" + digits;
        // The middle of a 3 x 3 picture is the point itself.
        deep::DeepView point = v;
        point.width = point.height = 3;
        double referenceMs = 1e300, plainMs = 1e300;
        for (int run = 0; run < 3; ++run) {
            auto start = std::chrono::steady_clock::now();
            const auto reference = deep::ComputeDeepReference(v, bits);
            auto end = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(reference->orbit.data());
            referenceMs = std::min(referenceMs,
                                   std::chrono::duration<double, std::milli>(end - start).count());
            start = std::chrono::steady_clock::now();
            const int32_t n = *deep::FullPrecisionCount(point, 1, 1, bits);
            end = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(n);
            plainMs =
                std::min(plainMs, std::chrono::duration<double, std::milli>(end - start).count());
        }
        std::printf(
            "reference orbit at %lld bits: %.3g steps/s, the plain full-precision loop %.3g "
            "steps/s: %.2fx (%d steps)\n",
            static_cast<long long>(bits), steps / referenceMs * 1e3, steps / plainMs * 1e3,
            plainMs / referenceMs, steps);
    }
}

// The deep workload's figures: iterations per second (G/s) of the median pass.
double ReportDeep(const DeepWorkload& w, const DeepSetup& s, double medianMs, const char* against,
                  double againstRate) {
    const std::vector<int32_t> counts = DeepCounts(w.view, s);
    double iterations = 0;
    for (const int32_t n : counts) iterations += n;
    const double rate = iterations / medianMs * 1e-6;
    const FullPrecision full = TimeFullPrecision(w.view, s, counts);
    std::printf("%s at %.0f%% of %s: %.2f G iterations/s, %s %.2f G/s; %s on 32 pixels\n", w.name,
                100 * rate / againstRate, against, rate, against, againstRate,
                full.verdict.c_str());
    std::printf(
        "   %.3g iterations in %.2f ms; reference orbit %.1f ms at %lld bits (%d iterations); "
        "%.0fx the plain full-precision loop (1 thread, %.3g ms per step)\n",
        iterations, medianMs, s.referenceMs, static_cast<long long>(s.bits),
        s.reference.Length() - 1, full.msPerStep * iterations / medianMs, full.msPerStep);
    return rate;
}

// What the escape detail costs (--escape-detail): passes with counts alone, with nf, and
// with nf and the distance, interleaved, on W1 and the deep workloads; the medians of the
// wall and the CPU time of all threads, and nf's against counts alone.
int TimeEscapeDetail() {
    struct Kind {
        const char* name;
        render::DetailWanted wanted;
        int passes;
    };
    const Kind kinds[] = {
        {"counts", {}, 21}, {"nf", {true, false}, 21}, {"nf+distance", {true, true}, 3}};
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    // The distance passes of deep views take seconds: one of them is enough.
    auto run = [&](const char* name, int64_t pixels, int distancePasses,
                   const std::function<void(int32_t*, const render::EscapeDetail&)>& pass) {
        std::vector<int32_t> counts(static_cast<size_t>(pixels));
        std::vector<float> nf(counts.size()), dex(counts.size()), dey(counts.size());
        std::vector<double> wall[3], cpu[3];
        for (int k = 0; k < 21; ++k) {
            for (int j = 0; j < 3; ++j) {
                if (k >= (j == 2 ? distancePasses : kinds[j].passes)) continue;
                render::EscapeDetail detail;
                if (kinds[j].wanted.fraction) detail.nf = nf.data();
                if (kinds[j].wanted.distance) detail = {nf.data(), dex.data(), dey.data()};
                const double cpuStart = ProcessCpuMs();
                const auto start = std::chrono::steady_clock::now();
                pass(counts.data(), detail);
                wall[j].push_back(std::chrono::duration<double, std::milli>(
                                      std::chrono::steady_clock::now() - start)
                                      .count());
                cpu[j].push_back(ProcessCpuMs() - cpuStart);
            }
        }
        std::printf("%s: nf costs %+.1f %% wall, %+.1f %% CPU time over counts alone\n", name,
                    100 * (median(wall[1]) / median(wall[0]) - 1),
                    100 * (median(cpu[1]) / median(cpu[0]) - 1));
        for (int j = 0; j < 3; ++j) {
            std::printf(
                "   %-12s wall %8.2f ms, CPU time of all threads %8.2f ms (median of %d)\n",
                kinds[j].name, median(wall[j]), median(cpu[j]), static_cast<int>(wall[j].size()));
        }
    };
    const render::PlotParams& w1 = kWorkloads[0].p;
    run("W1", int64_t{w1.nx} * w1.ny, 3, [&](int32_t* counts, const render::EscapeDetail& detail) {
        render::ComputeCounts(w1, counts, {}, nullptr, detail);
    });
    for (const DeepWorkload* w : {&kDeep100, &kDeep1000}) {
        const DeepSetup s = MakeDeepSetup(w->view);
        const deep::DeepFrame f = deep::MakeDeepFrame(w->view, s.reference);
        run(w->name, f.Pixels(), 1, [&](int32_t* counts, const render::EscapeDetail& detail) {
            deep::ComputeDeepCounts(f, counts, nullptr, detail);
        });
    }
    std::printf("on %s, %u threads\n", render::KernelTargetName().c_str(),
                std::thread::hardware_concurrency());
    return 0;
}

// Keeps the median wall time of every benchmark for the summary.
class Reporter : public benchmark::ConsoleReporter {
  public:
    struct Times {
        double wallMs = 0;
        double cpuMs = 0;
    };
    std::map<std::string, Times> medians;

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
                const auto cpu = r.counters.find("cpu_ms");
                medians[r.run_name.function_name] = {
                    r.GetAdjustedRealTime(), cpu == r.counters.end() ? 0.0 : cpu->second.value};
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

// --samples: several samples a pixel against one (samples_bench.cpp).
int TimeSamples();
// --smooth-cost: the smooth colouring against the window's (samples_bench.cpp).
int TimeSmoothCost();
int TimeSkipping(const char* only);

int main(int argc, char** argv) {
    if (argc >= 2 && argc <= 3 && std::strcmp(argv[1], "--skipping") == 0) {
        return TimeSkipping(argc == 3 ? argv[2] : nullptr);
    }
    if (argc == 2 && std::strcmp(argv[1], "--highest-limit") == 0) return TimeHighestLimit();
    if (argc == 2 && std::strcmp(argv[1], "--samples") == 0) return TimeSamples();
    if (argc == 2 && std::strcmp(argv[1], "--smooth-cost") == 0) return TimeSmoothCost();
    if (argc == 2 && std::strcmp(argv[1], "--stop-latency") == 0) return TimeStopLatency();
    if (argc == 2 && std::strcmp(argv[1], "--reference-steps") == 0) {
        TimeReferenceSteps();
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--escape-detail") == 0) return TimeEscapeDetail();
    std::map<std::string, std::string> verdicts;
    for (const Workload& w : kWorkloads) {
        verdicts[w.name] = Compare(w.p);
        using Kernel = void (*)(const render::PlotParams&, int32_t*);
        const std::pair<const char*, Kernel> kernels[] = {
            {"plain", PlainCounts},
            {"reference", render::ReferenceCounts},
            {"production", render::ComputeCounts},
            {"production-no-cycles", ComputeCountsWithoutCycleDetection}};
        for (auto [kind, kernel] : kernels) {
            benchmark::RegisterBenchmark((std::string(w.name) + "/" + kind).c_str(), BM_Kernel,
                                         kernel, w.p)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Repetitions(std::strncmp(kind, "production", 10) == 0 ? 5 : 3)
                ->ReportAggregatesOnly(true);
        }
    }
    benchmark::RegisterBenchmark(
        "ceiling/production", BM_Kernel,
        static_cast<void (*)(const render::PlotParams&, int32_t*)>(render::ComputeCounts),
        kCeiling.p)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
    const DeepSetup deep100 = MakeDeepSetup(kDeep100.view);
    const DeepSetup deep1000 = MakeDeepSetup(kDeep1000.view);
    for (const auto& [w, setup] : {std::pair{&kDeep100, &deep100}, {&kDeep1000, &deep1000}}) {
        benchmark::RegisterBenchmark((std::string(w->name) + "/production").c_str(), BM_Deep,
                                     w->view, setup)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Repetitions(5)
            ->ReportAggregatesOnly(true);
    }
    // The runs of all variants are interleaved, so that a change in the load of a shared
    // machine hits them alike; a later flag on the command line overrides this one.
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nproduction kernel on %s, %u threads; baseline: plain scalar loop, 1 thread\n",
                render::KernelTargetName().c_str(), std::thread::hardware_concurrency());
    for (const Workload& w : kWorkloads) {
        const std::string name = w.name;
        const auto plain = reporter.medians.find(name + "/plain");
        const auto fast = reporter.medians.find(name + "/production");
        if (plain == reporter.medians.end() || fast == reporter.medians.end()) continue;
        std::printf("%s speedup %.1fx, %s\n", w.name, plain->second.wallMs / fast->second.wallMs,
                    verdicts[name].c_str());
        std::printf("   wall %.1f ms -> %.1f ms; CPU time of all threads %.1f ms -> %.1f ms\n",
                    plain->second.wallMs, fast->second.wallMs, plain->second.cpuMs,
                    fast->second.cpuMs);
        const auto reference = reporter.medians.find(name + "/reference");
        if (reference != reporter.medians.end()) {
            std::printf("   vs checked ReferenceCounts (1 thread, %.1f ms): %.1fx\n",
                        reference->second.wallMs, reference->second.wallMs / fast->second.wallMs);
        }
        const auto noCycles = reporter.medians.find(name + "/production-no-cycles");
        if (noCycles != reporter.medians.end()) {
            std::printf(
                "   with cycle detection %.2f ms, without %.2f ms: %.3fx; CPU time of all "
                "threads %.2f ms, without %.2f ms: %.3fx\n",
                fast->second.wallMs, noCycles->second.wallMs,
                noCycles->second.wallMs / fast->second.wallMs, fast->second.cpuMs,
                noCycles->second.cpuMs, noCycles->second.cpuMs / fast->second.cpuMs);
        }
    }
    const auto ceiling = reporter.medians.find("ceiling/production");
    const auto w2 = reporter.medians.find("W2/production");
    if (ceiling != reporter.medians.end() && w2 != reporter.medians.end()) {
        const Steps ceilingSteps = StepsOf(kCeiling.p);
        const Steps w2Steps = StepsOf(kWorkloads[1].p);
        const double ceilingRate = ceilingSteps.iterations / ceiling->second.wallMs * 1e-6;
        const double w2Rate = w2Steps.iterations / w2->second.wallMs * 1e-6;
        std::printf("W2 at %.0f%% of the ceiling: %.2f G iterations/s, ceiling %.2f G/s, %s\n",
                    100 * w2Rate / ceilingRate, w2Rate, ceilingRate, ceilingSteps.verdict.c_str());
        std::printf(
            "   ceiling view %.3g iterations in %.2f ms, W2 %.3g in %.2f ms; by CPU time of all "
            "threads (%.2f ms, %.2f ms) W2 at %.0f%%\n",
            ceilingSteps.iterations, ceiling->second.wallMs, w2Steps.iterations, w2->second.wallMs,
            ceiling->second.cpuMs, w2->second.cpuMs,
            100 * (w2Steps.iterations / w2->second.cpuMs) /
                (ceilingSteps.iterations / ceiling->second.cpuMs));
    }
    const auto d100 = reporter.medians.find(std::string(kDeep100.name) + "/production");
    const auto d1000 = reporter.medians.find(std::string(kDeep1000.name) + "/production");
    if (ceiling != reporter.medians.end() && d100 != reporter.medians.end()) {
        const double ceilingRate = StepsOf(kCeiling.p).iterations / ceiling->second.wallMs * 1e-6;
        const double rate100 =
            ReportDeep(kDeep100, deep100, d100->second.wallMs, "the ceiling", ceilingRate);
        if (d1000 != reporter.medians.end()) {
            ReportDeep(kDeep1000, deep1000, d1000->second.wallMs, "deep 1e-100", rate100);
        }
    }
    // The passes that take seconds only in a full run.
    const bool filtered = std::any_of(argv + 1, argv + argc, [](const char* a) {
        return std::strncmp(a, "--benchmark_filter", 18) == 0;
    });
    if (filtered) return 0;
    for (const Workload& w : kInteriorWorkloads) TimeCycleDetection(w);
    TimeReferenceSteps();
    TimeHighestLimit();
    return 0;
}
