// The escape detail of deep views (render/escape_detail.h): nf written where the kernel
// finishes a pixel, from z at its escape step, and the distance estimate by a pass of its
// own. Internal to deep/.
#pragma once

#include <atomic>
#include <cstdint>

#include "deep/deep.h"
#include "deep/deep_lanes.h"
#include "render/escape_detail.h"

namespace deep::detail {

// Writes nf of the pixels a kernel finishes; made without an array, it writes nothing. The
// steps after the escape need c to a double's precision only: the middle (Z_1 of the
// reference) plus the pixel's offset, both as doubles.
class FractionWriter {
  public:
    FractionWriter() = default;
    FractionWriter(const DeepFrame& f, float* nf);
    bool On() const { return nf_ != nullptr; }
    // nf of band pixel i, kx and ky spacings from the middle, which escaped at step `count`
    // with z = zr + i zi; pixels at the limit keep the 0 they were given.
    void Write(int64_t i, int32_t count, double zr, double zi, double kx, double ky) const;
    // The same from the slow path's state of a pixel it finished: z = Z_m + delta.
    void WriteFinished(int64_t i, int32_t count, const DeepPixel& p, double kx, double ky) const;

  private:
    float* nf_ = nullptr;
    const DeepReference* reference_ = nullptr;
    int32_t maxit_ = 0;
    double midX_ = 0, midY_ = 0, spacing_ = 0;
};

// The distance estimate of every band pixel that escaped (counts < maxit) into dex and dey,
// on every core; those at the limit get 0. False when stopped.
bool ComputeDeepDistances(const DeepFrame& f, const int32_t* counts,
                          const render::EscapeDetail& detail, const std::atomic<bool>* stop);

}  // namespace deep::detail
