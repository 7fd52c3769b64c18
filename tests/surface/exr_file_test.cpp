// OpenEXR files of counts: read back with the library, their channels hold the band's data
// in the types the header names, bands give the file of the whole picture, the attributes
// come back as written, and a failed write leaves the old file.
#include "surface/exr_file.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cerrno>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/error.h"
#include "support/exr_reader.h"
#include "support/files.h"
#include "support/full_disk.h"

namespace surface {
namespace {

using testing_support::Listing;
using testing_support::ReadAll;
using testing_support::WriteAll;

// Runs ExrWriter over synthetic pictures and checks the finished file, its text attributes and
// what a failure leaves in the folder. Data makes the arrays, Band points at some of its rows, and
// a writer takes them through WriteRows from the top down until Finish puts the file at its path.
// ReadExr decodes the result for comparison with the same Data. The tests of an unfinished,
// cancelled or failed write put "alt" at the path first and expect those bytes back. Each writer
// gets kMaxit as its limit, the value that Data plants among its counts.
constexpr int32_t kMaxit = 50;

// A picture's worth of band data: counts with the limit among them, and distinct values in
// every other array.
struct Data {
    Data(int32_t w, int32_t h) : width(w), height(h) {
        const std::size_t n = static_cast<std::size_t>(w) * h;
        for (std::size_t i = 0; i < n; ++i) {
            // i % kMaxit ends at 49, so the limit comes only from the first case: pixels 3, 10, 17
            // and so on hold 50, while pixel 4 holds 4 and pixel 51 holds 1.
            counts.push_back(i % 7 == 3 ? kMaxit : static_cast<int32_t>(i % kMaxit));
            nf.push_back(0.25f + static_cast<float>(i) / 1024.0f);
            dex.push_back(-1.5f * static_cast<float>(i));
            dey.push_back(1e-3f * static_cast<float>(i) + 2.0f);
            // The offset of 91 sets the three colours of a pixel apart, so swapped channels show
            // up: pixel 1 is 5, 96, 187.
            for (int k = 0; k < 3; ++k) rgb.push_back(static_cast<unsigned char>((i * 5 + k * 91) % 256));
        }
    }
    // The band points into this object's vectors, so the Data must outlive it. Nothing is checked
    // against height here, which lets a test ask for more rows than there are. With a width of 21,
    // row 6 starts at element 126 of the counts and at byte 378 of rgb.
    ExrBand Band(int32_t first, int32_t rows) const {
        const std::size_t at = static_cast<std::size_t>(first) * width;
        return {counts.data() + at, nf.data() + at, dex.data() + at, dey.data() + at,
                rgb.data() + at * 3, width, rows};
    }
    int32_t width, height;
    std::vector<int32_t> counts;
    std::vector<float> nf, dex, dey;
    std::vector<unsigned char> rgb;
};

using ReadBack = testing_support::ExrContents;
using testing_support::ReadExr;

class ExrFile : public testing::Test {
  protected:
    // A fatal failure in SetUp keeps the test body from running, so no test writes to a folder
    // that was not created.
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    std::string Path(const char* name) const { return dir_.filePath(name).toStdString(); }
    QTemporaryDir dir_;
};

struct ChannelCase {
    // Also the suffix of the generated test's name, so it must be unique and made of letters,
    // digits and underscores.
    const char* name;
    ExrChannels channels;
    std::vector<std::pair<std::string, Imf::PixelType>> expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in a failure
// instead of the object's bytes; it has to stay in the namespace of ChannelCase.
void PrintTo(const ChannelCase& c, std::ostream* os) { *os << c.name; }

class ExrChannelSets : public ExrFile, public testing::WithParamInterface<ChannelCase> {};

// The file holds exactly the channels asked for, in their types, and each holds its array
// of the band: the count with the limit as 0xFFFFFFFF, the floats as they are, the colours
// as the sRGB bytes' linear light.
TEST_P(ExrChannelSets, HoldTheBandsDataInTheirTypes) {
    // 117 pixels, enough for the counts to run through their cycle of 50 more than once.
    const Data d(13, 9);
    const std::string path = Path("x.exr");
    {
        ExrWriter writer(path, d.width, d.height, kMaxit, GetParam().channels, {});
        writer.WriteRows(d.Band(0, d.height));
        ASSERT_TRUE(writer.Finish());
    }
    const ReadBack r = ReadExr(path);
    EXPECT_EQ(r.width, 13);
    EXPECT_EQ(r.height, 9);
    EXPECT_EQ(r.compression, Imf::ZIP_COMPRESSION);
    EXPECT_EQ(r.lineOrder, Imf::INCREASING_Y);
    // As a map the expectation has no order, and comparing whole maps reports an extra channel as
    // well as a missing or mistyped one.
    std::map<std::string, Imf::PixelType> expected(GetParam().expected.begin(),
                                                   GetParam().expected.end());
    EXPECT_EQ(r.types, expected);
    for (std::size_t i = 0; i < d.counts.size(); ++i) {
        // Channels outside the current set are skipped. That cannot hide a missing one, because
        // the comparison of types above has already failed then.
        if (r.samples.count("N")) {
            // A double holds every 32-bit integer exactly, so the comparison needs no tolerance:
            // pixel 3 has count 50 and must read 4294967295, pixel 4 must read 4.
            const double n = d.counts[i] == kMaxit ? 4294967295.0 : d.counts[i];
            ASSERT_EQ(r.samples.at("N")[i], n) << i;
        }
        if (r.samples.count("NF")) {
            ASSERT_EQ(r.samples.at("NF")[i], d.nf[i]) << i;
        }
        if (r.samples.count("DEX")) {
            ASSERT_EQ(r.samples.at("DEX")[i], d.dex[i]) << i;
        }
        if (r.samples.count("DEY")) {
            ASSERT_EQ(r.samples.at("DEY")[i], d.dey[i]) << i;
        }
        const char* colours[] = {"R", "G", "B"};
        for (int k = 0; k < 3; ++k) {
            if (!r.samples.count(colours[k])) continue;
            const float linear = SrgbToLinear(d.rgb[i * 3 + k]);
            // The exact check repeats the rounding to half. The next one bounds the result by
            // itself: rounding to half's 11 significant bits moves a value by at most 1 part in
            // 2048, which is within linear / 1000.
            ASSERT_EQ(r.samples.at(colours[k])[i], static_cast<float>(half(linear))) << i;
            ASSERT_NEAR(r.samples.at(colours[k])[i], linear, linear / 1000 + 1e-7) << i;
        }
    }
}

// The first case pins kExrDefaultChannels to N, NF, R, G and B, which later tests rely on when
// they drop arrays from a band. The last case asks for its channels in another order than it lists
// them.
INSTANTIATE_TEST_SUITE_P(
    Sets, ExrChannelSets,
    testing::Values(
        ChannelCase{"default",
                    kExrDefaultChannels,
                    {{"N", Imf::UINT}, {"NF", Imf::FLOAT}, {"R", Imf::HALF}, {"G", Imf::HALF},
                     {"B", Imf::HALF}}},
        ChannelCase{"all",
                    {ExrChannel::N, ExrChannel::NF, ExrChannel::DEX, ExrChannel::DEY,
                     ExrChannel::R, ExrChannel::G, ExrChannel::B},
                    {{"N", Imf::UINT}, {"NF", Imf::FLOAT}, {"DEX", Imf::FLOAT},
                     {"DEY", Imf::FLOAT}, {"R", Imf::HALF}, {"G", Imf::HALF}, {"B", Imf::HALF}}},
        ChannelCase{"counts", {ExrChannel::N}, {{"N", Imf::UINT}}},
        ChannelCase{"green_and_distance",
                    {ExrChannel::G, ExrChannel::DEY, ExrChannel::DEX},
                    {{"G", Imf::HALF}, {"DEX", Imf::FLOAT}, {"DEY", Imf::FLOAT}}}),
    [](const testing::TestParamInfo<ChannelCase>& info) { return std::string(info.param.name); });

// Uneven bands, a single row and an empty band among them: the same file as the whole
// picture at once, byte for byte.
TEST_F(ExrFile, BandsGiveTheFileOfTheWholePicture) {
    const Data d(21, 37);
    const ExrChannels all = {ExrChannel::N, ExrChannel::NF, ExrChannel::DEX, ExrChannel::DEY,
                             ExrChannel::R, ExrChannel::G,  ExrChannel::B};
    {
        ExrWriter whole(Path("whole.exr"), d.width, d.height, kMaxit, all, {{"a", "b"}});
        whole.WriteRows(d.Band(0, d.height));
        ASSERT_TRUE(whole.Finish());
    }
    {
        // The attributes must equal those of the first file, since the headers are part of the
        // byte comparison.
        ExrWriter bands(Path("bands.exr"), d.width, d.height, kMaxit, all, {{"a", "b"}});
        int32_t first = 0;
        // The bands start at rows 0, 5, 6, 6 and 23 and add up to the 37 rows of the picture; the
        // empty one leaves first where it was.
        for (const int32_t rows : {5, 1, 0, 17, 14}) {
            bands.WriteRows(d.Band(first, rows));
            first += rows;
        }
        ASSERT_TRUE(bands.Finish());
    }
    const QByteArray whole = ReadAll(QString::fromStdString(Path("whole.exr")));
    // ReadAll returns nothing for a file it cannot open, so without this check two absent files
    // would compare as equal.
    ASSERT_FALSE(whole.isEmpty());
    EXPECT_EQ(ReadAll(QString::fromStdString(Path("bands.exr"))), whole);
}

TEST_F(ExrFile, AttributesComeBackAsWritten) {
    const Data d(4, 3);
    const std::string path = Path("a.exr");
    // Line breaks, colons and a zoom beyond the range of a double must all survive, as the
    // attribute is plain text.
    const std::string location = "Re: -0.75\nIm: 0.1\nZoom: 2e1000\nIterations: 500\n";
    {
        ExrWriter writer(path, d.width, d.height, kMaxit, {ExrChannel::N},
                         {{"re", "-0.75"}, {"location", location}, {"leer", ""}});
        writer.WriteRows(d.Band(0, d.height));
        ASSERT_TRUE(writer.Finish());
    }
    EXPECT_EQ(ReadExrTextAttribute(path, "re"), "-0.75");
    EXPECT_EQ(ReadExrTextAttribute(path, "location"), location);
    EXPECT_EQ(ReadExrTextAttribute(path, "leer"), "");
    // No attribute has this name, although the text of location contains "Im:"; absence is
    // nullopt, not an error.
    EXPECT_EQ(ReadExrTextAttribute(path, "im"), std::nullopt);
    // A standard attribute of another type is no text.
    EXPECT_EQ(ReadExrTextAttribute(path, "compression"), std::nullopt);
}

TEST_F(ExrFile, ReadingSomethingElseNamesTheFile) {
    const std::string other = Path("kein.exr");
    WriteAll(QString::fromStdString(other), "kein Bild");
    // The exception's contents matter, so it is caught by hand. FAIL returns from the test when
    // nothing was thrown.
    try {
        ReadExrTextAttribute(other, "re");
        FAIL() << "no error";
    } catch (const platform::FileError& e) {
        EXPECT_EQ(e.path(), other);
        // The file opened and only its contents are wrong, so there is no system error to report;
        // the absent file below gives ENOENT.
        EXPECT_EQ(e.systemError(), 0);
    }
    try {
        ReadExrTextAttribute(Path("fehlt.exr"), "re");
        FAIL() << "no error";
    } catch (const platform::FileError& e) {
        EXPECT_EQ(e.systemError(), ENOENT);
    }
}

TEST_F(ExrFile, UnfinishedWriterLeavesNoFileAndTheOldOneIntact) {
    const Data d(8, 6);
    const std::string path = Path("x.exr");
    WriteAll(QString::fromStdString(path), "alt");
    {
        ExrWriter writer(path, d.width, d.height, kMaxit, kExrDefaultChannels, {});
        // Only 3 of 6 rows arrive and Finish is not called; the writer's destructor has to clean
        // up at the end of the block.
        writer.WriteRows(d.Band(0, 3));
    }
    EXPECT_EQ(ReadAll(QString::fromStdString(path)), "alt");
    // Listing includes hidden files, so a temporary file left beside the target would fail this
    // too.
    EXPECT_EQ(Listing(dir_.path()), QStringList{"x.exr"});
}

TEST_F(ExrFile, CancelledFinishLeavesTheOldFile) {
    const Data d(8, 6);
    const std::string path = Path("x.exr");
    WriteAll(QString::fromStdString(path), "alt");
    {
        ExrWriter writer(path, d.width, d.height, kMaxit, kExrDefaultChannels, {});
        writer.WriteRows(d.Band(0, d.height));
        // The flag is set before Finish starts and all rows are in, so only the cancellation can
        // hold the file back. It is reported as false, not as an exception.
        const std::atomic<bool> cancel{true};
        EXPECT_FALSE(writer.Finish(&cancel));
    }
    EXPECT_EQ(ReadAll(QString::fromStdString(path)), "alt");
    EXPECT_EQ(Listing(dir_.path()), QStringList{"x.exr"});
}

TEST_F(ExrFile, BandsThatDoNotFitOrLackAChannelAreRefused) {
    const Data d(8, 6);
    ExrWriter writer(Path("x.exr"), d.width, d.height, kMaxit, kExrDefaultChannels, {});
    ExrBand wide = d.Band(0, 2);
    wide.width = 9;
    EXPECT_THROW(writer.WriteRows(wide), platform::FileError);
    // The arrays end after row 6, so the writer has to refuse the seventh by its count, before
    // reading any samples.
    EXPECT_THROW(writer.WriteRows(d.Band(0, 7)), platform::FileError);
    ExrBand noFraction = d.Band(0, 2);
    noFraction.nf = nullptr;
    EXPECT_THROW(writer.WriteRows(noFraction), platform::FileError);
    ExrBand noColours = d.Band(0, 2);
    noColours.rgb = nullptr;
    EXPECT_THROW(writer.WriteRows(noColours), platform::FileError);
    // Channels the file does not hold need no data.
    ExrBand plain = d.Band(0, d.height);
    plain.dex = plain.dey = nullptr;
    // The refused bands must not have used up any rows: had one of 2 rows been counted, these 6
    // would no longer fit into the height of 6.
    writer.WriteRows(plain);
    EXPECT_TRUE(writer.Finish());
}

// The disk fills up in the header, in the pixels, at the last byte: each time the system's
// reason, the old file, no other file.
class ExrFullDisk : public ExrFile, public testing::WithParamInterface<int64_t> {};

TEST_P(ExrFullDisk, NamesTheReasonAndKeepsTheOldFile) {
    const Data d(40, 64);
    const std::string path = Path("x.exr");
    WriteAll(QString::fromStdString(path), "alt");
    {
        // The whole file's size, to place the failures.
        ExrWriter writer(Path("probe.exr"), d.width, d.height, kMaxit, kExrDefaultChannels, {});
        writer.WriteRows(d.Band(0, d.height));
        ASSERT_TRUE(writer.Finish());
    }
    const int64_t size = ReadAll(QString::fromStdString(Path("probe.exr"))).size();
    // Keeps the limit of 400 bytes well inside the file, so that the write is sure to reach it.
    ASSERT_GT(size, 600);
    // The listing at the end expects x.exr alone.
    ASSERT_TRUE(QFile::remove(dir_.filePath("probe.exr")));
    // A negative parameter counts back from the probe's size: for 5000 bytes, -1 would give 4999.
    const int64_t after = GetParam() >= 0 ? GetParam() : size + GetParam();
    // Installed only now, because the probe has to be written in full; it stays in force until the
    // test ends.
    testing_support::FullDisk disk(ENOSPC, after);
    try {
        // Constructor, WriteRows and Finish are all inside the try, as the error may surface in
        // any of them depending on the limit.
        ExrWriter writer(path, d.width, d.height, kMaxit, kExrDefaultChannels, {{"re", "1"}});
        writer.WriteRows(d.Band(0, d.height));
        writer.Finish();
        FAIL() << "no error";
    } catch (const platform::FileError& e) {
        EXPECT_EQ(e.path(), path);
        EXPECT_EQ(e.systemError(), ENOSPC) << e.what();
    }
    EXPECT_EQ(ReadAll(QString::fromStdString(path)), "alt");
    EXPECT_EQ(Listing(dir_.path()), QStringList{"x.exr"});
}

// Bytes before the failure (-1: all but the last byte).
INSTANTIATE_TEST_SUITE_P(Places, ExrFullDisk, testing::Values(int64_t{10}, int64_t{400},
                                                              int64_t{-1}));

TEST(SrgbToLinear, IsTheTransferFunctionsInverse) {
    EXPECT_EQ(SrgbToLinear(0), 0.0f);
    EXPECT_EQ(SrgbToLinear(255), 1.0f);
    // The sRGB curve is linear near black and a power function above. Byte 10 is the last on the
    // linear part, byte 128 lies on the power part.
    EXPECT_NEAR(SrgbToLinear(10), 10 / 255.0 / 12.92, 1e-9);
    EXPECT_NEAR(SrgbToLinear(128), 0.21586050, 1e-7);
    // Strictly rising over all 256 bytes: no two share a value, and there is no step back where
    // the two parts meet, between 10 and 11.
    for (int i = 1; i < 256; ++i) {
        EXPECT_LT(SrgbToLinear(static_cast<unsigned char>(i - 1)),
                  SrgbToLinear(static_cast<unsigned char>(i)));
    }
}

TEST(ExrChannelNames, NameTheirChannels) {
    for (std::size_t i = 0; i < kExrChannelNames.size(); ++i) {
        // A name's position in kExrChannelNames must equal its enumerator's value, so a channel
        // added or moved in one has to change in the other too.
        EXPECT_EQ(ExrChannelNamed(kExrChannelNames[i]), static_cast<ExrChannel>(i));
    }
    // Names are matched with their case, and as one channel each: "RGB" does not stand for three.
    EXPECT_EQ(ExrChannelNamed("n"), std::nullopt);
    EXPECT_EQ(ExrChannelNamed(""), std::nullopt);
    EXPECT_EQ(ExrChannelNamed("RGB"), std::nullopt);
}

}  // namespace
}  // namespace surface
