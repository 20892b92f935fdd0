#pragma once
// Text helpers for the module: user-perceived characters (extended grapheme
// clusters) over UTF-8. Their boundaries, the character properties, case and
// trimming rules are base/Unicode.h's, judged here for a character by its
// first code point.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/Unicode.h"

namespace augurine::unicode {

using base::unicode::fold;
using base::unicode::lower;
using base::unicode::trimWhitespace;
using base::unicode::valid;

// A text together with its character boundaries
// (base::unicode::characterBoundaries).
class Characters {
public:
    explicit Characters(std::string_view utf8);
    std::size_t size() const { return bounds_.size() - 1; }
    std::string_view at(std::size_t i) const;
    // Characters [from, to), clamped to the text.
    std::string_view slice(std::size_t from, std::size_t to) const;
    std::string_view prefix(std::size_t n) const { return slice(0, n); }
    std::size_t offset(std::size_t i) const { return bounds_[i < bounds_.size() ? i : bounds_.size() - 1]; }
    std::string_view text() const { return text_; }

private:
    std::string_view text_;
    std::vector<std::size_t> bounds_;
};

// The first code point of a UTF-8 text (U+FFFD for ill-formed bytes, 0 for "").
inline char32_t firstCodePoint(std::string_view utf8) { return base::unicode::firstScalar(utf8); }

// Properties of a character, judged by its first code point.
inline bool isLetter(std::string_view character) { return base::unicode::isLetter(firstCodePoint(character)); }
inline bool isNumber(std::string_view character) { return base::unicode::isNumber(firstCodePoint(character)); }
inline bool isWhitespace(std::string_view character) {
    return !character.empty() && base::unicode::isWhitespace(firstCodePoint(character));
}
inline bool isUppercase(std::string_view character) {
    return !character.empty() && base::unicode::isUppercase(firstCodePoint(character));
}
inline bool isNewline(char32_t c) { return base::unicode::isLineBreak(c); }

}  // namespace augurine::unicode
