#include "app/icon.h"

#include <QPainter>
#include <QPainterPath>
#include <vector>

#include "render/render.h"

QImage ProgramIcon(int size) {
    render::ViewState v;
    v.maxit = 60;
    v.nx = v.ny = size;
    v.xa = -2.25;
    v.xe = 0.75;
    v.ya = -1.5;
    v.ye = 1.5;
    v.dx = (v.xe - v.xa) / (size - 1);
    v.dy = (v.ye - v.ya) / (size - 1);
    v.plotMode = 6;  // every pixel, in colour
    std::vector<int32_t> counts(static_cast<size_t>(size) * size);
    render::ComputeCounts(render::PlotParamsOf(v), counts.data());
    QImage picture(size, size, QImage::Format_RGB32);
    render::PlotCounts(v, counts.data(), picture);

    // Cut out a rounded square; the corners stay transparent.
    QImage icon(size, size, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    QPainter painter(&icon);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath square;
    const qreal radius = size * 0.18;
    square.addRoundedRect(QRectF(0, 0, size, size), radius, radius);
    painter.setClipPath(square);
    painter.drawImage(0, 0, picture);
    return icon;
}
