// Skipping against every step on three public deep locations at 640 x 360 (zaz_bench
// --skipping): both times in one run, their ratio, the share of iterations skipped, the
// reference's and the table's cost, how many pixels the two renders count apart, and for a
// sample of those whether the plain full-precision loop finds them sensitive.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "deep/deep.h"
#include "deep/skip.h"
#include "render/kernel.h"

namespace {

// Loops over fixed views and computes each one twice from a single reference orbit, first step by
// step and then with a skip table attached to the same frame, so the table is the only setting
// that changes between the two passes. The two count buffers are compared pixel by pixel, and the
// indices that differ feed a small multithreaded check in full precision. That check runs outside
// the timed spans and leaves the times unaffected. One precision, derived from the view, serves
// the nucleus search and the reference, and the check adds to it. The logarithms of the time
// ratios add up across views for the closing mean.
struct SkipWorkload {
    const char* name;
    deep::DeepView view;
};

// From the public location files of rust-fractal-core (locations/e227.toml,
// locations/safari.toml and locations/dinosaur_fossils.toml,
// github.com/rust-fractal/rust-fractal-core), as they give them: zoom z is a radius of 2 / z, the
// limit their iterations.
const char kE227Re[] =
    "-0.7496244973787616820786262042683613868452952781236402575448157142455828647967280169875"
    "0203976779135608148687747196595174858125388297577788573082753210469806739721377901297451"
    "1726247624509405298147130483778736122972203130169470392874699999999999999989999999999999"
    "999999999499999999999999999980";
// The compiler joins the adjacent literals without a separator, so a lost or swapped piece would
// still be a well-formed number, only for another place.
const char kE227Im[] =
    "0.03427010874046016945172951545749474868051534672439111853174854738370595772935930171842"
    "9997787132227942154534366289982005919142082076326747807809784967848438076905104018293013"
    "0906954219841357439242588516636723119208741633849706549550999999999999999900000000000000"
    "00000000000000000000000000000";
const char kFossilsRe[] =
    "-0.0455437343361049229977535739533629879525495302929779652662921127974595897922310335783"
    "8732434192846508615389336010782148191355537248377063213397188833263182291223681840884045"
    "2953040519155137399849701223018058413800044053431990435966350410010573741463215232477964"
    "3940748619260886275192027453436774089023485622707202920291289648178500284551731416075742"
    "7453318304706570472349492537315180952021322084495648307934422296145549187988624311785009"
    "5752773527957699546532333280900334180870137695293387945654736115037817652760017025891787"
    "5411267255816922961441403257262145973219920517162342131682022907824570951122992626931615"
    "7052587823543967814099269324949520578972016648378193992655320986352364669793387125860560"
    "1557231633409530001196840016852181985220199064456119926114467233072765203286533936786963"
    "4986649777720174244091631625426769524579874300281273191738210595078009862654260383766348"
    "12657122611979112449744143363632525320910476859216";
const char kFossilsIm[] =
    "0.98663900889419886451505862090981816382007921463297079573695975720896019612526843582192"
    "1057184405935639140491829366365868967193696853030549931692612433617937323826014983406703"
    "6000594669454332226484603210734117864774839510431532750563672691024507409580272827378950"
    "5923458983467987175340304943742795369803743554167472631838312356980834432701932121197538"
    "1455622038018167980789198855444017715097875529030682405457416513014127975346053718786186"
    "6358437357076847426167626036007556115559873142337004435392812057544278541991003339585715"
    "1683590163677414607925870437752266248733095899667131985428670858047555291249247138057771"
    "9603965114936331952971154561348066319067087845395824677528457278803196225756177010984735"
    "6957435156175131706885171380109469977424599946647141330774785077270644518587235659388247"
    "4372907737484403337121877237783909386360245340817870548096753740225988057278439112655464"
    "91872725733956159738812931570074259860927965800499999999999999999959";
const char kSafariRe[] =
    "0.27533764774673799358866712482462788156671406989542628591627436306743751013023030130967"
    "1975356653639860582884204637353849973626635844461696577733396177173659502869597622654858"
    "0478304733692336526106096310072192700379198961086133186357114106559284122699579773972301"
    "2374298589823921181693139824190379745910243872940870200527";
const char kSafariIm[] =
    "0.00675964940532785067018170045619492950218975023461430484635726913710673103258247167757"
    "3582008294494705826194131450773107049670717146785957633119244225710271178867840504202402"
    "3624912963178948353210649715186737756302527451352947002166738157907333431349841201085240"
    "01799351076577642283751627469315124883962453013093853471895";

// The third string is the radius 2 / z: for e227, 2 / 4e-228 gives z = 5e227. It has to stay text,
// since 6.9e-502 in the last entry is below the smallest positive double, about 4.9e-324.
const SkipWorkload kSkipWorkloads[] = {
    {"e227", {kE227Re, kE227Im, "4e-228", 640, 360, 1200000}},
    {"safari", {kSafariRe, kSafariIm, "1.8811666996047779e-307", 640, 360, 6000000}},
    {"dinosaur_fossils", {kFossilsRe, kFossilsIm, "6.896551724137931e-502", 640, 360, 17632751}},
};

// Reads the clock when called, so call it directly after the step being timed. The steady clock is
// monotonic, so a change of the system time can't distort a span.
double MsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// Of up to kSampled pixels where the two renders differ (spread evenly over them), how many
// are sensitive: the plain full-precision loop at 64 bits more than the reference's finds
// their count changing within 2^-30 spacings of their point (the check's largest distance),
// one thread for each pixel.
constexpr size_t kSampled = 8;

// `differ` holds row-major pixel indices of the view. `sampled` is an output: the number of pixels
// really checked, which is below kSampled when fewer differ. An empty `differ` gives 0 for both.
int SensitiveOfSample(const deep::DeepView& v, int64_t bits, const std::vector<size_t>& differ,
                      size_t& sampled) {
    std::vector<size_t> sample;
    for (size_t k = 0; k < kSampled && k < differ.size(); ++k) {
        // Multiplying before dividing spreads the picks: 20 differing pixels give positions 0, 2,
        // 5, 7, 10, 12, 15 and 17. With only 5, the divisor is 5 and each is taken once. As k
        // stays below the divisor, the position stays inside `differ`.
        sample.push_back(differ[k * differ.size() / std::min(kSampled, differ.size())]);
    }
    sampled = sample.size();
    // One int for each thread, not vector<bool>, whose packed bits would make neighbouring writes
    // a data race.
    std::vector<int> sensitive(sample.size(), 0);
    std::vector<std::thread> threads;
    for (size_t k = 0; k < sample.size(); ++k) {
        // k is captured by value because the loop goes on changing it while the threads run; the
        // rest is captured by reference.
        threads.emplace_back([&, k] {
            // Undoes the row-major index: at width 640, index 1000 is column 360 of row 1.
            const int32_t col = static_cast<int32_t>(sample[k] % v.width);
            const int32_t row = static_cast<int32_t>(sample[k] / v.width);
            const std::optional<int32_t> here = deep::FullPrecisionCount(v, col, row, bits + 64);
            // One changed neighbour settles the pixel, so the return ends this thread's work
            // early. Both counts use the same precision, which leaves the shifted point as the
            // only difference between them.
            for (const auto& [dx, dy] : {std::pair{-1, 0}, {1, 0}, {0, -1}, {0, 1}}) {
                if (deep::FullPrecisionCountNear(v, col, row, dx, dy, -30, bits + 64) != here) {
                    sensitive[k] = 1;
                    return;
                }
            }
        });
    }
    // Joining has to come before the sum and before returning, since the threads write into
    // `sensitive` and refer to locals of this function.
    for (std::thread& t : threads) t.join();
    int total = 0;
    for (const int s : sensitive) total += s;
    return total;
}

}  // namespace

// Only the workload named `only`, where given.
int TimeSkipping(const char* only) {
    double logRatios = 0;
    int workloads = 0;
    std::printf("skipping against every step, 640 x 360, on %s\n",
                render::KernelTargetName().c_str());
    for (const SkipWorkload& w : kSkipWorkloads) {
        // The name must match in full and in case; a null `only` runs every workload.
        if (only != nullptr && std::strcmp(only, w.name) != 0) continue;
        const int64_t bits = deep::DeepPrecisionBits(w.view);
        // The reference as the command line makes it: at the nucleus found near the middle,
        // the search's time included, else at the middle.
        auto start = std::chrono::steady_clock::now();
        const deep::DeepNucleusSearch search = deep::FindDeepNucleus(w.view, bits);
        // The nucleus is passed as a pointer into `search`, or as null when none was found, which
        // selects the middle.
        const std::optional<deep::DeepReference> reference = deep::ComputeDeepReference(
            w.view, bits, nullptr, {}, search.nucleus ? &*search.nucleus : nullptr);
        const double referenceMs = MsSince(start);
        start = std::chrono::steady_clock::now();
        const std::optional<deep::SkipTable> table = deep::ComputeSkipTable(*reference);
        const double tableMs = MsSince(start);
        const size_t pixels = static_cast<size_t>(w.view.width) * w.view.height;
        std::vector<int32_t> every(pixels), skipping(pixels);
        // The frame starts without a table, so the first pass is the one that makes every step.
        deep::DeepFrame f = deep::MakeDeepFrame(w.view, *reference);
        start = std::chrono::steady_clock::now();
        deep::ComputeDeepCounts(f, every.data());
        const double everyMs = MsSince(start);
        // Read only after the skipping pass has returned, when its total is complete.
        std::atomic<int64_t> skipped{0};
        f.skip = &*table;
        f.skipped = &skipped;
        start = std::chrono::steady_clock::now();
        deep::ComputeDeepCounts(f, skipping.data());
        const double skippingMs = MsSince(start);
        double iterations = 0;
        std::vector<size_t> differ;
        for (size_t i = 0; i < pixels; ++i) {
            // Summed as a double because the total outgrows 32 bits: 230400 pixels at a limit of
            // 17632751 could reach about 4.1e12.
            iterations += skipping[i];
            if (every[i] != skipping[i]) differ.push_back(i);
        }
        // Above 1 means skipping is faster. The costs of the reference and the table are not in
        // it; they are printed separately.
        const double ratio = everyMs / skippingMs;
        logRatios += std::log(ratio);
        ++workloads;
        std::printf(
            "%s: every step %.0f ms, skipping %.0f ms: %.1fx; %.1f%% of %.3g iterations "
            "skipped; %lld pixels of %zu differ\n",
            w.name, everyMs, skippingMs, ratio, 100 * skipped.load() / iterations, iterations,
            static_cast<long long>(differ.size()), pixels);
        // The temporary string with the period lives until the end of this full expression, so its
        // c_str() stays valid during the printf.
        std::printf(
            "   reference %d iterations (%s) in %.0f ms at %lld bits; table %lld "
            "entries in %.0f ms\n",
            reference->Length() - 1,
            search.nucleus
                ? ("a nucleus of period " + std::to_string(search.nucleus->period)).c_str()
                : "at the middle",
            referenceMs, static_cast<long long>(bits), static_cast<long long>(table->Entries()),
            tableMs);
        // Identical renders start no full-precision threads.
        if (!differ.empty()) {
            size_t sampled = 0;
            const int sensitive = SensitiveOfSample(w.view, bits, differ, sampled);
            std::printf("   of %zu of the pixels that differ, %d sensitive in full precision\n",
                        sampled, sensitive);
        }
    }
    // The exponential of the mean logarithm: ratios of 2 and 8 give 4, where the arithmetic mean
    // would be 5, so one very large ratio weighs less.
    std::printf("geometric mean of the ratios: %.1fx\n", std::exp(logRatios / workloads));
    return 0;
}
