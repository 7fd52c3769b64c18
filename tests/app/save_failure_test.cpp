// A save that fails for lack of space: the window's boxes keep their texts, the error that
// reaches the general dialog names the system's reason, and the old file stays.
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/platform.h"
#include "support/files.h"
#include "support/full_disk.h"
#include "surface/save.h"
#include "window_fixture.h"

namespace {

using testing_support::Listing;
using testing_support::ModalAnswerer;
using testing_support::ReadAll;
using testing_support::WriteAll;

class SaveOnAFullDisk : public WindowTest, public testing::WithParamInterface<const char*> {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        start();  // a picture worth saving: the default view
        target = dir.filePath(QStringLiteral("bild") + GetParam());
        WriteAll(target, "old contents");
        disk.emplace(ENOSPC, 4096);
    }
    void TearDown() override {
        disk.reset();
        WindowTest::TearDown();
    }

    QTemporaryDir dir;
    QString target;
    std::optional<testing_support::FullDisk> disk;
};

TEST_P(SaveOnAFullDisk, ReportsTheReasonAndKeepsTheOldFile) {
    ModalAnswerer boxes;
    // The command as the save button runs it once the dialog has given the name.
    platform::Dispatch([&] { surface::SavePictureToFile(target); });

    const QString expected =
        QString::fromLatin1(GetParam()) == ".bmp"
            ? QStringLiteral("Speicherung fehlgeschlagen !")
            : platform::GeneralErrorText(
                  QStringLiteral("Cannot write file \"%1\": %2")
                      .arg(target, QString::fromLocal8Bit(std::strerror(ENOSPC))));
    ASSERT_FALSE(boxes.texts().isEmpty());
    EXPECT_EQ(boxes.texts().last(), expected);
    EXPECT_EQ(ReadAll(target), QByteArray("old contents"));
    EXPECT_EQ(Listing(dir.path()), QStringList{QFileInfo(target).fileName()});
}

INSTANTIATE_TEST_SUITE_P(Types, SaveOnAFullDisk, testing::Values(".bmp", ".png", ".jpg"));

}  // namespace
