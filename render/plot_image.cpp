// The one part of render.h that needs Qt.
#include <QImage>
#include <algorithm>

#include "render/render.h"

namespace render {

void PlotCounts(const ViewState& v, const int32_t* counts, QImage& image) {
    const int w = std::min(v.nx, image.width());
    const int h = std::min(v.ny, image.height());
    for (int row = 0; row < h; ++row) {
        PlotRow(counts + static_cast<int64_t>(row) * v.nx, w, v.maxit, PlotInColour(v.plotMode),
                reinterpret_cast<uint32_t*>(image.scanLine(row)));
    }
}

}  // namespace render
