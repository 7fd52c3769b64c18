#include "platform/fp.h"

namespace platform {

void RaiseDivByZero() { throw Error(ErrorKind::DivisionByZero, kFpDivByZero); }
void RaiseInvalid() { throw Error(ErrorKind::InvalidOperation, kFpInvalid); }
void RaiseOverflow() { throw Error(ErrorKind::Overflow, kFpOverflow); }

int64_t FRound(double x) {
    if (!InInt64Range(x)) RaiseInvalid();
    const double r = std::nearbyint(x);  // default rounding mode: to nearest, ties to even
    if (!InInt64Range(r)) RaiseInvalid();
    return static_cast<int64_t>(r);
}

}  // namespace platform
