// The TOML location reader on arbitrary bytes: a refusal names the file, toml++'s own
// errors included; a view is one the command line takes, and the text written for it in
// either form reads back as it.
#include <cstdint>
#include <string_view>

#include "check.h"
#include "location_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::ReadLocation(fuzz::AsText(data, size), "fuzz.toml");
    return 0;
}
