// The command line's argument parser. The input is an argument vector, the arguments
// separated by NUL bytes. Every outcome is one the program reports with a status of 0, 1
// or 2: help or version, a refusal with a message, or a render request whose values make a
// picture (or fail in the arithmetic, status 1), never anything else.
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "cli/command_line_options.h"
#include "deep/deep.h"
#include "platform/error.h"
#include "render/render.h"

namespace {

void CheckRenderRequest(const cli::RenderOptions& r) {
    CHECK(!r.file.empty());
    CHECK(r.type == cli::PictureTypeOfFileName(r.file));
    CHECK(r.type != surface::PictureType::None);
    CHECK(r.width >= 2 && r.width <= surface::kMaxPictureSide);
    CHECK(r.height >= 2 && r.height <= surface::kMaxPictureSide);
    CHECK(0 <= r.firstRow && r.firstRow <= r.lastRow && r.lastRow < r.height);
    CHECK(surface::PictureSizeFits(r.type, r.width, r.lastRow - r.firstRow + 1));
    CHECK(r.maxit >= 1);
    if (r.deep) {
        for (const std::string* text : {&r.re, &r.im, &r.radius}) {
            CHECK(deep::CheckDecimalText(*text) == deep::DecimalText::Number);
        }
        CHECK(deep::IsPositiveDecimalText(r.radius));
        return;
    }
    CHECK(r.verify == 0);
    for (double bound : {r.xa, r.xe, r.ya, r.ye}) CHECK(std::isfinite(bound));
    CHECK(r.xa != r.xe);
    CHECK(r.ya != r.ye);
    // The view is derived as the window derives it, or fails in the arithmetic (status 1
    // with the arithmetic's reason).
    try {
        render::MakeView(r.width, r.height, r.maxit, r.xa, r.xe, r.ya, r.ye, r.colour);
    } catch (const platform::Error&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text = fuzz::AsText(data, size);
    std::vector<std::string> args;
    for (std::size_t from = 0; from <= text.size() && args.size() < 64;) {
        const std::size_t end = std::min(text.find('\0', from), text.size());
        args.emplace_back(text.substr(from, end - from));
        from = end + 1;
    }
    if (size == 0) args.clear();
    // --location reads a file, which could be any of the system's (a device that never
    // ends or blocks); the location readers have targets of their own.
    for (const std::string& arg : args) {
        if (arg.starts_with("--location")) return 0;
    }

    const bool commandLine = cli::WantsCommandLineMode(args);
    try {
        const cli::Request request = cli::ParseArguments(args);
        // The parser passes over just what the mode choice leaves to the window.
        CHECK(commandLine);
        if (request.kind == cli::Request::Kind::Render) CheckRenderRequest(request.render);
    } catch (const cli::UsageError& e) {
        CHECK(!e.message.empty());
        if (!commandLine) CHECK(e.message.rfind("--render fehlt", 0) == 0);
    }
    return 0;
}
