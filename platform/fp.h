// IEEE arithmetic that reports division by zero, invalid operations and overflow at the
// operation where they happen. No Qt here: the render kernel uses it too.
#pragma once

#include <cmath>
#include <cstdint>

#include "platform/error.h"

namespace platform {

// The window's texts of the arithmetic's errors, which their messages carry; the kinds
// tell the errors apart.
inline constexpr const char* kFpDivByZero = "Floating point division by zero";
inline constexpr const char* kFpInvalid = "Invalid floating point operation";
inline constexpr const char* kFpOverflow = "Floating point overflow";

[[noreturn]] void RaiseDivByZero();
[[noreturn]] void RaiseInvalid();
[[noreturn]] void RaiseOverflow();

// A result is checked against its operands: NaN out of non-NaN operands is an invalid
// operation, infinity out of finite operands an overflow. NaN operands pass quietly.
inline double CheckResult(double r, double a, double b) {
    if (std::isfinite(r)) return r;
    if (std::isnan(r)) {
        if (!std::isnan(a) && !std::isnan(b)) RaiseInvalid();
    } else if (std::isfinite(a) && std::isfinite(b)) {
        RaiseOverflow();
    }
    return r;
}

inline double FAdd(double a, double b) { return CheckResult(a + b, a, b); }
inline double FSub(double a, double b) { return CheckResult(a - b, a, b); }
inline double FMul(double a, double b) { return CheckResult(a * b, a, b); }
inline double FDiv(double a, double b) {
    if (b == 0.0 && std::isfinite(a)) {
        if (a == 0.0) RaiseInvalid();
        RaiseDivByZero();
    }
    return CheckResult(a / b, a, b);
}
inline double FSqrt(double a) {
    if (a < 0.0) RaiseInvalid();
    return std::sqrt(a);
}

// Round to the nearest integer, ties to even; NaN and values outside the 64-bit range
// are an invalid operation.
int64_t FRound(double x);

// True when x lies in the range of a 64-bit signed integer (-2^63 is representable, 2^63
// is the first value past the top); false for NaN.
constexpr bool InInt64Range(double x) {
    return x >= -9223372036854775808.0 && x < 9223372036854775808.0;
}

}  // namespace platform
