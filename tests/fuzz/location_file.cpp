// The location file reader on arbitrary bytes, as a file: a PNG (by its signature) through
// libpng's reading of its text chunks, anything else as key/value lines. A view is one the
// command line takes and reads back as itself; a refusal names the option.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "check.h"
#include "cli/command_line_options.h"
#include "cli/location.h"
#include "location_checks.h"

namespace {

// One file for all inputs of the process, removed at its end.
class InputFile {
  public:
    InputFile() {
        const char* base = std::getenv("TMPDIR");
        path_ = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                "/zaz-fuzz-location-" + std::to_string(getpid()) + ".png";
    }
    ~InputFile() { std::remove(path_.c_str()); }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    const std::string& Write(const uint8_t* data, size_t size) {
        std::FILE* f = std::fopen(path_.c_str(), "wb");
        CHECK(f != nullptr);
        CHECK(std::fwrite(data, 1, size, f) == size);
        CHECK(std::fclose(f) == 0);
        return path_;
    }

  private:
    std::string path_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static InputFile file;
    const std::string& path = file.Write(data, size);
    try {
        const cli::Location v = cli::ReadLocationFile(path);
        // What a file gives is what its text gives, checked as the text readers' are.
        CHECK(deep::CheckDecimalText(v.re) == deep::DecimalText::Number);
        CHECK(deep::CheckDecimalText(v.im) == deep::DecimalText::Number);
        CHECK(deep::IsPositiveDecimalText(v.radius));
        CHECK(v.maxit >= 1);
        const std::optional<std::string> text = cli::LocationText(v, cli::LocationForm::KeyValue);
        if (text) {
            const fuzz::LocationOutcome back = fuzz::ReadLocation(*text, "back.kfr");
            CHECK(back.taken && back.view.re == v.re && back.view.im == v.im);
        }
    } catch (const cli::UsageError& e) {
        CHECK(e.message.starts_with("--location: "));
    }
    return 0;
}
