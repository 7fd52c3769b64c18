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

// "Grafik (*.bmp *.png *.jpg)": one entry, whose description is "Grafik " with the blank,
// with the first ending of each type the save writes.
QString NameFilter() {
    QStringList patterns;
    for (const PictureTypeInfo& info : kPictureTypes) {
        if (info.window) patterns << QStringLiteral("*.") + QString::fromUtf8(info.endings[0]);
    }
    return QStringLiteral("Grafik (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

}  // namespace

void SavePictureViaDialog(QFileDialog& dialog) {
    dialog.setWindowTitle(QStringLiteral("Save file as"));
    dialog.setNameFilter(NameFilter());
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
    const PictureTypeInfo* info = PictureTypeInfoOf(PictureTypeFromName(fileName.toStdString()));
    if (info == nullptr || !info->window) return;
    const QString confirmation = QStringLiteral("Grafik in ") +
                                 QString::fromUtf8(info->windowName) +
                                 QStringLiteral("-Datei gespeichert!");
    // A failure of a type that does not report it itself is not the command's to report:
    // it leaves as platform::Error.
    if (!info->saveReportsFailure) {
        WritePicture(info->type, BackBuffer, fileName);
        platform::ShowMessage(confirmation);
        return;
    }
    // Any error of the write or of the confirmation ends in the save's own message.
    try {
        WritePicture(info->type, BackBuffer, fileName);
        platform::ShowMessage(confirmation);
    } catch (...) {
        platform::ShowMessage(QStringLiteral("Speicherung fehlgeschlagen !"));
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
