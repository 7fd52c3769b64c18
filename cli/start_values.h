// The window's start-up values: what the form shows when it opens, what Reset writes back
// and what the command line takes for an option that is not given. No Qt here, so the
// command line's parser builds without it; they live with the command line, which the
// window links.
#pragma once

#include <cstdint>
#include <string_view>

namespace cli {

// The edit texts carry decimal commas, as the form stores them; the window shows them with
// the user's separator.
struct StartValues {
    std::string_view xa, xe, ya, ye;
    std::string_view maxit;
    int sizeIndex;  // entry of the size list
    bool colour;
};

inline constexpr StartValues kStartValues{"-2,02", "0,7", "-1,2", "1,2", "500", 5, false};

// Reset selects this entry of the size list; it only changes what the list shows.
inline constexpr int kResetSizeIndex = 2;

// Picture heights by entry of the size list; the width follows from the height.
inline constexpr int kPictureSizeCount = 10;
inline constexpr int32_t kPictureHeights[kPictureSizeCount] = {15,  45,  105, 195,  285,
                                                               405, 555, 735, 1035, 1215};
constexpr int32_t PictureWidthFor(int32_t height) {
    return static_cast<int32_t>(int64_t{height} * 17 / 15);
}

}  // namespace cli
