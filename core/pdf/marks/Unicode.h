#pragma once
// The Unicode operations the annotation and field readers use, by the rules
// of base/Unicode.h. Ill-formed UTF-8 reads as U+FFFD.
#include <cstddef>
#include <string>
#include <string_view>

#include "base/Unicode.h"

namespace plenwick::unicode {

using base::unicode::append;
using base::unicode::forEachScalar;
using base::unicode::isAlphanumeric;
using base::unicode::isDecimalDigit;
using base::unicode::isValidUtf8;
using base::unicode::latin1ToUtf8;
using base::unicode::lower;
using base::unicode::upper;

// The number of alphanumeric scalars in text.
inline std::size_t alphanumerics(std::string_view text) {
    std::size_t n = 0;
    forEachScalar(text, [&](char32_t c) { n += isAlphanumeric(c) ? 1 : 0; });
    return n;
}

// Without white space (Unicode) at both ends.
inline std::string trimWhitespace(std::string_view text) { return std::string(base::unicode::trimWhitespace(text)); }

}  // namespace plenwick::unicode
