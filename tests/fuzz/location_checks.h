// What the location readers' targets check of every outcome.
#pragma once

#include <string>
#include <string_view>

#include "check.h"
#include "cli/command_line_options.h"
#include "cli/location.h"
#include "deep/deep.h"

namespace fuzz {

struct LocationOutcome {
    bool taken = false;
    cli::Location view;
};

// Reads the text; a view must be one the command line takes and read back as itself from
// the text written for it in each form (or give none, for a radius whose zoom is out of
// range); a refusal must name the file.
inline LocationOutcome ReadLocation(std::string_view text, std::string_view fileName) {
    LocationOutcome outcome;
    try {
        outcome.view = cli::ReadLocationText(text, fileName);
        outcome.taken = true;
    } catch (const cli::UsageError& e) {
        CHECK(e.message.starts_with("--location: \"" + std::string(fileName) + "\""));
        return outcome;
    }
    const cli::Location& v = outcome.view;
    CHECK(deep::CheckDecimalText(v.re) == deep::DecimalText::Number);
    CHECK(deep::CheckDecimalText(v.im) == deep::DecimalText::Number);
    CHECK(deep::IsPositiveDecimalText(v.radius));
    CHECK(v.re.find(',') == std::string::npos && v.im.find(',') == std::string::npos);
    CHECK(v.maxit >= 1);
    for (const cli::LocationForm form : {cli::LocationForm::KeyValue, cli::LocationForm::Toml}) {
        const std::optional<std::string> written = cli::LocationText(v, form);
        if (!written) continue;
        const cli::Location back = cli::ReadLocationText(
            *written, form == cli::LocationForm::Toml ? "back.toml" : "back.kfr");
        CHECK(back.re == v.re && back.im == v.im && back.maxit == v.maxit);
        CHECK(deep::SameDecimalValue(back.radius, v.radius));
    }
    return outcome;
}

}  // namespace fuzz
