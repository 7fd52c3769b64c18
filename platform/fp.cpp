#include "platform/fp.h"

namespace platform {

void RaiseDivByZero() { throw Error(kFpDivByZero); }
void RaiseInvalid() { throw Error(kFpInvalid); }
void RaiseOverflow() { throw Error(kFpOverflow); }

int64_t FRound(double x) {
    // -2^63 is representable; 2^63 is the first value past the top.
    if (!(x >= -9223372036854775808.0 && x < 9223372036854775808.0)) RaiseInvalid();
    const double r = std::nearbyint(x);  // default rounding mode: to nearest, ties to even
    if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) RaiseInvalid();
    return static_cast<int64_t>(r);
}

}  // namespace platform
