// The command line's arguments in process: what the parser refuses and with which words,
// what it reads from the values it takes, the defaults and the help, and which arguments
// go to the window.
#include "cli/command_line_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/start_values.h"
#include "deep/deep.h"
#include "input/numeric.h"

namespace {

using cli::kPictureHeights;
using cli::kStartValues;

// One argument list that the parser must turn down, with the text it must give. The cases use
// designated initialisers, which C++20 accepts only in the order of declaration, so moving a field
// here means reordering every case below.
struct Refusal {
    // Becomes the last part of the generated test name through the lambda at the end of the
    // instantiation. GoogleTest takes only letters, digits and underscores there, and a name may
    // occur only once in the suite.
    const char* name;
    std::vector<std::string> args;
    std::string message;  // the whole message
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of Refusal. Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

class Refused : public testing::TestWithParam<Refusal> {};

// Each case must end in a cli::UsageError. Returning normally fails through FAIL, and an exception
// of another type leaves the body and is reported by GoogleTest as a failure too.
TEST_P(Refused, NamesTheArgumentAndWhatIsWrong) {
    const Refusal& c = GetParam();
    try {
        cli::ParseArguments(c.args);
        // FAIL records the failure and returns from the test body. With GoogleTest's default
        // settings it throws nothing, so the handler below doesn't see it.
        FAIL() << "taken";
    } catch (const cli::UsageError& e) {
        // The comparison is for equality, not for a part of the text: the option's name, the
        // quoted value and the wording are all pinned, and rewording a message in the parser means
        // changing the case here.
        EXPECT_EQ(e.message, c.message);
    }
}

// Common ending of the refusals for a side outside the limits. The two limits are written out as
// digits, so a change of the range in the parser has to be repeated here.
const std::string kSideRange = "Breite und Höhe müssen zwischen 2 und 65500 liegen";
// The endings in the order in which the message names them. A new picture type changes this text
// for every case about an unknown type.
const std::string kEndings =
    "(bekannt sind die Endungen .bmp, .png, .jpg, .jpeg, .jfif und .exr)";
// Built from the same constant as the deep views use, so the expected text follows when the limit
// moves, unlike the side range above.
const std::string kDepths = "1e-" + std::to_string(deep::kDecimalExponentLimit) + " und 1e" +
                            std::to_string(deep::kDecimalExponentLimit);

// Two numbers check for narrowing before the range test: 4294967300 is 2^32 + 4 and would become a
// valid side of 4 in 32 bits, 4294967297 would become a valid maxit of 1. Some cases fix which
// complaint comes first: "--foo" alone is reported as unknown, not as a missing --render, and
// "--verify viele" as no integer, though no deep view is given. After an option, "-1" counts as
// its value, while "--colour" means the value is missing. Bounds are compared as numbers, so "-1"
// equals "-1,0" and "0" equals "-0".
INSTANTIATE_TEST_SUITE_P(
    Arguments, Refused,
    testing::Values(
        Refusal{.name = "no_file_name", .args = {"--render"}, .message = "--render: Wert fehlt"},
        Refusal{.name = "no_render",
                .args = {"--size", "20x20"},
                .message = "--render fehlt: keine Zieldatei angegeben"},
        Refusal{.name = "no_size",
                .args = {"--render", "x.png", "--size"},
                .message = "--size: Wert fehlt"},
        Refusal{.name = "option_instead_of_value",
                .args = {"--render", "x.png", "--xa", "--colour"},
                .message = "--xa: Wert fehlt"},
        Refusal{.name = "empty_value",
                .args = {"--render", "x.png", "--maxit="},
                .message = "--maxit: Wert fehlt"},
        Refusal{.name = "size_without_height",
                .args = {"--render", "x.png", "--size", "12x"},
                .message = "--size: \"12x\" ist keine Größe der Form BREITExHÖHE"},
        Refusal{.name = "size_zero",
                .args = {"--render", "x.png", "--size", "0x5"},
                .message = "--size: \"0x5\": " + kSideRange},
        Refusal{.name = "size_one",
                .args = {"--render", "x.png", "--size=1x40"},
                .message = "--size: \"1x40\": " + kSideRange},
        Refusal{.name = "size_too_wide",
                .args = {"--render", "x.png", "--size", "70000x10"},
                .message = "--size: \"70000x10\": " + kSideRange},
        Refusal{.name = "size_wrapping_to_four",
                .args = {"--render", "x.png", "--size", "4294967300x10"},
                .message = "--size: \"4294967300x10\": " + kSideRange},
        Refusal{.name = "size_not_a_number",
                .args = {"--render", "x.png", "--size", "abcx10"},
                .message = "--size: \"abc\" ist keine ganze Zahl"},
        Refusal{.name = "size_too_large_for_bmp",
                .args = {"--render", "x.bmp", "--size", "65500x30000"},
                .message = "--size: 65500x30000 ist zu groß für eine BMP-Datei"},
        Refusal{.name = "unknown_type",
                .args = {"--render", "bilder/x.gif"},
                .message = "--render: \"bilder/x.gif\": unbekannter Dateityp " + kEndings},
        Refusal{.name = "no_extension",
                .args = {"--render", "x"},
                .message = "--render: \"x\": unbekannter Dateityp " + kEndings},
        Refusal{.name = "ending_of_a_backup",
                .args = {"--render", "x.png.bak"},
                .message = "--render: \"x.png.bak\": unbekannter Dateityp " + kEndings},
        Refusal{.name = "ending_only_in_the_folder",
                .args = {"--render", "my.png.d/notes.txt"},
                .message = "--render: \"my.png.d/notes.txt\": unbekannter Dateityp " + kEndings},
        Refusal{.name = "real_not_a_number",
                .args = {"--render", "x.png", "--xa", "abc"},
                .message = "--xa: \"abc\" ist keine Zahl"},
        Refusal{.name = "real_with_both_separators",
                .args = {"--render", "x.png", "--ye=1,000.5"},
                .message = "--ye: \"1,000.5\" ist keine Zahl"},
        Refusal{.name = "not_a_number",
                .args = {"--render", "x.png", "--xa", "nan"},
                .message = "--xa: \"nan\" ist keine endliche Zahl"},
        Refusal{.name = "infinite",
                .args = {"--render", "x.png", "--xe=-inf"},
                .message = "--xe: \"-inf\" ist keine endliche Zahl"},
        Refusal{.name = "beyond_a_double",
                .args = {"--render", "x.png", "--ya", "1e400"},
                .message = "--ya: \"1e400\" ist keine endliche Zahl"},
        Refusal{.name = "equal_real_bounds",
                .args = {"--render", "x.png", "--xa", "-1", "--xe", "-1,0"},
                .message = "--xa und --xe: der Bildbereich hat keine Breite"},
        Refusal{.name = "equal_imaginary_bounds",
                .args = {"--render", "x.png", "--ya", "1", "--ye", "1"},
                .message = "--ya und --ye: der Bildbereich hat keine Höhe"},
        Refusal{.name = "both_imaginary_bounds_zero",
                .args = {"--render", "x.png", "--ya", "0", "--ye=-0"},
                .message = "--ya und --ye: der Bildbereich hat keine Höhe"},
        // OpenEXR files
        Refusal{.name = "channels_of_a_png",
                .args = {"--render", "x.png", "--channels", "N"},
                .message = "--channels: nur für OpenEXR-Dateien (Endung .exr)"},
        Refusal{.name = "unknown_channel",
                .args = {"--render", "x.exr", "--channels", "N,Z,R"},
                .message = "--channels: \"Z\" ist kein Kanal (bekannt sind N, NF, DEX, DEY, R, "
                           "G und B)"},
        Refusal{.name = "empty_channel",
                .args = {"--render", "x.exr", "--channels=N,,R"},
                .message = "--channels: \"\" ist kein Kanal (bekannt sind N, NF, DEX, DEY, R, "
                           "G und B)"},
        Refusal{.name = "maxit_not_an_integer",
                .args = {"--render", "x.png", "--maxit", "1,5"},
                .message = "--maxit: \"1,5\" ist keine ganze Zahl"},
        Refusal{.name = "maxit_zero",
                .args = {"--render", "x.png", "--maxit", "0"},
                .message = "--maxit: \"0\" liegt nicht zwischen 1 und 2147483647"},
        Refusal{.name = "maxit_negative",
                .args = {"--render", "x.png", "--maxit=-5"},
                .message = "--maxit: \"-5\" liegt nicht zwischen 1 und 2147483647"},
        Refusal{.name = "maxit_beyond_32_bits",
                .args = {"--render", "x.png", "--maxit", "99999999999"},
                .message = "--maxit: \"99999999999\" liegt nicht zwischen 1 und 2147483647"},
        Refusal{.name = "maxit_wrapping_to_one",
                .args = {"--render", "x.png", "--maxit", "4294967297"},
                .message = "--maxit: \"4294967297\" liegt nicht zwischen 1 und 2147483647"},
        Refusal{.name = "flag_with_value",
                .args = {"--render", "x.png", "--colour=ja"},
                .message = "--colour: erwartet keinen Wert"},
        Refusal{.name = "unknown_option",
                .args = {"--render", "x.png", "--farbe"},
                .message = "unbekannte Option \"--farbe\""},
        Refusal{.name = "stray_argument",
                .args = {"--render", "x.png", "bild"},
                .message = "unerwartetes Argument \"bild\""},
        Refusal{.name = "rows_reversed",
                .args = {"--render", "x.png", "--rows", "5:3"},
                .message = "--rows: 5:3 liegt nicht im Bild (Zeilen 0 bis 404)"},
        Refusal{.name = "rows_below_the_picture",
                .args = {"--render", "x.png", "--size", "20x10", "--rows", "0:10"},
                .message = "--rows: 0:10 liegt nicht im Bild (Zeilen 0 bis 9)"},
        Refusal{.name = "rows_not_a_range",
                .args = {"--render", "x.png", "--rows", "3"},
                .message = "--rows: \"3\" ist kein Bereich der Form ERSTE:LETZTE"},
        // What a script may get wrong: the option, its spelling, its value.
        Refusal{.name = "short_version", .args = {"-V"}, .message = "unbekannte Option \"-V\""},
        Refusal{.name = "unknown_option_alone",
                .args = {"--foo"},
                .message = "unbekannte Option \"--foo\""},
        Refusal{.name = "single_dash_render",
                .args = {"-render", "x.png"},
                .message = "unbekannte Option \"-render\""},
        Refusal{.name = "capital_render",
                .args = {"--Render", "x.png"},
                .message = "unbekannte Option \"--Render\""},
        Refusal{.name = "unknown_option_with_window_option",
                .args = {"-platform", "offscreen", "--farbe"},
                .message = "unbekannte Option \"--farbe\""},
        // Deep views: their three options together, and never with the edges.
        Refusal{.name = "middle_not_a_decimal",
                .args = {"--render", "x.png", "--re", "0x1p3", "--im", "0", "--radius", "1e-5"},
                .message = "--re: \"0x1p3\" ist keine Dezimalzahl"},
        Refusal{.name = "radius_zero",
                .args = {"--render", "x.png", "--re", "0", "--im", "0", "--radius", "0,0e-7"},
                .message = "--radius: \"0,0e-7\" ist nicht größer als null"},
        Refusal{.name = "radius_negative",
                .args = {"--render", "x.png", "--re", "0", "--im", "0", "--radius=-1e-9"},
                .message = "--radius: \"-1e-9\" ist nicht größer als null"},
        Refusal{
            .name = "radius_beyond_any_depth",
            .args = {"--render", "x.png", "--re", "0", "--im", "0", "--radius", "1e-99999999999"},
            .message = "--radius: \"1e-99999999999\" liegt nicht zwischen " + kDepths},
        Refusal{.name = "middle_without_radius",
                .args = {"--render", "x.png", "--re", "-1.5", "--im", "0"},
                .message = "--radius fehlt: --re, --im und --radius gehören zusammen"},
        Refusal{.name = "middle_and_edges",
                .args = {"--render", "x.png", "--ya", "-1", "--re", "-1.5", "--im", "0", "--radius",
                         "1e-9"},
                .message = "--re und --ya: eine Ansicht wird entweder durch Mitte und Radius "
                           "oder durch ihre Ränder angegeben, nicht durch beides"},
        Refusal{.name = "verify_without_a_deep_view",
                .args = {"--render", "x.png", "--verify", "10"},
                .message = "--verify: prüft nur Ansichten, die durch --re, --im und --radius "
                           "angegeben sind"},
        Refusal{.name = "reference_at_middle_without_a_deep_view",
                .args = {"--render", "x.png", "--reference-at-middle"},
                .message = "--reference-at-middle: gilt nur für Ansichten, die durch --re, --im "
                           "und --radius angegeben sind"},
        Refusal{.name = "verify_not_a_count",
                .args = {"--render", "x.png", "--verify", "viele"},
                .message = "--verify: \"viele\" ist keine ganze Zahl"}),
    [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

// What a request takes from its arguments; the rest stays as the start-up values give it.
struct Taking {
    // Serves as test name suffix under the same rules as Refusal's name: unique in the suite, with
    // letters, digits and underscores only.
    const char* name;
    std::vector<std::string> args;
    // A complete request, because the test compares the untouched fields as well. An option that
    // changes something besides its own value therefore shows up as a failure.
    cli::RenderOptions expected;  // file, type and the values the arguments set
};

void PrintTo(const Taking& c, std::ostream* os) { *os << c.name; }

// The start-up request for this file, as ParseArguments reads it without other options.
cli::RenderOptions Start(const char* file, surface::PictureType type) {
    // Fields not assigned here, such as quiet, deep, verify, channels and everyStep, keep the
    // initial values of RenderOptions. For these the tests expect the parser to leave a fresh
    // request unchanged.
    cli::RenderOptions r;
    r.file = file;
    r.type = type;
    // The height has to be set first: the width is computed from it, and so is the last row below.
    r.height = kPictureHeights[kStartValues.sizeIndex];
    r.width = cli::PictureWidthFor(r.height);
    // The bounds come from the start-up texts through input's own conversion instead of being
    // retyped as literals, so the expected request follows a change of the start-up values.
    r.xa = input::StartTextToReal(kStartValues.xa, ',');
    r.xe = input::StartTextToReal(kStartValues.xe, ',');
    r.ya = input::StartTextToReal(kStartValues.ya, ',');
    r.ye = input::StartTextToReal(kStartValues.ye, ',');
    r.maxit = input::StartTextToInteger(kStartValues.maxit);
    r.colour = kStartValues.colour;
    r.firstRow = 0;
    // Rows count from 0 and the last one is included. The refusal of "5:3" above names rows 0 to
    // 404 for the start-up size, which corresponds to a height of 405.
    r.lastRow = r.height - 1;
    return r;
}

// Takes the request by value, changes that copy and returns it, so that a whole expected request
// can be written as one expression inside a designated initialiser. The template parameter lets
// each case pass its own lambda.
template <typename Change>
cli::RenderOptions With(cli::RenderOptions r, Change change) {
    change(r);
    return r;
}

class Taken : public testing::TestWithParam<Taking> {};

// Compares field by field, so a failure names the field that differs. A field added to
// RenderOptions needs its own line here, otherwise a wrong value in it goes unnoticed.
TEST_P(Taken, ReadsEachValueOnce) {
    const Taking& c = GetParam();
    const cli::Request request = cli::ParseArguments(c.args);
    // ASSERT instead of EXPECT: for a request of another kind the render fields say nothing, and
    // comparing them would only bury the real failure.
    ASSERT_EQ(request.kind, cli::Request::Kind::Render);
    const cli::RenderOptions& r = request.render;
    const cli::RenderOptions& e = c.expected;
    EXPECT_EQ(r.file, e.file);
    EXPECT_EQ(r.type, e.type);
    EXPECT_EQ(r.width, e.width);
    EXPECT_EQ(r.height, e.height);
    // The bounds are compared exactly, without a tolerance. This holds because the text and the
    // literal in the expected request must both round to the same nearest double.
    EXPECT_EQ(r.xa, e.xa);
    EXPECT_EQ(r.xe, e.xe);
    EXPECT_EQ(r.ya, e.ya);
    EXPECT_EQ(r.ye, e.ye);
    EXPECT_EQ(r.maxit, e.maxit);
    EXPECT_EQ(r.colour, e.colour);
    EXPECT_EQ(r.firstRow, e.firstRow);
    EXPECT_EQ(r.lastRow, e.lastRow);
    EXPECT_EQ(r.quiet, e.quiet);
    EXPECT_EQ(r.deep, e.deep);
    // For a deep view the middle and the radius are texts, so these three lines compare
    // characters, not numbers: "1E-3" and "1e-3" would differ.
    EXPECT_EQ(r.re, e.re);
    EXPECT_EQ(r.im, e.im);
    EXPECT_EQ(r.radius, e.radius);
    EXPECT_EQ(r.verify, e.verify);
    EXPECT_EQ(r.referenceAtMiddle, e.referenceAtMiddle);
    // Needs nothing but operator== from the type of channels. When it fails, the output shows the
    // expression and not the channels themselves.
    EXPECT_TRUE(r.channels == e.channels);
    EXPECT_EQ(r.everyStep, e.everyStep);
}

using surface::PictureType;

// Each case starts from the start-up request and changes just what its arguments set. Between them
// they cover both ways of giving a value, "--xa -1.5" and "--xe=0.25", and endings in capitals
// such as "a.JPG" and "x.EXR", while the file name itself is expected back as typed.
INSTANTIATE_TEST_SUITE_P(
    Arguments, Taken,
    testing::Values(
        Taking{.name = "start_up_values",
               .args = {"--render", "x.png"},
               .expected = Start("x.png", PictureType::Png)},
        // A value after a blank or "=", with a point or a comma, whatever the locale.
        Taking{.name = "points",
               .args = {"--render", "a.bmp", "--xa", "-1.5", "--xe=0.25", "--ya", "-0.75",
                        "--ye=+1e-1", "--maxit", "+77"},
               .expected = With(Start("a.bmp", PictureType::Bmp),
                                [](cli::RenderOptions& r) {
                                    r.xa = -1.5;
                                    r.xe = 0.25;
                                    r.ya = -0.75;
                                    // Given as "+1e-1": a leading plus and an exponent are
                                    // accepted. 0.1 has no exact binary form, so the equality asks
                                    // for the same rounding as the compiler's.
                                    r.ye = 0.1;
                                    // From "+77", so the plus sign is accepted for integers too.
                                    r.maxit = 77;
                                })},
        Taking{.name = "commas",
               .args = {"--render=a.JPG", "--xa=-1,5", "--xe", "0,25", "--ya", "-0,75", "--ye",
                        "1e-1"},
               .expected = With(Start("a.JPG", PictureType::Jpeg),
                                [](cli::RenderOptions& r) {
                                    // The same four bounds as in the case with points, now written
                                    // with commas, must give identical doubles. No --maxit is
                                    // given here, so maxit stays at its start-up value.
                                    r.xa = -1.5;
                                    r.xe = 0.25;
                                    r.ya = -0.75;
                                    r.ye = 0.1;
                                })},
        Taking{
            .name = "size_rows_colour_quiet",
            .args = {"--render", "b.jfif", "--size", "20x10", "--rows=3:5", "--colour", "--quiet"},
            .expected = With(Start("b.jfif", PictureType::Jpeg),
                             [](cli::RenderOptions& r) {
                                 // The width stands first in "20x10". Giving both sides replaces
                                 // the start-up size completely; the width is not derived from the
                                 // height here.
                                 r.width = 20;
                                 r.height = 10;
                                 // Both ends of "3:5" belong to the range, so three rows are asked
                                 // for: 3, 4 and 5. They are checked against the height of 10
                                 // given by --size, not against the start-up height.
                                 r.firstRow = 3;
                                 r.lastRow = 5;
                                 r.colour = true;
                                 r.quiet = true;
                             })},
        Taking{
            .name = "reversed_bounds",
            .args = {"--render", "c.png", "--xa", "1", "--xe", "-2", "--ya", "1,2", "--ye", "-0,7"},
            .expected = With(Start("c.png", PictureType::Png),
                             [](cli::RenderOptions& r) {
                                 // Bounds in falling order are kept as given, neither swapped nor
                                 // refused: xa stays 1 and xe stays -2. Only equal bounds are
                                 // turned down, since the view would then have no extent.
                                 r.xa = 1;
                                 r.xe = -2;
                                 r.ya = 1.2;
                                 r.ye = -0.7;
                             })},
        Taking{.name = "window_options_passed_over",
               .args = {"-platform", "offscreen", "--render", "d.png", "-reverse", "--maxit=9"},
               .expected = With(Start("d.png", PictureType::Png),
                                [](cli::RenderOptions& r) { r.maxit = 9; })},
        // A deep view's texts keep every digit; a comma becomes a point.
        // An OpenEXR file's channels: the default set, or those named, in any case and order.
        Taking{.name = "exr", .args = {"--render", "x.exr"}, .expected = Start("x.exr", PictureType::Exr)},
        Taking{.name = "exr_of_a_deep_view",
               .args = {"--render", "x.EXR", "--re", "0", "--im", "1", "--radius", "1e-20"},
               .expected = With(Start("x.EXR", PictureType::Exr),
                                [](cli::RenderOptions& r) {
                                    // No argument switches this on by itself; it follows from
                                    // --re, --im and --radius being given. The edges xa to ye are
                                    // left at the start-up values in the expected request.
                                    r.deep = true;
                                    r.re = "0";
                                    r.im = "1";
                                    r.radius = "1e-20";
                                })},
        Taking{.name = "exr_channels_named",
               .args = {"--render", "x.exr", "--channels", "dey,N,Dex,N"},
               .expected = With(Start("x.exr", PictureType::Exr),
                                [](cli::RenderOptions& r) {
                                    // "dey,N,Dex,N" names N twice and in mixed case. The result
                                    // must equal this list, so case, order and repetition in the
                                    // argument make no difference.
                                    r.channels = {surface::ExrChannel::N, surface::ExrChannel::DEX,
                                                  surface::ExrChannel::DEY};
                                })},
        Taking{.name = "deep_view",
               .args = {"--render", "t.png", "--re", "-0,75000000000000000000001", "--im", "1E-3",
                        "--radius=2,5e-3000", "--verify", "12", "--maxit", "20000"},
               .expected = With(Start("t.png", PictureType::Png),
                                [](cli::RenderOptions& r) {
                                    r.deep = true;
                                    // The final 1 lies far beyond the 15 to 17 significant digits
                                    // of a double, which would turn the value into plain -0.75.
                                    // Only the comma may change on the way through the parser.
                                    r.re = "-0.75000000000000000000001";
                                    // The capital E has to survive: apart from the decimal comma,
                                    // the text isn't normalised.
                                    r.im = "1E-3";
                                    // Far below the smallest positive double, about 4.9e-324. Read
                                    // as a double this radius would be 0 and would be refused as
                                    // not greater than zero.
                                    r.radius = "2.5e-3000";
                                    // Accepted here because the view is given by middle and
                                    // radius; the same option with a view given by its edges is
                                    // among the refusals.
                                    r.verify = 12;
                                    r.maxit = 20000;
                                })},
        Taking{.name = "deep_view_with_its_reference_at_the_middle",
               .args = {"--render", "t.png", "--re", "0", "--im", "1", "--radius", "1e-9",
                        "--reference-at-middle"},
               .expected = With(Start("t.png", PictureType::Png),
                                [](cli::RenderOptions& r) {
                                    r.deep = true;
                                    r.re = "0";
                                    r.im = "1";
                                    r.radius = "1e-9";
                                    // Like --verify, this flag is taken only together with the
                                    // three options of a deep view.
                                    r.referenceAtMiddle = true;
                                })},
        Taking{.name = "deep_view_every_step",
               .args = {"--render", "e.png", "--re", "0", "--im", "1", "--radius", "1e-100",
                        "--every-step"},
               .expected = With(Start("e.png", PictureType::Png),
                                [](cli::RenderOptions& r) {
                                    r.deep = true;
                                    r.re = "0";
                                    r.im = "1";
                                    r.radius = "1e-100";
                                    r.everyStep = true;
                                })}),
    [](const testing::TestParamInfo<Taking>& info) { return std::string(info.param.name); });

// Has no name field, and its suite passes no name generator, so GoogleTest numbers the cases from
// 0. Inserting one in the middle renumbers those after it.
struct KindCase {
    std::vector<std::string> args;
    cli::Request::Kind kind;
};

class RequestKind : public testing::TestWithParam<KindCase> {};

// Help and version need no file, and help wins over version.
TEST_P(RequestKind, HelpAndVersionNeedNoFile) {
    // Only the kind is compared. For the lists without --render the call must also return at all:
    // a UsageError about the missing file would leave the test as an exception and fail it.
    EXPECT_EQ(cli::ParseArguments(GetParam().args).kind, GetParam().kind);
}

// Both orders of --version and --help are listed, so the precedence can't depend on which comes
// last. The last case shows that --version also wins over a complete render request.
INSTANTIATE_TEST_SUITE_P(
    Arguments, RequestKind,
    testing::Values(KindCase{.args = {"--help"}, .kind = cli::Request::Kind::Help},
                    KindCase{.args = {"-h"}, .kind = cli::Request::Kind::Help},
                    KindCase{.args = {"--version"}, .kind = cli::Request::Kind::Version},
                    KindCase{.args = {"--version", "--help"}, .kind = cli::Request::Kind::Help},
                    KindCase{.args = {"--help", "--version"}, .kind = cli::Request::Kind::Help},
                    KindCase{.args = {"--render", "x.png", "--version"},
                             .kind = cli::Request::Kind::Version}));

// What the command line takes for an option not given: the start-up values as numbers.
TEST(StartValuesOfTheCommandLine, AreTheDefaults) {
    // The shortest request that the parser accepts as a rendering: a file with a known ending and
    // nothing else.
    const cli::RenderOptions r = cli::ParseArguments({"--render", "x.png"}).render;
    const int32_t height = kPictureHeights[kStartValues.sizeIndex];
    EXPECT_EQ(r.width, cli::PictureWidthFor(height));
    EXPECT_EQ(r.height, height);
    EXPECT_EQ(r.colour, kStartValues.colour);
    EXPECT_EQ(r.xa, input::StartTextToReal(kStartValues.xa, ','));
    EXPECT_EQ(r.xe, input::StartTextToReal(kStartValues.xe, ','));
    EXPECT_EQ(r.ya, input::StartTextToReal(kStartValues.ya, ','));
    EXPECT_EQ(r.ye, input::StartTextToReal(kStartValues.ye, ','));
    // Compares as text, the other way round from Start, which turns the text into a number. The
    // start-up text must therefore be plain digits as std::to_string writes them, without a plus
    // sign or leading zeros.
    EXPECT_EQ(std::to_string(r.maxit), kStartValues.maxit);
}

// Keeps the help in step with the start-up values: changing one of them without the help showing
// it fails here.
TEST(StartValuesOfTheCommandLine, NamedByTheHelp) {
    const std::string help = cli::HelpText();
    const int32_t height = kPictureHeights[kStartValues.sizeIndex];
    for (const std::string& value :
         {std::string(kStartValues.xa), std::string(kStartValues.xe), std::string(kStartValues.ya),
          std::string(kStartValues.ye), std::string(kStartValues.maxit),
          std::to_string(cli::PictureWidthFor(height)) + "x" + std::to_string(height)}) {
        // The text is searched with its brackets and the word before it, so a value is not found
        // by accident inside a longer one: "(Vorgabe 1)" doesn't match "(Vorgabe 10)". The
        // start-up texts are used unconverted, including their decimal separator.
        EXPECT_NE(help.find("(Vorgabe " + value + ")"), std::string::npos) << value;
    }
}

// The options are written out by hand, so an option added to the parser is checked here only after
// it joins the list. Two entries include the placeholder for their value, which pins that wording
// as well.
TEST(Help, ListsEveryOption) {
    const std::string help = cli::HelpText();
    for (const char* option :
         {"--render DATEI", "--size", "--xa", "--xe", "--ya", "--ye", "--re", "--im", "--radius",
          "--verify", "--every-step", "--maxit", "--colour", "--rows ERSTE:LETZTE", "--quiet",
          "--help"}) {
        EXPECT_NE(help.find(option), std::string::npos) << option;
    }
}

// An argument list and who gets it. The cases are initialised by position, so the order of the two
// fields matters.
struct ModeCase {
    std::vector<std::string> args;
    // True when the arguments belong to the command line, false when the program is to open its
    // window.
    bool commandLine;
};

// These cases have no names, so the arguments themselves identify a failing one. The empty list
// prints nothing.
void PrintTo(const ModeCase& c, std::ostream* os) {
    for (const std::string& arg : c.args) *os << arg << " ";
}

class ModeChoice : public testing::TestWithParam<ModeCase> {};

// Only Qt's own window options, with their values, leave the arguments to the window;
// anything else is the command line's to take or refuse.
TEST_P(ModeChoice, OwnOptionsChooseTheCommandLine) {
    EXPECT_EQ(cli::WantsCommandLineMode(GetParam().args), GetParam().commandLine);
}

// No arguments at all means the window. An option's value is passed over with it: "offscreen"
// after "-platform" doesn't count as a stray argument, while "bild.png" alone does and chooses the
// command line. A single own option is enough, as "--quiet" after the platform shows. The form
// with "=" is left to the window for "-style=fusion" but not for "-platform=offscreen" or
// "-reverse=1". Misspelt options such as "--rendering" go to the command line too, where they can
// be refused with a message.
INSTANTIATE_TEST_SUITE_P(
    Arguments, ModeChoice,
    testing::Values(ModeCase{{}, false}, ModeCase{{"-platform", "offscreen"}, false},
                    ModeCase{{"--style", "fusion"}, false}, ModeCase{{"-style=fusion"}, false},
                    ModeCase{{"-reverse", "-display", ":1", "-geometry", "10x10"}, false},
                    ModeCase{{"-platform"}, false}, ModeCase{{"--rendering"}, true},
                    ModeCase{{"bild.png"}, true}, ModeCase{{"--render", "bild.png"}, true},
                    ModeCase{{"--render=bild.png"}, true}, ModeCase{{"--xa=-1"}, true},
                    ModeCase{{"-platform", "offscreen", "--quiet"}, true},
                    ModeCase{{"-reverse=1"}, true}, ModeCase{{"-platform=offscreen"}, true},
                    ModeCase{{"--help"}, true}, ModeCase{{"-h"}, true},
                    ModeCase{{"--version"}, true}, ModeCase{{"-V"}, true}));

// The environment is passed in as plain values instead of being read, so the result doesn't depend
// on the machine that runs the tests. Initialised by position: the three pointers in a row are
// easy to confuse.
struct DisplayCase {
    const char* name;
    // Window options can outweigh the environment values below, so they are part of the question.
    std::vector<std::string> args;
    const char* platform;  // QT_QPA_PLATFORM, nullptr: not set
    // For this and the next field nullptr stands for a variable that isn't set. An empty string
    // must give the same answer, as the case "empty_display" shows.
    const char* display;
    const char* wayland;
    bool has;
};

void PrintTo(const DisplayCase& c, std::ostream* os) { *os << c.name; }

class DisplayChoice : public testing::TestWithParam<DisplayCase> {};

TEST_P(DisplayChoice, WindowOpensOnlyWhereItCanBeShown) {
    const DisplayCase& c = GetParam();
    // The arguments go in the order platform, display, wayland. All three are const char*, so the
    // compiler wouldn't notice a swap.
    EXPECT_EQ(cli::WindowHasDisplay(c.args, c.platform, c.display, c.wayland), c.has);
}

// A platform that needs no display, such as offscreen or minimal, is enough by itself; xcb and
// wayland also need a display. What follows the colon in "minimal:enable_fonts" doesn't hide the
// platform's name, and in "wayland;offscreen" one usable entry suffices. The option beats the
// variable in both directions: "-platform offscreen" over xcb gives true, "-platform xcb" over
// offscreen gives false because no display is set. "-display :1" counts as a display even with no
// variable set.
INSTANTIATE_TEST_SUITE_P(
    Environments, DisplayChoice,
    testing::Values(
        DisplayCase{"nothing", {}, nullptr, nullptr, nullptr, false},
        DisplayCase{"empty_display", {}, nullptr, "", "", false},
        DisplayCase{"x11", {}, nullptr, ":0", nullptr, true},
        DisplayCase{"wayland", {}, nullptr, nullptr, "wayland-0", true},
        DisplayCase{"xcb_without_display", {}, "xcb", nullptr, nullptr, false},
        DisplayCase{"wayland_without_display", {}, "wayland", nullptr, nullptr, false},
        DisplayCase{"offscreen", {}, "offscreen", nullptr, nullptr, true},
        DisplayCase{"minimal_with_arguments", {}, "minimal:enable_fonts", nullptr, nullptr, true},
        DisplayCase{"fallback_list", {}, "wayland;offscreen", nullptr, nullptr, true},
        DisplayCase{"platform_option", {"-platform", "offscreen"}, "xcb", nullptr, nullptr, true},
        DisplayCase{"platform_option_overrides",
                    {"-platform", "xcb"},
                    "offscreen",
                    nullptr,
                    nullptr,
                    false},
        DisplayCase{"display_option", {"-display", ":1"}, nullptr, nullptr, nullptr, true}),
    [](const testing::TestParamInfo<DisplayCase>& info) { return std::string(info.param.name); });

}  // namespace
