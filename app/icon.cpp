/*
 * Computes the counts of a square view, plots them into an opaque picture and paints that through
 * a rounded clip path into a transparent image.
 */
#include "app/icon.h"

#include <QPainter>
#include <QPainterPath>
#include <vector>

#include "render/plot_image.h"
#include "render/render.h"

QImage ProgramIcon(int size) {
    // Both ranges span 3, so the square picture is not stretched.
    const render::ViewState v = render::MakeView(size, size, 60, -2.25, 0.75, -1.5, 1.5, true);
    std::vector<int32_t> counts(static_cast<size_t>(size) * size);
    render::ComputeCounts(render::PlotParamsOf(v), counts.data());
    QImage picture(size, size, QImage::Format_RGB32);
    render::PlotCounts(v, counts.data(), picture);

    // Cut out a rounded square; the corners stay transparent.
    QImage icon(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so the fill has to come before the painting.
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
