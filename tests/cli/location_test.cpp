// Location files in process: what each form reads and what it refuses with which words,
// zoom and radius as each other's 2 / x, the texts written for a view read back as it, and
// --location beside the options that override it.
#include "cli/location.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "cli/command_line_options.h"
#include "deep/deep.h"
#include "support/plain_files.h"

namespace {

using testing_support::TempFolder;
using testing_support::WriteFile;

// A text as a reader takes it: its file name (the ending picks the form), the text, and
// either the view it gives (the radius compared by value) or the whole message.
struct ReadCase {
    // Becomes the last part of the test's name through the lambda at the end of each
    // instantiation, so it holds only letters, digits and underscores and is unique within its
    // instance. The same name, such as zoom_zero, may stand once under KeyValue and once under
    // Toml.
    const char* name;
    const char* fileName;
    std::string text;
    // Stays empty in a case that expects a refusal; the test never gets to compare it there,
    // because the reader throws first.
    cli::Location view = {};
    // Empty means that the text is to be taken. Otherwise it is compared as a whole, so the
    // option's name, the quoted file name, the line and the punctuation all count.
    std::string message = "";
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ReadCase. It prints the name alone, which keeps the texts of a million digits out of the output.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

// Holds no state: both instantiations below run the one test body, and only the file name in each
// case decides which form is read.
class LocationRead : public testing::TestWithParam<ReadCase> {};

TEST_P(LocationRead, GivesTheViewOrSaysWhatIsWrong) {
    const ReadCase& c = GetParam();
    try {
        const cli::Location l = cli::ReadLocationText(c.text, c.fileName);
        // A case with a message ends here if the reader took its text after all. ASSERT leaves the
        // test body at once, so the empty view is not compared as well and the one failure names
        // the cause.
        ASSERT_EQ(c.message, "") << "taken";
        EXPECT_EQ(l.re, c.view.re);
        EXPECT_EQ(l.im, c.view.im);
        // The radius is computed from the zoom and comes out with at least 20 digits, so its text
        // differs from the short one in the case. Zoom 2e5 gives 1.0000000000000000000e-5, which
        // equals 1e-5 only by value. The middle is compared as text because the reader hands its
        // digits on, changing at most a comma to a point.
        EXPECT_TRUE(deep::SameDecimalValue(l.radius, c.view.radius))
            << l.radius << " for " << c.view.radius;
        EXPECT_EQ(l.maxit, c.view.maxit);
    } catch (const cli::UsageError& e) {
        // This also catches a text that should have been taken: the expected message is then empty
        // and the failure shows what the reader said.
        EXPECT_EQ(e.message, c.message);
    }
}

// 1,000,002 characters with the leading "0.". The case with an x behind it therefore expects
// "(1000003 Zeichen)" after the first 60 characters.
const std::string kMillionDigits = "0." + std::string(1'000'000, '7');
// The end of each message about a number out of range, built from the limit itself so that it
// follows a change of the constant. One refusal further down spells the same limits out as
// 1e-1000000 and 1e1000000 and would have to be changed by hand.
const std::string kDepths = "1e-" + std::to_string(deep::kDecimalExponentLimit) + " und 1e" +
                            std::to_string(deep::kDecimalExponentLimit);

// Keys are matched with their case, so "re: 0" leaves Re missing. A missing key is reported
// without a line, and Re comes first when all are missing, as in an empty text. Errors in a value
// name its line, counted from 1. The garbage case passes its length, 7, because the bytes hold a
// zero that would end a plain literal early. 4294967297 is 2^32 + 1: cut to 32 bits it would turn
// into a valid 1, so the range has to be checked before narrowing.
INSTANTIATE_TEST_SUITE_P(
    KeyValue, LocationRead,
    testing::Values(
        ReadCase{.name = "minimal",
                 .fileName = "a.kfr",
                 .text = "Re: -0.75\nIm: 0.1\nZoom: 2e5\nIterations: 2000\n",
                 .view = {"-0.75", "0.1", "1e-5", 2000}},
        ReadCase{.name = "any_order_without_a_last_newline",
                 .fileName = "a.kfr",
                 .text = "Iterations: 7\nZoom: 4\nIm: 1\nRe: 0",
                 .view = {"0", "1", "0.5", 7}},
        // real and imag are other keys than Re and Im; lines without a colon are passed over.
        ReadCase{.name = "unknown_keys",
                 .fileName = "a.kfr",
                 .text = "real: 1\nimag: 1\nre: 5\nRe: 0.25\nIm: -0.5\nZoomX: 9\nZoom: 1.00e050\n"
                         "ColorMethod: 7\nIterations: 100\nno colon here\n\nSmooth: 1",
                 .view = {"0.25", "-0.5", "2e-50", 100}},
        ReadCase{.name = "windows_line_ends_and_byte_order_mark",
                 .fileName = "a.kfr",
                 .text = "\xEF\xBB\xBFRe: -1.5\r\nIm: 0\r\nZoom: 8\r\nIterations: 50\r\n",
                 .view = {"-1.5", "0", "0.25", 50}},
        ReadCase{.name = "blanks_around_keys_and_values",
                 .fileName = "a.kfr",
                 .text = "  Re :\t-1.5  \nIm:0\nZoom:   8\t\r\nIterations:  50 \n",
                 .view = {"-1.5", "0", "0.25", 50}},
        ReadCase{.name = "commas_as_decimal_separators",
                 .fileName = "a.kfr",
                 .text = "Re: -0,75\nIm: 0,125\nZoom: 1,00e050\nIterations: 10\n",
                 .view = {"-0.75", "0.125", "2e-50", 10}},
        ReadCase{.name = "a_middle_of_a_million_digits",
                 .fileName = "a.kfr",
                 .text = "Re: " + kMillionDigits + "\nIm: -" + kMillionDigits +
                         "\nZoom: 1E+300\nIterations: 10\n",
                 .view = {kMillionDigits, "-" + kMillionDigits, "2e-300", 10}},
        ReadCase{.name = "a_zoom_of_a_million_digits",
                 .fileName = "a.kfr",
                 .text = "Re: 0\nIm: 0\nZoom: 2." + std::string(1'000'000, '0') +
                         "\nIterations: 10\n",
                 .view = {"0", "0", "1", 10}},
        ReadCase{.name = "other_ending_is_key_value",
                 .fileName = "ort.txt",
                 .text = "Re: 0\nIm: 0\nZoom: 1\nIterations: 3\n",
                 .view = {"0", "0", "2", 3}},
        ReadCase{.name = "no_re",
                 .fileName = "a.kfr",
                 .text = "re: 0\nIm: 0\nZoom: 1\nIterations: 3\n",
                 .message = "--location: \"a.kfr\": Re fehlt"},
        ReadCase{.name = "no_zoom",
                 .fileName = "a.kfr",
                 .text = "Re: 0\nIm: 0\nIterations: 3\n",
                 .message = "--location: \"a.kfr\": Zoom fehlt"},
        ReadCase{.name = "no_iterations",
                 .fileName = "a.kfr",
                 .text = "Re: 0\nIm: 0\nZoom: 1\n",
                 .message = "--location: \"a.kfr\": Iterations fehlt"},
        ReadCase{.name = "garbage",
                 .fileName = "a.kfr",
                 .text = std::string("\x89\x01\xff\0\n\x7f:", 7),
                 .message = "--location: \"a.kfr\": Re fehlt"},
        ReadCase{.name = "empty",
                 .fileName = "a.kfr",
                 .text = "",
                 .message = "--location: \"a.kfr\": Re fehlt"},
        ReadCase{.name = "middle_not_a_number",
                 .fileName = "a.kfr",
                 .text = "Re: 0\r\nIm: 0.5x\r\nZoom: 1\r\nIterations: 3\r\n",
                 .message = "--location: \"a.kfr\", Zeile 2: Im: \"0.5x\" ist keine Dezimalzahl"},
        ReadCase{.name = "middle_empty",
                 .fileName = "a.kfr",
                 .text = "Re:\nIm: 0\nZoom: 1\nIterations: 3\n",
                 .message = "--location: \"a.kfr\", Zeile 1: Re: \"\" ist keine Dezimalzahl"},
        ReadCase{.name = "middle_out_of_range",
                 .fileName = "a.kfr",
                 .text = "Re: 1e1000000\nIm: 0\nZoom: 1\nIterations: 3\n",
                 .message = "--location: \"a.kfr\", Zeile 1: Re: \"1e1000000\" liegt nicht zwischen " +
                            kDepths},
        ReadCase{.name = "long_garbage_is_shortened",
                 .fileName = "a.kfr",
                 .text = "Re: " + kMillionDigits + "x\nIm: 0\nZoom: 1\nIterations: 3\n",
                 .message = "--location: \"a.kfr\", Zeile 1: Re: \"" + kMillionDigits.substr(0, 60) +
                            "…\" (1000003 Zeichen) ist keine Dezimalzahl"},
        ReadCase{.name = "zoom_zero",
                 .fileName = "a.kfr",
                 .text = "Re: 0\nIm: 0\nZoom: 0.000e10\nIterations: 3\n",
                 .message = "--location: \"a.kfr\", Zeile 3: Zoom: \"0.000e10\" ist nicht größer "
                            "als null"},
        ReadCase{.name = "zoom_negative",
                 .fileName = "a.kfr",
                 .text = "Re: 0\nIm: 0\nZoom: -1e50\nIterations: 3\n",
                 .message = "--location: \"a.kfr\", Zeile 3: Zoom: \"-1e50\" ist nicht größer als "
                            "null"},
        ReadCase{.name = "zoom_garbage",
                 .fileName = "a.kfr",
                 .text = "Re: 0\nIm: 0\nZoom: viel\nIterations: 3\n",
                 .message = "--location: \"a.kfr\", Zeile 3: Zoom: \"viel\" ist keine Dezimalzahl"},
        ReadCase{.name = "zoom_whose_radius_is_out_of_range",
                 .fileName = "a.kfr",
                 .text = "Re: 0\nIm: 0\nZoom: 1e-1000000\nIterations: 3\n",
                 .message = "--location: \"a.kfr\", Zeile 3: Zoom: \"1e-1000000\": der Radius "
                            "2/Zoom liegt nicht zwischen " +
                            kDepths},
        ReadCase{.name = "iterations_zero",
                 .fileName = "a.kfr",
                 .text = "Re: 0\nIm: 0\nZoom: 1\nIterations: 0\n",
                 .message = "--location: \"a.kfr\", Zeile 4: Iterations: \"0\" liegt nicht "
                            "zwischen 1 und 2147483647"},
        ReadCase{.name = "iterations_beyond_32_bits",
                 .fileName = "a.kfr",
                 .text = "Re: 0\nIm: 0\nZoom: 1\nIterations: 4294967297\n",
                 .message = "--location: \"a.kfr\", Zeile 4: Iterations: \"4294967297\" liegt "
                            "nicht zwischen 1 und 2147483647"},
        ReadCase{.name = "iterations_not_whole",
                 .fileName = "a.kfr",
                 .text = "Re: 0\nIm: 0\nZoom: 1\nIterations: 1e6\n",
                 .message = "--location: \"a.kfr\", Zeile 4: Iterations: \"1e6\" ist keine ganze "
                            "Zahl"},
        ReadCase{.name = "a_key_twice",
                 .fileName = "a.kfr",
                 .text = "Re: 0\nIm: 0\nZoom: 1\nIterations: 3\nRe: 1\n",
                 .message = "--location: \"a.kfr\", Zeile 5: Re steht schon in Zeile 1"}),
    [](const testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

// The four values stand either all at the top or in [location] and [bailout]. Once there is a
// [location], iterations at the top no longer count and [bailout] is reported missing; keys in
// other tables, like real under [colour], are ignored. Messages give the path as found, "zoom" or
// "location.real". Middle and zoom must be strings and iterations an integer, and a bare zoom =
// 1e50 is refused although it is valid TOML. The ending is matched without regard to case, as
// a.TOML shows.
INSTANTIATE_TEST_SUITE_P(
    Toml, LocationRead,
    testing::Values(
        ReadCase{.name = "top_level",
                 .fileName = "a.toml",
                 .text = "real = \"-0.75\"\nimag = \"0.1\"\nzoom = \"1.00E50\"\n"
                         "iterations = 263010\nrotate = 0.0\n",
                 .view = {"-0.75", "0.1", "2e-50", 263010}},
        ReadCase{.name = "tables",
                 .fileName = "a.TOML",
                 .text = "[location]\nreal = \"0.25\"\nimag = \"-0.5\"\nzoom = \"8\"\n\n"
                         "[bailout]\niterations = 99\n[colour]\nreal = 5\n",
                 .view = {"0.25", "-0.5", "0.25", 99}},
        ReadCase{.name = "comments_quoting_and_windows_line_ends",
                 .fileName = "a.toml",
                 .text = "# a location\r\nreal = '-1,5' # literal, with a comma\r\n"
                         "\"imag\" = \"\"\"0\"\"\"\r\nzoom = \"4\"\r\niterations = 1_000\r\n",
                 .view = {"-1.5", "0", "0.5", 1000}},
        ReadCase{.name = "characters_outside_ascii_in_comments_and_other_values",
                 .fileName = "a.toml",
                 .text = "# Grüße aus Köln, Ω, ⱞ, ﹿ\nreal = \"0\" # ÿ\nimag = \"0\"\n"
                         "name = \"Ω ⱞ ﹿ ä\"\nzoom = \"1\"\niterations = 10\n",
                 .view = {"0", "0", "2", 10}},
        ReadCase{.name = "a_middle_of_a_million_digits",
                 .fileName = "a.toml",
                 .text = "real = \"" + kMillionDigits + "\"\nimag = \"0\"\nzoom = \"1\"\n"
                         "iterations = 10\n",
                 .view = {kMillionDigits, "0", "2", 10}},
        ReadCase{.name = "no_imag",
                 .fileName = "a.toml",
                 .text = "real = \"0\"\nzoom = \"1\"\niterations = 10\n",
                 .message = "--location: \"a.toml\": imag fehlt"},
        ReadCase{.name = "tables_without_bailout",
                 .fileName = "a.toml",
                 .text = "[location]\nreal = \"0\"\nimag = \"0\"\nzoom = \"1\"\n",
                 .message = "--location: \"a.toml\": [bailout] fehlt"},
        ReadCase{.name = "tables_without_iterations",
                 .fileName = "a.toml",
                 .text = "[location]\nreal = \"0\"\nimag = \"0\"\nzoom = \"1\"\n[bailout]\n",
                 .message = "--location: \"a.toml\": bailout.iterations fehlt"},
        ReadCase{.name = "iterations_at_the_top_beside_tables",
                 .fileName = "a.toml",
                 .text = "iterations = 10\n[location]\nreal = \"0\"\nimag = \"0\"\nzoom = \"1\"\n",
                 .message = "--location: \"a.toml\": [bailout] fehlt"},
        ReadCase{.name = "zoom_as_a_number",
                 .fileName = "a.toml",
                 .text = "real = \"0\"\nimag = \"0\"\nzoom = 1e50\niterations = 10\n",
                 .message = "--location: \"a.toml\", Zeile 3: zoom: erwartet eine Zeichenkette "
                            "in Anführungszeichen"},
        ReadCase{.name = "iterations_as_a_string",
                 .fileName = "a.toml",
                 .text = "[location]\nreal = \"0\"\nimag = \"0\"\nzoom = \"1\"\n[bailout]\n"
                         "iterations = \"10\"\n",
                 .message = "--location: \"a.toml\", Zeile 6: bailout.iterations: erwartet eine "
                            "ganze Zahl"},
        ReadCase{.name = "location_not_a_table",
                 .fileName = "a.toml",
                 .text = "location = \"0\"\n",
                 .message = "--location: \"a.toml\", Zeile 1: location: erwartet eine Tabelle"},
        ReadCase{.name = "zoom_zero",
                 .fileName = "a.toml",
                 .text = "real = \"0\"\nimag = \"0\"\nzoom = \"0E0\"\niterations = 10\n",
                 .message = "--location: \"a.toml\", Zeile 3: zoom: \"0E0\" ist nicht größer als "
                            "null"},
        ReadCase{.name = "middle_garbage",
                 .fileName = "a.toml",
                 .text = "[location]\nreal = \"-0.75i\"\nimag = \"0\"\nzoom = \"1\"\n[bailout]\n"
                         "iterations = 10\n",
                 .message = "--location: \"a.toml\", Zeile 2: location.real: \"-0.75i\" ist keine "
                            "Dezimalzahl"},
        ReadCase{.name = "iterations_negative",
                 .fileName = "a.toml",
                 .text = "real = \"0\"\nimag = \"0\"\nzoom = \"1\"\niterations = -3\n",
                 .message = "--location: \"a.toml\", Zeile 4: iterations: -3 liegt nicht zwischen "
                            "1 und 2147483647"}),
    [](const testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

// What toml++ says of broken TOML is its own text; the line and the start are ours.
TEST(LocationReadToml, BrokenTomlNamesTheLine) {
    for (const auto& [text, line] : std::vector<std::pair<std::string, int>>{
             {"real = \"0\"\nimag = \"0\"\nzoom = \"1\nreal = 3\n", 3},
             {"real = \"0\"\nreal = \"1\"\n", 2},
             {"Re: 0\nIm: 0\nZoom: 1\nIterations: 1\n", 1},
             // U+FE7F after a bare key: toml++ 3.3 must not be asked whether it is a blank.
             {"real = \"0\"\nlgcV\xEF\xB9\xBF\x17" "a", 2}}) {
        try {
            cli::ReadLocationText(text, "b.toml");
            // Does not end the test, so the remaining texts are still tried after one is wrongly
            // taken.
            ADD_FAILURE() << "taken: " << text;
        } catch (const cli::UsageError& e) {
            // rfind with position 0 can match only at the very start, so a result of 0 means that
            // the message begins with this text. What follows the bracket is left open.
            EXPECT_EQ(e.message.rfind("--location: \"b.toml\", Zeile " + std::to_string(line) +
                                          ": kein gültiges TOML (",
                                      0),
                      0u)
                << e.message;
        }
    }
}

// Zoom and radius: a zoom written for a radius reads back as the radius's value exactly,
// whatever its digits; a radius of 6 is one that a zoom of as many digits as the radius
// read would not give back (2 / 0.333...3 rounds up).
TEST(ZoomAndRadius, AZoomWrittenReadsBackAsTheRadius) {
    // The fixed values cover radii that divide 2 evenly and ones that do not, and both ends of the
    // range: 1e-999990 needs a zoom of 2e999990, still inside the limit of 1e1000000.
    std::vector<std::string> radii = {"6", "7", "3", "2", "1", "0.5", "9.99999", "1e-5",
                                      "1.5e-300", "2.5e-3000", "1e-999990", "7e999990",
                                      "1.2345678901234567890123456789e-100",
                                      "9.87654321987654321987654321987654321e-7"};
    // Mantissas of 1 to 60 digits from a fixed seed, at exponents far apart.
    std::mt19937_64 random(20270105);
    // The standard fixes the output of mt19937_64, and plain remainders are taken instead of a
    // distribution, whose results may differ between libraries. A failing radius therefore comes
    // up again on every platform.
    for (int i = 0; i < 300; ++i) {
        const int digits = 1 + static_cast<int>(random() % 60);
        // The first digit runs from 1 to 9, never 0, so that it counts as significant and the
        // mantissa has exactly the number of digits drawn.
        std::string r(1, static_cast<char>('1' + random() % 9));
        r += '.';
        // Adds nothing when a single digit was drawn. The text then has a bare point, as in
        // "5.e120", and the decimal reader has to take that too.
        for (int d = 1; d < digits; ++d) r += static_cast<char>('0' + random() % 10);
        // Gives exponents from -10000 to 10000. The cast comes before the subtraction because the
        // remainder is unsigned 64-bit, and 5 - 10000 would wrap to a huge number there.
        r += "e" + std::to_string(static_cast<int>(random() % 20001) - 10000);
        radii.push_back(r);
    }
    for (const std::string& r : radii) {
        const std::string zoom = cli::ZoomOfRadius(r);
        // The zoom gets two digits more than the radius will be read back with. For "6" that is 20
        // + 2 = 22 digits, 3.333333333333333333333e-1; 2 divided by it is about 6 + 6e-22, which
        // rounds to exactly 6 at 20 digits. For a radius of 60 digits the zoom has 62.
        EXPECT_EQ(deep::SignificantDigits(zoom), std::max<int64_t>(20, deep::SignificantDigits(r)) + 2)
            << zoom;
        const std::string back = cli::RadiusOfZoom(zoom);
        // Compared by value, since the text that comes back is padded to at least 20 digits. On
        // failure all three texts are shown, which tells whether the zoom or the way back went
        // wrong.
        EXPECT_TRUE(deep::SameDecimalValue(back, r)) << r << " -> " << zoom << " -> " << back;
    }
}

// The radius of a zoom as people write it: 2 / zoom to 20 digits, or to the zoom's digits
// less two where it has more.
TEST(ZoomAndRadius, RadiusIsTwoOverTheZoom) {
    // These compare the text itself and so fix the layout too: one digit before the point,
    // trailing zeros kept, a small e before the exponent.
    EXPECT_EQ(cli::RadiusOfZoom("1.00E50"), "2.0000000000000000000e-50");
    EXPECT_EQ(cli::RadiusOfZoom("3"), "6.6666666666666666667e-1");
    EXPECT_EQ(cli::RadiusOfZoom("7.0E905"), "2.8571428571428571429e-906");
    // Trailing zeros of the zoom count as digits, so this 3 gives a longer radius than the plain
    // "3" above.
    EXPECT_EQ(cli::RadiusOfZoom("3.0000000000000000000000000"), "6.66666666666666666666667e-1");
    // The other direction has 22 digits, two above the least, and writes a plus before a positive
    // exponent.
    EXPECT_EQ(cli::ZoomOfRadius("2e-50"), "1.000000000000000000000e+50");
}

// The text written for a view, in each form, reads back as that view; a radius whose zoom
// would be out of range gives no text.
class LocationWritten : public testing::TestWithParam<cli::LocationForm> {};

TEST_P(LocationWritten, ReadsBackAsTheView) {
    const cli::LocationForm form = GetParam();
    // The name has to match the form written, because the reader goes by its ending.
    const char* name = form == cli::LocationForm::Toml ? "x.toml" : "x.kfr";
    // The views reach for the edges: the largest 32-bit iteration count, a middle of a million
    // digits, and a radius of 4e999999, whose zoom is 5e-1000000 and just fits.
    for (const cli::Location& view : std::vector<cli::Location>{
             {"-0.75", "0.1", "1e-5", 2000},
             {"0", "-1", "6", 1},
             {kMillionDigits, "-" + kMillionDigits, "1.2345678901234567890123456789e-999000",
              2147483647},
             {"-1.7e-3", "2.5e10", "4e999999", 77}}) {
        const std::optional<std::string> text = cli::LocationText(view, form);
        ASSERT_TRUE(text) << view.radius;
        const cli::Location back = cli::ReadLocationText(*text, name);
        // The middle is written as it stands, so its text must come back unchanged, with nothing
        // rounded or padded. Only the radius takes the way through the zoom.
        EXPECT_EQ(back.re, view.re);
        EXPECT_EQ(back.im, view.im);
        EXPECT_TRUE(deep::SameDecimalValue(back.radius, view.radius)) << back.radius;
        EXPECT_EQ(back.maxit, view.maxit);
    }
    // This radius is itself within the limits, but its zoom would be 2e1000000, twice the largest
    // value allowed.
    EXPECT_FALSE(cli::LocationText({"0", "0", "1e-1000000", 10}, form));
}

// The lambda names the two runs by form; without it they would be told apart only by their index.
INSTANTIATE_TEST_SUITE_P(Forms, LocationWritten,
                         testing::Values(cli::LocationForm::KeyValue, cli::LocationForm::Toml),
                         [](const testing::TestParamInfo<cli::LocationForm>& info) {
                             return info.param == cli::LocationForm::Toml ? "toml" : "key_value";
                         });

// Only the part after the last slash is looked at, and there only the last ending, in any case. An
// unknown ending gives an empty result, not a default. The callers differ in what they make of it:
// reading takes ort.txt as key/value, while --save-location refuses o.txt.
TEST(LocationForm, ComesFromTheLastEndingOfTheName) {
    EXPECT_EQ(cli::LocationFormOfFileName("a.kfr"), cli::LocationForm::KeyValue);
    EXPECT_EQ(cli::LocationFormOfFileName("orte/A.KFR"), cli::LocationForm::KeyValue);
    EXPECT_EQ(cli::LocationFormOfFileName("a.kfr.d/b.Toml"), cli::LocationForm::Toml);
    EXPECT_FALSE(cli::LocationFormOfFileName("a.toml/b"));
    EXPECT_FALSE(cli::LocationFormOfFileName("a.kfr.bak"));
    EXPECT_FALSE(cli::LocationFormOfFileName("kfr"));
}

// --location beside the options: each option given overrides the file's value, before or
// after it; what is not given comes from the file.
class LocationBesideOptions : public testing::Test {
  protected:
    // Runs anew for each test with a folder of its own. The zoom of 2e5 in the file stands for the
    // radius 1e-5 that the tests expect.
    void SetUp() override {
        ASSERT_TRUE(dir.valid());
        file = dir.file("ort.kfr");
        WriteFile(file, "Re: -0.75\r\nIm: 0.1\r\nZoom: 2e5\r\nIterations: 2000\r\n");
    }
    // Lets a UsageError through to the caller, which the refusals below depend on.
    cli::RenderOptions Parse(std::vector<std::string> args) {
        return cli::ParseArguments(args).render;
    }
    TempFolder dir;
    std::string file;
};

TEST_F(LocationBesideOptions, OptionsOverrideInEitherOrder) {
    const cli::RenderOptions alone = Parse({"--render", "x.png", "--location", file});
    EXPECT_TRUE(alone.deep);
    EXPECT_EQ(alone.re, "-0.75");
    EXPECT_EQ(alone.im, "0.1");
    EXPECT_TRUE(deep::SameDecimalValue(alone.radius, "1e-5")) << alone.radius;
    EXPECT_EQ(alone.maxit, 2000);
    // The same options before and after --location, which must give the same result. The first
    // list also writes the value with an equals sign and a comma, and the parser has to turn 0,5
    // into 0.5.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--maxit", "50", "--re=0,5", "--location", file, "--render",
                                   "x.png"},
          std::vector<std::string>{"--render", "x.png", "--location", file, "--maxit", "50",
                                   "--re", "0.5"}}) {
        const cli::RenderOptions r = Parse(args);
        EXPECT_EQ(r.re, "0.5");
        EXPECT_EQ(r.im, "0.1");
        EXPECT_TRUE(deep::SameDecimalValue(r.radius, "1e-5"));
        EXPECT_EQ(r.maxit, 50);
    }
    const cli::RenderOptions radius =
        Parse({"--radius", "3e-7", "--im", "-2", "--render", "x.png", "--location=" + file});
    EXPECT_EQ(radius.re, "-0.75");
    EXPECT_EQ(radius.im, "-2");
    // Compared as text, unlike the radius from the file: an option's radius never passes through a
    // zoom and keeps the digits it was typed with.
    EXPECT_EQ(radius.radius, "3e-7");
    EXPECT_EQ(radius.maxit, 2000);
}

TEST_F(LocationBesideOptions, RefusedBesideBoundsAndSavedOnlyForDeepViews) {
    // Turns a refusal into its message so that each check is one comparison. Both returns must
    // have the same type for the lambda's return type to be deduced, hence the std::string around
    // "taken", a text that matches none of the expected messages.
    const auto refusal = [&](std::vector<std::string> args) {
        try {
            Parse(std::move(args));
        } catch (const cli::UsageError& e) {
            return e.message;
        }
        return std::string("taken");
    };
    EXPECT_EQ(refusal({"--render", "x.png", "--location", file, "--ye", "1"}),
              "--location und --ye: eine Ansicht wird entweder durch Mitte und Radius oder durch "
              "ihre Ränder angegeben, nicht durch beides");
    EXPECT_EQ(refusal({"--render", "x.png", "--save-location", "o.kfr"}),
              "--save-location: speichert nur Ansichten, die durch --re, --im und --radius oder "
              "--location angegeben sind");
    EXPECT_EQ(refusal({"--render", "x.png", "--location", file, "--save-location", "o.txt"}),
              "--save-location: \"o.txt\": unbekannter Dateityp (bekannt sind die Endungen .kfr "
              "und .toml)");
    // The radius is accepted for rendering; what fails is writing it, since a location file holds
    // the zoom and 2 / 1e-1000000 is beyond the range. The refusal comes while the arguments are
    // parsed, before there is a picture.
    EXPECT_EQ(refusal({"--render", "x.png", "--re", "0", "--im", "0", "--radius", "1e-1000000",
                       "--save-location", "o.toml"}),
              "--save-location: der Radius \"1e-1000000\" lässt sich nicht als Zoom zwischen "
              "1e-1000000 und 1e1000000 schreiben");
    EXPECT_EQ(refusal({"--render", "x.png", "--location", dir.file("fehlt.kfr")}),
              "--location: kann \"" + dir.file("fehlt.kfr") + "\" nicht lesen: " +
                  std::strerror(ENOENT));
    // A folder is refused with the system's own reason, and must not pass for an empty file, which
    // would be reported as "Re fehlt".
    EXPECT_EQ(refusal({"--render", "x.png", "--location", dir.path()}),
              "--location: kann \"" + dir.path() + "\" nicht lesen: " + std::strerror(EISDIR));
    EXPECT_EQ(refusal({"--render", "x.png", "--location"}), "--location: Wert fehlt");
}

TEST_F(LocationBesideOptions, SaveLocationKeepsTheTextToWrite) {
    const cli::RenderOptions r =
        Parse({"--render", "x.png", "--location", file, "--save-location", "o.toml"});
    EXPECT_EQ(r.saveLocation, "o.toml");
    // Built from the parsed values and not copied from the file, so options that override the file
    // end up in the saved text. The form follows the ending of the name to save under: a .kfr read
    // here is written as TOML.
    EXPECT_EQ(r.locationText, cli::LocationText({r.re, r.im, r.radius, r.maxit},
                                                cli::LocationForm::Toml));
}

}  // namespace
