#include "surface/save.h"

#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImage>
#include <QStringList>
#include <exception>

#include "platform/platform.h"
#include "surface/export.h"
#include "surface/surface.h"

namespace surface {

namespace {

// The types the save writes, with their confirmations. A failure of a type without its
// own failure text is not the command's to report: it leaves as platform::Error.
struct SaveRule {
    PictureType type;
    void (*write)(const QImage&, const QString&);
    const char16_t* confirmation;
    const char16_t* failure;
};

constexpr SaveRule kSaveRules[] = {
    {PictureType::Jpeg, WriteJpeg, u"Grafik in JPG-Datei gespeichert!", nullptr},
    {PictureType::Png, WritePng, u"Grafik in PNG-Datei gespeichert!", nullptr},
    {PictureType::Bmp, WriteBmp, u"Grafik in BMP-Datei gespeichert!",
     u"Speicherung fehlgeschlagen !"},
};

}  // namespace

void SavePictureViaDialog(QFileDialog& dialog) {
    dialog.setWindowTitle(QStringLiteral("Save file as"));
    // One entry; its description is "Grafik " with the blank.
    dialog.setNameFilter(QStringLiteral("Grafik (*.bmp *.png *.jpg)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setViewMode(QFileDialog::Detail);
    // A name typed without extension comes back as typed; it then saves nothing.
    dialog.setDefaultSuffix(QString());
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    // The widget dialog behaves the same on every desktop, and without a desktop at all.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    if (dialog.exec() != QDialog::Accepted) return;
    const QStringList files = dialog.selectedFiles();
    if (!files.isEmpty()) SavePictureToFile(files.first());
}

void SavePictureToFile(const QString& fileName) {
    // The file gets what the user sees, whatever the name turns out to ask for.
    GrabScreenToBuffer(0, 0, DrawCanvasWidth(), DrawCanvasHeight());
    const PictureType type = PictureTypeFromName(fileName.toStdString());
    for (const SaveRule& rule : kSaveRules) {
        if (rule.type != type) continue;
        if (rule.failure == nullptr) {
            rule.write(BackBuffer, fileName);
            platform::ShowMessage(QString::fromUtf16(rule.confirmation));
            return;
        }
        // Any error of the write or of the confirmation ends in the rule's own message.
        try {
            rule.write(BackBuffer, fileName);
            platform::ShowMessage(QString::fromUtf16(rule.confirmation));
        } catch (...) {
            platform::ShowMessage(QString::fromUtf16(rule.failure));
        }
        return;
    }
}

bool CopyPictureToClipboard(const QImage& picture) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) {
        platform::ShowMessage(QStringLiteral("Cannot open clipboard"));
        return false;
    }
    try {
        clipboard->setImage(picture);
    } catch (const std::exception& e) {
        platform::ShowMessage(QString::fromUtf8(e.what()));
        return false;
    }
    return true;
}

}  // namespace surface
