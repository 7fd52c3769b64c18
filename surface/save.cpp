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
    switch (PictureTypeFromName(fileName)) {
        case PictureType::Jpeg:
            WriteJpeg(BackBuffer, fileName);
            platform::ShowMessage(QStringLiteral("Grafik in JPG-Datei gespeichert!"));
            break;
        case PictureType::Png:
            WritePng(BackBuffer, fileName);
            platform::ShowMessage(QStringLiteral("Grafik in PNG-Datei gespeichert!"));
            break;
        case PictureType::Bmp:
            // A BMP failure is an expected outcome with its own message, not a program error.
            try {
                WriteBmp(BackBuffer, fileName);
                platform::ShowMessage(QStringLiteral("Grafik in BMP-Datei gespeichert!"));
            } catch (...) {
                platform::ShowMessage(QStringLiteral("Speicherung fehlgeschlagen !"));
            }
            break;
        case PictureType::None:
            break;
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
