#include "app/uMandelbrot.h"

#include <QCursor>
#include <QFileDialog>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <algorithm>
#include <chrono>
#include <mutex>
#include <utility>
#include <vector>

#include "app/icon.h"
#include "app/view_texts.h"
#include "cli/start_values.h"
#include "input/edits.h"
#include "input/numeric.h"
#include "platform/busy.h"
#include "platform/platform.h"
#include "render/plot_image.h"
#include "render/render.h"
#include "surface/save.h"
#include "surface/surface.h"

TForm1* Form1 = nullptr;

namespace {

using cli::kStartValues;
using platform::Dispatch;
using render::View;

constexpr QRgb kWhite = 0xFFFFFF;
// The layout is counted in pixels and drawn for a face of Arial's widths at this size.
constexpr int kFontPixels = 11;

// The zoom state: a press on the picture has started a rectangle.
bool zoomArmed = false;

// The last pass was stopped by the user before it was done.
bool passStopped = false;

// Passes that take longer show their rows as they are done.
constexpr std::chrono::milliseconds kProgressAfter{1000};

// Rows whose counts the workers have finished, handed over to the GUI thread.
class FinishedRows {
  public:
    void Add(int32_t row) {
        const std::lock_guard lock(mutex_);
        rows_.push_back(row);
    }
    std::vector<int32_t> Take() {
        const std::lock_guard lock(mutex_);
        return std::exchange(rows_, {});
    }

  private:
    std::mutex mutex_;
    std::vector<int32_t> rows_;
};

// The pixel image of a pass filled row by row as rows are done, and, once the pass has
// taken a while, the back buffer too, so that the picture area shows the work advance.
class ProgressPicture {
  public:
    ProgressPicture(const render::ViewState& v, const std::vector<int32_t>& counts, QImage& image)
        : v_(v), counts_(counts), image_(image) {}

    void Plot(const std::vector<int32_t>& rows) {
        for (int32_t row : rows) {
            PlotRow(row, image_);
            if (shown_) PlotRow(row, surface::BackBuffer);
        }
    }
    void Show(const std::vector<int32_t>& rows, std::chrono::milliseconds elapsed,
              platform::PaintBox& area) {
        Plot(rows);
        if (!shown_ && elapsed >= kProgressAfter) {
            surface::BackBuffer = image_.copy();
            shown_ = true;
        } else if (rows.empty()) {
            return;
        }
        if (shown_) area.repaintNow();
    }
    bool Shown() const { return shown_; }

  private:
    void PlotRow(int32_t row, QImage& target) const {
        render::PlotBand(v_, counts_.data() + int64_t{row} * v_.nx, 1, target, row);
    }

    const render::ViewState& v_;
    const std::vector<int32_t>& counts_;
    QImage& image_;
    bool shown_ = false;
};

std::string Utf8(const QString& text) { return text.toStdString(); }

QString Text(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

QString DefaultViewText(std::string_view text) {
    return input::LocalizedDecimalText(QString::fromLatin1(text.data(), qsizetype(text.size())),
                                       platform::LocaleDecimalSeparator());
}

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
    Form1 = this;
    // A new window has no zoom rectangle started and no pass behind it.
    zoomArmed = false;
    passStopped = false;
    // The resources live in a static library: register them explicitly.
    Q_INIT_RESOURCE(resources);
    // One font for every control, fixed in pixels like the layout, whatever face and size
    // the desktop gives the application; the size list brings its own.
    QFont font(QStringLiteral("Arial"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(kFontPixels);
    setFont(font);
    setupUi(this);
    setWindowTitle(QStringLiteral("Zazudezizuzazir " ZAZ_VERSION));
    QIcon icon;
    for (int size : {16, 32, 64, 256}) icon.addPixmap(QPixmap::fromImage(ProgramIcon(size)));
    setWindowIcon(icon);
    // The client area's top-left corner goes to (278, 35).
    setGeometry(278, 35, 635, 480);
    // The save dialog is a component of the window, not a visible control.
    SavePictureDialog1 = new QFileDialog(this);
    SavePictureDialog1->setObjectName(QStringLiteral("SavePictureDialog1"));
    ShowStartValues(kStartValues.sizeIndex);

    // Every control event and its handler, each call going through Dispatch.
    connect(btnStart, &QPushButton::clicked, this,
            [this] { Dispatch([this] { btnStartClick(btnStart); }); });
    connect(btnReset, &QPushButton::clicked, this,
            [this] { Dispatch([this] { btnResetClick(btnReset); }); });
    connect(SpeedButtonSave, &QToolButton::clicked, this,
            [this] { Dispatch([this] { SpeedButtonSaveClick(SpeedButtonSave); }); });
    connect(SpeedButtonGrfInsClipboard, &QToolButton::clicked, this, [this] {
        Dispatch([this] { SpeedButtonGrfInsClipboardClick(SpeedButtonGrfInsClipboard); });
    });
    CmbBoxAufloesung->OnChange = [this] {
        Dispatch([this] { CmbBoxAufloesungChange(CmbBoxAufloesung); });
    };
    PaintBox1->OnMouseDown = [this](platform::ShiftState s, int x, int y) {
        Dispatch([&] { PaintBox1MouseDown(PaintBox1, s, x, y); });
    };
    PaintBox1->OnMouseMove = [this](platform::ShiftState s, int x, int y) {
        Dispatch([&] { PaintBox1MouseMove(PaintBox1, s, x, y); });
    };
    PaintBox1->OnMouseUp = [this](platform::ShiftState s, int x, int y) {
        Dispatch([&] { PaintBox1MouseUp(PaintBox1, s, x, y); });
    };
    PaintBox1->OnPaint = [this] { Dispatch([this] { PaintBox1Paint(PaintBox1); }); };
    Editxa->OnExit = [this] { Dispatch([this] { EditxaExit(Editxa); }); };
    Editxa->OnKeyPress = [this](char& k) { Dispatch([&] { EditxaKeyPress(Editxa, k); }); };
    Editxe->OnExit = [this] { Dispatch([this] { EditxeExit(Editxe); }); };
    Editxe->OnKeyPress = [this](char& k) { Dispatch([&] { EditxeKeyPress(Editxe, k); }); };
    Editya->OnExit = [this] { Dispatch([this] { EdityaExit(Editya); }); };
    Editya->OnKeyPress = [this](char& k) { Dispatch([&] { EdityaKeyPress(Editya, k); }); };
    Editye->OnExit = [this] { Dispatch([this] { EdityeExit(Editye); }); };
    Editye->OnKeyPress = [this](char& k) { Dispatch([&] { EdityeKeyPress(Editye, k); }); };
    connect(btn1Zu1, &QPushButton::clicked, this,
            [this] { Dispatch([this] { btn1Zu1Click(btn1Zu1); }); });
    EditMaxit->OnExit = [this] { Dispatch([this] { EditMaxitExit(EditMaxit); }); };
    EditMaxit->OnKeyPress = [this](char& k) { Dispatch([&] { EditMaxitKeyPress(EditMaxit, k); }); };

    Dispatch([this] { FormCreate(this); });
}

TForm1::~TForm1() {
    // The surface must not keep pointing at the picture area's canvas.
    surface::ScreenCanvas = nullptr;
    if (Form1 == this) Form1 = nullptr;
}

void TForm1::FormCreate(QObject*) {
    surface::CreateBackBuffer(PaintBox1->width(), PaintBox1->height());
    surface::SetDrawCanvas(&surface::BackBufferCanvas());
    surface::SetScreenCanvas(&PaintBox1->canvas());
    PaintBox1->repaintNow();
}

void TForm1::PaintBox1Paint(QObject*) { surface::ShowBackBuffer(0, 0); }

void TForm1::btnStartClick(QObject* Sender) {
    plotteSchnell(Sender);
    if (passStopped) {
        platform::MemoAddLine(*Memo1, QStringLiteral("Abgebrochen nach ") +
                                          QString::number(View.renderTicks) + QStringLiteral("ms"));
        return;
    }
    platform::MemoAddLine(*Memo1, Text(render::DurationLine(View.renderTicks)));
    platform::MemoAddLine(*Memo1, Text(render::AxisLine(View)));
}

void TForm1::plotteSchnell(QObject*) {
    passStopped = false;
    surface::ClearDrawCanvas(kWhite);
    QImage image = surface::BackBuffer.copy();  // the pixel image, released on every path

    // The texts are read in this order and each value is stored as soon as it is converted,
    // so a failing conversion leaves the ones before it in the view.
    app::ReadView({Utf8(EditMaxit->text()), Utf8(Editxa->text()), Utf8(Editxe->text()),
                   Utf8(Editya->text()), Utf8(Editye->text())},
                  platform::LocaleDecimalSeparator(), PaintBox1->width(), PaintBox1->height(),
                  CheckBoxFarbe->isChecked(), View);

    const uint32_t start = static_cast<uint32_t>(platform::TickCount64());
    View.renderTicks = static_cast<int32_t>(start);
    std::vector<int32_t> counts(static_cast<size_t>(std::max(View.nx, 0)) *
                                static_cast<size_t>(std::max(View.ny, 0)));
    const render::PlotParams params = render::PlotParamsOf(View);
    render::PassControl control;
    FinishedRows finished;
    control.rowDone = [&finished](int32_t row) { finished.Add(row); };
    uint32_t end = start;
    ProgressPicture progress(View, counts, image);

    // The workers compute; meanwhile this thread keeps the window alive and, once the pass
    // takes a while, shows the rows as they are done.
    try {
        platform::RunKeepingWindowAlive(*this,
                                        [&] {
                                            render::ComputeCounts(params, counts.data(), {},
                                                                  &control);
                                            end = static_cast<uint32_t>(platform::TickCount64());
                                        },
                                        {[&control] { control.stop = true; },
                                         [&](std::chrono::milliseconds elapsed) {
                                             progress.Show(finished.Take(), elapsed, *PaintBox1);
                                         }});
        // Stopped only when the kernel ended on the stop: an Esc that comes after the last
        // pixel leaves a finished pass.
        passStopped = control.stopped;
    } catch (...) {
        // The back buffer stays white, as after any failed pass.
        if (progress.Shown()) surface::ClearDrawCanvas(kWhite);
        throw;
    }
    // A stopped pass keeps the rows done so far; a finished one gets the whole picture.
    if (passStopped)
        progress.Plot(finished.Take());
    else
        render::PlotCounts(View, counts.data(), image);
    View.renderTicks = static_cast<int32_t>(end - start);

    surface::BackBuffer = image;
    PaintBox1->repaintNow();
}

void TForm1::btnResetClick(QObject*) {
    ShowStartValues(cli::kResetSizeIndex);
    surface::ClearDrawCanvas(kWhite);
    PaintBox1->repaintNow();
}

void TForm1::ShowStartValues(int sizeIndex) {
    Editxa->setText(DefaultViewText(kStartValues.xa));
    Editxe->setText(DefaultViewText(kStartValues.xe));
    Editya->setText(DefaultViewText(kStartValues.ya));
    Editye->setText(DefaultViewText(kStartValues.ye));
    EditMaxit->setText(
        QString::fromLatin1(kStartValues.maxit.data(), qsizetype(kStartValues.maxit.size())));
    CmbBoxAufloesung->setItemIndex(sizeIndex);
    CheckBoxFarbe->setChecked(kStartValues.colour);
}

void TForm1::btn1Zu1Click(QObject*) {
    using namespace platform;
    const double d = FSub(View.xe, View.xa);
    const double p = FMul(static_cast<double>(View.ny), d);
    const double q = FDiv(p, static_cast<double>(View.nx));
    View.ye = FAdd(q, View.ya);
    Editye->setText(Text(input::RealToText(View.ye, LocaleDecimalSeparator())));
}

void TForm1::CmbBoxAufloesungChange(QObject*) {
    const int index = CmbBoxAufloesung->itemIndex();
    if (index >= 0 && index < cli::kPictureSizeCount) View.ny = cli::kPictureHeights[index];
    View.nx = cli::PictureWidthFor(View.ny);
    if (CmbBoxAufloesung->itemIndex() <= 5) {
        Form1->resize(Form1->width(), 480);
        Form1->resize(635, 480);
    } else {
        Form1->resize(Form1->width(), View.ny + 75);
        Form1->resize(View.nx + 175, View.ny + 75);
    }
    Form1->repaint();
    PaintBox1->resize(PaintBox1->width(), View.ny);
    PaintBox1->resize(View.nx, View.ny);
    surface::CreateBackBuffer(PaintBox1->width(), PaintBox1->height());
    surface::SetDrawCanvas(&surface::BackBufferCanvas());
    surface::SetScreenCanvas(&PaintBox1->canvas());
    PaintBox1->repaintNow();
}

void TForm1::SpeedButtonSaveClick(QObject*) { surface::SavePictureViaDialog(*SavePictureDialog1); }

void TForm1::SpeedButtonGrfInsClipboardClick(QObject*) {
    // Confirmed only when the copy worked; a failed copy has shown its own message.
    if (surface::CopyPictureToClipboard(surface::BackBuffer))
        platform::ShowMessage(QStringLiteral("Grafik im Clipboard"));
}

void TForm1::PaintBox1MouseDown(QObject*, platform::ShiftState Shift, int X, int Y) {
    surface::RubberBandBegin(Shift, X, Y);
    surface::ShowBackBuffer(0, 0);
    if (Shift == platform::ssLeft) zoomArmed = true;
}

void TForm1::PaintBox1MouseMove(QObject*, platform::ShiftState Shift, int X, int Y) {
    surface::RubberBandMove(Shift, X, Y);
    surface::ShowBackBuffer(0, 0);
    SetPictureCursor(0);
    const char sep = platform::LocaleDecimalSeparator();
    const double x = input::RoundToPowerOfTen(render::PixelToX(View, X), -8);
    const double y = input::RoundToPowerOfTen(render::PixelToY(View, Y), -8);
    LabelMauspos->setText(QStringLiteral("Maus: (") + Text(input::RealToText(x, sep)) +
                          QStringLiteral(" | ") + Text(input::RealToText(y, sep)) +
                          QStringLiteral(")"));
}

void TForm1::PaintBox1MouseUp(QObject*, platform::ShiftState Shift, int X, int Y) {
    surface::RubberBandEnd(Shift, X, Y);
    surface::ShowBackBuffer(0, 0);
    if (zoomArmed) {
        const double xa = render::PixelToX(View, surface::bandX0);
        const double xe = render::PixelToX(View, surface::bandX1);
        const double ya = render::PixelToY(View, surface::bandY1);
        const double ye = render::PixelToY(View, surface::bandY0);
        View.xa = xa;
        View.xe = xe;
        View.ya = ya;
        View.ye = ye;
        const char sep = platform::LocaleDecimalSeparator();
        Editxa->setText(Text(input::RealToText(xa, sep)));
        Editxe->setText(Text(input::RealToText(xe, sep)));
        Editya->setText(Text(input::RealToText(ya, sep)));
        Editye->setText(Text(input::RealToText(ye, sep)));
    }
    zoomArmed = false;
}

void TForm1::EditxaExit(QObject*) { input::EditToReal(*Editxa, View.xa); }
void TForm1::EditxaKeyPress(QObject*, char& Key) {
    input::FilterRealKey(Key, platform::LocaleDecimalSeparator());
}
void TForm1::EditxeExit(QObject*) { input::EditToReal(*Editxe, View.xe); }
void TForm1::EditxeKeyPress(QObject*, char& Key) {
    input::FilterRealKey(Key, platform::LocaleDecimalSeparator());
}
void TForm1::EdityaExit(QObject*) { input::EditToReal(*Editya, View.ya); }
void TForm1::EdityaKeyPress(QObject*, char& Key) {
    input::FilterRealKey(Key, platform::LocaleDecimalSeparator());
}
void TForm1::EdityeExit(QObject*) { input::EditToReal(*Editye, View.ye); }
void TForm1::EdityeKeyPress(QObject*, char& Key) {
    input::FilterRealKey(Key, platform::LocaleDecimalSeparator());
}
void TForm1::EditMaxitExit(QObject*) { input::EditToInteger(*EditMaxit, View.maxit); }
void TForm1::EditMaxitKeyPress(QObject*, char& Key) { input::FilterIntegerKey(Key); }

void SetPictureCursor(int number) {
    // Cursor numbers 0 .. 4 name the resources 1 .. 5, anything else resource 0. Only
    // resource 1, the zoom cursor, is stored: the program never asks for the others.
    const int resource = (number >= 0 && number <= 4) ? number + 1 : 0;
    if (resource != 1 || !Form1) return;
    static const QCursor zoom(QPixmap(QStringLiteral(":/cursors/zoom.xpm")), 15, 21);
    Form1->PaintBox1->setCursor(zoom);
}
