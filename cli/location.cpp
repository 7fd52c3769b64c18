/*
 * Reads a view's middle, radius and iteration limit from key/value text, TOML, PNG or OpenEXR, and
 * writes them as text. ReadLocationFile picks the reader, first by the file's leading bytes and
 * then by its name; the readers here pass their values through the functions in detail, which name
 * the file and key when they refuse. Coordinates stay decimal text, so no digit is lost to a
 * double. The text forms hold a zoom, Location a radius, and RadiusOfZoom and ZoomOfRadius convert
 * between them. LocationText reads its own output back before it returns it.
 */
#include "cli/location.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "cli/command_line_options.h"
#include "cli/location_detail.h"
#include "deep/deep.h"
#include "platform/error.h"
#include "platform/replace_file.h"
#include "surface/exr_file.h"
#include "surface/picture_file.h"

namespace cli {

namespace detail {

namespace {

// The largest int32_t, so a value that passes the range check fits the return type.
constexpr int64_t kMaxIterations = 2147483647;
// Quoted values longer than this are shortened in messages: a garbage value of a million
// characters would bury the message.
constexpr std::size_t kShownLength = 60;

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

std::string DepthRange() {
    return "1e-" + std::to_string(deep::kDecimalExponentLimit) + " und 1e" +
           std::to_string(deep::kDecimalExponentLimit);
}

[[noreturn]] void Refuse(const ValuePlace& at, const std::string& what) {
    RefuseLocation(at.file, at.line, std::string(at.key) + ": " + what);
}

}  // namespace

void RefuseLocation(std::string_view file, int64_t line, const std::string& what) {
    std::string message = "--location: " + Quoted(file);
    if (line > 0) message += ", Zeile " + std::to_string(line);
    throw UsageError{message + ": " + what};
}

std::string ShownValue(std::string_view text) {
    if (text.size() <= kShownLength) return Quoted(text);
    return Quoted(std::string(text.substr(0, kShownLength)) + "…") + " (" +
           std::to_string(text.size()) + " Zeichen)";
}

// Takes a decimal comma as well as a point: -0,75 comes back as -0.75, the digits untouched.
// Messages show the text as it was given. The sign is not checked, so a caller that needs a
// positive number must test for that too.
std::string MiddleText(const ValuePlace& at, std::string_view text) {
    std::string withPoint(text);
    std::replace(withPoint.begin(), withPoint.end(), ',', '.');
    switch (deep::CheckDecimalText(withPoint)) {
        case deep::DecimalText::Number:
            return withPoint;
        case deep::DecimalText::OutOfRange:
            Refuse(at, ShownValue(text) + " liegt nicht zwischen " + DepthRange());
        default:
            Refuse(at, ShownValue(text) + " ist keine Dezimalzahl");
    }
}

std::string RadiusText(const ValuePlace& at, std::string_view zoom) {
    const std::string withPoint = MiddleText(at, zoom);
    if (!deep::IsPositiveDecimalText(withPoint)) {
        Refuse(at, ShownValue(zoom) + " ist nicht größer als null");
    }
    std::string radius = RadiusOfZoom(withPoint);
    // The radius needs a check of its own: a very small zoom can be in range while 2/zoom is above
    // it.
    if (deep::CheckDecimalText(radius) != deep::DecimalText::Number) {
        Refuse(at, ShownValue(zoom) + ": der Radius 2/Zoom liegt nicht zwischen " +
                       DepthRange());
    }
    return radius;
}

int32_t IterationLimit(const ValuePlace& at, std::string_view digits) {
    std::string_view rest = digits;
    // The sign is split off so that -5 is refused for its range and not as something other than a
    // whole number; +5 counts as 5, a lone sign as no number.
    const bool negative = !rest.empty() && rest.front() == '-';
    if (!rest.empty() && (rest.front() == '-' || rest.front() == '+')) rest.remove_prefix(1);
    if (rest.empty() || rest.find_first_not_of("0123456789") != std::string_view::npos) {
        Refuse(at, ShownValue(digits) + " ist keine ganze Zahl");
    }
    int64_t value = 0;
    // The cap at 2^40 keeps long digit strings from overflowing: the next step is at most about
    // 1.1e13, well inside int64_t. It lies above kMaxIterations, so a capped value is still
    // refused.
    for (const char c : rest) value = std::min<int64_t>(value * 10 + (c - '0'), int64_t{1} << 40);
    if (value < 1 || value > kMaxIterations || negative) {
        Refuse(at, ShownValue(digits) + " liegt nicht zwischen 1 und " +
                       std::to_string(kMaxIterations));
    }
    return static_cast<int32_t>(value);
}

int32_t IterationLimit(const ValuePlace& at, int64_t value) {
    if (value < 1 || value > kMaxIterations) {
        Refuse(at, std::to_string(value) + " liegt nicht zwischen 1 und " +
                       std::to_string(kMaxIterations));
    }
    return static_cast<int32_t>(value);
}

}  // namespace detail

namespace {

using detail::RefuseLocation;
using detail::ValuePlace;

// A location file larger than this is refused before it is read: a middle of a million
// digits takes a megabyte, and /dev/zero never ends.
constexpr std::size_t kMaxLocationBytes = std::size_t{256} << 20;

constexpr std::string_view kBlanks = " \t";

constexpr const char* kNoLocation =
    "das Bild trägt keinen Ort (den tragen nur PNG- und OpenEXR-Dateien tiefer Ansichten)";

// An OpenEXR file of a deep view: its attributes re, im and radius hold the view's exact
// texts and maxit the limit (cli/band_output.h); the key/value text beside them rounds the
// zoom, so it is not read.
Location ReadExrLocation(const std::string& path) {
    const auto attribute = [&](const char* name) {
        std::optional<std::string> text;
        try {
            text = surface::ReadExrTextAttribute(path, name);
        } catch (const platform::FileError& e) {
            if (e.systemError() != 0) {
                RefuseLocation(path, 0, std::string("nicht lesbar: ") + std::strerror(e.systemError()));
            }
            RefuseLocation(path, 0, "keine lesbare OpenEXR-Datei (" + e.reason() + ")");
        }
        return text;
    };
    const std::optional<std::string> re = attribute("re"), im = attribute("im"),
                                     radius = attribute("radius"), maxit = attribute("maxit");
    if (!re || !im || !radius || !maxit) RefuseLocation(path, 0, kNoLocation);
    Location l;
    l.re = detail::MiddleText({path, 0, "re"}, *re);
    l.im = detail::MiddleText({path, 0, "im"}, *im);
    l.radius = detail::MiddleText({path, 0, "radius"}, *radius);
    // The file holds the radius itself, so no 2/zoom is formed; MiddleText does not test the sign,
    // and a radius must be above zero.
    if (!deep::IsPositiveDecimalText(l.radius)) {
        RefuseLocation(path, 0, "radius: " + detail::ShownValue(*radius) + " ist nicht größer als null");
    }
    l.maxit = detail::IterationLimit({path, 0, "maxit"}, *maxit);
    return l;
}

std::string_view Trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

// Only name is lowered, and only its ASCII letters, so ending must be given in lower case:
// PLACE.KFR matches .kfr.
bool EndsWith(std::string_view name, std::string_view ending) {
    if (name.size() < ending.size()) return false;
    const std::string_view tail = name.substr(name.size() - ending.size());
    return std::equal(tail.begin(), tail.end(), ending.begin(), [](char a, char b) {
        return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
    });
}

// The key/value form: "Key: value" lines, keys compared exactly, blanks around the value
// and a line's "\r" left out, a UTF-8 byte order mark at the start too.
Location ReadKeyValueLocation(std::string_view text, std::string_view fileName) {
    struct Entry {
        std::string_view key;
        std::string_view value;
        int64_t line = 0;
    };
    Entry entries[] = {{"Re", {}, 0}, {"Im", {}, 0}, {"Zoom", {}, 0}, {"Iterations", {}, 0}};
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    int64_t line = 0;
    for (std::size_t from = 0; from < text.size();) {
        std::size_t end = text.find('\n', from);
        if (end == std::string_view::npos) end = text.size();
        std::string_view row = text.substr(from, end - from);
        from = end + 1;
        ++line;
        if (row.ends_with('\r')) row.remove_suffix(1);
        const std::size_t colon = row.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view key = Trimmed(row.substr(0, colon));
        for (Entry& e : entries) {
            if (key != e.key) continue;
            // A repeated key is refused even with the same value, and the message names both
            // lines.
            if (e.line != 0) {
                RefuseLocation(fileName, line,
                               std::string(key) + " steht schon in Zeile " +
                                   std::to_string(e.line));
            }
            e.value = Trimmed(row.substr(colon + 1));
            e.line = line;
        }
    }
    for (const Entry& e : entries) {
        // Only an absent key is missing here; "Zoom:" with nothing after it has a line and goes on
        // to the value's own check.
        if (e.line == 0) RefuseLocation(fileName, 0, std::string(e.key) + " fehlt");
    }
    const auto at = [&](const Entry& e) { return ValuePlace{fileName, e.line, e.key}; };
    Location l;
    l.re = detail::MiddleText(at(entries[0]), entries[0].value);
    l.im = detail::MiddleText(at(entries[1]), entries[1].value);
    l.radius = detail::RadiusText(at(entries[2]), entries[2].value);
    l.maxit = detail::IterationLimit(at(entries[3]), entries[3].value);
    return l;
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

[[noreturn]] void CannotRead(const std::string& path, int error) {
    throw UsageError{"--location: kann \"" + path + "\" nicht lesen: " + std::strerror(error)};
}

}  // namespace

// Only the part after the last slash counts, so a.toml/place has no form.
std::optional<LocationForm> LocationFormOfFileName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string_view name =
        std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
    if (EndsWith(name, ".kfr")) return LocationForm::KeyValue;
    if (EndsWith(name, ".toml")) return LocationForm::Toml;
    return std::nullopt;
}

// The two digits fewer undo the two that ZoomOfRadius adds: a radius of 30 digits asks for a zoom
// of 32, and a zoom of 32 asks for 30 again. At least 20 are asked for, however short the zoom.
std::string RadiusOfZoom(std::string_view zoom) {
    return deep::TwoOverDecimal(zoom, std::max<int64_t>(20, deep::SignificantDigits(zoom) - 2));
}

// The two extra digits leave room for the division's rounding, so that the radius can come back
// with its old value.
std::string ZoomOfRadius(std::string_view radius) {
    return deep::TwoOverDecimal(radius, std::max<int64_t>(20, deep::SignificantDigits(radius)) + 2);
}

Location ReadLocationText(std::string_view text, std::string_view fileName) {
    if (EndsWith(fileName, ".toml")) return detail::ReadTomlLocation(text, fileName);
    return ReadKeyValueLocation(text, fileName);
}

Location ReadLocationFile(const std::string& path) {
    static constexpr unsigned char kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::string text;
    {
        // fopen need not set errno; cleared first, a leftover value is not reported, and EIO
        // stands in where none is set.
        errno = 0;
        const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
        if (!file) CannotRead(path, errno != 0 ? errno : EIO);
        char buffer[1 << 16];
        for (;;) {
            const std::size_t got = std::fread(buffer, 1, sizeof buffer, file.get());
            text.append(buffer, got);
            // Tested after every block, so an endless source is given up at most 64 KiB above the
            // limit.
            if (text.size() > kMaxLocationBytes) {
                RefuseLocation(path, 0,
                               "die Datei ist größer als " +
                                   std::to_string(kMaxLocationBytes >> 20) + " MiB");
            }
            // A short read is the end or an error; ferror below tells which.
            if (got < sizeof buffer) break;
        }
        if (std::ferror(file.get())) CannotRead(path, errno != 0 ? errno : EIO);
    }
    static constexpr unsigned char kExrMagic[] = {0x76, 0x2F, 0x31, 0x01};
    // Content goes before the name, so a renamed OpenEXR file is still read as one;
    // ReadExrLocation gets the path, not these bytes.
    if (text.size() >= sizeof kExrMagic &&
        std::memcmp(text.data(), kExrMagic, sizeof kExrMagic) == 0) {
        return ReadExrLocation(path);
    }
    const bool png = text.size() >= sizeof kPngSignature &&
                     std::memcmp(text.data(), kPngSignature, sizeof kPngSignature) == 0;
    const surface::PictureType type = PictureTypeOfFileName(path);
    // A file named as a picture but without the PNG or OpenEXR signature stops here; otherwise its
    // bytes would go to the text reader.
    if (!png && type != surface::PictureType::None) {
        RefuseLocation(path, 0, kNoLocation);
    }
    if (!png) return ReadLocationText(text, path);
    text.clear();
    std::optional<std::string> chunk;
    try {
        chunk = surface::ReadPngText(path, kLocationTextKeyword);
    } catch (const platform::FileError& e) {
        if (e.systemError() != 0) CannotRead(path, e.systemError());
        RefuseLocation(path, 0, "kein lesbares PNG-Bild (" + e.reason() + ")");
    }
    if (!chunk) RefuseLocation(path, 0, kNoLocation);
    // The chunk is key/value text whatever the file is called, so the name must not choose the
    // reader: a PNG named x.toml would otherwise be parsed as TOML.
    return ReadKeyValueLocation(*chunk, path);
}

std::optional<std::string> LocationText(const Location& location, LocationForm form) {
    const std::string zoom = ZoomOfRadius(location.radius);
    // A radius in range can have a zoom outside it.
    if (deep::CheckDecimalText(zoom) != deep::DecimalText::Number) return std::nullopt;
    const std::string maxit = std::to_string(location.maxit);
    std::string text;
    if (form == LocationForm::KeyValue) {
        text = "Re: " + location.re + "\nIm: " + location.im + "\nZoom: " + zoom +
               "\nIterations: " + maxit + "\n";
    } else {
        text = "real = \"" + location.re + "\"\nimag = \"" + location.im + "\"\nzoom = \"" +
               zoom + "\"\niterations = " + maxit + "\n";
    }
    // Read back as a reader would, so that what is written always gives the same view.
    try {
        // The names only select the reader; no file is opened.
        const Location back =
            ReadLocationText(text, form == LocationForm::Toml ? "back.toml" : "back.kfr");
        // The texts re and im must come back character for character, so one with a decimal comma
        // gives nothing. The radius went through the zoom and may be spelled otherwise, as 1e-3
        // and 0.001 are, so its value is compared.
        if (back.re != location.re || back.im != location.im || back.maxit != location.maxit ||
            !deep::SameDecimalValue(back.radius, location.radius)) {
            return std::nullopt;
        }
    } catch (const UsageError&) {
        return std::nullopt;
    }
    return text;
}

// An empty result, for another type or for a location that does not survive the reading back,
// means that there is no text to embed; it is no error here.
surface::PictureText LocationPictureText(const Location& location, surface::PictureType type) {
    if (type != surface::PictureType::Png) return {};
    std::optional<std::string> text = LocationText(location, LocationForm::KeyValue);
    if (!text) return {};
    return {std::string(kLocationTextKeyword), std::move(*text)};
}

// Checks nothing itself, so text should come from LocationText. Exceptions from the file reach the
// caller.
void WriteLocationFile(const std::string& path, const std::string& text) {
    platform::ReplacingFile file(path);
    file.Write(text.data(), text.size());
    file.Commit();
}

}  // namespace cli
