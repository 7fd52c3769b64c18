// Location files end to end, on the program itself: a view saved and read back renders the
// same picture bytes, a deep PNG carries its view and renders again from it, and the
// statuses and files when something is wrong.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "cli/location.h"
#include "deep/deep.h"
#include "support/child_process.h"
#include "support/plain_files.h"
#include "surface/picture_file.h"

namespace {

using testing_support::ChildOutcome;
using testing_support::ListFolder;
using testing_support::ReadFile;
using testing_support::TempFolder;

ChildOutcome RunProgram(std::vector<std::string> args) {
    args.push_back("--quiet");
    return testing_support::RunChild({.program = ZAZ_PROGRAM,
                                      .args = std::move(args),
                                      .unset = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}});
}

struct SavedView {
    const char* name;
    cli::Location view;
};

void PrintTo(const SavedView& c, std::ostream* os) { *os << c.name; }

class SavedLocation : public testing::TestWithParam<SavedView> {
  protected:
    void SetUp() override { ASSERT_TRUE(dir.valid()); }
    // The picture of the view given by --re, --im, --radius and --maxit, saved as a location.
    ChildOutcome RenderView(const std::string& picture, const std::string& location = "") {
        const cli::Location& v = GetParam().view;
        std::vector<std::string> args = {"--render", dir.file(picture), "--size", "40x24",
                                         "--colour", "--re", v.re, "--im", v.im, "--radius",
                                         v.radius, "--maxit", std::to_string(v.maxit)};
        if (!location.empty()) {
            args.push_back("--save-location");
            args.push_back(dir.file(location));
        }
        return RunProgram(args);
    }
    ChildOutcome RenderLocation(const std::string& picture, const std::string& location) {
        return RunProgram({"--location", dir.file(location), "--render", dir.file(picture),
                           "--size", "40x24", "--colour"});
    }
    TempFolder dir;
};

TEST_P(SavedLocation, RendersTheSamePictureInEachForm) {
    for (const char* form : {"ort.kfr", "ort.toml"}) {
        SCOPED_TRACE(form);
        for (const char* type : {"png", "bmp"}) {
            const std::string direct = std::string("direkt.") + type;
            const std::string again = std::string("wieder.") + type;
            ChildOutcome o = RenderView(direct, form);
            ASSERT_EQ(o.status, 0) << o.err;
            o = RenderLocation(again, form);
            ASSERT_EQ(o.status, 0) << o.err;
            const std::string bytes = ReadFile(dir.file(direct));
            EXPECT_GT(bytes.size(), 100u);
            EXPECT_EQ(ReadFile(dir.file(again)), bytes) << type;
        }
        const cli::Location back =
            cli::ReadLocationText(ReadFile(dir.file(form)), dir.file(form));
        EXPECT_EQ(back.re, GetParam().view.re);
        EXPECT_EQ(back.im, GetParam().view.im);
        EXPECT_EQ(back.maxit, GetParam().view.maxit);
    }
}

// The PNG of a deep view carries the key/value text of its view and renders again from it;
// a location written from that PNG is the one written from the options.
TEST_P(SavedLocation, PngCarriesTheViewAndRendersAgainFromIt) {
    ChildOutcome o = RenderView("tief.png", "ort.kfr");
    ASSERT_EQ(o.status, 0) << o.err;
    const std::optional<std::string> text =
        surface::ReadPngText(dir.file("tief.png"), cli::kLocationTextKeyword);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, ReadFile(dir.file("ort.kfr")));
    o = RunProgram({"--render", dir.file("wieder.png"), "--location", dir.file("tief.png"),
                    "--size", "40x24", "--colour", "--save-location", dir.file("wieder.kfr")});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(ReadFile(dir.file("wieder.png")), ReadFile(dir.file("tief.png")));
    EXPECT_EQ(ReadFile(dir.file("wieder.kfr")), ReadFile(dir.file("ort.kfr")));
}

// An OpenEXR file of a deep view holds its view's exact texts and renders the same picture
// again; one of a bounded view holds none that --location takes.
TEST_P(SavedLocation, ExrCarriesTheViewAndRendersAgainFromIt) {
    ChildOutcome o = RenderView("tief.png");
    ASSERT_EQ(o.status, 0) << o.err;
    o = RenderView("tief.exr");
    ASSERT_EQ(o.status, 0) << o.err;
    o = RenderLocation("wieder.png", "tief.exr");
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(ReadFile(dir.file("wieder.png")), ReadFile(dir.file("tief.png")));
    o = RunProgram({"--render", dir.file("flach.exr"), "--size", "40x24"});
    ASSERT_EQ(o.status, 0) << o.err;
    o = RunProgram({"--render", dir.file("x.png"), "--location", dir.file("flach.exr")});
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find("\": das Bild trägt keinen Ort"), std::string::npos) << o.err;
    testing_support::WriteFile(dir.file("kaputt.exr"), std::string("\x76\x2f\x31\x01kaputt"));
    o = RunProgram({"--render", dir.file("x.png"), "--location", dir.file("kaputt.exr")});
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find("\": keine lesbare OpenEXR-Datei ("), std::string::npos) << o.err;
}

INSTANTIATE_TEST_SUITE_P(
    Views, SavedLocation,
    testing::Values(SavedView{"seahorse", {"-0.75", "0.1", "1e-5", 500}},
                    SavedView{"below_a_double", {"0", "1", "2,5e-300", 3000}},
                    SavedView{"a_radius_of_six", {"-1.25", "0.001", "6", 50}},
                    SavedView{"a_radius_of_many_digits",
                              {"-0.7453", "0.1131", "1.234567890123456789012345679e-20", 2000}}),
    [](const testing::TestParamInfo<SavedView>& info) { return std::string(info.param.name); });

class LocationFiles : public testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(dir.valid()); }
    TempFolder dir;
};

// Options beside --location override it on the program's command line as in the parser.
TEST_F(LocationFiles, OptionsOverrideTheFile) {
    testing_support::WriteFile(dir.file("ort.toml"),
                               "[location]\nreal = \"-0.75\"\nimag = \"0.1\"\nzoom = \"2e5\"\n"
                               "[bailout]\niterations = 5000\n");
    ChildOutcome o = RunProgram({"--render", dir.file("a.png"), "--size", "40x24", "--maxit",
                                 "300", "--location", dir.file("ort.toml"), "--im", "0.2"});
    ASSERT_EQ(o.status, 0) << o.err;
    o = RunProgram({"--render", dir.file("b.png"), "--size", "40x24", "--re", "-0.75", "--im",
                    "0.2", "--radius", "1e-5", "--maxit", "300"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(ReadFile(dir.file("a.png")), ReadFile(dir.file("b.png")));
}

// The window's views are no deep views: their PNGs carry no location and stay the window's
// bytes, and a JPEG carries none of any view; --location on one says so.
TEST_F(LocationFiles, PictureOfABoundedViewCarriesNone) {
    ChildOutcome o = RunProgram({"--render", dir.file("flach.png"), "--size", "40x24"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_FALSE(surface::ReadPngText(dir.file("flach.png"), cli::kLocationTextKeyword));
    o = RunProgram({"--render", dir.file("x.png"), "--location", dir.file("flach.png")});
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find("zazudezizuzazir: --location: \"" + dir.file("flach.png") +
                         "\": das Bild trägt keinen Ort"),
              std::string::npos)
        << o.err;
    o = RunProgram({"--render", dir.file("tief.jpg"), "--size", "40x24", "--re", "0", "--im",
                    "0", "--radius", "1"});
    ASSERT_EQ(o.status, 0) << o.err;
    o = RunProgram({"--render", dir.file("x.png"), "--location", dir.file("tief.jpg")});
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find("zazudezizuzazir: --location: \"" + dir.file("tief.jpg") +
                         "\": das Bild trägt keinen Ort (den tragen nur PNG- und "
                         "OpenEXR-Dateien tiefer Ansichten)\n"),
              std::string::npos)
        << o.err;
    testing_support::WriteFile(dir.file("kaputt.png"), "\x89PNG\r\n\x1a\nkaputt");
    o = RunProgram({"--render", dir.file("x.png"), "--location", dir.file("kaputt.png")});
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find("\": kein lesbares PNG-Bild ("), std::string::npos) << o.err;
}

// Each frame of a zoom sequence carries its own view and renders again from it; a strip of
// the exponential map carries none.
TEST_F(LocationFiles, FramesCarryTheirViews) {
    ChildOutcome o = RunProgram({"--render", dir.file("bild-%d.png"), "--frames", "2",
                                 "--zoom-factor", "3", "--size", "40x24", "--colour", "--re",
                                 "-0.75", "--im", "0.1", "--radius", "1e-5", "--maxit", "400"});
    ASSERT_EQ(o.status, 0) << o.err;
    const std::optional<std::string> text =
        surface::ReadPngText(dir.file("bild-1.png"), cli::kLocationTextKeyword);
    ASSERT_TRUE(text);
    const cli::Location frame = cli::ReadLocationText(*text, "bild-1.png");
    EXPECT_EQ(frame.re, "-0.75");
    EXPECT_EQ(frame.im, "0.1");
    EXPECT_TRUE(deep::SameDecimalValue(frame.radius, "3e-5")) << frame.radius;
    EXPECT_EQ(frame.maxit, 400);
    o = RunProgram({"--render", dir.file("wieder.png"), "--location", dir.file("bild-1.png"),
                    "--size", "40x24", "--colour"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(ReadFile(dir.file("wieder.png")), ReadFile(dir.file("bild-1.png")));
    o = RunProgram({"--render", dir.file("streifen-%d.png"), "--frames", "1", "--exponential-map",
                    "--size", "40x24", "--re", "-0.75", "--im", "0.1", "--radius", "1e-5",
                    "--maxit", "400"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_FALSE(surface::ReadPngText(dir.file("streifen-0.png"), cli::kLocationTextKeyword));
}

// A refused argument writes neither file; a location that cannot be written fails with the
// system's reason, after the picture.
TEST_F(LocationFiles, RefusalWritesNothingAndAFailedWriteSaysWhy) {
    ChildOutcome o = RunProgram({"--render", dir.file("x.png"), "--size", "0x5", "--re", "0",
                                 "--im", "0", "--radius", "1", "--save-location",
                                 dir.file("ort.kfr")});
    EXPECT_EQ(o.status, 2);
    EXPECT_TRUE(ListFolder(dir.path()).empty());
    o = RunProgram({"--render", dir.file("x.png"), "--size", "8x6", "--re", "0", "--im", "0",
                    "--radius", "1", "--maxit", "20", "--save-location",
                    dir.file("fehlt/ort.kfr")});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "zazudezizuzazir: kann \"" + dir.file("fehlt/ort.kfr") +
                         "\" nicht schreiben: " + std::strerror(ENOENT) + "\n");
    EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{"x.png"});
}

}  // namespace
