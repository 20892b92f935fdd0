#pragma once
// Unicode text helpers shared by the model, planner and renderer (ICU based).
#include <cstdint>
#include <string>
#include <string_view>

namespace plenwick::text {

// Spaces, tabs and other horizontal white space (general category Zs, and tab).
bool isHorizontalSpace(char32_t c);
// Horizontal white space plus line breaks (U+000A-U+000D, U+0085, U+2028, U+2029).
bool isSpaceOrNewline(char32_t c);

// Trims horizontal white space at both ends; line breaks stay.
std::string trimHorizontal(std::string_view s);
// Trims white space and line breaks at both ends.
std::string trimSpaceAndNewlines(std::string_view s);
// True when nothing is left after trimHorizontal.
bool isBlank(std::string_view s);

std::string toUpper(std::string_view s);
std::string toLower(std::string_view s);

// Decimal digits with a leading "-", never locale-formatted.
std::string decimal(std::int64_t n);

// A title, name or file name as the user's texts quote it: between curly
// double quotes (U+201C, U+201D), as it stands.
std::string quoted(std::string_view s);

}  // namespace plenwick::text
