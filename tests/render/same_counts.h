// Compares two count buffers and names the first pixel that differs, so a failure points
// at the place to look.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

inline void ExpectSameCounts(const std::vector<int32_t>& actual,
                             const std::vector<int32_t>& expected, int32_t nx) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) {
        if (actual[i] != expected[i]) {
            FAIL() << "pixel col " << i % nx << " row " << i / nx << ": " << actual[i]
                   << " instead of " << expected[i];
        }
    }
}
