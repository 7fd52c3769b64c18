// How much of their tables the deep tests run. The checked build (AddressSanitizer) runs
// the kernels several times slower, and under emulation (the arm64 check sets
// ZAZ_TEST_SAMPLED) the full-precision loop is slow: such runs compare fewer pixels.
#pragma once

#include <cstdlib>

namespace testing_support {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kCheckedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kCheckedBuild = true;
#else
inline constexpr bool kCheckedBuild = false;
#endif
#else
inline constexpr bool kCheckedBuild = false;
#endif

inline bool Sampled() { return kCheckedBuild || std::getenv("ZAZ_TEST_SAMPLED") != nullptr; }

}  // namespace testing_support
