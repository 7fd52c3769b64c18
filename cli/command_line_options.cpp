#include "cli/command_line_options.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/start_values.h"
#include "deep/deep.h"
#include "input/numeric.h"
#include "platform/error.h"

namespace cli {

namespace {

// A picture side of 1 makes the view's step a division by zero; 2 is the least that works.
constexpr int32_t kMinPictureSide = 2;
constexpr int64_t kMaxIterations = 2147483647;

enum class Kind { Text, Flag };

struct OptionName {
    std::string_view name;
    Kind kind;
};

constexpr OptionName kOptions[] = {
    {"--render", Kind::Text},  {"--size", Kind::Text},   {"--xa", Kind::Text},
    {"--xe", Kind::Text},      {"--ya", Kind::Text},     {"--ye", Kind::Text},
    {"--maxit", Kind::Text},   {"--colour", Kind::Flag}, {"--rows", Kind::Text},
    {"--quiet", Kind::Flag},   {"--help", Kind::Flag},   {"-h", Kind::Flag},
    {"--version", Kind::Flag}, {"--re", Kind::Text},     {"--im", Kind::Text},
    {"--radius", Kind::Text},  {"--verify", Kind::Text},
    // Deep views without skipped iterations.
    {"--every-step", Kind::Flag},
};

// Qt's own options for the window, which QApplication reads and removes (with one dash or
// two); "=" marks the ones it also takes with "=VALUE".
constexpr std::string_view kQtValueOptions[] = {"platform",
                                                "platformpluginpath",
                                                "platformtheme",
                                                "plugin",
                                                "qwindowgeometry",
                                                "geometry",
                                                "qwindowtitle",
                                                "title",
                                                "qwindowicon",
                                                "icon",
                                                "session",
                                                "display",
                                                "name",
                                                "dialogs",
                                                "style",
                                                "stylesheet"};
constexpr std::string_view kQtFlagOptions[] = {"reverse", "widgetcount", "nograb",
                                               "dograb",  "sync",        "testability"};
constexpr std::string_view kQtEqualsOptions[] = {"style", "stylesheet", "qmljsdebugger"};

const OptionName* FindOption(std::string_view name) {
    for (const OptionName& option : kOptions) {
        if (name == option.name) return &option;
    }
    return nullptr;
}

template <std::size_t N>
bool Among(std::string_view name, const std::string_view (&names)[N]) {
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

// How many arguments from args[i] on are one of Qt's window options: 0 when args[i] is
// none, 2 when its value follows as the next argument.
std::size_t QtOptionLength(const std::vector<std::string>& args, std::size_t i) {
    std::string_view arg = args[i];
    if (arg.rfind("--", 0) == 0) {
        arg.remove_prefix(2);
    } else if (arg.rfind('-', 0) == 0) {
        arg.remove_prefix(1);
    } else {
        return 0;
    }
    const std::size_t equals = arg.find('=');
    if (equals != std::string_view::npos) return Among(arg.substr(0, equals), kQtEqualsOptions);
    if (Among(arg, kQtFlagOptions)) return 1;
    if (Among(arg, kQtValueOptions)) return i + 1 < args.size() ? 2 : 1;
    return 0;
}

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// A whole number in decimal digits with an optional sign, between low and high; other
// notations are refused, and so is any value outside, never clamped or wrapped.
int32_t ReadCount(const std::string& option, std::string_view text, int64_t low, int64_t high) {
    std::string_view digits = text;
    const bool negative = !digits.empty() && digits.front() == '-';
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+'))
        digits.remove_prefix(1);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
        throw UsageError{option + ": " + Quoted(text) + " ist keine ganze Zahl"};
    }
    int64_t value = 0;
    for (const char c : digits) {
        value = std::min<int64_t>(value * 10 + (c - '0'), int64_t{1} << 40);
    }
    if (negative) value = -value;
    if (value < low || value > high) {
        throw UsageError{option + ": " + Quoted(text) + " liegt nicht zwischen " +
                         std::to_string(low) + " und " + std::to_string(high)};
    }
    return static_cast<int32_t>(value);
}

// A finite real with a point or a comma as its decimal separator, whatever the locale.
double ReadCoordinate(const std::string& option, std::string_view text) {
    const bool comma =
        text.find(',') != std::string_view::npos && text.find('.') == std::string_view::npos;
    std::string withPoint(text);
    if (comma) std::replace(withPoint.begin(), withPoint.end(), ',', '.');
    double value = 0;
    try {
        value = input::StartTextToReal(withPoint, '.');
    } catch (const platform::Error&) {
        throw UsageError{option + ": " + Quoted(text) + " ist keine Zahl"};
    }
    if (!std::isfinite(value)) {
        throw UsageError{option + ": " + Quoted(text) + " ist keine endliche Zahl"};
    }
    return value;
}

// "A<sep>B" split at the one separator; false when there is not exactly one.
bool SplitPair(std::string_view text, char separator, std::string_view& a, std::string_view& b) {
    const std::size_t at = text.find(separator);
    if (at == std::string_view::npos || text.find(separator, at + 1) != std::string_view::npos) {
        return false;
    }
    a = text.substr(0, at);
    b = text.substr(at + 1);
    return !a.empty() && !b.empty();
}

// "a, b und c": the items in the table's order, `last` before the last one.
std::string ListOf(const std::vector<std::string>& items, std::string_view last) {
    std::string list;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) list += i + 1 == items.size() ? last : ", ";
        list += items[i];
    }
    return list;
}

// The picture types the command line writes: their names, and their endings with the dot.
std::vector<std::string> TypeNames() {
    std::vector<std::string> names;
    for (const surface::PictureTypeInfo& info : surface::kPictureTypes) {
        if (info.commandLine) names.emplace_back(info.name);
    }
    return names;
}

std::vector<std::string> Endings() {
    std::vector<std::string> endings;
    for (const surface::PictureTypeInfo& info : surface::kPictureTypes) {
        if (!info.commandLine) continue;
        for (const std::string_view ending : info.endings) {
            if (!ending.empty()) endings.push_back("." + std::string(ending));
        }
    }
    return endings;
}

std::string SideRange() {
    return std::to_string(kMinPictureSide) + " und " + std::to_string(surface::kMaxPictureSide);
}

void ReadSize(const std::string& text, RenderOptions& r) {
    std::string_view w, h;
    if (!SplitPair(text, 'x', w, h)) {
        throw UsageError{"--size: " + Quoted(text) + " ist keine Größe der Form BREITExHÖHE"};
    }
    try {
        r.width = ReadCount("--size", w, kMinPictureSide, surface::kMaxPictureSide);
        r.height = ReadCount("--size", h, kMinPictureSide, surface::kMaxPictureSide);
    } catch (const UsageError&) {
        if (w.find_first_not_of("+-0123456789") != std::string_view::npos) throw;
        if (h.find_first_not_of("+-0123456789") != std::string_view::npos) throw;
        throw UsageError{"--size: " + Quoted(text) + ": Breite und Höhe müssen zwischen " +
                         SideRange() + " liegen"};
    }
}

// A decimal number of any length for a deep view, returned with a point as its separator.
std::string ReadDecimal(const std::string& option, const std::string& text) {
    std::string withPoint = text;
    std::replace(withPoint.begin(), withPoint.end(), ',', '.');
    switch (deep::CheckDecimalText(withPoint)) {
        case deep::DecimalText::Number:
            return withPoint;
        case deep::DecimalText::OutOfRange:
            throw UsageError{option + ": " + Quoted(text) + " liegt nicht zwischen 1e-" +
                             std::to_string(deep::kDecimalExponentLimit) + " und 1e" +
                             std::to_string(deep::kDecimalExponentLimit)};
        default:
            throw UsageError{option + ": " + Quoted(text) + " ist keine Dezimalzahl"};
    }
}

struct Given {
    bool rows = false;
    std::string rowsText;
    std::string bound;  // the first of --xa .. --ye given
    std::string deep;   // the first of --re, --im, --radius given
    bool verify = false;
};

void CheckDeep(RenderOptions& r, const Given& given) {
    if (!given.deep.empty()) {
        if (!given.bound.empty()) {
            throw UsageError{given.deep + " und " + given.bound +
                             ": eine Ansicht wird entweder durch Mitte und Radius oder durch "
                             "ihre Ränder angegeben, nicht durch beides"};
        }
        for (const auto& [name, text] : {std::pair<const char*, const std::string&>{"--re", r.re},
                                         {"--im", r.im},
                                         {"--radius", r.radius}}) {
            if (text.empty()) {
                throw UsageError{std::string(name) +
                                 " fehlt: --re, --im und --radius gehören zusammen"};
            }
        }
        r.deep = true;
    } else if (given.verify) {
        throw UsageError{
            "--verify: prüft nur Ansichten, die durch --re, --im und --radius "
            "angegeben sind"};
    }
}

void CheckRender(RenderOptions& r, const Given& given) {
    if (r.file.empty()) throw UsageError{"--render fehlt: keine Zieldatei angegeben"};
    r.type = PictureTypeOfFileName(r.file);
    if (r.type == surface::PictureType::None) {
        throw UsageError{"--render: " + Quoted(r.file) +
                         ": unbekannter Dateityp (bekannt sind die Endungen " +
                         ListOf(Endings(), " und ") + ")"};
    }
    CheckDeep(r, given);
    if (!r.deep && r.xa == r.xe) {
        throw UsageError{"--xa und --xe: der Bildbereich hat keine Breite"};
    }
    if (!r.deep && r.ya == r.ye) {
        throw UsageError{"--ya und --ye: der Bildbereich hat keine Höhe"};
    }
    r.firstRow = 0;
    r.lastRow = r.height - 1;
    if (given.rows) {
        std::string_view first, last;
        if (!SplitPair(given.rowsText, ':', first, last)) {
            throw UsageError{"--rows: " + Quoted(given.rowsText) +
                             " ist kein Bereich der Form ERSTE:LETZTE"};
        }
        const std::string inside =
            " liegt nicht im Bild (Zeilen 0 bis " + std::to_string(r.height - 1) + ")";
        try {
            r.firstRow = ReadCount("--rows", first, 0, r.height - 1);
            r.lastRow = ReadCount("--rows", last, 0, r.height - 1);
        } catch (const UsageError&) {
            if (first.find_first_not_of("+-0123456789") != std::string_view::npos) throw;
            if (last.find_first_not_of("+-0123456789") != std::string_view::npos) throw;
            throw UsageError{"--rows: " + given.rowsText + inside};
        }
        if (r.lastRow < r.firstRow) throw UsageError{"--rows: " + given.rowsText + inside};
    }
    const int32_t fileHeight = r.lastRow - r.firstRow + 1;
    if (!surface::PictureSizeFits(r.type, r.width, fileHeight)) {
        throw UsageError{"--size: " + std::to_string(r.width) + "x" + std::to_string(fileHeight) +
                         " ist zu groß für eine " +
                         std::string(surface::PictureTypeInfoOf(r.type)->name) + "-Datei"};
    }
}

}  // namespace

bool WantsCommandLineMode(const std::vector<std::string>& args) {
    for (std::size_t i = 0; i < args.size();) {
        const std::size_t length = QtOptionLength(args, i);
        if (length == 0) return true;
        i += length;
    }
    return false;
}

surface::PictureType PictureTypeOfFileName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) return surface::PictureType::None;
    std::string ending = name.substr(dot + 1);
    for (char& c : ending) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    for (const surface::PictureTypeInfo& info : surface::kPictureTypes) {
        if (!info.commandLine) continue;
        for (const std::string_view known : info.endings) {
            if (!known.empty() && ending == known) return info.type;
        }
    }
    return surface::PictureType::None;
}

Request ParseArguments(const std::vector<std::string>& args) {
    Request request;
    RenderOptions& r = request.render;
    Given given;
    const int32_t startHeight = kPictureHeights[kStartValues.sizeIndex];
    r.width = PictureWidthFor(startHeight);
    r.height = startHeight;
    r.colour = kStartValues.colour;
    r.maxit = ReadCount("--maxit", kStartValues.maxit, 1, kMaxIterations);
    r.xa = ReadCoordinate("--xa", kStartValues.xa);
    r.xe = ReadCoordinate("--xe", kStartValues.xe);
    r.ya = ReadCoordinate("--ya", kStartValues.ya);
    r.ye = ReadCoordinate("--ye", kStartValues.ye);

    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::size_t qt = QtOptionLength(args, i);
        if (qt > 0) {
            i += qt - 1;
            continue;
        }
        const std::string& arg = args[i];
        const std::size_t equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        const OptionName* option = arg.rfind('-', 0) == 0 ? FindOption(name) : nullptr;
        if (option == nullptr) {
            throw UsageError{
                (arg.rfind('-', 0) == 0 ? "unbekannte Option " : "unerwartetes Argument ") +
                Quoted(arg)};
        }
        std::string value;
        if (option->kind == Kind::Flag) {
            if (equals != std::string::npos) throw UsageError{name + ": erwartet keinen Wert"};
        } else if (equals != std::string::npos) {
            value = arg.substr(equals + 1);
        } else if (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) {
            value = args[++i];
        } else {
            throw UsageError{name + ": Wert fehlt"};
        }
        if (option->kind == Kind::Text && value.empty()) throw UsageError{name + ": Wert fehlt"};

        if (name == "--render") r.file = value;
        if (name == "--size") ReadSize(value, r);
        if (name == "--xa") r.xa = ReadCoordinate(name, value);
        if (name == "--xe") r.xe = ReadCoordinate(name, value);
        if (name == "--ya") r.ya = ReadCoordinate(name, value);
        if (name == "--ye") r.ye = ReadCoordinate(name, value);
        if (name == "--maxit") r.maxit = ReadCount(name, value, 1, kMaxIterations);
        if (name == "--xa" || name == "--xe" || name == "--ya" || name == "--ye") {
            if (given.bound.empty()) given.bound = name;
        }
        if (name == "--re") r.re = ReadDecimal(name, value);
        if (name == "--im") r.im = ReadDecimal(name, value);
        if (name == "--radius") {
            r.radius = ReadDecimal(name, value);
            if (!deep::IsPositiveDecimalText(r.radius)) {
                throw UsageError{name + ": " + Quoted(value) + " ist nicht größer als null"};
            }
        }
        if (name == "--re" || name == "--im" || name == "--radius") {
            if (given.deep.empty()) given.deep = name;
        }
        if (name == "--verify") {
            r.verify = ReadCount(name, value, 0, kMaxIterations);
            given.verify = true;
        }
        if (name == "--rows") {
            given.rows = true;
            given.rowsText = value;
        }
        if (name == "--every-step") r.everyStep = true;
        if (name == "--colour") r.colour = true;
        if (name == "--quiet") r.quiet = true;
        if (name == "--help" || name == "-h") request.kind = Request::Kind::Help;
        if (name == "--version" && request.kind != Request::Kind::Help) {
            request.kind = Request::Kind::Version;
        }
    }
    if (request.kind == Request::Kind::Render) CheckRender(r, given);
    return request;
}

std::string HelpText() {
    const int32_t height = kPictureHeights[kStartValues.sizeIndex];
    const std::string size = std::to_string(PictureWidthFor(height)) + "x" + std::to_string(height);
    const auto start = [](std::string_view text) { return "(Vorgabe " + std::string(text) + ")"; };
    return "Aufruf: zazudezizuzazir --render DATEI [OPTIONEN]\n"
           "Berechnet ein Bild der Mandelbrot-Menge ohne Fenster und schreibt es in DATEI, als\n" +
           ListOf(TypeNames(), " oder ") +
           " je nach der letzten Endung des Dateinamens. Was nicht angegeben\n"
           "ist, hat den Wert, mit dem das Fenster startet.\n"
           "\n"
           "  --render DATEI        Zieldatei (" +
           ListOf(Endings(), " oder ") +
           ")\n"
           "  --size BREITExHÖHE    Bildgröße in Pixeln, " +
           std::to_string(kMinPictureSide) + " bis " + std::to_string(surface::kMaxPictureSide) +
           " je Seite " + start(size) +
           "\n"
           "  --xa X                Realteil am linken Rand " +
           start(kStartValues.xa) +
           "\n"
           "  --xe X                Realteil am rechten Rand " +
           start(kStartValues.xe) +
           "\n"
           "  --ya Y                Imaginärteil am unteren Rand " +
           start(kStartValues.ya) +
           "\n"
           "  --ye Y                Imaginärteil am oberen Rand " +
           start(kStartValues.ye) +
           "\n"
           "  --maxit N             Iterationsgrenze, 1 bis 2147483647 " +
           start(kStartValues.maxit) +
           "\n"
           "  --re X                Realteil der Bildmitte, Dezimalzahl beliebiger Länge\n"
           "  --im Y                Imaginärteil der Bildmitte, ebenso\n"
           "  --radius R            halber Abstand der Mitten der obersten und untersten Zeile\n"
           "                        (etwa 1e-1000); mit --re und --im statt --xa bis --ye:\n"
           "                        jede Tiefe, jede Iterationszahl wie in voller Genauigkeit\n"
           "  --verify N            nach dem Schreiben N Pixel in voller Genauigkeit prüfen\n"
           "                        (nur mit --re, --im und --radius)\n"
           "  --every-step          tiefe Ansichten ohne übersprungene Iterationen rechnen,\n"
           "                        jeden Schritt einzeln (zum Vergleich; langsamer)\n"
           "  --colour              farbig statt schwarzweiß\n"
           "  --rows ERSTE:LETZTE   nur diese Zeilen des ganzen Bildes (0 ist oben, beide\n"
           "                        eingeschlossen); übereinandergesetzt ergeben die Teile das "
           "Bild\n"
           "  --quiet               keine Fortschrittsanzeige\n"
           "  -h, --help            diese Hilfe\n"
           "  --version             Name und Version des Programms\n"
           "\n"
           "Ein Wert folgt seiner Option als nächstes Argument oder nach \"=\" (--xa -1.5 oder\n"
           "--xa=-1.5). Zahlen mit Punkt oder Komma als Dezimaltrennzeichen; xa und xe müssen\n"
           "sich unterscheiden, ebenso ya und ye.\n"
           "Ohne --render und andere Optionen öffnet sich das Fenster.\n"
           "Rückgabewert: 0 fertig, 1 Berechnung oder Schreiben fehlgeschlagen, 2 falsche "
           "Argumente,\n"
           "3 die Prüfung (--verify) fand ein abweichendes Pixel (die Datei bleibt geschrieben);\n"
           "durch ein Signal (Strg+C) abgebrochen: 128 + Nummer des Signals.\n";
}

}  // namespace cli
