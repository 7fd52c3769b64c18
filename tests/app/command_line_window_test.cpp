// The command line writes, byte for byte, the file that the window saves after Start with
// the same settings: at every size of the list, in both colour modes, in every plot mode.
#include <QCheckBox>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/start_values.h"
#include "platform/fp.h"
#include "platform/platform.h"
#include "support/child_process.h"
#include "support/files.h"
#include "surface/save.h"
#include "window_fixture.h"

namespace {

using testing_support::ModalAnswerer;
using testing_support::ReadAll;

// The five texts of a view, in the order in which the case tables list them. The pointers own
// nothing and must point to zero-terminated text that outlives the test, such as literals.
struct View {
    const char* xa;
    const char* xe;
    const char* ya;
    const char* ye;
    const char* maxit;
};

// The window's start-up view, as its edits show it.
constexpr View kStartView{cli::kStartValues.xa.data(), cli::kStartValues.xe.data(),
                          cli::kStartValues.ya.data(), cli::kStartValues.ye.data(),
                          cli::kStartValues.maxit.data()};

// Makes the same picture in two ways, through the window's controls and through command-line
// arguments, and puts both files into one directory.
class CommandLineLikeWindow : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        ASSERT_TRUE(dir.isValid());
    }

    // Call this before renderFromCommandLine, which takes its --size from the paint box as it then
    // stands.
    void chooseSize(int index) {
        // As a user's pick: the list's index changes, then its change event runs.
        window->CmbBoxAufloesung->setItemIndex(index);
        emit window->CmbBoxAufloesung->activated(index);
    }

    // Start, then the save command under the name; returns the file's bytes.
    QByteArray saveFromWindow(const View& view, bool colour, const QString& name) {
        window->Editxa->setText(DefaultViewText(view.xa));
        window->Editxe->setText(DefaultViewText(view.xe));
        window->Editya->setText(DefaultViewText(view.ya));
        window->Editye->setText(DefaultViewText(view.ye));
        window->EditMaxit->setText(QString::fromLatin1(view.maxit));
        window->CheckBoxFarbe->setChecked(colour);
        // Must exist before start() and the save, since both can show a message box. One text is
        // expected, the save's; a failed calculation would add its own.
        ModalAnswerer boxes;
        start();
        surface::SavePictureToFile(dir.filePath(name));
        EXPECT_EQ(boxes.texts().size(), 1) << boxes.texts().join(" | ").toStdString();
        return ReadAll(dir.filePath(name));
    }

    // The same picture from the command line, with the view's texts as given or with no
    // view options at all (the start-up values).
    QByteArray renderFromCommandLine(const View* view, bool colour, const QString& name) {
        // The size is read from the window and not repeated in a table: a paint box of 640 by 480
        // gives "--size 640x480".
        const QSize size = window->PaintBox1->size();
        std::vector<std::string> args = {
            "--render", dir.filePath(name).toStdString(), "--quiet", "--size",
            std::to_string(size.width()) + "x" + std::to_string(size.height())};
        if (view != nullptr) {
            // Here option and value are separate arguments, so a value such as "-2,02" must not be
            // taken for an option. FailingView uses the form with an equals sign.
            args.insert(args.end(), {"--xa", view->xa, "--xe", view->xe, "--ya", view->ya, "--ye",
                                     view->ye, "--maxit", view->maxit});
        }
        if (colour) args.push_back("--colour");
        // Runs inside the test process, unlike FailingView, which starts the program itself.
        EXPECT_EQ(cli::RunCommandLine(args), 0);
        return ReadAll(dir.filePath(name));
    }

    // Each test has its own fixture and so its own empty directory, which is removed with its
    // files at the end. FailingView relies on this when it expects an empty listing.
    QTemporaryDir dir;
};

// Nothing but the file: the picture of Start in the window as it opens, untouched.
TEST_F(CommandLineLikeWindow, NoOptionsGiveTheStartUpPicture) {
    ModalAnswerer boxes;
    start();
    surface::SavePictureToFile(dir.filePath(QStringLiteral("fenster.png")));
    // Neither size, colour nor view is given, so all the command line's defaults must agree with
    // the window as it opens.
    ASSERT_EQ(
        cli::RunCommandLine({"--render", dir.filePath(QStringLiteral("befehl.png")).toStdString()}),
        0);
    const QByteArray fromWindow = ReadAll(dir.filePath(QStringLiteral("fenster.png")));
    // Two empty results would compare equal, so the size is checked first.
    ASSERT_GT(fromWindow.size(), 54);
    EXPECT_TRUE(ReadAll(dir.filePath(QStringLiteral("befehl.png"))) == fromWindow);
}

// One entry of the window's size list, a colour mode, and the file ending that selects the picture
// type.
struct SizeCase {
    int index;
    bool colour;
    const char* suffix;
};

// GoogleTest finds this by argument type, so it must stay in the namespace of SizeCase. A failing
// case then reads, for example, "size 3 colour .png".
void PrintTo(const SizeCase& c, std::ostream* os) {
    *os << "size " << c.index << (c.colour ? " colour " : " black and white ") << c.suffix;
}

class AtEverySize : public CommandLineLikeWindow, public testing::WithParamInterface<SizeCase> {};

TEST_P(AtEverySize, StartViewGivesTheWindowsFile) {
    const SizeCase c = GetParam();
    chooseSize(c.index);
    const QByteArray fromWindow =
        saveFromWindow(kStartView, c.colour, QStringLiteral("fenster") + c.suffix);
    // The null view leaves out the view options, while the window had the start-up texts typed
    // into its edits: the command line's own start values are tested at every size.
    const QByteArray fromCommandLine =
        renderFromCommandLine(nullptr, c.colour, QStringLiteral("befehl") + c.suffix);
    ASSERT_GT(fromWindow.size(), 54);
    EXPECT_TRUE(fromCommandLine == fromWindow)
        << fromCommandLine.size() << " bytes against the window's " << fromWindow.size();
}

// 10 sizes, 2 colour modes and 2 file types give 40 cases. JPEG is covered by InEveryPlotMode.
std::vector<SizeCase> AllSizes() {
    std::vector<SizeCase> cases;
    for (int index = 0; index < 10; ++index)
        for (bool colour : {false, true})
            for (const char* suffix : {".bmp", ".png"}) cases.push_back({index, colour, suffix});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Sizes, AtEverySize, testing::ValuesIn(AllSizes()));

struct ViewCase {
    const char* name;
    View view;
};

void PrintTo(const ViewCase& c, std::ostream* os) { *os << c.name; }

class InEveryPlotMode
    : public CommandLineLikeWindow,
      public testing::WithParamInterface<std::tuple<ViewCase, bool, const char*>> {};

// The names in the structured binding follow the order of the generators in testing::Combine:
// view, colour, ending.
TEST_P(InEveryPlotMode, ViewGivesTheWindowsFile) {
    const auto [c, colour, suffix] = GetParam();
    // One size is enough here, as AtEverySize goes through the list.
    chooseSize(3);
    const QByteArray fromWindow =
        saveFromWindow(c.view, colour, QStringLiteral("fenster") + suffix);
    const QByteArray fromCommandLine =
        renderFromCommandLine(&c.view, colour, QStringLiteral("befehl") + suffix);
    ASSERT_GT(fromWindow.size(), 54);
    EXPECT_TRUE(fromCommandLine == fromWindow)
        << fromCommandLine.size() << " bytes against the window's " << fromWindow.size();
}

// 8 views, 2 colour modes and 3 endings give 48 cases. Upside down means ya above ye, right to
// left means xa above xe. In the last view no point is further than about 0.141 from -1, well
// within the bulb of radius 0.25, so no point ever escapes and each one reaches the highest count.
INSTANTIATE_TEST_SUITE_P(
    Views, InEveryPlotMode,
    testing::Combine(
        testing::Values(ViewCase{"mirrored", {"-2,02", "0,7", "-1,2", "1,2", "500"}},
                        ViewCase{"from the axis", {"-1,5", "0,5", "-0,4", "1,1", "200"}},
                        ViewCase{"from the axis upside down", {"-2", "1", "1,2", "-0,7", "100"}},
                        ViewCase{"from the bottom row", {"-2", "1", "0", "1,5", "100"}},
                        ViewCase{"every pixel", {"-0,8", "-0,2", "0,3", "0,9", "300"}},
                        ViewCase{"every pixel, right to left",
                                 {"0,4", "-1,6", "-0,9", "-0,1", "50"}},
                        ViewCase{"maxit 1", {"-2,02", "0,7", "-1,2", "1,2", "1"}},
                        ViewCase{"highest maxit, inside the bulb",
                                 {"-1,1", "-0,9", "-0,1", "0,1", "2147483647"}}),
        testing::Bool(), testing::Values(".bmp", ".png", ".jpg")));

// A view that fails in the window: the command line refuses it (status 2, naming the
// options) or fails the same way in its own words (status 1), and writes nothing.
struct FailCase {
    const char* name;
    View view;
    // The reason alone; the test wraps it with GeneralErrorText to get the whole text of the box.
    const char* windowReason;
    int status;
    // The start of the error output after the program's name; more text may follow it.
    const char* said;
};

void PrintTo(const FailCase& c, std::ostream* os) { *os << c.name; }

class FailingView : public CommandLineLikeWindow, public testing::WithParamInterface<FailCase> {};

TEST_P(FailingView, CommandLineSaysWhatTheWindowSays) {
    const FailCase& c = GetParam();
    const View& view = c.view;
    chooseSize(3);
    window->Editxa->setText(DefaultViewText(view.xa));
    window->Editxe->setText(DefaultViewText(view.xe));
    window->Editya->setText(DefaultViewText(view.ya));
    window->Editye->setText(DefaultViewText(view.ye));
    window->EditMaxit->setText(QString::fromLatin1(view.maxit));
    QString shown;
    {
        // The answerer lives only for the calculation, so its text is copied out before the block
        // ends.
        ModalAnswerer boxes;
        start();
        ASSERT_EQ(boxes.texts().size(), 1);
        shown = boxes.texts().first();
    }
    EXPECT_EQ(shown, platform::GeneralErrorText(QString::fromLatin1(c.windowReason)));

    const QSize size = window->PaintBox1->size();
    // A real process shows the exit status and the error output as a user gets them. With the
    // display variables unset, it also has to work without a desktop.
    const testing_support::ChildOutcome o = testing_support::RunChild(
        {.program = ZAZ_PROGRAM,
         .args = {"--render", dir.filePath(QStringLiteral("x.png")).toStdString(),
                  "--size=" + std::to_string(size.width()) + "x" + std::to_string(size.height()),
                  std::string("--xa=") + view.xa, std::string("--xe=") + view.xe,
                  std::string("--ya=") + view.ya, std::string("--ye=") + view.ye,
                  std::string("--maxit=") + view.maxit},
         .unset = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}});
    EXPECT_TRUE(o.exited);
    EXPECT_EQ(o.status, c.status);
    EXPECT_TRUE(o.err.starts_with(std::string("zazudezizuzazir: ") + c.said)) << o.err;
    // This test never saves from the window, so any entry would be a file the failed command left
    // behind, even a partial one.
    EXPECT_EQ(testing_support::Listing(dir.path()), QStringList{});
}

// In floating point a nonzero number over 0 is a division by zero and 0 over 0 is invalid; the two
// views without height expect these two reasons from the window, but one text from the command
// line. The others overflow a double, whose largest value is about 1.8e308: 1e308 - (-1e308) is
// 2e308, while a bound of 1e200 or 1e160 overflows only when squared, to 1e400 or 1e320.
INSTANTIATE_TEST_SUITE_P(Views, FailingView,
                         testing::Values(FailCase{"equal imaginary bounds",
                                                  {"-2", "1", "1,5", "1,5", "100"},
                                                  platform::kFpDivByZero,
                                                  2,
                                                  "--ya und --ye: der Bildbereich hat keine Höhe"},
                                         FailCase{"both imaginary bounds zero",
                                                  {"-2", "1", "0", "0", "100"},
                                                  platform::kFpInvalid,
                                                  2,
                                                  "--ya und --ye: der Bildbereich hat keine Höhe"},
                                         FailCase{"overflowing width",
                                                  {"-1e308", "1e308", "-1", "1", "100"},
                                                  platform::kFpOverflow,
                                                  1,
                                                  "Berechnung fehlgeschlagen: Gleitkommaüberlauf"},
                                         FailCase{"overflowing height",
                                                  {"-2", "1", "-1e308", "1e308", "100"},
                                                  platform::kFpOverflow,
                                                  1,
                                                  "Berechnung fehlgeschlagen: Gleitkommaüberlauf"},
                                         FailCase{"overflow in the escape count",
                                                  {"-1e200", "1e200", "-1", "1", "100"},
                                                  platform::kFpOverflow,
                                                  1,
                                                  "Berechnung fehlgeschlagen: Gleitkommaüberlauf"},
                                         FailCase{
                                             "overflow off the axis",
                                             {"-2", "1", "1e160", "1e170", "100"},
                                             platform::kFpOverflow,
                                             1,
                                             "Berechnung fehlgeschlagen: Gleitkommaüberlauf"}));

}  // namespace
