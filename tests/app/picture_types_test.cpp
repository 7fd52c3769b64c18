// The two fronts' rules for a picture type, both read from the one table: every ending it
// lists is known to both (OpenEXR to the command line only), and they differ only where a name holds several endings or one
// in a folder's name.
#include <gtest/gtest.h>

#include <string>

#include "cli/command_line_options.h"
#include "surface/picture_file.h"

namespace {

using surface::PictureType;

TEST(PictureTypes, EveryEndingOfTheTableIsKnownToBothFrontsInAnyCase) {
    int endings = 0;
    for (const surface::PictureTypeInfo& info : surface::kPictureTypes) {
        for (const std::string_view ending : info.endings) {
            if (ending.empty()) continue;
            ++endings;
            std::string upper(ending);
            for (char& c : upper) c = static_cast<char>(c - 'a' + 'A');
            for (const std::string& name : {"bild." + std::string(ending), "Bild." + upper}) {
                // A type only the command line writes is none to the window's save.
                EXPECT_EQ(surface::PictureTypeFromName(name),
                          info.window ? info.type : PictureType::None)
                    << name;
                EXPECT_EQ(cli::PictureTypeOfFileName(name), info.type) << name;
            }
        }
    }
    EXPECT_EQ(endings, 6);
}

struct NameCase {
    const char* name;
    PictureType save;         // the first ending in the save's order, anywhere in the path
    PictureType commandLine;  // the last ending of the file's own name
};

class PictureTypeRules : public testing::TestWithParam<NameCase> {};

TEST_P(PictureTypeRules, SaveLooksAnywhereTheCommandLineAtTheLastEnding) {
    EXPECT_EQ(surface::PictureTypeFromName(GetParam().name), GetParam().save);
    EXPECT_EQ(cli::PictureTypeOfFileName(GetParam().name), GetParam().commandLine);
}

INSTANTIATE_TEST_SUITE_P(
    Names, PictureTypeRules,
    testing::Values(NameCase{"a.png.jpg", PictureType::Jpeg, PictureType::Jpeg},
                    NameCase{"a.jpg.png", PictureType::Jpeg, PictureType::Png},
                    NameCase{"a.bmp.png", PictureType::Png, PictureType::Png},
                    NameCase{"a.png.bmp", PictureType::Png, PictureType::Bmp},
                    NameCase{"x.png.bak", PictureType::Png, PictureType::None},
                    NameCase{"bilder.jpg/x.png", PictureType::Jpeg, PictureType::Png},
                    NameCase{"bilder.bmp/x", PictureType::Bmp, PictureType::None},
                    NameCase{"x.jpe", PictureType::None, PictureType::None}),
    [](const auto& info) { return std::to_string(info.index); });

}  // namespace
