// The key/value location reader on arbitrary bytes: a refusal names the file, a view is one
// the command line takes and the text written for it reads back as it, and the same text
// with Windows line ends (where a line has none) reads the same.
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "location_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text = fuzz::AsText(data, size);
    const fuzz::LocationOutcome plain = fuzz::ReadLocation(text, "fuzz.kfr");
    std::string windows;
    for (const char c : text) {
        if (c == '\n' && (windows.empty() || windows.back() != '\r')) windows += '\r';
        windows += c;
    }
    const fuzz::LocationOutcome crlf = fuzz::ReadLocation(windows, "fuzz.kfr");
    CHECK(plain.taken == crlf.taken);
    if (plain.taken) {
        CHECK(plain.view.re == crlf.view.re && plain.view.im == crlf.view.im);
        CHECK(plain.view.radius == crlf.view.radius && plain.view.maxit == crlf.view.maxit);
    }
    return 0;
}
