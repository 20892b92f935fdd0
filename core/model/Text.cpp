#include "model/Text.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/locid.h>
#include <unicode/utf8.h>

#include <charconv>

namespace plenwick::text {

bool isHorizontalSpace(char32_t c) {
    return c == U'\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

bool isSpaceOrNewline(char32_t c) {
    return isHorizontalSpace(c) || (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

template <class Pred> static std::string trimWith(std::string_view s, Pred pred) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
    const std::int32_t len = static_cast<std::int32_t>(s.size());
    std::int32_t begin = 0;
    while (begin < len) {
        std::int32_t i = begin;
        UChar32 c;
        U8_NEXT(p, i, len, c);
        if (c < 0 || !pred(static_cast<char32_t>(c))) break;
        begin = i;
    }
    std::int32_t end = len;
    while (end > begin) {
        std::int32_t i = end;
        UChar32 c;
        U8_PREV(p, begin, i, c);
        if (c < 0 || !pred(static_cast<char32_t>(c))) break;
        end = i;
    }
    return std::string(s.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
}

std::string trimHorizontal(std::string_view s) { return trimWith(s, isHorizontalSpace); }
std::string trimSpaceAndNewlines(std::string_view s) { return trimWith(s, isSpaceOrNewline); }
bool isBlank(std::string_view s) { return trimHorizontal(s).empty(); }

std::string toUpper(std::string_view s) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
    u.toUpper(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

std::string toLower(std::string_view s) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
    u.toLower(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

std::string quoted(std::string_view s) { return "\u201C" + std::string(s) + "\u201D"; }

std::string decimal(std::int64_t n) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, n);
    return std::string(buf, r.ptr);
}

}  // namespace plenwick::text
