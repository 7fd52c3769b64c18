// The window's palette: counts to colours.
#include "colour/colouring.h"

#include <gtest/gtest.h>

namespace {

// Pins the discrete palette: counts wrap modulo 11, so 12 looks like 1 (both 0xFF0000), and a
// count equal to maxit is black, even 1 of 1.
TEST(Colours, PaletteByCountModElevenAndBlackAtMaxit) {
    EXPECT_EQ(colour::IterationColor(1, 500), 0xFF0000u);
    EXPECT_EQ(colour::IterationColor(10, 500), 0xFFFBF0u);
    EXPECT_EQ(colour::IterationColor(11, 500), 0xFFFF00u);
    EXPECT_EQ(colour::IterationColor(12, 500), 0xFF0000u);
    EXPECT_EQ(colour::IterationColor(500, 500), 0x000000u);
    EXPECT_EQ(colour::IterationColor(1, 1), 0x000000u);
}

}  // namespace
