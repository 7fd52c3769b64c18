// One step z <- z^2 + c in MPFR, as the reference orbit, the period search and Newton's
// method take it. Internal to deep/.
#pragma once

#include <mpfr.h>

#include <cstdint>

#include "deep/deep_mpfr.h"

namespace deep::detail {

// z = zr + i zi at `precisionBits`. A step rounds as zi = (2 (zr zi)) + ci, zr = (zr^2 -
// zi^2) + cr, every operation rounded once to nearest: three multiplications, two of them
// squares, which cost less. (Two helper threads for the squares, spinning between steps,
// were measured on a shared machine: a step's hand-over took 350 ns, and a helper set aside
// by the system held up every step it had taken on, 0.6 to 1.6 times the plain order's
// speed at 3406 bits. They are not used.)
class OrbitStep {
  public:
    explicit OrbitStep(int64_t precisionBits);
    OrbitStep(const OrbitStep&) = delete;
    OrbitStep& operator=(const OrbitStep&) = delete;

    // z = 0.
    void Reset();
    void Step(mpfr_srcptr cr, mpfr_srcptr ci);
    mpfr_srcptr Re() const { return zr_.get(); }
    mpfr_srcptr Im() const { return zi_.get(); }
    // |z|^2 - 4, rounded once to the precision of x from the exact value.
    void Excess(mpfr_ptr x);
    // |z|^2 from the rounded squares, as a double: enough to see an orbit leave.
    double Norm() const;

  private:
    // The squares of the new z and the product zr zi for the next step.
    void Products();

    Mpfr zr_, zi_, t_, zr2_, zi2_, sum_;
    Mpfr exactR_, exactI_;  // zr^2 and zi^2, exact, where the rounded ones leave it open
    Mpfr minusFour_;
    Mpfr four_;  // at z's precision: MPFR subtracts numbers of one precision far quicker
    bool squaresExact_ = true;  // zr2 and zi2 are the exact squares
};

}  // namespace deep::detail
