// One step z <- z^2 + c in MPFR, as the reference orbit, the period search and Newton's
// method take it. Internal to deep/.
#pragma once

#include <mpfr.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "deep/deep_mpfr.h"

namespace deep::detail {

// z = zr + i zi at `precisionBits`, with zr^2 and zi^2 exact beside it. A step rounds as
// zi = (2 (zr zi)) + ci, zr = (zr^2 - zi^2) + cr, every operation rounded once to nearest;
// the squares cost less than products, and the exact ones also give |z|^2 - 4 rounded once.
// From kOrbitHelpersFrom bits on, two helper threads make the squares of the new z while
// this thread makes the product the next step needs: the same operations, the same bits.
class OrbitStep {
  public:
    explicit OrbitStep(int64_t precisionBits);
    ~OrbitStep();
    OrbitStep(const OrbitStep&) = delete;
    OrbitStep& operator=(const OrbitStep&) = delete;

    // z = 0.
    void Reset();
    void Step(mpfr_srcptr cr, mpfr_srcptr ci);
    mpfr_srcptr Re() const { return zr_.get(); }
    mpfr_srcptr Im() const { return zi_.get(); }
    // |z|^2 - 4, rounded once to the precision of x from the exact value.
    void Excess(mpfr_ptr x) const;
    // |z|^2 from the rounded squares, as a double: enough to see an orbit leave.
    double Norm() const;
    bool Helped() const { return helpers_ != nullptr; }

  private:
    // The squares of the new z and the product zr zi for the next step.
    void Products();

    Mpfr zr_, zi_, t_, zr2_, zi2_;
    Mpfr exactR_, exactI_;  // zr^2 and zi^2, exact
    Mpfr minusFour_;
    struct Helpers;
    std::unique_ptr<Helpers> helpers_;
};

// Where helper threads pay for the squares: measured with zaz_bench's reference line.
inline constexpr int64_t kOrbitHelpersFrom = 1600;

}  // namespace deep::detail
