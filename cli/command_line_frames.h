// Zoom sequences: the frames of one deep view from the deepest outwards, each radius the
// zoom factor times the one before, all on one reference orbit, each in a file of its own
// named by a pattern; or, for each frame, the strip of its exponential map. A frame whose
// file exists is skipped, so the same command goes on where an earlier one stopped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cli/command_line_options.h"

namespace cli {

class StopSignals;

// Why a file name pattern of a sequence is refused (German, for the message of --render);
// nothing when it has exactly one field for the frame number: %d with an optional 0 flag
// and a width from 1 to kMaxFieldWidth (%05d, %5d, %0d), and %% for a percent sign.
inline constexpr int kMaxFieldWidth = 20;
std::optional<std::string> FramePatternProblem(std::string_view pattern);

// The pattern with its field replaced by the frame number, as printf would write it, and
// each %% by %. The pattern must have passed FramePatternProblem.
std::string FrameFileName(std::string_view pattern, int32_t frame);

// The radius of a frame: frame 0's is the radius given; frame i's is radius * factor^i
// rounded to kRadiusDigits significant digits, half to even, as exact arithmetic rounds it
// (deep::DecimalTimesPower, "DIGITSeEXPONENT"). Far more digits than a picture can show,
// and the same number on every machine; an exact product would grow by the factor's digits
// at every frame.
inline constexpr int kRadiusDigits = 40;
std::string FrameRadius(const std::string& radius, const std::string& factor, int32_t frame);

// Renders the frames r.firstFrame .. r.lastFrame of r.frames whose files do not exist yet,
// on one reference orbit at the precision of frame 0 (of the whole sequence, whatever the
// range, so that parts rendered apart equal one run). Frame 0 of views is the picture a
// single render of the view makes, byte for byte. Returns the message of a failure
// (status 1); nothing when done or stopped. Throws what the kernel and the writers throw.
std::optional<std::string> RenderFrames(const RenderOptions& r, StopSignals& stopSignals);

}  // namespace cli
