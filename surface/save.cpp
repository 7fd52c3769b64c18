#include <QFileDialog>
#include <QImage>

#include "surface/export.h"
#include "surface/surface.h"

namespace surface {

void SavePictureViaDialog(QFileDialog&) {}

void SavePictureToFile(const QString&) {}

bool CopyPictureToClipboard(const QImage&) { return false; }

}  // namespace surface
