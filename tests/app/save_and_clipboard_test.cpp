// Saving the picture and copying it to the clipboard, on the real window: real files in a
// temporary folder, the real save dialog and the real message boxes.
#include "surface/export.h"

#include <QByteArray>
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdlib>
#include <functional>
#include <ostream>

#include "app/window_fixture.h"
#include "platform/platform.h"
#include "support/files.h"
#include "surface/save.h"

namespace {

using testing_support::Listing;
using testing_support::ReadAll;
using testing_support::WriteAll;

using testing_support::ModalAnswerer;

enum class Kind { None, Jpeg, Png, Bmp };

std::ostream& operator<<(std::ostream& os, Kind kind) {
    static const char* const names[] = {"none", "JPEG", "PNG", "BMP"};
    return os << names[static_cast<int>(kind)];
}

const char* SuccessMessage(Kind kind) {
    switch (kind) {
        case Kind::Jpeg:
            return "Grafik in JPG-Datei gespeichert!";
        case Kind::Png:
            return "Grafik in PNG-Datei gespeichert!";
        case Kind::Bmp:
            return "Grafik in BMP-Datei gespeichert!";
        case Kind::None:
            break;
    }
    return nullptr;
}

// The boxes a step should have shown: the success message, or none for no type.
QStringList MessagesFor(Kind kind) {
    const char* message = SuccessMessage(kind);
    return message ? QStringList{QString::fromUtf8(message)} : QStringList{};
}

// The format by the file's own signature, not by its name.
Kind KindOfContent(const QByteArray& bytes) {
    if (bytes.startsWith("BM")) return Kind::Bmp;
    if (bytes.startsWith("\x89PNG\r\n\x1a\n")) return Kind::Png;
    if (bytes.startsWith("\xFF\xD8\xFF")) return Kind::Jpeg;
    return Kind::None;
}

testing::AssertionResult SamePixels(const QImage& actual, const QImage& expected) {
    if (actual.size() != expected.size())
        return testing::AssertionFailure()
               << "size " << actual.width() << "x" << actual.height() << ", expected "
               << expected.width() << "x" << expected.height();
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x)
            if (rgbAt(actual, x, y) != rgbAt(expected, x, y))
                return testing::AssertionFailure()
                       << "pixel (" << x << ", " << y << ") is " << std::hex << rgbAt(actual, x, y)
                       << ", expected " << rgbAt(expected, x, y);
    return testing::AssertionSuccess();
}

// Lossy formats: the mean difference per channel stays small.
testing::AssertionResult ClosePixels(const QImage& actual, const QImage& expected) {
    if (actual.size() != expected.size())
        return testing::AssertionFailure()
               << "size " << actual.width() << "x" << actual.height() << ", expected "
               << expected.width() << "x" << expected.height();
    double sum = 0;
    for (int y = 0; y < expected.height(); ++y) {
        for (int x = 0; x < expected.width(); ++x) {
            const QRgb a = actual.pixel(x, y), e = expected.pixel(x, y);
            sum += std::abs(qRed(a) - qRed(e)) + std::abs(qGreen(a) - qGreen(e)) +
                   std::abs(qBlue(a) - qBlue(e));
        }
    }
    const double mean = sum / (3.0 * expected.width() * expected.height());
    if (mean > 3.0) return testing::AssertionFailure() << "mean difference " << mean;
    return testing::AssertionSuccess();
}

// Smooth ramps, a different one per channel: swapped channels, mirrored rows or shifted
// columns show, and JPEG keeps it close.
void FillPattern(QImage& image, bool inverted) {
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            int r = x * 255 / image.width(), g = y * 255 / image.height();
            int b = (x + 2 * y) * 255 / (image.width() + 2 * image.height());
            if (inverted) r = 255 - r, g = 255 - g, b = 255 - b / 2;
            image.setPixel(x, y, qRgb(r, g, b));
        }
    }
}

// Answers the save dialog from a timer while it lives; records what each dialog offered.
class FileDialogAnswerer {
  public:
    explicit FileDialogAnswerer(std::function<void(QFileDialog&)> answer)
        : answer_(std::move(answer)) {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start();
    }

    const QStringList& titles() const { return titles_; }
    const QList<QStringList>& filters() const { return filters_; }
    // A dialog that refused the answer and had to be cancelled.
    bool stuck() const { return stuck_; }

  private:
    void poll() {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible() || dialog == current_) return;
        current_ = dialog;
        titles_ << dialog->windowTitle();
        filters_ << dialog->nameFilters();
        answer_(*dialog);
        if (dialog->isVisible()) {
            stuck_ = true;
            dialog->reject();
        }
    }

    std::function<void(QFileDialog&)> answer_;
    QTimer timer_;
    QStringList titles_;
    QList<QStringList> filters_;
    bool stuck_ = false;
    QPointer<QFileDialog> current_;
};

// What the user does in the dialog: enters the name and presses Save. The name field
// keeps focus in an open dialog, and selectFile leaves a focused field alone.
void Choose(QFileDialog& dialog, const QString& fileName) {
    if (QWidget* focused = dialog.focusWidget()) focused->clearFocus();
    dialog.selectFile(fileName);
    static_cast<QDialog&>(dialog).accept();  // dispatches to QFileDialog's own accept
}

class ExportTest : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        // The screen shows a picture with colour in every channel.
        FillPattern(surface::BackBuffer, false);
        window->PaintBox1->repaintNow();
        QCoreApplication::processEvents();
        ASSERT_TRUE(SamePixels(shown(), surface::BackBuffer));
        picture = surface::BackBuffer.copy();
    }

    // Puts another picture on the screen without touching the back buffer, as when the
    // window system shows something the program has not drawn.
    QImage paintScreenDifferently() {
        QCoreApplication::processEvents();  // no repaint pending that would undo it
        QImage& screen = window->PaintBox1->screen();
        FillPattern(screen, true);
        return screen.copy();
    }

    QString path(const QString& name) const { return dir.filePath(name); }

    // The file holds a picture of the given kind: the exact pixels for the lossless ones.
    void expectSaved(const QString& file, Kind kind, const QImage& expected) {
        const QByteArray bytes = ReadAll(file);
        EXPECT_EQ(KindOfContent(bytes), kind) << file.toStdString();
        const QImage saved = QImage::fromData(bytes);
        ASSERT_FALSE(saved.isNull()) << file.toStdString();
        if (kind == Kind::Jpeg)
            EXPECT_TRUE(ClosePixels(saved, expected));
        else
            EXPECT_TRUE(SamePixels(saved, expected));
    }

    QTemporaryDir dir;
    QImage picture;  // what the back buffer and the screen held at the start
};

// The type chosen by the name

struct NameCase {
    const char* name;  // relative to the temporary folder; folders in it are created
    Kind kind;
};

std::ostream& operator<<(std::ostream& os, const NameCase& c) {
    return os << c.name << " -> " << c.kind;
}

class SaveByName : public ExportTest, public testing::WithParamInterface<NameCase> {};

TEST_P(SaveByName, WritesTheTypeTheNameAsksForAndConfirms) {
    const QString target = path(QString::fromUtf8(GetParam().name));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(target).absolutePath()));
    const Kind kind = GetParam().kind;

    ModalAnswerer answerer;
    surface::SavePictureToFile(target);

    EXPECT_EQ(answerer.texts(), MessagesFor(kind));
    if (kind == Kind::None) {
        EXPECT_EQ(Listing(QFileInfo(target).absolutePath()), QStringList{});
    } else {
        EXPECT_EQ(Listing(QFileInfo(target).absolutePath()),
                  QStringList{QFileInfo(target).fileName()});
        expectSaved(target, kind, picture);
    }
    EXPECT_TRUE(SamePixels(surface::BackBuffer, picture));
}

// The rules that map a name to its type have their own table in the surface tests; here
// one name per outcome, plus names whose folder or double extension could mislead a save.
INSTANTIATE_TEST_SUITE_P(
    Names, SaveByName,
    testing::Values(NameCase{"x.png", Kind::Png}, NameCase{"X.JFIF", Kind::Jpeg},
                    NameCase{"bild.jpg.png", Kind::Jpeg}, NameCase{"x.bmp", Kind::Bmp},
                    NameCase{"bilder.Bmp/x.gif", Kind::Bmp},
                    NameCase{"bilder.png/x.bmp", Kind::Png}, NameCase{"x.gif", Kind::None},
                    NameCase{"bilder.gif/x", Kind::None}));

TEST_F(ExportTest, DefaultSizeBmpIs459By405At24Bits) {
    ModalAnswerer answerer;
    surface::SavePictureToFile(path("x.bmp"));
    const QByteArray bytes = ReadAll(path("x.bmp"));
    const QImage saved = QImage::fromData(bytes, "BMP");
    EXPECT_EQ(saved.size(), QSize(459, 405));
    ASSERT_GE(bytes.size(), 30);
    EXPECT_EQ(bytes[28], 24);  // bits per pixel
    // 54 bytes of headers, then rows of 459 * 3 bytes padded to 1380.
    EXPECT_EQ(bytes.size(), 54 + 1380 * 405);
}

// Step 1: the screen's picture goes into the back buffer

class SaveGrabsScreen : public ExportTest, public testing::WithParamInterface<NameCase> {};

TEST_P(SaveGrabsScreen, BackBufferAndFileHoldWhatTheScreenShows) {
    const QImage screen = paintScreenDifferently();
    ASSERT_FALSE(SamePixels(screen, surface::BackBuffer));
    const QString target = path(QString::fromUtf8(GetParam().name));

    ModalAnswerer answerer;
    surface::SavePictureToFile(target);

    EXPECT_TRUE(SamePixels(surface::BackBuffer, screen));
    EXPECT_EQ(answerer.texts(), MessagesFor(GetParam().kind));
    if (GetParam().kind == Kind::None) {
        EXPECT_EQ(Listing(dir.path()), QStringList{});
    } else {
        expectSaved(target, GetParam().kind, screen);
    }
}

// Also a name that saves nothing: the copy comes before the type is known.
INSTANTIATE_TEST_SUITE_P(Names, SaveGrabsScreen,
                         testing::Values(NameCase{"x.bmp", Kind::Bmp}, NameCase{"x.png", Kind::Png},
                                         NameCase{"x.jpg", Kind::Jpeg},
                                         NameCase{"x.gif", Kind::None}));

// Existing and unwritable targets

class SaveOverExisting : public ExportTest, public testing::WithParamInterface<NameCase> {};

TEST_P(SaveOverExisting, ReplacesTheFileWithoutAsking) {
    const QString target = path(QString::fromUtf8(GetParam().name));
    // Longer than any picture written here, so that a file not emptied first would show.
    WriteAll(target, QByteArray(2'000'000, 'z'));

    ModalAnswerer answerer;
    surface::SavePictureToFile(target);

    EXPECT_EQ(answerer.texts(), MessagesFor(GetParam().kind));
    EXPECT_LT(QFileInfo(target).size(), 2'000'000);
    expectSaved(target, GetParam().kind, picture);
}

INSTANTIATE_TEST_SUITE_P(Names, SaveOverExisting,
                         testing::Values(NameCase{"x.bmp", Kind::Bmp}, NameCase{"x.png", Kind::Png},
                                         NameCase{"x.jpg", Kind::Jpeg}));

TEST_F(ExportTest, BmpIntoAFolderThatIsAFileReportsFailure) {
    const QString blocker = path(QStringLiteral("block"));
    WriteAll(blocker, "keep me");

    ModalAnswerer answerer;
    surface::SavePictureToFile(blocker + QStringLiteral("/x.bmp"));

    EXPECT_EQ(answerer.texts(), QStringList{QStringLiteral("Speicherung fehlgeschlagen !")});
    EXPECT_EQ(ReadAll(blocker), QByteArray("keep me"));
    EXPECT_EQ(Listing(dir.path()), QStringList{QStringLiteral("block")});
}

TEST_F(ExportTest, BmpOverAFolderReportsFailureAndLeavesItsContents) {
    const QString target = path(QStringLiteral("x.bmp"));
    ASSERT_TRUE(QDir().mkpath(target));
    WriteAll(target + QStringLiteral("/inside"), "keep me");

    ModalAnswerer answerer;
    surface::SavePictureToFile(target);

    EXPECT_EQ(answerer.texts(), QStringList{QStringLiteral("Speicherung fehlgeschlagen !")});
    EXPECT_TRUE(QFileInfo(target).isDir());
    EXPECT_EQ(ReadAll(target + QStringLiteral("/inside")), QByteArray("keep me"));
}

// PNG and JPEG failures are not this command's to report: they reach the general error
// dialog with the writer's own message, and no success message follows.
class SaveFailsThroughButton : public ExportTest, public testing::WithParamInterface<NameCase> {};

TEST_P(SaveFailsThroughButton, GeneralErrorNamesTheFile) {
    const QString blocker = path(QStringLiteral("block"));
    WriteAll(blocker, "keep me");
    const QString target = blocker + QLatin1Char('/') + QString::fromUtf8(GetParam().name);

    FileDialogAnswerer dialog([&](QFileDialog& d) { Choose(d, target); });
    ModalAnswerer answerer;
    QTest::mouseClick(window->SpeedButtonSave, Qt::LeftButton);

    ASSERT_EQ(dialog.titles().size(), 1);
    EXPECT_FALSE(dialog.stuck());
    ASSERT_EQ(answerer.texts().size(), 1);
    const QString text = answerer.texts().first();
    EXPECT_TRUE(text.contains(target)) << text.toStdString();
    // The writer's message itself, unchanged on its way out.
    QString message;
    try {
        if (GetParam().kind == Kind::Png)
            surface::WritePng(surface::BackBuffer, target);
        else
            surface::WriteJpeg(surface::BackBuffer, target);
    } catch (const platform::Error& e) {
        message = QString::fromUtf8(e.what());
    }
    ASSERT_FALSE(message.isEmpty());
    EXPECT_EQ(text, platform::GeneralErrorText(message));
    EXPECT_EQ(answerer.buttons().first(), QMessageBox::Ok | QMessageBox::Abort);
    EXPECT_EQ(ReadAll(blocker), QByteArray("keep me"));
    EXPECT_EQ(Listing(dir.path()), QStringList{QStringLiteral("block")});
    // OK on the error returns to a working window.
    EXPECT_TRUE(window->isVisible());
}

INSTANTIATE_TEST_SUITE_P(Names, SaveFailsThroughButton,
                         testing::Values(NameCase{"x.png", Kind::Png},
                                         NameCase{"x.jpg", Kind::Jpeg}));

// The save button and its dialog

struct DialogCase {
    const char* name;
    bool existing;  // a file of that name is there before
    Kind kind;
};

std::ostream& operator<<(std::ostream& os, const DialogCase& c) {
    return os << c.name << (c.existing ? " (existing)" : "") << " -> " << c.kind;
}

class SaveDialog : public ExportTest, public testing::WithParamInterface<DialogCase> {};

TEST_P(SaveDialog, SavesUnderTheChosenName) {
    const QString target = path(QString::fromUtf8(GetParam().name));
    if (GetParam().existing) WriteAll(target, "old");

    FileDialogAnswerer dialog([&](QFileDialog& d) { Choose(d, target); });
    ModalAnswerer answerer;
    QTest::mouseClick(window->SpeedButtonSave, Qt::LeftButton);

    EXPECT_EQ(dialog.titles(), QStringList{QStringLiteral("Save file as")});
    EXPECT_EQ(dialog.filters(),
              QList<QStringList>{QStringList{QStringLiteral("Grafik (*.bmp *.png *.jpg)")}});
    EXPECT_FALSE(dialog.stuck());
    // No question before overwriting: the success message is the only box.
    EXPECT_EQ(answerer.texts(), MessagesFor(GetParam().kind));
    if (GetParam().kind == Kind::None) {
        // Nothing added to the name: without an extension nothing is saved.
        EXPECT_EQ(Listing(dir.path()), QStringList{});
    } else {
        EXPECT_EQ(Listing(dir.path()), QStringList{QString::fromUtf8(GetParam().name)});
        expectSaved(target, GetParam().kind, picture);
    }
}

INSTANTIATE_TEST_SUITE_P(Names, SaveDialog,
                         testing::Values(DialogCase{"bild.png", false, Kind::Png},
                                         DialogCase{"bild.jpg", false, Kind::Jpeg},
                                         DialogCase{"bild.bmp", true, Kind::Bmp},
                                         DialogCase{"bild.png", true, Kind::Png},
                                         DialogCase{"bild", false, Kind::None}));

TEST_F(ExportTest, CancelledDialogDoesNothing) {
    const QImage screen = paintScreenDifferently();

    FileDialogAnswerer dialog([&](QFileDialog& d) {
        d.selectFile(path(QStringLiteral("bild.png")));  // typed, then cancelled
        d.reject();
    });
    ModalAnswerer answerer;
    QTest::mouseClick(window->SpeedButtonSave, Qt::LeftButton);

    ASSERT_EQ(dialog.titles().size(), 1);
    EXPECT_EQ(answerer.texts(), QStringList{});
    EXPECT_EQ(Listing(dir.path()), QStringList{});
    // Not even the screen copy ran.
    EXPECT_TRUE(SamePixels(surface::BackBuffer, picture));
    EXPECT_FALSE(SamePixels(surface::BackBuffer, screen));
}

// The clipboard button

TEST_F(ExportTest, ClipboardButtonCopiesTheBackBufferAndConfirms) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    ASSERT_NE(clipboard, nullptr);
    clipboard->clear();
    ASSERT_TRUE(clipboard->image().isNull());
    // The copy takes the back buffer as it is, not what the screen shows.
    paintScreenDifferently();

    ModalAnswerer answerer;
    QTest::mouseClick(window->SpeedButtonGrfInsClipboard, Qt::LeftButton);

    EXPECT_EQ(answerer.texts(), QStringList{QStringLiteral("Grafik im Clipboard")});
    EXPECT_TRUE(SamePixels(clipboard->image(), picture));
    EXPECT_TRUE(SamePixels(surface::BackBuffer, picture));
}

}  // namespace
