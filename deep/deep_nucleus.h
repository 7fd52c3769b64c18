// The nucleus near a deep view's middle: its period by the ball method, its point by
// Newton's method, both in MPFR. Internal to deep/.
#pragma once

#include <mpfr.h>

#include <atomic>
#include <cstdint>
#include <functional>

namespace deep::detail {

enum class Search { Found, None, Stopped };

// Called with the steps made since the last call, every few hundred steps.
using StepsMade = std::function<void(int64_t steps)>;

// The ball method, first order: the orbit of c about which a disc of radius r lies, z <- z^2
// + c with dz <- 2 z dz + 1 (dz = dz/dc); the period is the first n where |z_n| < r |dz_n|.
// None when the orbit leaves |z| <= 2 or reaches maxit first.
Search BallPeriod(mpfr_srcptr cr, mpfr_srcptr ci, mpfr_srcptr r, int32_t maxit, int32_t& period,
                  const std::atomic<bool>* stop, const StepsMade& made);

// Newton's method for z_period(c) = 0 from c: c <- c - z_p / dz_p, at c's precision, at most
// kNewtonRounds rounds. Found when a step is below 2^tolerance (the step estimates the
// distance to the nucleus: then |z_p(c)| < 2^tolerance |dz_p/dc| at the c before it); None
// when it did not settle, an orbit left far beyond 2 or the rounds would take more than
// maxSteps steps.
inline constexpr int kNewtonRounds = 64;
Search NewtonNucleus(mpfr_ptr cr, mpfr_ptr ci, int32_t period, int64_t tolerance, int64_t maxSteps,
                     const std::atomic<bool>* stop, const StepsMade& made);

}  // namespace deep::detail
