/*
 * Renders one picture into a file from command-line arguments and reports the result as an exit
 * status. Parse turns the arguments into Settings, Run checks what depends on several options at
 * once, ReadView builds the view, and Render computes bands of rows that a second thread encodes.
 * Errors travel as exceptions: UsageError and RunError unwind to RunCommandLine, which prints them
 * and picks the status. While Render runs, the pass, the progress line and the signal handler meet
 * only in atomics and one mutex, and the order in which Render declares its locals keeps what they
 * refer to alive.
 */
#include "app/batch.h"

#include <unistd.h>

#include <QImage>
#include <QString>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <future>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "input/numeric.h"
#include "platform/fp.h"
#include "render/kernel.h"
#include "render/render.h"
#include "surface/export.h"

namespace app {

namespace {

constexpr const char* kProgram = "zazudezizuzazir";

// A picture side of 1 makes the view's step a division by zero; 2 is the least that works.
constexpr int32_t kMinPictureSide = 2;
// Memory for one band of rows: its counts, and its pixels twice (the band being written
// while the next one is computed), plus their RGB copies.
constexpr int64_t kBandBudgetBytes = 48 << 20;
// 18 bytes a pixel. A picture 65500 wide needs 1179000 bytes a row, so the budget gives bands of
// 42 rows; at 459 wide it would allow 6091 rows, more than the 405 of the default picture, which
// is therefore one band.
constexpr int64_t kBandBytesPerPixel = 4 + 2 * (4 + 3);
// The progress line shows only for renders that take longer than this, then is redrawn
// at this interval.
constexpr auto kProgressDelay = std::chrono::seconds(1);
constexpr auto kProgressInterval = std::chrono::milliseconds(250);

// The defaults are written out here a second time, so a changed default in Settings has to be
// changed in this text too.
const char kHelp[] =
    "Aufruf: zazudezizuzazir --render DATEI [OPTIONEN]\n"
    "Berechnet ein Bild der Mandelbrot-Menge ohne Fenster und schreibt es in DATEI, als BMP,\n"
    "PNG oder JPEG je nach Endung wie beim Speichern im Fenster. Was nicht angegeben ist,\n"
    "hat den Wert, mit dem das Fenster startet.\n"
    "\n"
    "  --render DATEI        Zieldatei (.bmp, .png, .jpg, .jpeg oder .jfif)\n"
    "  --size BREITExHÖHE    Bildgröße in Pixeln, 2x2 bis 65500x65500 (Vorgabe 459x405)\n"
    "  --xa X                Realteil am linken Rand (Vorgabe -2,02)\n"
    "  --xe X                Realteil am rechten Rand (Vorgabe 0,7)\n"
    "  --ya Y                Imaginärteil am unteren Rand (Vorgabe -1,2)\n"
    "  --ye Y                Imaginärteil am oberen Rand (Vorgabe 1,2)\n"
    "  --maxit N             Iterationsgrenze (Vorgabe 500)\n"
    "  --colour              farbig statt schwarzweiß\n"
    "  --rows ERSTE:LETZTE   nur diese Zeilen des ganzen Bildes (0 ist oben, beide\n"
    "                        eingeschlossen); übereinandergesetzt ergeben die Teile das Bild\n"
    "  --quiet               keine Fortschrittsanzeige\n"
    "  --help                diese Hilfe\n"
    "\n"
    "Ein Wert folgt seiner Option als nächstes Argument oder nach \"=\" (--xa -2.02 oder\n"
    "--xa=-2.02). Zahlen mit Punkt oder Komma als Dezimaltrennzeichen.\n"
    "Rückgabewert: 0 fertig, 1 Berechnung oder Schreiben fehlgeschlagen, 2 falsche Argumente.\n";

// Text takes a value, Flag refuses one.
enum class Kind { Text, Flag };

struct OptionName {
    const char* name;
    Kind kind;
};

// Read by both Parse and WantsCommandLineMode. A new option needs a row here and a line in Parse;
// with the row alone it would be accepted and have no effect.
constexpr OptionName kOptions[] = {
    {"--render", Kind::Text}, {"--size", Kind::Text},   {"--xa", Kind::Text},
    {"--xe", Kind::Text},     {"--ya", Kind::Text},     {"--ye", Kind::Text},
    {"--maxit", Kind::Text},  {"--colour", Kind::Flag}, {"--rows", Kind::Text},
    {"--quiet", Kind::Flag},  {"--help", Kind::Flag},
};

// The window's start-up values, as its edits hold them.
struct Settings {
    std::string file;
    int32_t width = 459;
    int32_t height = 405;
    // Kept as text until ReadView, so that defaults and given values go through the same number
    // reading.
    std::string xa = "-2,02", xe = "0,7", ya = "-1,2", ye = "1,2", maxit = "500";
    bool colour = false;
    bool rowsGiven = false;
    // Both rows count from the top of the whole picture and are inclusive; they mean something
    // only when rowsGiven is set.
    int32_t firstRow = 0;
    int32_t lastRow = 0;
    bool quiet = false;
    bool help = false;
};

// A bad argument: exit status 2.
struct UsageError {
    std::string message;
};

// A failed render or write: exit status 1.
struct RunError {
    std::string message;
};

// Compares whole names, so the caller cuts "=VALUE" off first. The result points into the static
// table and stays valid; nullptr means unknown.
const OptionName* FindOption(std::string_view name) {
    for (const OptionName& option : kOptions) {
        if (name == option.name) return &option;
    }
    return nullptr;
}

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Turns a reading error into a UsageError that names the option. The range is left to the callers.
int32_t ReadInteger(const std::string& option, std::string_view text) {
    try {
        return input::StartTextToInteger(text);
    } catch (const platform::Error&) {
        throw UsageError{option + ": " + Quoted(text) + " ist keine ganze Zahl"};
    }
}

// Either separator, whatever the locale: a comma makes the comma the separator.
double ReadReal(const std::string& option, std::string_view text) {
    const char separator = text.find(',') != std::string_view::npos ? ',' : '.';
    try {
        return input::StartTextToReal(text, separator);
    } catch (const platform::Error&) {
        throw UsageError{option + ": " + Quoted(text) + " ist keine Zahl"};
    }
}

// "A<sep>B" split at the one separator; false when there is not exactly one.
bool SplitPair(std::string_view text, char separator, std::string_view& a, std::string_view& b) {
    const std::size_t at = text.find(separator);
    if (at == std::string_view::npos || text.find(separator, at + 1) != std::string_view::npos) {
        return false;
    }
    // Both halves are views into the caller's text, which has to outlive them.
    a = text.substr(0, at);
    b = text.substr(at + 1);
    // An empty half fails too: "x405" has its one separator but returns false, with a and b
    // already overwritten.
    return !a.empty() && !b.empty();
}

void ReadSize(const std::string& text, Settings& s) {
    std::string_view w, h;
    if (!SplitPair(text, 'x', w, h)) {
        throw UsageError{"--size: " + Quoted(text) + " ist keine Größe der Form BREITExHÖHE"};
    }
    const int32_t width = ReadInteger("--size", w);
    const int32_t height = ReadInteger("--size", h);
    // The lower limit keeps the view's step from dividing by zero: 2x2 passes, 1x405 is refused.
    if (width < kMinPictureSide || height < kMinPictureSide || width > surface::kMaxPictureSide ||
        height > surface::kMaxPictureSide) {
        throw UsageError{"--size: " + Quoted(text) + ": Breite und Höhe müssen zwischen " +
                         std::to_string(kMinPictureSide) + " und " +
                         std::to_string(surface::kMaxPictureSide) + " liegen"};
    }
    s.width = width;
    s.height = height;
}

void ReadRows(const std::string& text, Settings& s) {
    std::string_view first, last;
    if (!SplitPair(text, ':', first, last)) {
        throw UsageError{"--rows: " + Quoted(text) + " ist kein Bereich der Form ERSTE:LETZTE"};
    }
    // The rows are not compared with the height yet, because --size may still follow; Run does
    // that once the arguments are all read.
    s.firstRow = ReadInteger("--rows", first);
    s.lastRow = ReadInteger("--rows", last);
    s.rowsGiven = true;
}

// Walks the arguments once, left to right; a repeated option overwrites its earlier value. --help
// does not end the walk, so a bad argument beside it is still an error.
Settings Parse(const std::vector<std::string>& args) {
    Settings s;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const std::size_t equals = arg.find('=');
        // Without "=" the position is npos and the name is the whole argument.
        const std::string name = arg.substr(0, equals);
        const OptionName* option = arg.rfind("--", 0) == 0 ? FindOption(name) : nullptr;
        if (option == nullptr) {
            throw UsageError{
                (arg.rfind("-", 0) == 0 ? "unbekannte Option " : "unerwartetes Argument ") +
                Quoted(arg)};
        }
        std::string value;
        if (option->kind == Kind::Flag) {
            if (equals != std::string::npos) throw UsageError{name + ": erwartet keinen Wert"};
        } else if (equals != std::string::npos) {
            value = arg.substr(equals + 1);
        } else if (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) {
            // Takes the following argument and moves the loop past it. Only a leading "--" stops
            // this, so "--xa -2.02" works, while a value that itself begins with "--" has to be
            // joined with "=".
            value = args[++i];
        } else {
            throw UsageError{name + ": Wert fehlt"};
        }
        // Catches "--xa=" as well as an empty following argument.
        if (option->kind == Kind::Text && value.empty()) throw UsageError{name + ": Wert fehlt"};

        if (name == "--render") s.file = value;
        if (name == "--size") ReadSize(value, s);
        if (name == "--xa") s.xa = value;
        if (name == "--xe") s.xe = value;
        if (name == "--ya") s.ya = value;
        if (name == "--ye") s.ye = value;
        if (name == "--maxit") s.maxit = value;
        if (name == "--rows") ReadRows(value, s);
        if (name == "--colour") s.colour = true;
        if (name == "--quiet") s.quiet = true;
        if (name == "--help") s.help = true;
    }
    return s;
}

// The view as Start builds it from the window's edits: the numbers stored in order, then
// the one derivation of the renderer.
render::ViewState ReadView(const Settings& s) {
    // The limit is read first, so with several bad numbers the message names --maxit. Run still
    // has to pass the result through DeriveView before Render can use it.
    render::ViewState v;
    v.maxit = ReadInteger("--maxit", s.maxit);
    v.nx = s.width;
    v.ny = s.height;
    v.xa = ReadReal("--xa", s.xa);
    v.xe = ReadReal("--xe", s.xe);
    v.ya = ReadReal("--ya", s.ya);
    v.ye = ReadReal("--ye", s.ye);
    return v;
}

// Rounds to whole seconds, then writes M:SS or, from an hour on, H:MM:SS. 59.6 becomes 60 and
// gives "1:00"; 3725.4 becomes 3725 and gives "1:02:05". Meant for values from zero up.
std::string Duration(double seconds) {
    const auto total = static_cast<int64_t>(seconds + 0.5);
    char text[32];
    if (total >= 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(total / 3600),
                      static_cast<long long>(total / 60 % 60), static_cast<long long>(total % 60));
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(total / 60),
                      static_cast<long long>(total % 60));
    }
    return text;
}

// One updating line on standard error: percent done, rows per second, time left. The
// kernel's worker threads count the rows; a thread of its own redraws the line a few times
// a second once the render has taken longer than kProgressDelay.
class Progress {
  public:
    // The thread starts in the body, when the members it uses are all initialised. When disabled
    // there is no thread, shown_ stays false, and Finish and the destructor print nothing.
    Progress(int64_t rows, bool enabled) : rows_(rows) {
        if (enabled) ticker_ = std::thread([this] { Tick(); });
    }

    // Ends the line, so that what follows starts on a line of its own.
    ~Progress() {
        {
            // Set under the mutex, so the change cannot fall between Tick's test of stopping_ and
            // its going to sleep, which would delay the end by a whole wait.
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        // After the join no other thread touches shown_, so the next line may read it without the
        // lock.
        if (ticker_.joinable()) ticker_.join();
        if (shown_) std::fputc('\n', stderr);
    }

    // The thread holds this object's address, so the object must stay where it is.
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // From any thread.
    void RowDone() { ++done_; }

    // Shows the final state when the line was shown at all.
    void Finish() {
        // The ticker may be drawing at this moment; the lock keeps the two lines from mixing.
        std::lock_guard<std::mutex> lock(mutex_);
        if (shown_) Show();
    }

  private:
    using Clock = std::chrono::steady_clock;

    // Holds the lock except while waiting, which is when the destructor and Finish get in. A
    // render that ends within the first delay returns here without having drawn anything.
    void Tick() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (wake_.wait_for(lock, kProgressDelay, [this] { return stopping_; })) return;
        do {
            Show();
        } while (!wake_.wait_for(lock, kProgressInterval, [this] { return stopping_; }));
    }

    // The caller holds mutex_. With 100 of 400 rows done after 2 seconds the rate is 50 rows a
    // second and 300 / 50 leaves 6 seconds: " 25 % fertig, 50 Zeilen/s, noch 0:06".
    void Show() {
        const int64_t done = done_.load();
        const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
        // The elapsed time is above zero here: the first call comes after kProgressDelay, and
        // Finish calls only when the line was already shown.
        const double perSecond = static_cast<double>(done) / seconds;
        // Before the first row the rate is zero and would be a divisor, so a question mark stands
        // in for the time.
        const std::string left =
            done > 0 ? Duration(static_cast<double>(rows_ - done) / perSecond) : "?";
        // The carriage return writes over the previous line, and the trailing blanks cover what a
        // longer one left behind.
        std::fprintf(stderr, "\r%3lld %% fertig, %lld Zeilen/s, noch %s   ",
                     static_cast<long long>(done * 100 / rows_),
                     static_cast<long long>(perSecond + 0.5), left.c_str());
        std::fflush(stderr);
        shown_ = true;
    }

    const int64_t rows_;  // at least 1
    const Clock::time_point start_ = Clock::now();
    std::atomic<int64_t> done_{0};
    std::mutex mutex_;
    std::condition_variable wake_;
    // Written under mutex_ and tested by Tick's waits.
    bool stopping_ = false;
    bool shown_ = false;
    std::thread ticker_;  // joined by the destructor
};

// Ctrl-C and termination end the pass at the next check, so the temporary file is removed
// instead of left behind.
std::atomic<bool>* stopFlag = nullptr;

// Only stores an atomic, since printing, allocating or throwing is not permitted in a signal
// handler. The pass notices the flag later.
extern "C" void OnStopSignal(int) {
    if (stopFlag != nullptr) stopFlag->store(true);
}

// Routes SIGINT and SIGTERM to one stop flag for the lifetime of the object, then puts the earlier
// handlers back. The flag must outlive the object, and because the pointer is global only one
// object may exist at a time.
class StopSignals {
  public:
    explicit StopSignals(std::atomic<bool>& stop) {
        // Set before the handlers are installed, so a signal that arrives at once finds its flag.
        stopFlag = &stop;
        struct sigaction action {};
        action.sa_handler = OnStopSignal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &oldInt_);
        sigaction(SIGTERM, &action, &oldTerm_);
    }
    ~StopSignals() {
        // The reverse order of the constructor: the old handlers return first, then the pointer is
        // cleared.
        sigaction(SIGINT, &oldInt_, nullptr);
        sigaction(SIGTERM, &oldTerm_, nullptr);
        stopFlag = nullptr;
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

  private:
    struct sigaction oldInt_ {};
    struct sigaction oldTerm_ {};
};

// Computes the rows band by band and hands each band to the writer, which encodes it
// while the next band is computed.
void Render(const render::ViewState& v, const Settings& s, surface::PictureWriter& writer) {
    const int32_t first = s.rowsGiven ? s.firstRow : 0;
    const int32_t last = s.rowsGiven ? s.lastRow : v.ny - 1;
    // At least one row, however wide the picture, and no more rows than were asked for.
    const int64_t bandRows = std::clamp<int64_t>(kBandBudgetBytes / (kBandBytesPerPixel * v.nx), 1,
                                                 int64_t{last} - first + 1);
    const render::PlotParams params = render::PlotParamsOf(v);
    const bool colour = render::PlotInColour(v.plotMode);

    // Declared before control, whose rowDone refers to it. The line appears only when standard
    // error is a terminal, so redirected output stays free of redraws.
    Progress progress(int64_t{last} - first + 1, !s.quiet && ::isatty(STDERR_FILENO) == 1);
    render::PassControl control;
    control.rowDone = [&progress](int32_t) { progress.RowDone(); };
    // Declared after control, so the handlers are gone before the flag they set is destroyed.
    StopSignals stopSignals(control.stop);

    // One buffer serves all bands, so a band must be turned into pixels before the next
    // ComputeCounts overwrites it.
    std::vector<int32_t> counts(static_cast<std::size_t>(bandRows * v.nx));
    // Declared last so that it is destroyed first: the destructor of a future from std::async
    // waits for its task, so when an exception leaves this function no thread is still using the
    // writer.
    std::future<void> writing;  // the previous band on its way into the file
    // With 1000 rows and bands of 42 the bands start at 0, 42 and so on to 966, and the last one
    // covers 966 to 999. The 64-bit counter leaves room for the final step past the end.
    for (int64_t top = first; top <= last; top += bandRows) {
        const auto bottom = static_cast<int32_t>(std::min<int64_t>(top + bandRows - 1, last));
        const render::RowBand band{static_cast<int32_t>(top), bottom};
        render::ComputeCounts(params, counts.data(), band, &control);
        // Tested before the band is plotted, because a stopped pass may have left it incomplete.
        // The throw skips writer.Finish.
        if (control.stop.load()) throw RunError{"abgebrochen"};

        // A fresh white band, as the window's pass starts from a white picture.
        QImage pixels(v.nx, bottom - band.first + 1, QImage::Format_RGB32);
        pixels.fill(Qt::white);
        for (int row = 0; row < pixels.height(); ++row) {
            render::PlotRow(counts.data() + int64_t{row} * v.nx, v.nx, v.maxit, colour,
                            reinterpret_cast<QRgb*>(pixels.scanLine(row)));
        }
        // Waits for the previous band, so rows reach the writer in order and one call at a time.
        // An exception from that write comes out here.
        if (writing.valid()) writing.get();
        // The image moves into the task, which outlives this turn of the loop. The launch policy
        // forces a separate thread; a deferred task would encode only at get() and the overlap
        // would be lost.
        writing = std::async(std::launch::async,
                             [&writer, pixels = std::move(pixels)] { writer.WriteRows(pixels); });
    }
    // The last band must be in before Finish completes the file.
    if (writing.valid()) writing.get();
    writer.Finish();
    progress.Finish();
}

// Help is answered before the target file is asked for, so --help works alone.
int Run(const std::vector<std::string>& args) {
    const Settings s = Parse(args);
    if (s.help) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (s.file.empty()) throw UsageError{"--render fehlt: keine Zieldatei angegeben"};
    const QString fileName = QString::fromLocal8Bit(s.file);
    const surface::PictureType type = surface::PictureTypeFromName(fileName);
    if (type == surface::PictureType::None) {
        throw UsageError{"--render: " + Quoted(s.file) +
                         ": unbekannter Dateityp (erwartet .bmp, .png, .jpg, .jpeg oder .jfif)"};
    }
    // With a height of 405, 0:404 is the whole picture and 0:405 is refused.
    if (s.rowsGiven && (s.firstRow < 0 || s.lastRow < s.firstRow || s.lastRow >= s.height)) {
        throw UsageError{"--rows: " + std::to_string(s.firstRow) + ":" + std::to_string(s.lastRow) +
                         " liegt nicht im Bild (Zeilen 0 bis " + std::to_string(s.height - 1) +
                         ")"};
    }
    // The file holds only the chosen rows, 100 of them for 100:199, while the view keeps the full
    // height so that parts fit together. The size check uses the file's height, so a picture too
    // large for one BMP can still be written in parts.
    const int32_t fileHeight = s.rowsGiven ? s.lastRow - s.firstRow + 1 : s.height;
    if (!surface::PictureSizeFits(type, s.width, fileHeight)) {
        throw UsageError{"--size: " + std::to_string(s.width) + "x" + std::to_string(fileHeight) +
                         " ist zu groß für eine BMP-Datei"};
    }
    // Done before the writer exists, so a bad number ends the run before the target is touched.
    render::ViewState v = ReadView(s);

    try {
        // Inside the try, so an arithmetic error of the derivation ends as status 1 like one of
        // the pass.
        render::DeriveView(v, s.colour);
        surface::PictureWriter writer(type, fileName, v.nx, fileHeight);
        Render(v, s, writer);
    } catch (const platform::Error& e) {
        throw RunError{e.what()};
    } catch (const std::bad_alloc&) {
        throw RunError{"zu wenig Speicher"};
    }
    return 0;
}

}  // namespace

// One known option anywhere is enough, and the text before "=" decides, so "--xa=1" counts.
// Unknown options alone do not.
bool WantsCommandLineMode(const std::vector<std::string>& args) {
    for (const std::string& arg : args) {
        if (FindOption(std::string_view(arg).substr(0, arg.find('='))) != nullptr) return true;
    }
    return false;
}

int RunCommandLine(const std::vector<std::string>& args) {
    try {
        return Run(args);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "%s: %s\n%s: Hilfe mit --help\n", kProgram, e.message.c_str(),
                     kProgram);
        return 2;
    } catch (const RunError& e) {
        std::fprintf(stderr, "%s: %s\n", kProgram, e.message.c_str());
        return 1;
    }
}

}  // namespace app
