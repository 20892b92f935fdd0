#pragma once
// Text helpers on ICU for the module: user-perceived characters (extended
// grapheme clusters) over UTF-8, Unicode character properties, folding.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace augurine::unicode {

// Replaces ill-formed UTF-8 sequences with U+FFFD.
std::string valid(std::string_view utf8);

// Byte offsets of the grapheme cluster boundaries of `utf8`: 0, the end of
// each cluster. A text of n characters gives n + 1 offsets (one for "").
// Ill-formed bytes count as characters of their own.
std::vector<std::size_t> boundaries(std::string_view utf8);

// A text together with its character boundaries.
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
char32_t firstCodePoint(std::string_view utf8);

// Properties of a character, judged by its first code point.
bool isLetter(std::string_view character);      // general category L
bool isNumber(std::string_view character);      // general category N
bool isWhitespace(std::string_view character);  // the White_Space property
bool isUppercase(std::string_view character);   // the Uppercase property
bool isNewline(char32_t c);                     // LF, VT, FF, CR, NEL, LS, PS

// Case- and diacritic-insensitive folding without a locale: decomposed,
// non-spacing marks removed, case folded, recomposed.
std::string fold(std::string_view utf8);
// Lower case without a locale.
std::string lower(std::string_view utf8);

// Characters whose first code point is not White_Space, counting from each end.
std::string_view trimWhitespace(std::string_view utf8);

// Appends the UTF-8 encoding of `c`.
void appendUtf8(std::string& out, char32_t c);

}  // namespace augurine::unicode
