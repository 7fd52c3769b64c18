// The row writers behind every picture file: fed in bands, they write the same bytes as
// the whole picture at once; a failed write names the system's reason and leaves the
// target as it was.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/fp.h"
#include "support/files.h"
#include "support/full_disk.h"
#include "surface/export.h"

namespace surface {
namespace {

using testing_support::Listing;
using testing_support::ReadAll;
using testing_support::WriteAll;

// The colours depend only on x and y, so two calls with one size give equal pictures. At x 40, y
// 10 red is 290 - 256 = 34, green 400 - 256 = 144 and blue 135.
QImage Picture(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb((x * 7 + y) % 256, (x * y) % 256, (y * 13 + 5) % 256));
    return image;
}

// The suffix includes its dot, since Path appends it directly to the stem.
struct TypeCase {
    const char* name;
    PictureType type;
    const char* suffix;
};

void PrintTo(const TypeCase& c, std::ostream* os) { *os << c.name; }
// Names the test instances by type, so a failure shows which format broke.
std::string TypeName(const testing::TestParamInfo<TypeCase>& info) { return info.param.name; }

const TypeCase kTypes[] = {{"Bmp", PictureType::Bmp, ".bmp"},
                           {"Png", PictureType::Png, ".png"},
                           {"Jpeg", PictureType::Jpeg, ".jpg"}};

class WriterByType : public testing::TestWithParam<TypeCase> {
  protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    // Usable only inside a parameterized test, as the suffix comes from the current parameter.
    QString Path(const char* stem) const {
        return dir_.filePath(QString::fromUtf8(stem) + GetParam().suffix);
    }

    QTemporaryDir dir_;
};

// Uneven bands, a single row among them, and an empty band: the bytes do not depend on
// how the rows arrive. 37 rows make more than two JPEG MCU rows and a partial one.
TEST_P(WriterByType, BandsGiveTheBytesOfTheWholePicture) {
    // An odd width on purpose: 61 pixels are 183 bytes, which a BMP row pads to 184.
    const QImage picture = Picture(61, 37);
    WritePicture(GetParam().type, picture, Path("whole"));

    PictureWriter writer(GetParam().type, FilePath(Path("bands")), 61, 37, PngStreams::One);
    WriteImageRows(writer, picture.copy(0, 0, 61, 16));
    WriteImageRows(writer, picture.copy(0, 16, 61, 1));
    // A null image has width 0, not 61, and still must be accepted as a band without rows.
    WriteImageRows(writer, QImage());
    // The last band also changes its pixel format, which must not show in the file. The bands add
    // up to 16 + 1 + 0 + 20 = 37 rows.
    WriteImageRows(writer, picture.copy(0, 17, 61, 20).convertToFormat(QImage::Format_RGB888));
    writer.Finish();

    const QByteArray whole = ReadAll(Path("whole"));
    // Two empty results would be equal as well, so the size is checked first.
    EXPECT_GT(whole.size(), 100);
    EXPECT_EQ(ReadAll(Path("bands")), whole);
}

// Covers both ways to stop early: a writer destroyed without Finish, and a Finish that comes too
// soon.
TEST_P(WriterByType, UnfinishedWriterLeavesNoFileAndTheOldOneIntact) {
    WriteAll(Path("old"), "old contents");
    {
        PictureWriter writer(GetParam().type, FilePath(Path("old")), 20, 10, PngStreams::One);
        WriteImageRows(writer, Picture(20, 6));
        WriteImageRows(writer, Picture(20, 3));  // one row short, then abandoned
    }
    {
        PictureWriter writer(GetParam().type, FilePath(Path("new")), 20, 10, PngStreams::One);
        WriteImageRows(writer, Picture(20, 9));
        // With 9 of 10 rows given, Finish must throw instead of producing a short picture.
        EXPECT_THROW(writer.Finish(), platform::Error);
    }
    EXPECT_EQ(ReadAll(Path("old")), QByteArray("old contents"));
    // The whole folder is compared, so a leftover temporary file would fail here as would a new
    // picture.
    EXPECT_EQ(Listing(dir_.path()), QStringList{QStringLiteral("old") + GetParam().suffix});
}

TEST_P(WriterByType, RowsBeyondTheHeightAreRefused) {
    PictureWriter writer(GetParam().type, FilePath(Path("x")), 20, 10, PngStreams::One);
    WriteImageRows(writer, Picture(20, 8));
    // 8 + 3 = 11 rows are one more than announced.
    EXPECT_THROW(WriteImageRows(writer, Picture(20, 3)), platform::Error);
    // A single row would still fit after eight; here it is the width of 21 that does not match.
    EXPECT_THROW(WriteImageRows(writer, Picture(21, 1)), platform::Error);
}

// A full disk in the middle of the file: the message gives the system's reason after the
// file name, and the file that was there survives.
TEST_P(WriterByType, FullDiskNamesTheReasonAndKeepsTheOldFile) {
    const QString target = Path("bild");
    WriteAll(target, "old contents");
    // The limit must lie below the size of every format's file. The BMP alone has 200 * 150 * 3 =
    // 90,000 pixel bytes.
    testing_support::FullDisk disk(ENOSPC, 300);
    // Stays empty if nothing is thrown, so the comparison below also catches a failure that went
    // unnoticed.
    std::string message;
    try {
        WritePicture(GetParam().type, Picture(200, 150), target);
    } catch (const platform::Error& e) {
        message = e.what();
    }
    EXPECT_EQ(message,
              "Cannot write file \"" + target.toStdString() + "\": " + std::strerror(ENOSPC));
    EXPECT_EQ(ReadAll(target), QByteArray("old contents"));
    EXPECT_EQ(Listing(dir_.path()), QStringList{QStringLiteral("bild") + GetParam().suffix});
}

// The folder is never created, so the system reports ENOENT. The message has the same form as for
// a full disk.
TEST_P(WriterByType, MissingFolderNamesTheSystemsReason) {
    const QString target = dir_.filePath(QStringLiteral("fehlt/bild") + GetParam().suffix);
    std::string message;
    try {
        WritePicture(GetParam().type, Picture(20, 10), target);
    } catch (const platform::Error& e) {
        message = e.what();
    }
    EXPECT_EQ(message,
              "Cannot write file \"" + target.toStdString() + "\": " + std::strerror(ENOENT));
}

TEST_P(WriterByType, ReplacedFileKeepsItsPermissions) {
    const QString target = Path("bild");
    WriteAll(target, "old");
    // Owner-only rights differ from what a new file usually gets, so rights that were not carried
    // over would be noticed.
    ASSERT_TRUE(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner));
    WritePicture(GetParam().type, Picture(20, 10), target);
    // The mask keeps Qt's owner, group and other bits. It drops the user bits, which describe the
    // current user's access and would otherwise be set as well.
    EXPECT_EQ(QFile::permissions(target) & 0x7077, QFile::ReadOwner | QFile::WriteOwner);
    // Without this, a file that was never replaced would pass the check on its permissions.
    EXPECT_NE(ReadAll(target), QByteArray("old"));
}

TEST_P(WriterByType, LinkStaysALinkToTheNewFile) {
    ASSERT_TRUE(QDir(dir_.path()).mkdir("ablage"));
    const QString real = dir_.filePath(QStringLiteral("ablage/bild") + GetParam().suffix);
    WriteAll(real, "old");
    const QString link = Path("verweis");
    // The link lies in one folder and its file in another, so the test can tell which of the two
    // was replaced.
    ASSERT_TRUE(QFile::link(real, link));
    WritePicture(GetParam().type, Picture(20, 10), link);
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_NE(ReadAll(real), QByteArray("old"));
    // Only the picture may be in the link's target folder, with no temporary file beside it.
    EXPECT_EQ(Listing(dir_.filePath("ablage")), QStringList{QFileInfo(real).fileName()});
}

// A link to a file that does not exist yet: the picture is written where it points, and
// the link stays.
TEST_P(WriterByType, DanglingLinkStaysALinkAndThePictureAppearsWhereItPoints) {
    ASSERT_TRUE(QDir(dir_.path()).mkdir("ablage"));
    const QString link = Path("verweis");
    // The link holds a relative path, which counts from the link's own folder and not from the
    // working directory.
    ASSERT_TRUE(QFile::link(QStringLiteral("ablage/bild") + GetParam().suffix, link));
    WritePicture(GetParam().type, Picture(20, 10), link);
    // The same picture written without a link serves as the reference for the bytes.
    WritePicture(GetParam().type, Picture(20, 10), Path("direkt"));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    const QString real = dir_.filePath(QStringLiteral("ablage/bild") + GetParam().suffix);
    EXPECT_EQ(ReadAll(real), ReadAll(Path("direkt")));
    EXPECT_EQ(Listing(dir_.filePath("ablage")), QStringList{QFileInfo(real).fileName()});
}

INSTANTIATE_TEST_SUITE_P(Types, WriterByType, testing::ValuesIn(kTypes), TypeName);

// The sides are 64-bit so that a case can hold values beyond a header's range, negative ones
// included.
struct SizeCase {
    PictureType type;
    int64_t width;
    int64_t height;
    bool fits;
};

// These cases have no names, so a failure is told apart by the type's number and the size, such as
// 65501x10.
void PrintTo(const SizeCase& c, std::ostream* os) {
    *os << int(c.type) << " " << c.width << "x" << c.height;
}

class PictureSizeFitsTest : public testing::TestWithParam<SizeCase> {};

TEST_P(PictureSizeFitsTest, AsTheHeadersAllow) {
    const SizeCase c = GetParam();
    // Sides from 1 to 65500 are accepted, and a BMP must also stay below 4 GiB. At 30000 x 30000
    // it takes about 2.7 billion bytes, more than a signed 32-bit number holds, and still fits.
    EXPECT_EQ(PictureSizeFits(c.type, c.width, c.height), c.fits);
}

// A BMP row of 65500 pixels takes 196500 bytes; 21857 of them fit below 4 GiB with the
// 54 header bytes, 21858 do not.
INSTANTIATE_TEST_SUITE_P(Sizes, PictureSizeFitsTest,
                         testing::Values(SizeCase{PictureType::Png, 1, 1, true},
                                         SizeCase{PictureType::Png, 65500, 65500, true},
                                         SizeCase{PictureType::Jpeg, 65500, 65500, true},
                                         SizeCase{PictureType::Png, 65501, 10, false},
                                         SizeCase{PictureType::Jpeg, 10, 65501, false},
                                         SizeCase{PictureType::Png, 0, 10, false},
                                         SizeCase{PictureType::Png, 10, -1, false},
                                         SizeCase{PictureType::Bmp, 65500, 21857, true},
                                         SizeCase{PictureType::Bmp, 65500, 21858, false},
                                         SizeCase{PictureType::Bmp, 65500, 65500, false},
                                         SizeCase{PictureType::Bmp, 30000, 30000, true}));

}  // namespace
}  // namespace surface
