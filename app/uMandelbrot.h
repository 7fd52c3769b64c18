// The main window: its controls come from the form description, its handlers are wired
// in the constructor, one control event to one handler, all in one place.
#pragma once

#include <QWidget>
#include <cstdint>
#include <string_view>

#include "platform/controls.h"
#include "ui_mainwindow.h"

class QFileDialog;

class TForm1 : public QWidget, public Ui_TForm1 {
    Q_OBJECT
  public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    void FormCreate(QObject* Sender);
    void PaintBox1Paint(QObject* Sender);
    void btnStartClick(QObject* Sender);
    void plotteSchnell(QObject* Sender);
    void btnResetClick(QObject* Sender);
    void btn1Zu1Click(QObject* Sender);
    void CmbBoxAufloesungChange(QObject* Sender);
    void SpeedButtonSaveClick(QObject* Sender);
    void SpeedButtonGrfInsClipboardClick(QObject* Sender);
    void PaintBox1MouseDown(QObject* Sender, platform::ShiftState Shift, int X, int Y);
    void PaintBox1MouseMove(QObject* Sender, platform::ShiftState Shift, int X, int Y);
    void PaintBox1MouseUp(QObject* Sender, platform::ShiftState Shift, int X, int Y);
    void EditxaExit(QObject* Sender);
    void EditxaKeyPress(QObject* Sender, char& Key);
    void EditxeExit(QObject* Sender);
    void EditxeKeyPress(QObject* Sender, char& Key);
    void EdityaExit(QObject* Sender);
    void EdityaKeyPress(QObject* Sender, char& Key);
    void EdityeExit(QObject* Sender);
    void EdityeKeyPress(QObject* Sender, char& Key);
    void EditMaxitExit(QObject* Sender);
    void EditMaxitKeyPress(QObject* Sender, char& Key);

    QFileDialog* SavePictureDialog1 = nullptr;

  private:
    // The start-up texts, colour off and this entry of the size list (set without its change
    // event, so the picture keeps its size).
    void ShowStartValues(int sizeIndex);
};

// The one window; set before its construction runs, so FormCreate can reach it.
extern TForm1* Form1;

// Cursor resource 0 .. 4 (any other number: 0) becomes the picture area's cursor.
void SetPictureCursor(int number);

// The default view texts, written with the user's decimal separator.
QString DefaultViewText(std::string_view text);
