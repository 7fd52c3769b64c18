// Location files: the deep view people exchange as a file, its middle as decimal texts, its
// size as a zoom and its iteration limit. Two forms: key/value lines ("Re: ...", "Im: ...",
// "Zoom: ...", "Iterations: ..."; the form a PNG of a deep view carries too) and TOML
// ("real", "imag", "zoom" as strings and "iterations" at the top, or "real", "imag", "zoom"
// in [location] and "iterations" in [bailout]). Zoom 1 is a picture whose height spans
// -2 .. 2: the view's radius is 2 / zoom.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "surface/picture_file.h"

namespace cli {

// A deep view as the command line takes it: decimal texts with a point as the separator,
// the radius positive, maxit 1 .. 2147483647.
struct Location {
    std::string re;
    std::string im;
    std::string radius;
    int32_t maxit = 0;
};

enum class LocationForm { KeyValue, Toml };

// The form named by the last ending of the file's own name, ".kfr" or ".toml" in any case;
// nothing for any other ending.
std::optional<LocationForm> LocationFormOfFileName(const std::string& path);

// The keyword of the PNG text chunk that holds a deep picture's location, key/value form.
inline constexpr std::string_view kLocationTextKeyword = "Location";

// Zoom and radius, each 2 / the other, as decimal texts. The radius has as many significant
// digits as the zoom less two, at least 20; a zoom written for a radius has two more than
// the radius and at least 22, so that it reads back as the radius's value exactly. Both
// texts must be positive Numbers (deep::CheckDecimalText); the result may be out of range.
std::string RadiusOfZoom(std::string_view zoom);
std::string ZoomOfRadius(std::string_view radius);

// Reads a location from its text: TOML when fileName's ending is ".toml", the key/value form
// otherwise. fileName is what the messages name. Throws UsageError, "--location: " and the
// file, the line where there is one, and what is wrong; unknown keys are passed over.
Location ReadLocationText(std::string_view text, std::string_view fileName);

// Reads the file at path: a PNG's location text chunk, or the file's text as above; a file
// whose name has a picture's ending but is no PNG carries none. Throws UsageError, also
// when the file cannot be read.
Location ReadLocationFile(const std::string& path);

// The file's text in that form, with the middle's texts as they are and the zoom of the
// radius; nothing when it would not read back as the same view (a radius so small that its
// zoom is out of range).
std::optional<std::string> LocationText(const Location& location, LocationForm form);

// What a picture of this deep view carries: for a PNG its key/value text under
// kLocationTextKeyword, for other types (or a view LocationText gives none for) nothing.
surface::PictureText LocationPictureText(const Location& location, surface::PictureType type);

// Writes the text into the file at path, replacing it atomically. Throws platform::FileError.
void WriteLocationFile(const std::string& path, const std::string& text);

}  // namespace cli
