#include <gtest/gtest.h>

#include <clocale>

// The entry point of the test binaries that link no Qt. The process takes its locale from
// the environment, as the program's does (QApplication sets it so), so that the tests run
// under LC_ALL=de_DE.UTF-8 see the decimal comma in the C library too.
int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
