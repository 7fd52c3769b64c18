// Iteration skipping: a table of steps over the reference orbit that take a pixel's
// difference many iterations on at once as a bilinear function of its difference and its
// offset, delta_{m+l} = A delta_m + B delta_c + (the terms left out), with bounds that say
// when such a skip may stand in for the l plain steps (docs/deep-zoom.md, "Skipping
// iterations"). Built after the reference, for any reference: one that escapes, ends at
// the limit, or whose pixels rebase at its end. No MPFR in this header.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "deep/deep.h"

namespace deep {

// A bound kept small: m 2^e with m in [0.5, 1) (a float, rounded up from the value it
// bounds), 0 (m = 0), or infinite (m infinite).
struct SkipBound {
    float m = 0;
    int32_t e = 0;
};

// The `length` steps of the reference from a start index s. A = ar + i ai times 2^ae and
// B = br + i bi times 2^be (the larger part of each in [0.5, 1), or 0), as computed. With
// x >= |delta_s| and y >= |delta_c|, and while cx x + cy y <= 1 (valid):
// - the true difference after the steps lies within p x^2 + q x y + r y^2 (the terms left
//   out) plus ea x + eb y (the rounding of A and B) of A delta_s + B delta_c;
// - after each step k of them, the true difference lies within th S_k of its linear part,
//   S_k = a_k x + b_k y with bounds a_k, b_k of its A_k and B_k as the merges make them;
//   sa and sb bound the sums over k of |A from k to the end| a_k and b_k;
// - every difference strictly inside the steps has |delta_k| <= dx x + dy y, and every
//   Z_k strictly inside has zmin <= |Z_k| <= zmax (zmin rounded down, with an exponent of
//   its own for tiny ones; zmax counts those as 2^-400, above every one of them).
// `usable` is false where a Z_k of the steps is 0 or one strictly inside lies near 4
// (DeepReference::nearFour): the plain steps look at those. A tiny Z_k (DeepReference::tiny)
// is a step like the others, its exponent in A.
struct SkipEntry {
    double ar = 0, ai = 0, br = 0, bi = 0;
    int32_t ae = 0, be = 0;
    SkipBound p, q, r, ea, eb, cx, cy, dx, dy, th, sa, sb;
    SkipBound am, bm;  // |A| and |B| as computed, rounded up
    SkipBound zmin;
    double zmax = 0;
    int32_t length = 1;
    bool usable = false;
};

// Levels kSkipMinLevel .. kSkipMaxLevel: level k holds the steps of length 2^k from the
// indices s = 1 + j 2^k, as far as they stay inside the reference (s + 2^k <= its last
// index). Blocks from 0 would start at Z_0 = 0 (A = 0): a pixel takes that step itself.
// A shorter skip costs the slow path more than the fast steps it saves (measured).
inline constexpr int kSkipMinLevel = 10;
inline constexpr int kSkipMaxLevel = 30;

class SkipTable {
  public:
    // The steps of 2^level from index m, if the table has them; nullptr where m - 1 is not a
    // multiple of 2^level or they would pass the reference's end.
    const SkipEntry* At(int level, int32_t m) const;
    // The levels that have entries, kSkipMinLevel first.
    int Levels() const { return static_cast<int>(levels_.size()); }
    int64_t Entries() const;
    // The steps from index 1 to the reference's last index, all at once: a pixel that
    // outlives the reference rebases at its end and can take them again (a reference of one
    // period, at a nucleus). Nullptr where the table has no levels. WholeLength() steps.
    const SkipEntry* Whole() const { return wholeLength_ > 0 ? &whole_ : nullptr; }
    int32_t WholeLength() const { return wholeLength_; }

  private:
    friend std::optional<SkipTable> ComputeSkipTable(const DeepReference&,
                                                     const std::atomic<bool>*);
    std::vector<std::vector<SkipEntry>> levels_;
    SkipEntry whole_;
    int32_t wholeLength_ = 0;
};

// The most memory, in bytes, a skip table over a reference of maxit + 1 values takes:
// kSkipTableBytesPerIteration per iteration (the entries of all levels are fewer than one
// for every 2^(kSkipMinLevel - 1) iterations, and the build keeps one bit for each), and
// a little more.
inline constexpr int64_t kSkipTableBytesPerIteration = 1;
int64_t SkipTableBytes(int32_t maxit);

// The table for `reference`. Looks at *stop between entries of the first level and
// returns nothing when it is set.
std::optional<SkipTable> ComputeSkipTable(const DeepReference& reference,
                                          const std::atomic<bool>* stop = nullptr);

}  // namespace deep
