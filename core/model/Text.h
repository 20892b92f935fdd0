#pragma once
// Text helpers shared by the model, planner and renderer, in the words their
// callers use; the Unicode rules themselves are base/Unicode.h's.
#include <cstdint>
#include <string>
#include <string_view>

namespace plenwick::text {

// Trims horizontal white space (tab and the space separators) at both ends;
// line breaks stay.
std::string trimHorizontal(std::string_view s);
// Trims white space and line breaks (the White_Space property) at both ends.
std::string trimSpaceAndNewlines(std::string_view s);
// True when the text shows nothing: once the hidden characters are gone
// (controls and the default-ignorable characters), nothing but horizontal
// white space, VT, FF and the joiners and selectors that show nothing by
// themselves is left (base::unicode::showsNothing). Every test of
// whether a title, heading, word or cover field is empty asks this, so that
// what the bundle, the index, the CSV and the window leave out or replace is
// decided on what they show.
bool isBlank(std::string_view s);
// The text as it shows: without the hidden characters
// (base::unicode::withoutHidden).
std::string shown(std::string_view s);

std::string toUpper(std::string_view s);
std::string toLower(std::string_view s);

// Decimal digits with a leading "-", never locale-formatted.
std::string decimal(std::int64_t n);

// A title, name or file name as the user's texts quote it: between curly
// double quotes (U+201C, U+201D), as it stands.
std::string quoted(std::string_view s);

}  // namespace plenwick::text
