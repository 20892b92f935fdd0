#pragma once
// Turning the bytes a content stream shows into Unicode text: the font side.
//
// - toUnicodeMap: a reader of ToUnicode CMaps (bfchar and bfrange sections).
// - unicodeForGlyphName: the text of a glyph name.
// - simpleFontTable: the text of each of the 256 codes of a simple font.
// - LostCodes: which codes of a font give no text a search can find (a
//   composite font needs a ToUnicode map, and one that maps into control
//   characters or the private use area is no use), judged code by code, for
//   judging what a page actually shows.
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

// Which codes of a font give no text that a search can find, judged code by
// code through the map reader that toUnicodeMap uses. A code that the font's
// ToUnicode map maps to an unusable unit (a control character other than
// tab, line feed and carriage return, the private use area, U+FFFD and
// above; judged by the first unit of its text) is lost. A composite font's
// codes that the map leaves out are lost too, however good its other
// entries (every code when it has no readable map): a page that shows them
// gives a reader no text, and a page that never shows them loses nothing. A
// simple font's codes that the map leaves out come from its encoding: lost
// where the font dictionary shows that readers get no text for them
// (simpleEncodingLosses). Codes are 16-bit for a composite font (two bytes
// shown), 8-bit otherwise. Ranges of any span are judged (an identity map
// over all 65,536 codes included); what is kept is the runs of lost codes.
class LostCodes {
public:
    explicit LostCodes(const pdf::Object& font);
    // No code of the font can be lost.
    bool none() const { return runs_.empty(); }
    bool composite() const { return composite_; }
    bool lost(std::uint16_t code) const;

private:
    struct Run {
        std::uint16_t first, last;
    };
    void simpleEncodingLosses(const pdf::Object& font, std::vector<std::uint8_t>& state);

    bool composite_ = false;
    std::vector<Run> runs_;  // the lost codes, in order, apart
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
