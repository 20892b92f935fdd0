/*
 * Small UTF-8 helpers over ICU: walking, testing and appending code points, changing case,
 * trimming and converting. forEachScalar decodes for the counting helper, and append is its
 * counterpart for encoding. Case changes and trimming go through a UTF-16 UnicodeString instead.
 */
#include "pdf/marks/Unicode.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace plenwick::unicode {

bool isAlphanumeric(char32_t c) {
    const auto mask = U_GET_GC_MASK(static_cast<UChar32>(c));
    // Combining marks count too, so "e" followed by U+0301 adds two to alphanumerics.
    return (mask & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

bool isDecimalDigit(char32_t c) { return u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER; }

std::size_t alphanumerics(std::string_view text) {
    std::size_t n = 0;
    forEachScalar(text, [&](char32_t c) { n += isAlphanumeric(c) ? 1 : 0; });
    return n;
}

void forEachScalar(std::string_view text, const std::function<void(char32_t)>& f) {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    // ICU indexes with int32_t, so text beyond INT32_MAX bytes is not read.
    const auto length = static_cast<int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
    int32_t i = 0;
    while (i < length) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
        // U8_NEXT yields a negative value for an ill-formed sequence but still advances, so the
        // loop ends and the callback gets U+FFFD.
        f(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
    }
}

void append(std::string& out, char32_t c) {
    uint8_t buffer[4];
    int32_t n = 0;
    UBool error = false;
    U8_APPEND(buffer, n, 4, static_cast<UChar32>(c), error);
    // Surrogates and values above U+10FFFF cannot be encoded and leave out unchanged.
    if (error) return;
    out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
}

namespace {
icu::UnicodeString fromUtf8(std::string_view text) {
    return icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(std::min<std::size_t>(text.size(), INT32_MAX))));
}
}  // namespace

std::string upper(std::string_view text) {
    std::string out;
    // The root locale keeps the result independent of the user's language; Turkish rules would map
    // "i" to a dotted capital. The length can change, as "ß" becomes "SS".
    fromUtf8(text).toUpper(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

std::string lower(std::string_view text) {
    std::string out;
    fromUtf8(text).toLower(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

std::string trimWhitespace(std::string_view text) {
    icu::UnicodeString u = fromUtf8(text);
    int32_t b = 0, e = u.length();
    while (b < e && u_isUWhiteSpace(u.char32At(b))) b = u.moveIndex32(b, 1);
    while (e > b) {
        // Steps by whole code points, so a surrogate pair is never split. For text of white space
        // only, b has already reached e and the result is empty.
        int32_t p = u.moveIndex32(e, -1);
        if (!u_isUWhiteSpace(u.char32At(p))) break;
        e = p;
    }
    std::string out;
    u.tempSubStringBetween(b, e).toUTF8String(out);
    return out;
}

bool isValidUtf8(std::string_view bytes) {
    const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto length = static_cast<int32_t>(std::min<std::size_t>(bytes.size(), INT32_MAX));
    int32_t i = 0;
    while (i < length) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (c < 0) return false;
    }
    return true;
}

std::string latin1ToUtf8(std::string_view bytes) {
    std::string out;
    // Latin-1 byte values equal their code points: 0xE9 becomes the bytes C3 A9. The unsigned type
    // keeps bytes from 0x80 up from turning negative.
    for (unsigned char b : bytes) append(out, b);
    return out;
}

}  // namespace plenwick::unicode
