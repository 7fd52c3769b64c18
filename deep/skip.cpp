// The skip table: single steps of the reference merged pairwise into steps of 2^k, each with
// bounds on what it leaves out, and the test of one skip for a pixel. The proof of the
// bounds is in docs/deep-zoom.md ("Skipping iterations"); the names here follow it.
#include "deep/skip.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <new>

#include "deep/skip_apply.h"
#include "render/scheduler.h"

namespace deep {
namespace {

using detail::Ext;
using detail::SkipMagnitude;
using Mag = SkipMagnitude;

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// u: a double's unit roundoff.
constexpr double kRoundoff = 0x1p-53;
// A single step is valid where its term left out, delta^2, is at most this share of its
// linear part; merged entries add their shares (th), up to about 2^-10 for 2^30 steps.
constexpr int kSingleThetaExponent = -40;
// The terms a skip leaves out may reach this share of its result where they stay below the
// rounding bound of the plain steps it replaces: a skip then moves a pixel's point by at
// most 2^-48 of its offset, within the check's distance (README, "What the check says").
constexpr double kLeftShare = 0x1p-48;
// Every bound computed in doubles is raised by this: a few dozen roundings of sums and
// products of nonnegative numbers lose far less.
constexpr double kUp = 1 + 0x1p-40;
// |z| inside a skip stays below this: no plain step's test of |z|^2 near 4 can fire.
constexpr double kEscapeMargin = 2 - 0x1p-30;
// |Z_k| above this times the bound of |delta_k|: no plain step's rebase can fire.
constexpr double kRebaseMargin = 2 * (1 + 0x1p-20);
// The skip's result is taken where its own rounding is below this share of it: its
// computed size is then its size to within that share. (A and B gather about 3u of
// relative error per step merged, as l plain steps gather l roundings.)
constexpr double kRoundingShare = 0x1p-20;

// The test of a skip runs at every setup of a pixel's fast steps: its arithmetic avoids
// the library's frexp and ldexp, powers of two from their bits, and is inlined into it
// (GCC left these helpers as calls, which took a fifth of a skipping render's time).
#define ZAZ_SKIP_INLINE [[gnu::always_inline]] inline

// 2^k for k from -1022 to 1023.
ZAZ_SKIP_INLINE double Pow2(int64_t k) {
    return std::bit_cast<double>(static_cast<uint64_t>(k + 1023) << 52);
}

// x 2^k, exact where the result is a normal double; 0 where it is below 2^-1022 (a loss
// below any bound here, which all carry 2^-40 of their size to spare).
ZAZ_SKIP_INLINE double Scale(double x, int64_t k) {
    if (k >= -1022 && k <= 1023) return x * Pow2(k);
    if (k < -1022) return k < -1100 ? 0.0 : x * Pow2(-1022) * Pow2(k + 1022);
    return std::ldexp(x, static_cast<int>(std::min<int64_t>(k, 4000)));
}

// frexp's exponent of a positive finite double.
ZAZ_SKIP_INLINE int64_t ExponentOf(double v) {
    if (v >= std::numeric_limits<double>::min()) {
        return static_cast<int64_t>(std::bit_cast<uint64_t>(v) >> 52) - 1022;
    }
    int k = 0;
    std::frexp(v, &k);
    return k;
}

ZAZ_SKIP_INLINE Mag MakeMag(double v, int64_t e = 0) {
    if (v == 0) return {};
    if (!std::isfinite(v)) return {kInfinity, 0};
    const int64_t k = ExponentOf(v);
    return {Scale(v, -k), e + k};
}

ZAZ_SKIP_INLINE bool Infinite(const Mag& a) { return std::isinf(a.m); }

ZAZ_SKIP_INLINE Mag operator*(const Mag& a, const Mag& b) {
    if (a.m == 0 || b.m == 0) return {};
    if (Infinite(a) || Infinite(b)) return {kInfinity, 0};
    const double m = a.m * b.m;  // in [0.25, 1)
    return m < 0.5 ? Mag{2 * m, a.e + b.e - 1} : Mag{m, a.e + b.e};
}

ZAZ_SKIP_INLINE Mag operator+(const Mag& a, const Mag& b) {
    if (a.m == 0) return b;
    if (b.m == 0) return a;
    if (Infinite(a) || Infinite(b)) return {kInfinity, 0};
    const Mag& large = a.e >= b.e ? a : b;
    const Mag& small = a.e >= b.e ? b : a;
    const int64_t d = large.e - small.e;
    // Beyond 2^-60 of the sum the smaller one is left to the final raise of the bound.
    if (d > 60) return large;
    const double m = large.m + small.m * Pow2(-d);  // in [0.5, 2)
    return m >= 1 ? Mag{m / 2, large.e + 1} : Mag{m, large.e};
}

ZAZ_SKIP_INLINE Mag Up(const Mag& a) {
    if (Infinite(a) || a.m == 0) return a;
    const double m = a.m * kUp;
    return m >= 1 ? Mag{m / 2, a.e + 1} : Mag{m, a.e};
}

// a <= b.
ZAZ_SKIP_INLINE bool AtMost(const Mag& a, const Mag& b) {
    if (a.m == 0 || Infinite(b)) return true;
    if (Infinite(a) || b.m == 0) return false;
    return a.e != b.e ? a.e < b.e : a.m <= b.m;
}

ZAZ_SKIP_INLINE Mag Larger(const Mag& a, const Mag& b) { return AtMost(a, b) ? b : a; }

// A lower bound lowered as Up raises an upper one: the rounding of a few products.
ZAZ_SKIP_INLINE Mag Down(const Mag& a) {
    if (Infinite(a) || a.m == 0) return a;
    return MakeMag(a.m * (1 - 0x1p-40), a.e);
}

// a - b rounded down; 0 where b >= a.
ZAZ_SKIP_INLINE Mag Minus(const Mag& a, const Mag& b) {
    if (AtMost(a, b)) return {};
    if (b.m == 0 || Infinite(a)) return a;
    const int64_t d = a.e - b.e;  // b < a: d >= 0, or b.m < a.m at one exponent
    const double m = (a.m - (d > 60 ? 0.0 : b.m * Pow2(-d))) * (1 - 0x1p-50);
    return MakeMag(m, a.e);
}

// A bound for the table, rounded up to a float's mantissa.
SkipBound Pack(const Mag& a) {
    if (a.m == 0) return {};
    if (Infinite(a) || a.e > std::numeric_limits<int32_t>::max() - 2) {
        return {std::numeric_limits<float>::infinity(), 0};
    }
    const int64_t e = std::max<int64_t>(a.e, std::numeric_limits<int32_t>::min() + 2);
    float f = static_cast<float>(a.m);
    if (static_cast<double>(f) < a.m) f = std::nextafter(f, 2.0f);
    if (f >= 1.0f) return {0.5f, static_cast<int32_t>(e + 1)};
    return {f, static_cast<int32_t>(e)};
}

ZAZ_SKIP_INLINE Mag Unpack(const SkipBound& b) { return MakeMag(static_cast<double>(b.m), b.e); }

// A lower bound for the table, rounded down to a float's mantissa.
SkipBound PackDown(const Mag& a) {
    if (a.m == 0) return {};
    if (Infinite(a) || a.e > std::numeric_limits<int32_t>::max() - 2) {
        return {std::numeric_limits<float>::infinity(), 0};
    }
    if (a.e < std::numeric_limits<int32_t>::min() + 2) return {};
    float f = static_cast<float>(a.m);
    if (static_cast<double>(f) > a.m) f = std::nextafter(f, 0.0f);
    return {f, static_cast<int32_t>(a.e)};
}

ZAZ_SKIP_INLINE Ext Normalize(double re, double im, int64_t exp) {
    const double larger = std::max(std::fabs(re), std::fabs(im));
    if (larger == 0) return {};
    const int64_t k = ExponentOf(larger);
    return {Scale(re, -k), Scale(im, -k), exp + k};
}

ZAZ_SKIP_INLINE Ext Mul(const Ext& a, const Ext& b) {
    if (a.IsZero() || b.IsZero()) return {};
    return Normalize(a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re, a.exp + b.exp);
}

ZAZ_SKIP_INLINE Ext Add(const Ext& a, const Ext& b) {
    if (a.IsZero()) return b;
    if (b.IsZero()) return a;
    const int64_t e = std::max(a.exp, b.exp);
    const int64_t sa = a.exp - e, sb = b.exp - e;
    return Normalize(Scale(a.re, sa) + Scale(b.re, sb), Scale(a.im, sa) + Scale(b.im, sb), e);
}

// |a| rounded up, and rounded down: the parts' larger one is at least 0.5, so the sum of
// the squares and its root round by less than 2u together.
ZAZ_SKIP_INLINE double Abs(const Ext& a) { return std::sqrt(std::fma(a.re, a.re, a.im * a.im)); }
ZAZ_SKIP_INLINE Mag Above(const Ext& a) { return Up(MakeMag(Abs(a), a.exp)); }
ZAZ_SKIP_INLINE Mag Below(const Ext& a) { return MakeMag(Abs(a) * (1 - 0x1p-50), a.exp); }

Ext EntryA(const SkipEntry& s) { return {s.ar, s.ai, s.ae}; }
Ext EntryB(const SkipEntry& s) { return {s.br, s.bi, s.be}; }

void SetA(SkipEntry& s, const Ext& a) {
    s.ar = a.re;
    s.ai = a.im;
    s.ae = static_cast<int32_t>(std::clamp<int64_t>(a.exp, INT32_MIN / 2, INT32_MAX / 2));
}

void SetB(SkipEntry& s, const Ext& b) {
    s.br = b.re;
    s.bi = b.im;
    s.be = static_cast<int32_t>(std::clamp<int64_t>(b.exp, INT32_MIN / 2, INT32_MAX / 2));
}

// |A| and |B| of the entry, for the test of a skip.
void SetSizes(SkipEntry& s) {
    s.am = Pack(Above(EntryA(s)));
    s.bm = Pack(Above(EntryB(s)));
}

// Whether an exponent of A or B left the range kept: such an entry is of no use.
bool ExponentsKept(const Ext& a, const Ext& b) {
    for (const Ext* x : {&a, &b}) {
        if (!x->IsZero() && (x->exp <= INT32_MIN / 2 || x->exp >= INT32_MAX / 2)) return false;
    }
    return true;
}

// The first level's entries are independent of each other: the cores share them out as the
// shared scheduler shares a pass's pixels, each entry counted as its steps, so that a pass
// gets a thread per core. The worker whose chunk holds an entry's first step makes it.
class FirstLevelWorker : public render::detail::PassWorker {
  public:
    FirstLevelWorker(const std::function<SkipEntry(int32_t)>& make, std::vector<SkipEntry>& level)
        : make_(make), level_(level) {}
    void EvaluateSlice(size_t, const render::detail::ChunkPlan& plan, std::atomic<int64_t>& next,
                       std::atomic<bool>& abandon) override {
        constexpr int64_t kSteps = int64_t{1} << kSkipMinLevel;
        render::detail::Chunk chunk;
        while (render::detail::TakeChunk(plan, next, abandon, 1, chunk)) {
            for (int64_t j = (chunk.begin + kSteps - 1) / kSteps; j * kSteps < chunk.end; ++j) {
                level_[static_cast<size_t>(j)] = make_(static_cast<int32_t>(j));
            }
        }
    }

  private:
    const std::function<SkipEntry(int32_t)>& make_;
    std::vector<SkipEntry>& level_;
};

}  // namespace

namespace detail {

SkipEntry SingleStep(double zr, double zi, int64_t exponent) {
    SkipEntry s;
    // A = 2 Z_k and B = 1, exact.
    SetA(s, Normalize(2 * zr, 2 * zi, exponent));
    SetB(s, Ext{0.5, 0, 1});
    // The term left out is delta^2: |.| <= x^2.
    s.p = Pack(MakeMag(1));
    // Valid where x^2 <= theta |2 Z_k| x, that is x <= theta |2 Z_k|: then the term left out
    // is at most theta |2 Z_k| x, theta of the linear part's bound S = |2 Z_k| x + y.
    const double a = std::hypot(2 * zr, 2 * zi) * (1 - 0x1p-50);
    s.cx = Pack(a > 0 ? Up(MakeMag(1 / a, -kSingleThetaExponent - exponent)) : Mag{kInfinity, 0});
    s.th = Pack(MakeMag(1, kSingleThetaExponent));
    // The one step's result: |A from it to the end| = 1 times |A| and |B| = 1.
    s.sa = Pack(Above(EntryA(s)));
    s.sb = Pack(MakeMag(1));
    // No index strictly inside.
    s.zmin = {std::numeric_limits<float>::infinity(), 0};
    s.zmax = 0;
    s.usable = a > 0;
    SetSizes(s);
    return s;
}

SkipEntry MergeSkips(const SkipEntry& first, const SkipEntry& second, double zMiddle,
                     bool nearFourMiddle, int64_t exponent) {
    const Ext a1 = EntryA(first), b1 = EntryB(first), a2 = EntryA(second), b2 = EntryB(second);
    const Mag ea1 = Unpack(first.ea), eb1 = Unpack(first.eb), ea2 = Unpack(second.ea),
              eb2 = Unpack(second.eb);
    // Sizes of the computed A and B, and bounds of the exact ones.
    const Mag ca1 = Above(a1), cb1 = Above(b1), ca2 = Above(a2), cb2 = Above(b2);
    const Mag ta1 = ca1 + ea1, tb1 = cb1 + eb1, ta2 = ca2 + ea2;
    // The first's share th1: its output lies within (1 + th1)(ta1 x + tb1 y).
    const Mag th1 = Unpack(first.th), th2 = Unpack(second.th);
    const Mag one = MakeMag(1);
    const Mag t = Up(one + th1), t2 = Up(t * t);
    const Mag two = MakeMag(2);
    const Mag p1 = Unpack(first.p), q1 = Unpack(first.q), r1 = Unpack(first.r);
    const Mag p2 = Unpack(second.p), q2 = Unpack(second.q), r2 = Unpack(second.r);

    SkipEntry s;
    const Ext a = Mul(a2, a1);
    const Ext b = Add(Mul(a2, b1), b2);
    SetA(s, a);
    SetB(s, b);
    // The second entry's input is the first's output, of size at most
    // X = (1 + th1)(ta1 x + tb1 y); its terms left out are p2 X^2 + q2 X y + r2 y^2, the
    // first's carried on by A2.
    s.p = Pack(Up(ta2 * p1 + t2 * ta1 * ta1 * p2));
    s.q = Pack(Up(ta2 * q1 + two * t2 * ta1 * tb1 * p2 + t * ta1 * q2));
    s.r = Pack(Up(ta2 * r1 + t2 * tb1 * tb1 * p2 + t * tb1 * q2 + r2));
    // A = fl(A2 A1): its error from the exact product of the exact A2 and A1; B likewise
    // with one addition more. A complex product rounds by less than 3u of |a||b|.
    const Mag u3 = MakeMag(3 * kRoundoff), u5 = MakeMag(5 * kRoundoff);
    s.ea = Pack(Up(ca2 * ea1 + ta1 * ea2 + u3 * ca2 * ca1));
    s.eb = Pack(Up(ca2 * eb1 + tb1 * ea2 + eb2 + u5 * (ca2 * cb1 + cb2)));
    // Valid where the first is for (x, y) and the second for (X, y).
    const Mag cx1 = Unpack(first.cx), cy1 = Unpack(first.cy);
    const Mag cx2 = Unpack(second.cx), cy2 = Unpack(second.cy);
    s.cx = Pack(Up(Larger(cx1, t * ta1 * cx2)));
    s.cy = Pack(Up(Larger(cy1, t * tb1 * cx2 + cy2)));
    // Inside: the first's inside, the middle (at most X) and the second's inside.
    const Mag dx1 = Unpack(first.dx), dy1 = Unpack(first.dy);
    const Mag dx2 = Unpack(second.dx), dy2 = Unpack(second.dy);
    s.dx = Pack(Up(Larger(Larger(dx1, t * ta1), t * ta1 * dx2)));
    s.dy = Pack(Up(Larger(Larger(dy1, t * tb1), t * tb1 * dx2 + dy2)));
    // After a step of the second, the true difference lies within th2 (a2_k X + b2_k y) of
    // the second's linear part, and that within a2_k th1 (ta1 x + tb1 y) of both's: together
    // (th1 + th2 (1 + th1)) S_k. The sums: the first's steps carried on by A2, the second's
    // with a_k = a2_k ta1 and b_k = a2_k tb1 + b2_k.
    s.th = Pack(Up(th1 + th2 * t));
    const Mag sa1 = Unpack(first.sa), sb1 = Unpack(first.sb);
    const Mag sa2 = Unpack(second.sa), sb2 = Unpack(second.sb);
    s.sa = Pack(Up(ta2 * sa1 + ta1 * sa2));
    s.sb = Pack(Up(ta2 * sb1 + tb1 * sa2 + sb2));
    s.length = first.length + second.length;
    const Mag middle = MakeMag(zMiddle * (1 - 0x1p-50), exponent);
    const Mag zmin1 = Unpack(first.zmin), zmin2 = Unpack(second.zmin);
    s.zmin = PackDown(AtMost(zmin1, middle) ? (AtMost(zmin1, zmin2) ? zmin1 : zmin2)
                                            : (AtMost(middle, zmin2) ? middle : zmin2));
    s.zmax =
        std::max({first.zmax, exponent == 0 ? zMiddle * (1 + 0x1p-50) : 0x1p-400, second.zmax});
    s.usable = first.usable && second.usable && !nearFourMiddle && ExponentsKept(a, b);
    SetSizes(s);
    return s;
}

SkipTry TrySkip(const SkipEntry& entry, const Ext& delta, const Ext& dc) {
    SkipTry result;
    if (!entry.usable) return result;
    const Mag x = Above(delta), y = Above(dc);
    const Mag valid = Unpack(entry.cx) * x + Unpack(entry.cy) * y;
    if (!AtMost(valid, MakeMag(1))) return result;
    // Most tries that fail leave out too much or round too much: first against the largest
    // size the result can have, |A| x + |B| y and the rounding of the sum, before the result
    // itself is computed. (Its computed size is at most that: the test below is only stricter.)
    const Mag linear = Unpack(entry.am) * x + Unpack(entry.bm) * y;
    result.left = Up(Unpack(entry.p) * x * x + Unpack(entry.q) * x * y + Unpack(entry.r) * y * y);
    // The sum A delta + B delta_c rounds by less than 5u of |A| x + |B| y.
    result.rounding =
        Up(Unpack(entry.ea) * x + Unpack(entry.eb) * y + MakeMag(5 * kRoundoff) * linear);
    const Mag largest = Up(Up(linear));
    if (!AtMost(result.left, MakeMag(kLeftShare) * largest) ||
        !AtMost(result.rounding, MakeMag(kRoundingShare) * largest)) {
        return result;
    }
    // Strictly inside the skip: |z| <= zmax + |delta_k| stays below 2, and
    // |z| >= zmin - |delta_k| above |delta_k|.
    const Mag inside = Up(Unpack(entry.dx) * x + Unpack(entry.dy) * y);
    if (!AtMost(Up(MakeMag(entry.zmax) + inside), MakeMag(kEscapeMargin))) return result;
    if (!AtMost(MakeMag(kRebaseMargin) * inside, Unpack(entry.zmin))) return result;
    result.delta = Add(Mul(EntryA(entry), delta), Mul(EntryB(entry), dc));
    const Mag size = MakeMag(1 - kRoundingShare) * Below(result.delta);
    if (!AtMost(result.rounding, MakeMag(kRoundingShare) * size)) return result;
    if (!AtMost(result.left, MakeMag(kRoundoff) * size)) {
        if (!AtMost(result.left, MakeMag(kLeftShare) * size)) return result;
        // The plain steps' rounding bound, the sum over k of u |A_k->l| |delta_k|, from below:
        // |delta_k| >= |A_k| |delta| - |B_k| y - th S_k, and |A_k->l| |A_k| = |A| for each of
        // the l steps.
        const Ext a = EntryA(entry);
        const Mag exactA = Minus(Below(a), Unpack(entry.ea));
        const Mag th = Unpack(entry.th);
        const Mag less = Up(th * Unpack(entry.sa) * x + Up(MakeMag(1) + th) * Unpack(entry.sb) * y);
        result.plainRounding =
            MakeMag(kRoundoff) * Minus(Down(MakeMag(entry.length) * exactA * Below(delta)), less);
        if (!AtMost(result.left, result.plainRounding)) return result;
    }
    result.accepted = true;
    return result;
}

}  // namespace detail

const SkipEntry* SkipTable::At(int level, int32_t m) const {
    const int index = level - kSkipMinLevel;
    if (index < 0 || index >= Levels() || m < 1) return nullptr;
    const int64_t offset = int64_t{m} - 1;
    if ((offset & ((int64_t{1} << level) - 1)) != 0) return nullptr;
    const int64_t j = offset >> level;
    const std::vector<SkipEntry>& entries = levels_[static_cast<size_t>(index)];
    return j < static_cast<int64_t>(entries.size()) ? &entries[static_cast<size_t>(j)] : nullptr;
}

int64_t SkipTable::Entries() const {
    int64_t entries = 0;
    for (const std::vector<SkipEntry>& level : levels_) {
        entries += static_cast<int64_t>(level.size());
    }
    return entries;
}

static_assert(8 * sizeof(SkipEntry) / (int64_t{1} << (kSkipMinLevel - 1)) + 1 <=
              8 * kSkipTableBytesPerIteration);

int64_t SkipTableBytes(int32_t maxit) {
    constexpr int64_t kOverhead = 1 << 16;
    return kSkipTableBytesPerIteration * (std::max<int64_t>(maxit, 1) + 1) + kOverhead;
}

std::optional<SkipTable> ComputeSkipTable(const DeepReference& reference,
                                          const std::atomic<bool>* stop) {
    SkipTable table;
    const int32_t last = reference.Length() - 1;
    if (last < 1 + (1 << kSkipMinLevel)) return table;
    // The indices near 4 (the plain steps look there), and the exponent of a tiny Z_k,
    // whose pair holds Z_k 2^-e.
    std::vector<bool> nearFour(static_cast<size_t>(last) + 1);
    for (const DeepReference::NearFour& n : reference.nearFour) {
        nearFour[static_cast<size_t>(n.index)] = true;
    }
    const auto exponentAt = [&](int32_t k) {
        const auto t = std::lower_bound(
            reference.tiny.begin(), reference.tiny.end(), k,
            [](const DeepReference::Tiny& tiny, int32_t index) { return tiny.index < index; });
        return t != reference.tiny.end() && t->index == k ? t->exponent : 0;
    };
    const double* orbit = reference.orbit.data();
    // A tiny Z (exactly 0 included, which no entry can pass) is a step like any other: its
    // A carries the exponent, and a skip across it needs the difference far below it.
    const auto single = [&](int32_t k) {
        return detail::SingleStep(orbit[2 * k], orbit[2 * k + 1], exponentAt(k));
    };
    // The merge at index k: |Z_k| from its pair, with the exponent of a tiny one.
    const auto merge = [&](const SkipEntry& first, const SkipEntry& second, int32_t k) {
        return detail::MergeSkips(first, second, std::hypot(orbit[2 * k], orbit[2 * k + 1]),
                                  nearFour[static_cast<size_t>(k)], exponentAt(k));
    };

    // Level kSkipMinLevel from single steps, one after the other, its entries on all cores.
    constexpr int32_t kFirst = 1 << kSkipMinLevel;
    const int32_t count = (last - 1) / kFirst;
    std::vector<SkipEntry> level(static_cast<size_t>(count));
    const std::function<SkipEntry(int32_t)> entry = [&](int32_t j) {
        const int32_t s = 1 + j * kFirst;
        SkipEntry e = single(s);
        for (int32_t k = s + 1; k < s + kFirst; ++k) {
            e = merge(e, single(k), k);
        }
        return e;
    };
    render::detail::PassPlan pass;
    pass.slicePixels = {int64_t{count} * kFirst};
    pass.makeWorker = [&] { return std::make_unique<FirstLevelWorker>(entry, level); };
    pass.stop = stop;
    if (!render::detail::RunPass(pass)) {
        if (stop != nullptr && stop->load()) return std::nullopt;
        throw std::bad_alloc();  // the scheduler gives up so only when memory runs out
    }
    table.levels_.push_back(std::move(level));
    // Each level above from pairs of the one below.
    for (int k = kSkipMinLevel + 1; k <= kSkipMaxLevel; ++k) {
        const int32_t n = static_cast<int32_t>((int64_t{last} - 1) >> k);
        if (n == 0) break;
        if (stop != nullptr && stop->load(std::memory_order_relaxed)) return std::nullopt;
        const std::vector<SkipEntry>& below = table.levels_.back();
        std::vector<SkipEntry> above;
        above.reserve(static_cast<size_t>(n));
        for (int32_t j = 0; j < n; ++j) {
            const int32_t middle = 1 + j * (int32_t{1} << k) + (int32_t{1} << (k - 1));
            above.push_back(merge(below[2 * static_cast<size_t>(j)],
                                  below[2 * static_cast<size_t>(j) + 1], middle));
        }
        table.levels_.push_back(std::move(above));
    }
    // The whole reference from index 1: the levels' entries along the binary digits of its
    // length, largest first (each starts at a multiple of its own length, plus 1), and single
    // steps for the digits below the first level.
    int32_t s = 1;
    bool any = false;
    const auto append = [&](const SkipEntry& e) {
        table.whole_ = any ? merge(table.whole_, e, s) : e;
        any = true;
    };
    for (int k = kSkipMinLevel + table.Levels() - 1; k >= kSkipMinLevel; --k) {
        if (int64_t{s} + (int64_t{1} << k) > last) continue;
        append(*table.At(k, s));
        s += int32_t{1} << k;
    }
    for (; s < last; ++s) append(single(s));
    table.wholeLength_ = last - 1;
    return table;
}

}  // namespace deep
