/*
 * Gives the model's callers owned strings from the Unicode rules in base, and adds two small
 * formatters of its own, for quoting and for decimal numbers.
 */
#include "model/Text.h"

#include <charconv>

#include "base/Unicode.h"

namespace plenwick::text {

std::string trimHorizontal(std::string_view s) { return std::string(base::unicode::trimHorizontal(s)); }
std::string trimSpaceAndNewlines(std::string_view s) { return std::string(base::unicode::trimWhitespace(s)); }
bool isBlank(std::string_view s) { return base::unicode::showsNothing(s); }
std::string shown(std::string_view s) { return base::unicode::withoutHidden(s); }

std::string toUpper(std::string_view s) { return base::unicode::upper(s); }
std::string toLower(std::string_view s) { return base::unicode::lower(s); }

std::string quoted(std::string_view s) { return "\u201C" + std::string(s) + "\u201D"; }

std::string decimal(std::int64_t n) {
    // The longest value, -9223372036854775808, takes 20 characters, so the conversion always fits.
    // to_chars writes no terminator, hence the length from r.ptr.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, n);
    return std::string(buf, r.ptr);
}

}  // namespace plenwick::text
