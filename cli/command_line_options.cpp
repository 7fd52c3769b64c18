/*
 * Turns the argument list into one checked Request and writes the German help text. ParseArguments
 * starts from the window's start values and goes through the arguments once: it skips Qt's window
 * options, stores simple values at once and keeps in Given what can be judged only when the whole
 * list is known. Then ApplyLocation fills gaps from a location file, CheckRender tests how the
 * options fit together, and CheckSaveLocation makes the text to save. That order matters, because
 * later checks read the type, the deep flag and the height that earlier ones set. A refused
 * argument leaves as a UsageError whose message begins with the option's name.
 */
#include "cli/command_line_options.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <cstdio>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/command_line_frames.h"
#include "cli/location.h"
#include "cli/start_values.h"
#include "colour/palette.h"
#include "colour/smooth.h"
#include "deep/deep.h"
#include "input/numeric.h"
#include "platform/error.h"

namespace cli {

namespace {

// A picture side of 1 makes the view's step a division by zero; 2 is the least that works.
constexpr int32_t kMinPictureSide = 2;
// The largest int32_t, so a limit that ReadCount has accepted fits its return type unchanged.
constexpr int64_t kMaxIterations = 2147483647;

// Text options need a value, after "=" or as the next argument; Flag options refuse one.
enum class Kind { Text, Flag };

struct OptionName {
    std::string_view name;
    Kind kind;
};

// An entry here only makes a name acceptable and says whether it takes a value. What the option
// does stands in the chain of comparisons in ParseArguments, so a new option needs both; with the
// entry alone it would be accepted and do nothing.
constexpr OptionName kOptions[] = {
    {"--render", Kind::Text},  {"--size", Kind::Text},   {"--xa", Kind::Text},
    {"--xe", Kind::Text},      {"--ya", Kind::Text},     {"--ye", Kind::Text},
    {"--maxit", Kind::Text},   {"--colour", Kind::Flag}, {"--rows", Kind::Text},
    {"--quiet", Kind::Flag},   {"--help", Kind::Flag},   {"-h", Kind::Flag},
    {"--version", Kind::Flag}, {"--re", Kind::Text},     {"--im", Kind::Text},
    {"--radius", Kind::Text},  {"--verify", Kind::Text}, {"--reference-at-middle", Kind::Flag},
    // Zoom sequences.
    {"--frames", Kind::Text},  {"--zoom-factor", Kind::Text},
    {"--frame-range", Kind::Text}, {"--exponential-map", Kind::Flag},
    {"--location", Kind::Text}, {"--save-location", Kind::Text},
    // Colourings and samples.
    {"--colouring", Kind::Text}, {"--palette", Kind::Text}, {"--palette-period", Kind::Text},
    {"--palette-scale", Kind::Text}, {"--palette-offset", Kind::Text},
    {"--interior", Kind::Text}, {"--shade", Kind::Text}, {"--samples", Kind::Text},
    // OpenEXR files
    {"--channels", Kind::Text},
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
// These take no value, so QtOptionLength counts one argument for them.
constexpr std::string_view kQtFlagOptions[] = {"reverse", "widgetcount", "nograb",
                                               "dograb",  "sync",        "testability"};
// This list is asked only when the argument holds a "=". qmljsdebugger stands in no other list, so
// without "=" it is not taken for one of Qt's options.
constexpr std::string_view kQtEqualsOptions[] = {"style", "stylesheet", "qmljsdebugger"};

// The match is exact, with case and dashes. The pointer leads into the constant table and stays
// valid; null means the name is unknown.
const OptionName* FindOption(std::string_view name) {
    for (const OptionName& option : kOptions) {
        if (name == option.name) return &option;
    }
    return nullptr;
}

// The array's length is deduced from the argument, so the Qt lists of different lengths share this
// one search.
template <std::size_t N>
bool Among(std::string_view name, const std::string_view (&names)[N]) {
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

// How many arguments from args[i] on are one of Qt's window options: 0 when args[i] is
// none, 2 when its value follows as the next argument.
std::size_t QtOptionLength(const std::vector<std::string>& args, std::size_t i) {
    std::string_view arg = args[i];
    // Two dashes must be tested before one, since "--style" also begins with "-" and would
    // otherwise keep a dash and match nothing.
    if (arg.rfind("--", 0) == 0) {
        arg.remove_prefix(2);
    } else if (arg.rfind('-', 0) == 0) {
        arg.remove_prefix(1);
    } else {
        return 0;
    }
    const std::size_t equals = arg.find('=');
    // The bool becomes the count: 1 for a match, as the value sits in the same argument, else 0.
    // "--style=fusion" gives 1; "--title=x" gives 0, because title is not in the list for "=".
    if (equals != std::string_view::npos) return Among(arg.substr(0, equals), kQtEqualsOptions);
    if (Among(arg, kQtFlagOptions)) return 1;
    // A value option at the very end counts as 1, not 2, so the callers' index does not step past
    // the list. For {"-style", "fusion"} the result at index 0 is 2.
    if (Among(arg, kQtValueOptions)) return i + 1 < args.size() ? 2 : 1;
    return 0;
}

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// A whole number in decimal digits with an optional sign, between low and high; other
// notations are refused, and so is any value outside, never clamped or wrapped.
int32_t ReadCount(const std::string& option, std::string_view text, int64_t low, int64_t high) {
    std::string_view digits = text;
    const bool negative = !digits.empty() && digits.front() == '-';
    // One sign is taken off at most. A lone "-" leaves no digits and "+-5" leaves a "-", so the
    // next test refuses both.
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+'))
        digits.remove_prefix(1);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
        throw UsageError{option + ": " + Quoted(text) + " ist keine ganze Zahl"};
    }
    int64_t value = 0;
    // The value is held at 2^40, so the next multiplication by 10 cannot overflow 64 bits however
    // many digits follow. A capped value still fails the range test below as long as the bounds
    // are smaller than 2^40.
    for (const char c : digits) {
        value = std::min<int64_t>(value * 10 + (c - '0'), int64_t{1} << 40);
    }
    if (negative) value = -value;
    // The test comes before the cast, which loses nothing only while callers pass bounds that fit
    // an int32_t. "-0" passes as 0 and "007" as 7.
    if (value < low || value > high) {
        throw UsageError{option + ": " + Quoted(text) + " liegt nicht zwischen " +
                         std::to_string(low) + " und " + std::to_string(high)};
    }
    return static_cast<int32_t>(value);
}

// A finite real with a point or a comma as its decimal separator, whatever the locale.
double ReadCoordinate(const std::string& option, std::string_view text) {
    // A comma counts as the decimal separator only when the text has no point. With both, the text
    // goes on unchanged and StartTextToReal judges it.
    const bool comma =
        text.find(',') != std::string_view::npos && text.find('.') == std::string_view::npos;
    std::string withPoint(text);
    if (comma) std::replace(withPoint.begin(), withPoint.end(), ',', '.');
    double value = 0;
    // The reader's own error does not know the option, so it is replaced by a UsageError that
    // names the option and quotes the text as typed.
    try {
        value = input::StartTextToReal(withPoint, '.');
    } catch (const platform::Error&) {
        throw UsageError{option + ": " + Quoted(text) + " ist keine Zahl"};
    }
    // An infinity or a NaN as an edge would spoil the later tests of the view: NaN compares
    // unequal even to itself, so the check for a picture without width would let it pass.
    if (!std::isfinite(value)) {
        throw UsageError{option + ": " + Quoted(text) + " ist keine endliche Zahl"};
    }
    return value;
}

// "A<sep>B" split at the one separator; false when there is not exactly one.
bool SplitPair(std::string_view text, char separator, std::string_view& a, std::string_view& b) {
    // The two parts are views into the text, which must outlive them. "800x600" gives "800" and
    // "600"; "800", "800x" and "1x2x3" give false. The parts may have been written even when the
    // result is false, so callers use them only after true.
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
        // The separator goes before an item, so one item stands alone and an empty list gives an
        // empty text. `last` brings its own spaces: three items with " und " give "a, b und c".
        if (i > 0) list += i + 1 == items.size() ? last : ", ";
        list += items[i];
    }
    return list;
}

// The picture types the command line writes: their names, and their endings with the dot.
std::vector<std::string> TypeNames() {
    // The commandLine mark filters here, in Endings and in PictureTypeOfFileName alike, so the
    // help and the messages name just the types that are accepted.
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
            // A type's list of endings can hold empty places; without this test they would show up
            // as a lone ".".
            if (!ending.empty()) endings.push_back("." + std::string(ending));
        }
    }
    return endings;
}

// Worded to follow "zwischen" in the message of ReadSize.
std::string SideRange() {
    return std::to_string(kMinPictureSide) + " und " + std::to_string(surface::kMaxPictureSide);
}

void ReadSize(const std::string& text, RenderOptions& r) {
    std::string_view w, h;
    // The separator is a small x only; "800X600" is refused as not of the form.
    if (!SplitPair(text, 'x', w, h)) {
        throw UsageError{"--size: " + Quoted(text) + " ist keine Größe der Form BREITExHÖHE"};
    }
    // ReadCount's message would quote one side alone. When both sides consist of digits and signs,
    // the number was out of range and the message is replaced by one that shows the whole size:
    // "1x600" fails on the width, which must be at least 2, and gets the common message. "800xabc"
    // keeps the message that "abc" is no whole number.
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
    // The number stays text, because a double could hold neither a centre with hundreds of digits
    // nor a radius such as 1e-1000. The message quotes the text as typed, while the result has the
    // point.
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

// Facts about the arguments that RenderOptions cannot show, since an option may repeat a default
// value. An empty text here means that the option was not given; this works because ParseArguments
// refuses empty values. The names of the first options given serve the messages, so the user reads
// an option really typed.
struct Given {
    bool channels = false;
    std::string channelsText;
    // The row range waits as text, because --size may come after --rows and --exponential-map
    // replaces the height.
    bool rows = false;
    std::string rowsText;
    std::string bound;  // the first of --xa .. --ye given
    std::string deep;   // the first of --re, --im, --radius given
    // Set for "--verify 0" too, where r.verify alone would look as if the option were absent.
    bool verify = false;
    // Zoom sequences: the first of --zoom-factor, --frame-range and --exponential-map given,
    // and the range's text.
    std::string sequence;
    // Kept as text until the number of frames is known, as --frame-range may stand before
    // --frames.
    std::string frameRangeText;
    std::string location;  // --location's file
    // r.maxit begins with the window's start value, so only this tells whether the limit of a
    // location file may replace it.
    bool maxit = false;
    std::string smoothOption;  // the first of the smooth colouring's options given
    std::string palette;       // the text of --palette
};

// The location's view and limit where the options do not give them.
void ApplyLocation(RenderOptions& r, Given& given) {
    // Runs before CheckDeep, which wants centre and radius complete. The result does not depend on
    // where --location stood among the arguments.
    if (given.location.empty()) return;
    const Location l = ReadLocationFile(given.location);
    // An option wins over the file, one value at a time: with --radius and --location the centre
    // comes from the file and the radius from the option.
    if (r.re.empty()) r.re = l.re;
    if (r.im.empty()) r.im = l.im;
    if (r.radius.empty()) r.radius = l.radius;
    if (!given.maxit) r.maxit = l.maxit;
    // From here the location counts as a deep view given by the user, and CheckDeep names it in a
    // conflict, for example "--location und --xa".
    if (given.deep.empty()) given.deep = "--location";
}

// The location file's name and text, for a deep view that reads back as itself.
void CheckSaveLocation(RenderOptions& r) {
    if (r.saveLocation.empty()) return;
    // The form follows from the file name alone, so an unknown ending is refused before anything
    // is computed.
    const std::optional<LocationForm> form = LocationFormOfFileName(r.saveLocation);
    if (!form) {
        throw UsageError{"--save-location: " + Quoted(r.saveLocation) +
                         ": unbekannter Dateityp (bekannt sind die Endungen .kfr und .toml)"};
    }
    // CheckDeep sets this flag, so this function must run after CheckRender. A view given by its
    // edges has no centre and radius in decimal text to save.
    if (!r.deep) {
        throw UsageError{
            "--save-location: speichert nur Ansichten, die durch --re, --im und --radius "
            "oder --location angegeben sind"};
    }
    // The text is made while the arguments are checked, not after the picture, so a radius that
    // cannot be written as a zoom stops the command before a long calculation. For a sequence it
    // holds the view of frame 0.
    std::optional<std::string> text = LocationText({r.re, r.im, r.radius, r.maxit}, *form);
    if (!text) {
        throw UsageError{"--save-location: der Radius " + Quoted(r.radius) +
                         " lässt sich nicht als Zoom zwischen 1e-" +
                         std::to_string(deep::kDecimalExponentLimit) + " und 1e" +
                         std::to_string(deep::kDecimalExponentLimit) + " schreiben"};
    }
    r.locationText = std::move(*text);
}

// The colourings' and the samples' options.
constexpr int32_t kMaxSamples = 16;

// The names are compared exactly, in small letters; anything else is refused and not replaced by
// the default.
RenderOptions::Colouring ReadColouring(const std::string& text) {
    if (text == "window") return RenderOptions::Colouring::Window;
    if (text == "smooth") return RenderOptions::Colouring::Smooth;
    throw UsageError{"--colouring: " + Quoted(text) + " ist keine Färbung (window oder smooth)"};
}

colour::PaletteScale ReadScale(const std::string& text) {
    if (text == "linear") return colour::PaletteScale::Linear;
    if (text == "sqrt") return colour::PaletteScale::Sqrt;
    if (text == "log") return colour::PaletteScale::Log;
    throw UsageError{"--palette-scale: " + Quoted(text) +
                     " ist keine Skala (linear, sqrt oder log)"};
}

// The colour is packed as 0xRRGGBB, the form that Hex prints again for the help.
uint32_t ReadInterior(const std::string& text) {
    uint32_t rgb = 0;
    if (!colour::ReadHexColour(text, rgb)) {
        throw UsageError{"--interior: " + Quoted(text) + " ist keine Farbe der Form #RRGGBB"};
    }
    return rgb;
}

// A built-in palette by its name, else a palette file.
std::vector<uint32_t> ReadPalette(const std::string& text) {
    // A built-in name wins over a file of the same name, because the file is tried only when the
    // lookup finds nothing.
    if (const colour::NamedPalette* named = colour::FindBuiltInPalette(text)) return named->stops;
    try {
        return colour::ReadPaletteFile(text);
    } catch (const colour::PaletteFileError& e) {
        const std::string where =
            e.line > 0 ? ", Zeile " + std::to_string(e.line) + ": " : ": ";
        throw UsageError{"--palette: " + Quoted(text) + where + e.reason};
    }
}

void CheckColouring(RenderOptions& r, const Given& given) {
    // Refused rather than ignored, since with the window colouring the option would have no effect
    // on the picture.
    if (!given.smoothOption.empty() && r.colouring != RenderOptions::Colouring::Smooth) {
        throw UsageError{given.smoothOption + ": gilt nur mit --colouring smooth"};
    }
    // Reads r.type, which CheckRender must have set by now. One sample per pixel, the value 1,
    // passes all three of these tests.
    if (r.samples > 1 && r.type == surface::PictureType::Exr) {
        throw UsageError{"--samples: eine OpenEXR-Datei hält die Zählwerte eines Werts je Pixel"};
    }
    if (r.samples > 1 && r.exponentialMap) {
        throw UsageError{"--samples: die Streifen von --exponential-map haben einen Wert je Pixel"};
    }
    // The count is tested and not given.verify, so "--verify 0" goes with samples: it checks no
    // pixel.
    if (r.samples > 1 && r.verify > 0) {
        throw UsageError{"--verify: prüft nur Bilder mit einem Wert je Pixel, nicht mit --samples"};
    }
    // Comes last, so a palette file is opened only when the options above fit together. Without
    // --palette the palette in r.smooth stays as it was.
    if (!given.palette.empty()) r.smooth.palette = colour::Palette(ReadPalette(given.palette));
}

void CheckDeep(RenderOptions& r, const Given& given) {
    if (!given.deep.empty()) {
        // The two ways to give a view exclude each other. The edges in r always hold values from
        // the start, so only given.bound shows that the user typed one.
        if (!given.bound.empty()) {
            throw UsageError{given.deep + " und " + given.bound +
                             ": eine Ansicht wird entweder durch Mitte und Radius oder durch "
                             "ihre Ränder angegeben, nicht durch beides"};
        }
        // The names are tested in a fixed order and the first gap is reported: "--re 0" alone
        // gives "--im fehlt". The pairs hold references, so long decimal texts are not copied.
        for (const auto& [name, text] : {std::pair<const char*, const std::string&>{"--re", r.re},
                                         {"--im", r.im},
                                         {"--radius", r.radius}}) {
            if (text.empty()) {
                throw UsageError{std::string(name) +
                                 " fehlt: --re, --im und --radius gehören zusammen"};
            }
        }
        // CheckFrames, the edge tests in CheckRender and CheckSaveLocation all rely on this flag,
        // so they must run after this function.
        r.deep = true;
    } else if (given.verify) {
        // Reached only without a deep view; even "--verify 0" is refused here, because the test is
        // whether the option was given.
        throw UsageError{
            "--verify: prüft nur Ansichten, die durch --re, --im und --radius "
            "angegeben sind"};
    } else if (r.referenceAtMiddle) {
        throw UsageError{
            "--reference-at-middle: gilt nur für Ansichten, die durch --re, --im und --radius "
            "angegeben sind"};
    }
}

// Zoom sequences.
constexpr int32_t kMaxFrames = 1'000'000;

// The size of a positive decimal number: about log10 of it, from its exact text.
double DecimalLog10(const std::string& text) {
    // The product with 1 brings any notation to the one form with digits, "e" and exponent. The
    // number must be positive, or the logarithm below is not finite.
    const std::string digits = deep::DecimalProduct(text, "1");  // "DIGITSeEXPONENT"
    const std::size_t e = digits.find('e');
    // 0.DIGITS from its first few digits, without the locale's decimal separator.
    double lead = 0, scale = 0.1;
    // A double holds about 15 digits, so further ones would not change the sum.
    for (std::size_t i = 0; i < std::min<std::size_t>(e, 15); ++i, scale /= 10) {
        lead += (digits[i] - '0') * scale;
    }
    // The value is 0.DIGITS times 10^(e + exponent), where e is the number of digits. For "25e-1":
    // log10(0.25) + 2 - 1 = -0.602 + 1 = 0.398, which is log10(2.5). The exponent is added apart,
    // so 1e-1000 does not sink to zero as it would in a double.
    return std::log10(lead) + static_cast<double>(e) +
           static_cast<double>(std::stoll(digits.substr(e + 1)));
}

void ReadFrameRange(RenderOptions& r, const Given& given) {
    // The whole sequence is the default. r.frames must be at least 1 here, which CheckFrames has
    // made sure of.
    r.firstFrame = 0;
    r.lastFrame = r.frames - 1;
    if (given.frameRangeText.empty()) return;
    std::string_view first, last;
    if (!SplitPair(given.frameRangeText, ':', first, last)) {
        throw UsageError{"--frame-range: " + Quoted(given.frameRangeText) +
                         " ist kein Bereich der Form ERSTES:LETZTES"};
    }
    const std::string inside = " liegt nicht in der Folge (Bilder 0 bis " +
                               std::to_string(r.frames - 1) + ")";
    // As in ReadSize, a range error of one number is replaced by a message about the whole range,
    // while text that is no number keeps its own. With --frames 10, "3:10" gets the message that
    // names frames 0 to 9.
    try {
        r.firstFrame = ReadCount("--frame-range", first, 0, r.frames - 1);
        r.lastFrame = ReadCount("--frame-range", last, 0, r.frames - 1);
    } catch (const UsageError&) {
        if (first.find_first_not_of("+-0123456789") != std::string_view::npos) throw;
        if (last.find_first_not_of("+-0123456789") != std::string_view::npos) throw;
        throw UsageError{"--frame-range: " + given.frameRangeText + inside};
    }
    // Both ends belong to the range, so "4:4" is one frame; a range that runs backwards, such as
    // "5:3", gets the same message as one outside.
    if (r.lastFrame < r.firstFrame) throw UsageError{"--frame-range: " + given.frameRangeText + inside};
}

void CheckFrames(RenderOptions& r, const Given& given) {
    // --frames accepts 1 at least, so 0 stands for no sequence. The options that shape a sequence
    // are then refused, which also means that r.exponentialMap is never true without frames after
    // this check.
    if (r.frames == 0) {
        if (!given.sequence.empty()) throw UsageError{given.sequence + ": nur mit --frames"};
        return;
    }
    if (!r.deep) {
        throw UsageError{"--frames: eine Folge braucht eine Ansicht aus --re, --im und --radius"};
    }
    if (given.verify) throw UsageError{"--verify: nicht mit --frames"};
    // Tested before any frame is rendered, because FrameFileName may be given only a pattern that
    // has passed. The ending was already read from the pattern itself, as in "zoom-%05d.png".
    if (const std::optional<std::string> problem = FramePatternProblem(r.file)) {
        throw UsageError{"--render: " + Quoted(r.file) + ": " + *problem};
    }
    ReadFrameRange(r, given);
    // The last frame's radius must be a decimal number the deep view reads.
    const double size = DecimalLog10(r.radius) + (r.frames - 1) * DecimalLog10(r.zoomFactor);
    // The logarithms are added instead of forming the radius. Radius 1e-100, factor 2 and 1000
    // frames give -100 + 999 * 0.30103, about 200.7. The bound lies one power of ten below the
    // limit, which leaves room for the rounding of the doubles.
    if (size >= static_cast<double>(deep::kDecimalExponentLimit) - 1) {
        throw UsageError{"--frames: der Radius des letzten Bildes läge über 1e" +
                         std::to_string(deep::kDecimalExponentLimit - 1)};
    }
    if (r.exponentialMap) {
        // The places, up to width F / (2 pi) spacings, stay far inside a double's range.
        if (deep::IsDecimalTextAboveOne(deep::DecimalProduct(r.zoomFactor, "1e-100"))) {
            // The factor times 1e-100 is above 1 just when the factor is above 1e100. The
            // comparison works on decimal text, so 1e100 itself passes and a huge factor need not
            // fit a double.
            throw UsageError{"--zoom-factor: mit --exponential-map höchstens 1e100"};
        }
        // Taken as 64 bits and compared first, so a strip that is too high is refused with its
        // true height instead of being cut by the cast.
        const int64_t height = deep::ExponentialMapHeight(r.width, r.zoomFactor);
        if (height > surface::kMaxPictureSide) {
            throw UsageError{"--exponential-map: der Streifen wäre " + std::to_string(height) +
                             " Zeilen hoch, höchstens " +
                             std::to_string(surface::kMaxPictureSide) +
                             " (kleinere Breite oder kleinerer Zoomfaktor)"};
        }
        // Replaces the height from --size. This must happen before CheckRender sets the row range,
        // so that --rows counts the rows of the strip.
        r.height = static_cast<int32_t>(height);
    }
}

// OpenEXR files: the channels named by --channels, any case, separated by commas.
std::string ChannelNames() {
    std::vector<std::string> names(surface::kExrChannelNames.begin(),
                                   surface::kExrChannelNames.end());
    return ListOf(names, " und ");
}

surface::ExrChannels ReadChannels(const std::string& text) {
    surface::ExrChannels channels;
    std::size_t from = 0;
    for (;;) {
        const std::size_t comma = text.find(',', from);
        // Without a further comma the length is npos, which takes the rest of the text.
        std::string name = text.substr(from, comma == std::string::npos ? comma : comma - from);
        // Only the ASCII letters a to z are raised, so the locale plays no part and "nf" is found
        // as "NF".
        for (char& c : name) {
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        }
        const std::optional<surface::ExrChannel> channel = surface::ExrChannelNamed(name);
        if (!channel) {
            // Quotes the name as typed, before it was raised. When no comma follows, comma - from
            // is still at least as long as the rest, and substr stops at the end of the text.
            throw UsageError{"--channels: " + Quoted(text.substr(from, comma - from)) +
                             " ist kein Kanal (bekannt sind " + ChannelNames() + ")"};
        }
        channels.Add(*channel);
        if (comma == std::string::npos) return channels;
        from = comma + 1;
    }
}

void CheckChannels(RenderOptions& r, const Given& given) {
    // Without the option r.channels keeps its default, whatever the type of the file.
    if (!given.channels) return;
    if (r.type != surface::PictureType::Exr) {
        throw UsageError{"--channels: nur für OpenEXR-Dateien (Endung .exr)"};
    }
    r.channels = ReadChannels(given.channelsText);
}

void CheckRender(RenderOptions& r, const Given& given) {
    if (r.file.empty()) throw UsageError{"--render fehlt: keine Zieldatei angegeben"};
    // The type comes first, as the colouring, the channels and the size limit are judged by it.
    r.type = PictureTypeOfFileName(r.file);
    if (r.type == surface::PictureType::None) {
        throw UsageError{"--render: " + Quoted(r.file) +
                         ": unbekannter Dateityp (bekannt sind die Endungen " +
                         ListOf(Endings(), " und ") + ")"};
    }
    // CheckDeep sets the deep flag that CheckFrames needs, and CheckFrames may change the height
    // that the rows below need. Moving one of these calls would let a later test read a value that
    // is not final.
    CheckDeep(r, given);
    CheckFrames(r, given);
    CheckColouring(r, given);
    // Only equal edges are refused, as they would make the step zero; edges given in reverse order
    // pass this test. A deep view does not use the edges, so their start values do not matter
    // there.
    if (!r.deep && r.xa == r.xe) {
        throw UsageError{"--xa und --xe: der Bildbereich hat keine Breite"};
    }
    if (!r.deep && r.ya == r.ye) {
        throw UsageError{"--ya und --ye: der Bildbereich hat keine Höhe"};
    }
    // Set after CheckFrames, when the height is final. Rows count from 0, so a picture of height
    // 600 has the rows 0 to 599.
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
            // Text that is no number keeps ReadCount's message; a number outside gets one with the
            // whole range and the rows that exist.
            if (first.find_first_not_of("+-0123456789") != std::string_view::npos) throw;
            if (last.find_first_not_of("+-0123456789") != std::string_view::npos) throw;
            throw UsageError{"--rows: " + given.rowsText + inside};
        }
        if (r.lastRow < r.firstRow) throw UsageError{"--rows: " + given.rowsText + inside};
    }
    CheckChannels(r, given);
    // Only the rows that go into the file count for the size limit. "--rows 100:199" makes a file
    // of 100 rows, so a picture too large for its type can still be written in parts.
    const int32_t fileHeight = r.lastRow - r.firstRow + 1;
    // The type is not None here, since that was refused above, so the lookup in the message finds
    // an entry.
    if (!surface::PictureSizeFits(r.type, r.width, fileHeight)) {
        throw UsageError{"--size: " + std::to_string(r.width) + "x" + std::to_string(fileHeight) +
                         " ist zu groß für eine " +
                         std::string(surface::PictureTypeInfoOf(r.type)->name) + "-Datei"};
    }
}

}  // namespace

// HelpText prints its defaults from this function, so a change here shows in the help at once.
colour::SmoothColouring DefaultSmoothColouring() {
    colour::SmoothColouring c;
    // The square root keeps a few bands between the outer plane and the filaments of the
    // overview and still shows some where a deep view's counts differ by a tenth.
    c.scale = colour::PaletteScale::Sqrt;
    c.period = 1;
    c.offset = 0;
    c.interior = 0x000000;
    return c;
}

bool WantsCommandLineMode(const std::vector<std::string>& args) {
    // One argument that is not Qt's is enough for the command line, even an unknown one, which
    // ParseArguments then reports. An empty list or {"-style", "fusion"} opens the window. The
    // step is at least 1, because 0 has already returned, so the loop ends.
    for (std::size_t i = 0; i < args.size();) {
        const std::size_t length = QtOptionLength(args, i);
        if (length == 0) return true;
        i += length;
    }
    return false;
}

surface::PictureType PictureTypeOfFileName(const std::string& path) {
    // The folders are cut off first, or the dot in "out.d/picture" would be taken for the start of
    // an ending.
    const std::size_t slash = path.rfind('/');
    const std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    // The last dot counts: "a.png.exr" is an OpenEXR file. A name without a dot has no type.
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) return surface::PictureType::None;
    std::string ending = name.substr(dot + 1);
    for (char& c : ending) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    for (const surface::PictureTypeInfo& info : surface::kPictureTypes) {
        if (!info.commandLine) continue;
        for (const std::string_view known : info.endings) {
            // The test for an empty place in the table keeps a name such as "picture." from
            // matching it, as its ending is empty too.
            if (!known.empty() && ending == known) return info.type;
        }
    }
    return surface::PictureType::None;
}

Request ParseArguments(const std::vector<std::string>& args) {
    Request request;
    RenderOptions& r = request.render;
    Given given;
    // The start values go through the same readers as typed ones, so the defaults obey the same
    // ranges and an option simply overwrites them.
    const int32_t startHeight = kPictureHeights[kStartValues.sizeIndex];
    r.width = PictureWidthFor(startHeight);
    r.height = startHeight;
    r.colour = kStartValues.colour;
    r.maxit = ReadCount("--maxit", kStartValues.maxit, 1, kMaxIterations);
    r.xa = ReadCoordinate("--xa", kStartValues.xa);
    r.xe = ReadCoordinate("--xe", kStartValues.xe);
    r.ya = ReadCoordinate("--ya", kStartValues.ya);
    r.ye = ReadCoordinate("--ye", kStartValues.ye);

    // When an option is repeated, the later value replaces the earlier one; the names kept for
    // messages stay those of the first. Each branch below compares the name by itself, so one
    // option may act in several places, as --maxit does.
    for (std::size_t i = 0; i < args.size(); ++i) {
        // Qt's options are passed over with their values, because QApplication reads them itself.
        // The loop adds one more step, hence qt - 1.
        const std::size_t qt = QtOptionLength(args, i);
        if (qt > 0) {
            i += qt - 1;
            continue;
        }
        const std::string& arg = args[i];
        // The first "=" splits, so a value may contain further ones: "--render=a=b.png" names the
        // file "a=b.png". Without "=" the position is npos and the name is the whole argument.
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
            // The next argument is the value unless it begins with two dashes. So "--xa -1.5"
            // works, and "--render --quiet" reports a missing value instead of a file called
            // "--quiet". A value that does begin with two dashes must follow "=".
            value = args[++i];
        } else {
            throw UsageError{name + ": Wert fehlt"};
        }
        // Catches "--render=" and an empty argument. Given and ApplyLocation rely on this, as an
        // empty text means to them that the option is absent.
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
            // The sign is tested on the decimal text, since a tiny radius would become zero in a
            // double and be refused wrongly.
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
        if (name == "--channels") {
            given.channels = true;
            given.channelsText = value;
        }
        if (name == "--rows") {
            given.rows = true;
            given.rowsText = value;
        }
        if (name == "--reference-at-middle") r.referenceAtMiddle = true;
        // Zoom sequences.
        if (name == "--frames") r.frames = ReadCount(name, value, 1, kMaxFrames);
        if (name == "--zoom-factor") {
            r.zoomFactor = ReadDecimal(name, value);
            // A factor of exactly 1 is refused as well: the frames would all have one radius and a
            // strip would have no height.
            if (!deep::IsDecimalTextAboveOne(r.zoomFactor)) {
                throw UsageError{name + ": " + Quoted(value) + " ist nicht größer als 1"};
            }
        }
        if (name == "--frame-range") given.frameRangeText = value;
        if (name == "--exponential-map") r.exponentialMap = true;
        if (name == "--zoom-factor" || name == "--frame-range" || name == "--exponential-map") {
            if (given.sequence.empty()) given.sequence = name;
        }
        if (name == "--location") given.location = value;
        if (name == "--save-location") r.saveLocation = value;
        // Records only that the limit was typed; the value itself was stored above.
        if (name == "--maxit") given.maxit = true;
        if (name == "--colouring") r.colouring = ReadColouring(value);
        if (name == "--palette") given.palette = value;
        if (name == "--palette-period") {
            r.smooth.period = ReadCoordinate(name, value);
            // Zero is refused along with negative values, as a period is the length of one run
            // through the palette. Infinity and NaN were already refused by ReadCoordinate.
            if (!(r.smooth.period > 0)) {
                throw UsageError{name + ": " + Quoted(value) + " ist nicht größer als null"};
            }
        }
        if (name == "--palette-scale") r.smooth.scale = ReadScale(value);
        if (name == "--palette-offset") r.smooth.offset = ReadCoordinate(name, value);
        if (name == "--interior") r.smooth.interior = ReadInterior(value);
        if (name == "--shade") {
            // "distance" is the only value known, and anything else is refused, so a misspelt word
            // does not silently give a picture without shading.
            if (value != "distance") {
                throw UsageError{name + ": " + Quoted(value) + " ist keine Schattierung (distance)"};
            }
            r.smooth.shadeDistance = true;
        }
        if (name == "--palette" || name == "--palette-period" || name == "--palette-scale" ||
            name == "--palette-offset" || name == "--interior" || name == "--shade") {
            if (given.smoothOption.empty()) given.smoothOption = name;
        }
        if (name == "--samples") r.samples = ReadCount(name, value, 1, kMaxSamples);
        if (name == "--every-step") r.everyStep = true;
        if (name == "--colour") r.colour = true;
        if (name == "--quiet") r.quiet = true;
        if (name == "--help" || name == "-h") request.kind = Request::Kind::Help;
        // Help wins over the version in either order: --help overwrites Version, while --version
        // leaves Help alone.
        if (name == "--version" && request.kind != Request::Kind::Help) {
            request.kind = Request::Kind::Version;
        }
    }
    // Help and version need no target file and no complete view, so these checks are left out for
    // them. A malformed value still throws in the loop above, even beside --help.
    if (request.kind == Request::Kind::Render) {
        ApplyLocation(r, given);
        CheckRender(r, given);
        CheckSaveLocation(r);
    }
    return request;
}

namespace {

// Passing ", " as the last separator gives a plain list without "und" or "oder".
std::string PaletteNames() {
    std::vector<std::string> names;
    for (const colour::NamedPalette& p : colour::BuiltInPalettes()) names.emplace_back(p.name);
    return ListOf(names, ", ");
}

// "%g" leaves out trailing zeros, so 1 gives "1" and 0.5 gives "0,5", with the comma the German
// text uses. The longest output of "%g" is far shorter than the 32 characters.
std::string Figure(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    std::string figure = text;
    std::replace(figure.begin(), figure.end(), '.', ',');
    return figure;
}

// The counterpart of ReadScale: the names printed must be the ones it accepts, or the help would
// offer a default that cannot be typed.
std::string ScaleName(colour::PaletteScale scale) {
    switch (scale) {
        case colour::PaletteScale::Sqrt:
            return "sqrt";
        case colour::PaletteScale::Log:
            return "log";
        case colour::PaletteScale::Linear:
            break;
    }
    return "linear";
}

// Six digits with leading zeros, so 0 gives "#000000", the form that --interior takes. The cast
// matches the argument to the type that "%X" expects.
std::string Hex(uint32_t rgb) {
    char text[16];
    std::snprintf(text, sizeof text, "#%06X", static_cast<unsigned>(rgb));
    return text;
}

}  // namespace

// Ranges, endings, palettes and most defaults come from the same constants and tables that the
// parser uses, so they follow a change there. The rest, such as the 1000000 frames, the zoom
// factor 2 and the channel list, is plain text and must be changed by hand together with the code.
std::string HelpText() {
    // The same start height and width function as in ParseArguments, so the size shown is the one
    // used when --size is absent.
    const int32_t height = kPictureHeights[kStartValues.sizeIndex];
    const std::string size = std::to_string(PictureWidthFor(height)) + "x" + std::to_string(height);
    // Wraps a default in the one wording used for the options below; numbers must be turned into
    // text first.
    const auto start = [](std::string_view text) { return "(Vorgabe " + std::string(text) + ")"; };
    return "Aufruf: zazudezizuzazir --render DATEI [OPTIONEN]\n"
           "Berechnet ein Bild der Mandelbrot-Menge ohne Fenster und schreibt es in DATEI, als\n" +
           ListOf(TypeNames(), " oder ") +
           " je nach der letzten Endung des\n"
           "Dateinamens. Was nicht angegeben ist, hat den Wert, mit dem das Fenster startet.\n"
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
           "  --reference-at-middle die Referenzbahn in der Bildmitte bis zur Grenze, nicht\n"
           "                        eine Periode am Kern eines Minibrots (zum Vergleich)\n"
           "  --frames N            eine Zoomfolge aus N Bildern (1 bis 1000000), nur mit --re,\n"
           "                        --im und --radius: Bild 0 ist die Ansicht, jedes weitere hat\n"
           "                        den Radius des vorigen mal dem Zoomfaktor, alle auf einer\n"
           "                        Referenzbahn; DATEI ist ein Muster mit einem Feld für die\n"
           "                        Nummer (zoom-%05d.png, %d; %% für ein Prozentzeichen);\n"
           "                        Bilder, deren Datei es schon gibt, werden übersprungen\n"
           "  --zoom-factor F       Faktor zwischen den Radien zweier Bilder, größer als 1\n"
           "                        (Vorgabe 2)\n"
           "  --frame-range A:B     nur die Bilder A bis B der Folge (beide eingeschlossen)\n"
           "  --exponential-map     je Bild ein Streifen: die Spalten einmal um die Mitte, die\n"
           "                        Zeilen vom Radius des Bildes bis zum Zoomfaktor mal ihm nach\n"
           "                        außen; die Breite aus --size, die Höhe so, dass die Pixel\n"
           "                        quadratisch sind\n"
           "  --location DATEI      Ort aus DATEI: Mitte, Zoom und Iterationsgrenze einer\n"
           "                        tiefen Ansicht, als Zeilen \"Re: X\", \"Im: Y\", \"Zoom: Z\",\n"
           "                        \"Iterations: N\" (.kfr und andere), als TOML (.toml: real,\n"
           "                        imag, zoom, iterations, oben oder in [location] und\n"
           "                        [bailout]) oder aus einer PNG- oder OpenEXR-Datei einer\n"
           "                        tiefen Ansicht;\n"
           "                        Radius = 2/Zoom (Zoom 1: die Bildhöhe reicht von -2 bis 2);\n"
           "                        --re, --im, --radius und --maxit daneben gehen vor\n"
           "  --save-location DATEI die tiefe Ansicht nach dem Bild als Ort in DATEI schreiben\n"
           "                        (.kfr Zeilen, .toml TOML); PNG-Bilder tiefer Ansichten\n"
           "                        tragen ihren Ort ohnehin\n"
           "  --every-step          tiefe Ansichten ohne übersprungene Iterationen rechnen,\n"
           "                        jeden Schritt einzeln (zum Vergleich; langsamer)\n"
           "  --colour              farbig statt schwarzweiß\n"
           "  --colouring FÄRBUNG   window: die Farben des Fensters (Vorgabe); smooth: ein\n"
           "                        Farbverlauf über die stetige Iterationszahl (immer farbig)\n"
           "  --palette NAME|DATEI  Farbverlauf für smooth: " +
           PaletteNames() +
           " (Vorgabe " + std::string(colour::BuiltInPalettes().front().name) +
           "), oder eine Datei\n"
           "                        mit einer Farbe #RRGGBB je Zeile (Leerzeilen und Zeilen\n"
           "                        mit \"# \" am Anfang zählen nicht)\n"
           "  --palette-period P    Länge eines Durchlaufs durch den Verlauf, in Einheiten der\n"
           "                        Skala " +
           start(Figure(DefaultSmoothColouring().period)) +
           "\n"
           "  --palette-scale S     linear, sqrt oder log: so wird die Iterationszahl vor der\n"
           "                        Periode gestaucht " +
           start(ScaleName(DefaultSmoothColouring().scale)) +
           "\n"
           "  --palette-offset V    Verschiebung des Verlaufs in Durchläufen " +
           start(Figure(DefaultSmoothColouring().offset)) +
           "\n"
           "  --interior #RRGGBB    Farbe der Punkte, die die Iterationsgrenze erreichen\n"
           "                        " +
           start(Hex(DefaultSmoothColouring().interior)) +
           "\n"
           "  --shade distance      zum Rand der Menge hin abdunkeln, nach der geschätzten\n"
           "                        Entfernung in Pixelabständen\n"
           "  --samples N           N x N Stichproben je Pixel, 1 bis " +
           std::to_string(kMaxSamples) +
           ", gemittelt im linearen\n"
           "                        Licht " + start("1") + "\n"
           "  --rows ERSTE:LETZTE   nur diese Zeilen des ganzen Bildes (0 ist oben, beide\n"
           "                        eingeschlossen); übereinandergesetzt ergeben die Teile das "
           "Bild\n"
           "  --channels LISTE      Kanäle einer OpenEXR-Datei, durch Kommas getrennt: N\n"
           "                        (Iterationszahl), NF (ihr stetiger Bruchteil), DEX, DEY\n"
           "                        (Abstandsschätzung in Pixeln), R, G, B (Farben, linear)\n"
           "                        (Vorgabe N,NF,R,G,B)\n"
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
