#include "pdf/scan/FontText.h"

#include <unicode/normalizer2.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <utility>

namespace plenwick::FontText {

namespace {

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

// Hexadecimal digits (and nothing else) as a number below `limit`.
std::optional<std::uint32_t> readHex(std::string_view digits, std::uint32_t limit) {
    if (digits.empty()) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : digits) {
        if (!isHexDigit(c)) return std::nullopt;
        value = value * 16 + static_cast<std::uint32_t>(hexValue(c));
        if (value >= limit) return std::nullopt;
    }
    return value;
}

// The CMap text is read as Latin-1: every byte is one character, so the line
// breaks are LF, VT, FF, CR and NEL (0x85).
bool isLineBreak(char c) {
    const auto b = static_cast<unsigned char>(c);
    return b == 0x0A || b == 0x0B || b == 0x0C || b == 0x0D || b == 0x85;
}

std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || isLineBreak(text[i])) {
            if (i > start) out.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

// Every "<hexdigits>" in text, in order: the digits between the brackets.
// A "<" followed by anything but hex digits and ">" starts no match.
std::vector<std::string_view> hexCaptures(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '<') {
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        while (j < text.size() && isHexDigit(text[j])) ++j;
        if (j < text.size() && text[j] == '>') {
            out.push_back(text.substr(i + 1, j - i - 1));
            i = j + 1;
        } else {
            ++i;
        }
    }
    return out;
}

// The decoded ToUnicode stream of a font; absent when there is none or its
// data cannot be read (or is empty).
std::optional<std::string> toUnicodeData(const pdf::Object& font) {
    auto stream = pdf::stream(font, "ToUnicode");
    if (!stream) return std::nullopt;
    auto data = pdf::streamData(*stream, kMaxCMapBytes);
    if (!data || data->empty()) return std::nullopt;
    return data;
}

// The entries of a ToUnicode map's text, as the map is read: the bfchar
// sections first, the bfrange sections after them (a later entry replaces an
// earlier one). store(code, units) is called for every code up to `top`
// with the UTF-16 units of its text: a range's codes each with the
// destination's last unit counted up from the line's first code (wrapping
// from FFFF to 0000), an array's codes each with its own entry. Range lines
// of more than maxSpan codes are passed over (none: any span); at most
// kMaxRangeStores codes are stored by all the ranges.
template <class Store>
void readMapEntries(std::string_view text, std::uint32_t top, std::optional<std::uint32_t> maxSpan, Store&& store) {
    std::vector<std::uint16_t> units;
    for (std::string_view section : sections(text, "beginbfchar", "endbfchar")) {
        const auto captures = hexCaptures(section);
        for (std::size_t i = 0; i + 1 < captures.size(); i += 2) {
            auto source = readHex(captures[i], 0x10000);
            if (!source || *source > top) continue;
            units = hexUnits(captures[i + 1]);
            store(*source, units);
        }
    }
    std::size_t stores = 0;
    for (std::string_view section : sections(text, "beginbfrange", "endbfrange")) {
        for (std::string_view line : lines(section)) {
            if (stores >= kMaxRangeStores) break;
            const auto captures = hexCaptures(line);
            if (captures.size() < 3) continue;
            auto lo = readHex(captures[0], 0x10000);
            auto hi = readHex(captures[1], 0x10000);
            if (!lo || !hi || *lo > *hi || (maxSpan && *hi - *lo >= *maxSpan)) continue;
            const std::uint32_t last = std::min(*hi, top);
            if (line.find('[') != std::string_view::npos) {
                std::uint32_t code = *lo;
                for (std::size_t i = 2; i < captures.size() && code <= last; ++i, ++code, ++stores) {
                    units = hexUnits(captures[i]);
                    store(code, units);
                }
                continue;
            }
            units = hexUnits(captures[2]);
            if (units.empty()) continue;
            for (std::uint32_t code = *lo; code <= last; ++code, ++stores) {
                store(code, units);
                ++units.back();  // wraps from FFFF to 0000
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Glyph names

struct GlyphRow {
    std::string_view name;
    std::string_view text;
};

// Names from the Adobe Glyph List with their characters, except that the
// no-break spaces read as plain spaces, minus as the hyphen-minus and the
// f-ligatures as their separate letters.
constexpr GlyphRow kGlyphRows[] = {
    {"space", " "},           {"nbspace", " "},         {"nonbreakingspace", " "},
    {"period", "."},          {"comma", ","},           {"hyphen", "-"},
    {"minus", "-"},           {"endash", "\u2013"},     {"emdash", "\u2014"},
    {"slash", "/"},           {"backslash", "\\"},      {"colon", ":"},
    {"semicolon", ";"},       {"parenleft", "("},       {"parenright", ")"},
    {"bracketleft", "["},     {"bracketright", "]"},    {"braceleft", "{"},
    {"braceright", "}"},      {"dollar", "$"},          {"percent", "%"},
    {"ampersand", "&"},       {"asterisk", "*"},        {"numbersign", "#"},
    {"at", "@"},              {"plus", "+"},            {"equal", "="},
    {"less", "<"},            {"greater", ">"},         {"bar", "|"},
    {"underscore", "_"},      {"exclam", "!"},          {"question", "?"},
    {"quotesingle", "'"},     {"quoteright", "\u2019"}, {"quoteleft", "\u2018"},
    {"quotedbl", "\""},       {"quotedblleft", "\u201C"}, {"quotedblright", "\u201D"},
    {"quotesinglbase", "\u201A"}, {"quotedblbase", "\u201E"}, {"bullet", "\u2022"},
    {"periodcentered", "\u00B7"}, {"ellipsis", "\u2026"}, {"asciitilde", "~"},
    {"asciicircum", "^"},     {"Euro", "\u20AC"},       {"sterling", "\u00A3"},
    {"yen", "\u00A5"},        {"cent", "\u00A2"},       {"currency", "\u00A4"},
    {"section", "\u00A7"},    {"paragraph", "\u00B6"},  {"degree", "\u00B0"},
    {"copyright", "\u00A9"},  {"registered", "\u00AE"}, {"trademark", "\u2122"},
    {"multiply", "\u00D7"},   {"divide", "\u00F7"},     {"dagger", "\u2020"},
    {"daggerdbl", "\u2021"},  {"germandbls", "\u00DF"}, {"ae", "\u00E6"},
    {"AE", "\u00C6"},         {"oe", "\u0153"},         {"OE", "\u0152"},
    {"oslash", "\u00F8"},     {"Oslash", "\u00D8"},     {"eth", "\u00F0"},
    {"Eth", "\u00D0"},        {"thorn", "\u00FE"},      {"Thorn", "\u00DE"},
    {"dotlessi", "\u0131"},   {"lslash", "\u0142"},     {"Lslash", "\u0141"},
    {"fi", "fi"},             {"fl", "fl"},             {"ff", "ff"},
    {"ffi", "ffi"},           {"ffl", "ffl"},
};
static_assert(std::size(kGlyphRows) == 80);

const std::unordered_map<std::string_view, std::string_view>& glyphTable() {
    static const auto table = [] {
        std::unordered_map<std::string_view, std::string_view> t;
        for (const auto& row : kGlyphRows) t.emplace(row.name, row.text);
        return t;
    }();
    return table;
}

struct AccentRow {
    std::string_view suffix;
    char32_t mark;
};
constexpr AccentRow kAccents[] = {
    {"acute", 0x0301}, {"grave", 0x0300},   {"circumflex", 0x0302}, {"dieresis", 0x0308},
    {"tilde", 0x0303}, {"ring", 0x030A},    {"cedilla", 0x0327},    {"caron", 0x030C},
};

std::optional<std::string> nfc(const std::string& s) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || normalizer == nullptr) return s;
    icu::UnicodeString out = normalizer->normalize(icu::UnicodeString::fromUTF8(s), status);
    if (U_FAILURE(status)) return s;
    std::string result;
    out.toUTF8String(result);
    return result;
}

// Hex digits naming a Unicode scalar value.
std::optional<char32_t> scalarFromHex(std::string_view digits) {
    auto v = readHex(digits, 0x110000);
    if (!v || (*v >= 0xD800 && *v <= 0xDFFF)) return std::nullopt;
    return static_cast<char32_t>(*v);
}

// ---------------------------------------------------------------------------
// Code pages

using ByteTable = std::array<std::optional<char32_t>, 256>;

ByteTable decodeTable(const char* converterName) {
    ByteTable table{};
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(converterName, &status);
    if (converter == nullptr || U_FAILURE(status)) {
        if (converter != nullptr) ucnv_close(converter);
        for (int b = 0; b < 0x80; ++b) table[b] = static_cast<char32_t>(b);
        return table;
    }
    ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    for (int b = 0; b < 256; ++b) {
        const char in = static_cast<char>(b);
        UChar out[4];
        status = U_ZERO_ERROR;
        ucnv_resetToUnicode(converter);
        const int32_t n = ucnv_toUChars(converter, out, 4, &in, 1, &status);
        if (U_SUCCESS(status) && n == 1 && !U16_IS_SURROGATE(out[0])) table[b] = out[0];
    }
    ucnv_close(converter);
    return table;
}

const ByteTable& windows1252() {
    static const ByteTable table = [] {
        ByteTable t = decodeTable("windows-1252");
        // The code page leaves these five bytes undefined (ICU passes them
        // through as C1 controls): they have no character.
        for (int b : {0x81, 0x8D, 0x8F, 0x90, 0x9D}) t[b].reset();
        return t;
    }();
    return table;
}

const ByteTable& macRoman() {
    static const ByteTable table = decodeTable("macos-0_2-10.2");
    return table;
}

// The upper half of the standard Latin text encoding. The f-ligatures read as
// their letters, as glyph names do.
struct StandardRow {
    unsigned char code;
    std::string_view text;
};
constexpr StandardRow kStandardUpper[] = {
    {0xA1, "\u00A1"}, {0xA2, "\u00A2"}, {0xA3, "\u00A3"}, {0xA4, "\u2044"}, {0xA5, "\u00A5"},
    {0xA6, "\u0192"}, {0xA7, "\u00A7"}, {0xA8, "\u00A4"}, {0xA9, "'"},      {0xAA, "\u201C"},
    {0xAB, "\u00AB"}, {0xAC, "\u2039"}, {0xAD, "\u203A"}, {0xAE, "fi"},     {0xAF, "fl"},
    {0xB1, "\u2013"}, {0xB2, "\u2020"}, {0xB3, "\u2021"}, {0xB4, "\u00B7"}, {0xB6, "\u00B6"},
    {0xB7, "\u2022"}, {0xB8, "\u201A"}, {0xB9, "\u201E"}, {0xBA, "\u201D"}, {0xBB, "\u00BB"},
    {0xBC, "\u2026"}, {0xBD, "\u2030"}, {0xBF, "\u00BF"}, {0xC1, "`"},      {0xC2, "\u00B4"},
    {0xC3, "\u02C6"}, {0xC4, "\u02DC"}, {0xC5, "\u00AF"}, {0xC6, "\u02D8"}, {0xC7, "\u02D9"},
    {0xC8, "\u00A8"}, {0xCA, "\u02DA"}, {0xCB, "\u00B8"}, {0xCD, "\u02DD"}, {0xCE, "\u02DB"},
    {0xCF, "\u02C7"}, {0xD0, "\u2014"}, {0xE1, "\u00C6"}, {0xE3, "\u00AA"}, {0xE8, "\u0141"},
    {0xE9, "\u00D8"}, {0xEA, "\u0152"}, {0xEB, "\u00BA"}, {0xF1, "\u00E6"}, {0xF5, "\u0131"},
    {0xF8, "\u0142"}, {0xF9, "\u00F8"}, {0xFA, "\u0153"}, {0xFB, "\u00DF"},
};

using TextTable = std::array<std::optional<std::string>, 256>;

TextTable makeStandardUpper() {
    TextTable t;
    for (const auto& row : kStandardUpper) t[row.code] = std::string(row.text);
    return t;
}

const TextTable& standardUpper() {
    static const TextTable table = makeStandardUpper();
    return table;
}

std::string utf8(char32_t c) {
    std::string s;
    appendUtf8(s, c);
    return s;
}

// A unit that gives no text a search can find: a control character other
// than tab, line feed and carriage return, the private use area, U+FFFD and
// above.
constexpr std::uint32_t kTab = 0x09, kLineFeed = 0x0A, kReturn = 0x0D;

bool unusableUnit(std::uint32_t u) {
    const bool control = u < 0x20 && u != kTab && u != kLineFeed && u != kReturn;
    return control || (u >= 0xE000 && u <= 0xF8FF) || u >= 0xFFFD;
}

}  // namespace

// ---------------------------------------------------------------------------

void appendUtf8(std::string& out, char32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string utf8FromUnits(const std::vector<std::uint16_t>& units) {
    std::string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char32_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else {
            appendUtf8(out, u);  // a lone surrogate becomes U+FFFD
        }
    }
    return out;
}

std::vector<std::uint16_t> hexUnits(std::string_view digits) {
    std::vector<std::uint16_t> units;
    for (std::size_t i = 0; i + 4 <= digits.size(); i += 4) {
        if (auto v = readHex(digits.substr(i, 4), 0x10000)) units.push_back(static_cast<std::uint16_t>(*v));
    }
    return units;
}

std::vector<std::string_view> sections(std::string_view text, std::string_view begin,
                                       std::string_view end) {
    std::vector<std::string_view> out;
    if (begin.empty()) return out;
    std::size_t at = text.find(begin);
    while (at != std::string_view::npos) {
        const std::size_t start = at + begin.size();
        const std::size_t next = text.find(begin, start);
        std::string_view piece =
            text.substr(start, next == std::string_view::npos ? std::string_view::npos : next - start);
        if (!end.empty()) {
            const std::size_t stop = piece.find(end);
            if (stop != std::string_view::npos) piece = piece.substr(0, stop);
        }
        out.push_back(piece);
        at = next;
    }
    return out;
}

LostCodes::LostCodes(const pdf::Object& font) {
    composite_ = pdf::name(font, "Subtype") == "Type0";
    auto data = toUnicodeData(font);
    if (!data && composite_) {
        runs_.push_back({0x0000, 0xFFFF});
        return;
    }
    // Judged code by code over every code the font can show, then kept as
    // the runs of lost codes (a map names a few hundred codes as a rule).
    enum : std::uint8_t { kUnmapped = 0, kText = 1, kNoText = 2 };
    const std::uint32_t codes = composite_ ? 0x10000 : 0x100;
    std::vector<std::uint8_t> state(codes, kUnmapped);
    if (!composite_) simpleEncodingLosses(font, state);
    // The state of a code from the first unit of its text (a text of no
    // units is empty, which reads as nothing lost), from ranges of any span.
    if (data) {
        readMapEntries(*data, codes - 1, std::nullopt, [&](std::uint32_t code, const std::vector<std::uint16_t>& units) {
            state[code] = !units.empty() && unusableUnit(units.front()) ? kNoText : kText;
        });
    }
    const std::uint8_t lostWhenUnmapped = composite_ ? kUnmapped : kNoText;
    for (std::uint32_t code = 0; code < codes; ++code) {
        if (state[code] != kNoText && state[code] != lostWhenUnmapped) continue;
        if (!runs_.empty() && runs_.back().last + 1u == code)
            runs_.back().last = static_cast<std::uint16_t>(code);
        else
            runs_.push_back({static_cast<std::uint16_t>(code), static_cast<std::uint16_t>(code)});
    }
}

namespace {

// A glyph name that only numbers a glyph (g12, glyph12, cid12, index12) or
// names none (.notdef): no reader gets text from it.
// Calls `glyph(code, name)` for each name of an encoding's /Differences
// with a code of one byte, codes counted as the array gives them.
template <typename Glyph>
void forEachDifference(const pdf::Object& encoding, Glyph&& glyph) {
    auto differences = pdf::array(encoding, "Differences");
    if (!differences) return;
    long long code = 0;
    for (const auto& element : pdf::elements(*differences)) {
        if (auto n = pdf::asInteger(element)) {
            code = *n;
        } else if (auto name = pdf::asName(element)) {
            if (code >= 0 && code <= 255) glyph(static_cast<std::size_t>(code), *name);
            if (code < (1LL << 40)) ++code;
        }
    }
}

// Whether the font carries its own font program.
bool hasEmbeddedProgram(const std::optional<pdf::Object>& descriptor) {
    return descriptor && (pdf::stream(*descriptor, "FontFile") || pdf::stream(*descriptor, "FontFile2") ||
                          pdf::stream(*descriptor, "FontFile3"));
}

bool numberedGlyphName(std::string_view name) {
    if (name == ".notdef") return true;
    for (std::string_view prefix : {"glyph", "index", "cid", "g"}) {
        if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) continue;
        const std::string_view digits = name.substr(prefix.size());
        return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
    }
    return false;
}

}  // namespace

// The codes of a simple font whose text comes from its encoding and that
// readers cannot turn into text, as far as the font dictionary tells: a
// code below 20 (hexadecimal) that /Differences names with a name that only
// numbers a glyph (a reader shows the control character of the code
// itself), and the glyphs of the Symbol font's own encoding whose text is in
// the private use area (the parts of large delimiters and the serif and sans
// copyright signs, as the Adobe Glyph List gives them). Other names, and the
// codes of a font program's own encoding, are left alone: readers know
// thousands of names this reader does not, and read a font program's own
// names from it.
void LostCodes::simpleEncodingLosses(const pdf::Object& font, std::vector<std::uint8_t>& state) {
    constexpr std::uint8_t kNoText = 2;
    std::array<bool, 256> named{};
    const auto encodingDictionary = pdf::dictionary(font, "Encoding");
    if (encodingDictionary) {
        forEachDifference(*encodingDictionary, [&](std::size_t code, const std::string& glyph) {
            named[code] = true;
            if (code < 0x20 && numberedGlyphName(glyph)) state[code] = kNoText;
        });
    }
    const bool embedded = hasEmbeddedProgram(pdf::dictionary(font, "FontDescriptor"));
    const bool ownEncoding = !pdf::name(font, "Encoding") &&
                             !(encodingDictionary && pdf::name(*encodingDictionary, "BaseEncoding"));
    if (pdf::name(font, "BaseFont") == "Symbol" && !embedded && ownEncoding) {
        // radicalex, arrowvertex, arrowhorizex; registerserif, copyrightserif,
        // trademarkserif; registersans, copyrightsans, trademarksans; apple;
        // the parts of parentheses, brackets, braces and integrals.
        static constexpr unsigned char kPrivateUse[] = {0x60, 0xBD, 0xBE, 0xD2, 0xD3, 0xD4, 0xE2, 0xE3, 0xE4, 0xE6,
                                                        0xE7, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF, 0xF0,
                                                        0xF4, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE};
        for (unsigned char c : kPrivateUse)
            if (!named[c]) state[c] = kNoText;
    }
}

bool LostCodes::lost(std::uint16_t code) const {
    auto after = std::upper_bound(runs_.begin(), runs_.end(), code,
                                  [](std::uint16_t c, const Run& run) { return c < run.first; });
    return after != runs_.begin() && code <= std::prev(after)->last;
}

std::optional<ToUnicodeMap> toUnicodeMap(const pdf::Object& font) {
    auto data = toUnicodeData(font);
    if (!data) return std::nullopt;
    ToUnicodeMap map;
    readMapEntries(*data, 0xFFFF, kMaxRangeSpan, [&](std::uint32_t code, const std::vector<std::uint16_t>& units) {
        map[static_cast<std::uint16_t>(code)] = utf8FromUnits(units);
    });
    if (map.empty()) return std::nullopt;
    return map;
}

std::optional<std::string> unicodeForGlyphName(std::string_view name) {
    // The base name: the first piece between dots (a.sc is a, .notdef is notdef).
    std::string_view base = name;
    {
        std::size_t start = 0;
        while (start < name.size() && name[start] == '.') ++start;
        if (start < name.size()) {
            const std::size_t stop = name.find('.', start);
            base = name.substr(start, stop == std::string_view::npos ? std::string_view::npos
                                                                     : stop - start);
        }
    }
    if (base.size() == 1) {
        const char c = base[0];
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return std::string(1, c);
    }
    static constexpr std::string_view kDigits[] = {"zero", "one", "two",   "three", "four",
                                                   "five", "six", "seven", "eight", "nine"};
    for (int d = 0; d < 10; ++d) {
        if (base == kDigits[d]) return std::string(1, static_cast<char>('0' + d));
    }
    if (base.size() == 7 && base.substr(0, 3) == "uni") {
        if (auto c = scalarFromHex(base.substr(3))) return utf8(*c);
    }
    if (base.size() >= 5 && base.size() <= 7 && base[0] == 'u') {
        if (auto c = scalarFromHex(base.substr(1))) return utf8(*c);
    }
    const auto& table = glyphTable();
    if (auto it = table.find(base); it != table.end()) return std::string(it->second);
    for (const auto& accent : kAccents) {
        if (base.size() == accent.suffix.size() + 1 && base.substr(1) == accent.suffix) {
            // The first character is a single byte here only when it is ASCII;
            // a name is bytes, so anything else reads as Latin-1.
            std::string s;
            appendUtf8(s, static_cast<unsigned char>(base[0]));
            appendUtf8(s, accent.mark);
            return nfc(s);
        }
    }
    return std::nullopt;
}

SimpleFontTable simpleFontTable(const pdf::Object& font, bool strict) {
    SimpleFontTable table{};
    const auto subtype = pdf::name(font, "Subtype");
    const auto baseFont = pdf::name(font, "BaseFont");
    const auto descriptor = pdf::dictionary(font, "FontDescriptor");
    const bool embedded = hasEmbeddedProgram(descriptor);

    if (baseFont == "ZapfDingbats" && !embedded && subtype == "Type1") {
        table.fill(std::string("\u2022"));
        return table;
    }
    if (strict && subtype == "Type3") return table;

    const auto encodingDictionary = pdf::dictionary(font, "Encoding");
    std::optional<std::string> encodingName = pdf::name(font, "Encoding");
    if (!encodingName && encodingDictionary) encodingName = pdf::name(*encodingDictionary, "BaseEncoding");
    const ByteTable& converter = encodingName == "MacRomanEncoding" ? macRoman() : windows1252();

    const bool symbolic = descriptor ? (pdf::integer(*descriptor, "Flags").value_or(0) & 4) != 0
                                     : (baseFont == "Symbol" || baseFont == "ZapfDingbats");
    const bool unmapped = symbolic || (encodingName && *encodingName != "WinAnsiEncoding" &&
                                       *encodingName != "MacRomanEncoding" &&
                                       *encodingName != "StandardEncoding");
    const bool standard = !encodingName || *encodingName == "StandardEncoding";

    for (int c = 0; c < 256; ++c) {
        if (strict && unmapped) continue;
        if (standard) {
            if (c == 0x27) {
                table[c] = "\u2019";
                continue;
            }
            if (c == 0x60) {
                table[c] = "\u2018";
                continue;
            }
            if (strict && (c < 0x20 || c > 0x7E)) continue;
            if (c > 0x7F) {
                // The standard encoding's upper half is its own, not a code page's.
                table[c] = standardUpper()[c] ? *standardUpper()[c] : utf8(static_cast<char32_t>(c));
                continue;
            }
        }
        if (auto u = converter[c]) {
            table[c] = utf8(*u);
        } else if (!strict) {
            table[c] = utf8(static_cast<char32_t>(c));
        }
    }

    if (encodingDictionary && !(strict && symbolic && subtype == "TrueType")) {
        forEachDifference(*encodingDictionary, [&](std::size_t code, const std::string& glyph) {
            table[code] = unicodeForGlyphName(glyph);
        });
    }

    if (auto map = toUnicodeMap(font)) {
        for (const auto& [code, text] : *map) {
            if (code < 256) table[code] = text;
        }
    }
    return table;
}

}  // namespace plenwick::FontText
