#pragma once
// Turning the bytes a content stream shows into Unicode text: the font side.
//
// - lacksUsableToUnicode: whether a font's text can be relied on for searching
//   and copying (a composite font needs a ToUnicode map, and one that maps
//   into control characters or the private use area is no use).
// - toUnicodeMap: a reader of ToUnicode CMaps (bfchar and bfrange sections).
// - unicodeForGlyphName: the text of a glyph name.
// - simpleFontTable: the text of each of the 256 codes of a simple font.
// - LostCodes: which codes of a font give no text a search can find, judged
//   code by code, for judging what a page actually shows.
//
// Texts are UTF-8. Nothing here throws; malformed input is skipped.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/pdf/PdfAccess.h"

namespace plenwick::FontText {

// A ToUnicode map: 16-bit code to text. One- and two-byte source codes share
// the key space (<20> and <0020> are the same key).
using ToUnicodeMap = std::unordered_map<std::uint16_t, std::string>;

// One entry per code 0 to 255: a text (possibly empty), or nothing when the
// code cannot be turned into text.
using SimpleFontTable = std::array<std::optional<std::string>, 256>;

// Bounds on what a CMap's numbers drive.
inline constexpr std::size_t kMaxCMapBytes = 8u << 20;    // decoded ToUnicode data read
inline constexpr std::uint32_t kMaxRangeSpan = 4096;      // codes of one bfrange line
inline constexpr std::size_t kMaxRangeStores = 1u << 20;  // codes stored by all bfrange lines

bool lacksUsableToUnicode(const pdf::Object& font);

// Which codes of a font give no text that a search can find, judged code by
// code. A code that the font's ToUnicode map maps to a unit that
// lacksUsableToUnicode counts as unusable (judged by the first unit of its
// text) is lost. A composite font is judged so only when its map fails
// lacksUsableToUnicode; then a code the map leaves out is lost too, and
// every code when it has no readable map. A simple font's codes that the
// map leaves out come from its encoding: lost where the font dictionary
// shows that readers get no text for them (simpleEncodingLosses). Codes are
// 16-bit for a composite font (two bytes shown), 8-bit otherwise. Ranges of
// any span are judged (an identity map over all 65,536 codes included); the
// codes stored are bounded as the map reader's are.
class LostCodes {
public:
    explicit LostCodes(const pdf::Object& font);
    // No code of the font can be lost.
    bool none() const { return none_; }
    bool composite() const { return composite_; }
    bool lost(std::uint16_t code) const;

private:
    void simpleEncodingLosses(const pdf::Object& font);

    bool none_ = true;
    bool composite_ = false;
    bool allLost_ = false;             // a composite font without a readable map
    std::vector<std::uint8_t> state_;  // per code: 0 not in the map, 1 text, 2 no usable text
};

std::optional<ToUnicodeMap> toUnicodeMap(const pdf::Object& font);

// The glyph name without its leading slash.
std::optional<std::string> unicodeForGlyphName(std::string_view name);

SimpleFontTable simpleFontTable(const pdf::Object& font, bool strict);

// Pieces of the CMap reader, exposed for tests.
// Every complete group of four hexadecimal digits is one UTF-16 unit; fewer
// than four digits give none.
std::vector<std::uint16_t> hexUnits(std::string_view digits);
// The text of every section between the begin word and the end word.
std::vector<std::string_view> sections(std::string_view text, std::string_view begin,
                                       std::string_view end);
// UTF-16 units as UTF-8, surrogate pairs joined, lone surrogates as U+FFFD.
std::string utf8FromUnits(const std::vector<std::uint16_t>& units);
// One scalar value as UTF-8.
void appendUtf8(std::string& out, char32_t c);

}  // namespace plenwick::FontText
