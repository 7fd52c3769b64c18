// The command line's arguments: what they ask for, checked so that a picture can be made
// of them, and the help text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "colour/smooth.h"
#include "surface/exr_file.h"
#include "surface/picture_file.h"

namespace cli {

// A bad argument: exit status 2. The message names the argument and what is wrong.
struct UsageError {
    std::string message;
};

// The smooth colouring's settings where no option says otherwise.
colour::SmoothColouring DefaultSmoothColouring();

// A render as the arguments ask for it; what is not given is the window's start-up value.
struct RenderOptions {
    std::string file;
    surface::PictureType type = surface::PictureType::None;
    int32_t width = 0;
    int32_t height = 0;
    // The view's bounds and iteration limit, read once from the texts given (a comma in a
    // real is its decimal separator, as is a point) and checked as below.
    double xa = 0, xe = 0, ya = 0, ye = 0;
    int32_t maxit = 0;
    bool colour = false;
    int32_t firstRow = 0;  // the rows of the whole picture written into the file
    int32_t lastRow = 0;
    bool quiet = false;
    // A deep view, given by its middle and radius as decimal texts of any length (a comma
    // as the decimal separator turned into a point), in place of xa .. ye. They stay texts:
    // the deep view reads them at the precision its pixel spacing needs.
    bool deep = false;
    std::string re, im, radius;
    // Pixels of a deep view checked in full precision after the file is written.
    int32_t verify = 0;
    // A zoom sequence of a deep view (--frames N): frame i at radius * zoomFactor^i (an exact
    // decimal text above 1), into the file `file` names as a pattern with one field for i
    // (cli/command_line_frames.h); frames firstFrame .. lastFrame of them. With
    // exponentialMap each frame is the strip of its exponential map, width x height (the
    // height from the width and the factor, deep::ExponentialMapHeight).
    int32_t frames = 0;
    std::string zoomFactor = "2";
    int32_t firstFrame = 0;
    int32_t lastFrame = 0;
    bool exponentialMap = false;
    // A deep view's reference at the middle, even where a nucleus is found.
    bool referenceAtMiddle = false;
    // --save-location: the file the deep view is written into as a location once the
    // picture is written, and that file's text (cli/location.h).
    std::string saveLocation;
    std::string locationText;

    // The colouring: the window's palette (what --colour and black and white give, byte
    // for byte as ever) or the smooth one with its palette and settings.
    enum class Colouring { Window, Smooth };
    Colouring colouring = Colouring::Window;
    colour::SmoothColouring smooth = DefaultSmoothColouring();
    // Samples a pixel on each side: samples * samples of them, averaged in linear light.
    int32_t samples = 1;
    // The channels of an OpenEXR file (--channels).
    surface::ExrChannels channels = surface::kExrDefaultChannels;
    // A deep view computed step by step, without the skip table.
    bool everyStep = false;
};

struct Request {
    enum class Kind { Help, Version, Render };
    Kind kind = Kind::Render;
    RenderOptions render;
};

// Whether the arguments (program name excluded) are for the command line. Only arguments
// that are Qt's own window options (-platform NAME, -style NAME, -reverse, ...) leave it to
// the window; anything else, mistakes included, is the command line's to take or refuse.
bool WantsCommandLineMode(const std::vector<std::string>& args);

// Reads and checks every argument; Qt's window options are passed over. Throws UsageError.
// Values: coordinates finite, xa != xe and ya != ye; a deep view's middle and radius
// decimal numbers, the radius positive, all three given and none of xa .. ye; maxit
// 1 .. 2147483647; verify 0 .. 2147483647 and referenceAtMiddle only for a deep view; sizes
// 2 .. surface::kMaxPictureSide; rows inside the picture; the file's type from the last
// ending of its name. A sequence: frames 1 .. kMaxFrames of a deep view, a pattern with
// one field, a zoom factor above 1, a frame range inside the frames, no --verify.
// --location FILE gives a deep view and its maxit (cli/location.h), which --re, --im,
// --radius and --maxit override wherever they stand; --save-location FILE, for a deep
// view, names a location file by its ending (.kfr or .toml).
// The smooth colouring's options only with --colouring smooth, the
// palette a built-in name or a file read here (a fault in it names file and line), the
// period positive, samples 1 .. 16 and not with --verify.
Request ParseArguments(const std::vector<std::string>& args);

// The type named by the last ending of the file name (not of a folder), case-insensitive;
// None for an ending the writers do not know or no ending at all.
surface::PictureType PictureTypeOfFileName(const std::string& path);

// The text of --help, with the window's start-up values as the defaults.
std::string HelpText();

}  // namespace cli
