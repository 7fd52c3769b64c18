// Numbers as the user types them and as the program shows them. Pure functions over
// text; the decimal separator is passed in. Positions are 1-based, 0 means success.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace input {

// 2^-61: a denominator below this magnitude counts as zero.
inline constexpr double NearZeroThreshold = 0x1p-61;

// Key filters: the typed character, changed in place; code 0 means "do not insert".
void FilterIntegerKey(char& key);
char MapDecimalKey(char key, char decimalSeparator);
void FilterRealKey(char& key, char decimalSeparator);

// Scanners. An empty text returns false and stores nothing; otherwise value and position
// are both stored (value 0 on failure).
bool TextToInteger(std::string_view text, int32_t& value, int32_t& position);
bool TextToReal(std::string_view text, double& value, int32_t& position);
// Stores value only on success; see the position rules for numerator and denominator.
bool TextToRealOrFraction(std::string_view text, double& value, int32_t& position);
bool IsNearZero(double x);

// 15 significant digits, fixed or scientific form, "0", "+Inf", "-Inf", "Nan".
std::string RealToText(double x, char decimalSeparator);
// x rounded to a multiple of 10^d; returns x unchanged when x / 10^d does not fit in 64 bits.
double RoundToPowerOfTen(double x, int d);

// The conversions that Start uses on the edit texts. They throw platform::Error with
// "\"<text>\" is an invalid integer" / "\"<text>\" is an invalid float".
int32_t StartTextToInteger(std::string_view text);
double StartTextToReal(std::string_view text, char decimalSeparator);

}  // namespace input
