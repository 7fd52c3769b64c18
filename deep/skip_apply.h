// The test of one skip of the table for a pixel, shared by the kernel's slow path and the
// tests. Internal to deep/.
#pragma once

#include <cstdint>

#include "deep/deep_lanes.h"
#include "deep/skip.h"

namespace deep::detail {

// A nonnegative size with an exponent of its own: m 2^e, m in [0.5, 1) or 0 or infinite.
struct SkipMagnitude {
    double m = 0;
    int64_t e = 0;
};

struct SkipTry {
    bool accepted = false;
    Ext delta;               // A delta + B delta_c as computed
    SkipMagnitude left;      // bound on the terms the skip leaves out
    SkipMagnitude rounding;  // bound on the skip's own rounding (of A, B and the sum)
    // At most the plain steps' rounding bound: the sum over them of 2^-53 |delta_k| carried
    // to the end (computed only where `left` is above 2^-53 of the result).
    SkipMagnitude plainRounding;
};

// Whether the steps of `entry` may stand in for the plain steps of a pixel with difference
// delta at the entry's start and offset dc: valid, the terms left out below 2^-53 of the
// result (the rounding of the last plain step alone), or below both 2^-48 of it and the
// rounding bound of all the plain steps, the skip's own rounding below 2^-20 of it, and
// every z strictly inside kept away from |z| = 2 and from |z| < |delta|. The iteration
// limit and the stop flag are the caller's.
SkipTry TrySkip(const SkipEntry& entry, const Ext& delta, const Ext& dc);

// Two entries one after the other (the second from where the first ends, at whose start
// |Z| = zMiddle 2^exponent, a tiny one with its exponent): the entry of both. Exposed for
// the tests.
SkipEntry MergeSkips(const SkipEntry& first, const SkipEntry& second, double zMiddle,
                     bool nearFourMiddle, int64_t exponent = 0);
// The single step from an index whose Z is (zr + i zi) 2^exponent.
SkipEntry SingleStep(double zr, double zi, int64_t exponent = 0);

}  // namespace deep::detail
