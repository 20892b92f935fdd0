#include "Unicode.h"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <memory>
#include <mutex>

namespace augurine::unicode {

namespace {

// One grapheme break iterator per thread, cloned from a shared prototype.
icu::BreakIterator* characterIterator() {
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) it.reset();
        return it;
    }();
    return iterator.get();
}

}  // namespace

std::string valid(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    const auto* s = reinterpret_cast<const std::uint8_t*>(utf8.data());
    const auto length = static_cast<std::int32_t>(std::min<std::size_t>(utf8.size(), INT32_MAX));
    std::int32_t i = 0;
    while (i < length) {
        const std::int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(s, i, length, c);
        if (c < 0) {
            appendUtf8(out, 0xFFFD);
        } else {
            out.append(utf8.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
        }
    }
    return out;
}

std::vector<std::size_t> boundaries(std::string_view utf8) {
    std::vector<std::size_t> bounds{0};
    if (utf8.empty()) return bounds;
    icu::BreakIterator* it = characterIterator();
    UErrorCode status = U_ZERO_ERROR;
    UText* ut = utext_openUTF8(nullptr, utf8.data(), static_cast<int64_t>(utf8.size()), &status);
    if (it == nullptr || U_FAILURE(status)) {
        // Without ICU's iterator, fall back to code points.
        if (ut != nullptr) utext_close(ut);
        const auto* s = reinterpret_cast<const std::uint8_t*>(utf8.data());
        const auto length = static_cast<std::int32_t>(std::min<std::size_t>(utf8.size(), INT32_MAX));
        std::int32_t i = 0;
        while (i < length) {
            U8_FWD_1(s, i, length);
            bounds.push_back(static_cast<std::size_t>(i));
        }
        return bounds;
    }
    it->setText(ut, status);
    for (int32_t b = it->next(); b != icu::BreakIterator::DONE; b = it->next()) {
        bounds.push_back(static_cast<std::size_t>(b));
    }
    utext_close(ut);
    if (bounds.back() != utf8.size()) bounds.push_back(utf8.size());
    return bounds;
}

Characters::Characters(std::string_view utf8) : text_(utf8), bounds_(boundaries(utf8)) {}

std::string_view Characters::at(std::size_t i) const { return slice(i, i + 1); }

std::string_view Characters::slice(std::size_t from, std::size_t to) const {
    const std::size_t n = size();
    if (to > n) to = n;
    if (from > to) from = to;
    return text_.substr(bounds_[from], bounds_[to] - bounds_[from]);
}

char32_t firstCodePoint(std::string_view utf8) {
    if (utf8.empty()) return 0;
    const auto* s = reinterpret_cast<const std::uint8_t*>(utf8.data());
    const auto length = static_cast<std::int32_t>(std::min<std::size_t>(utf8.size(), 8));
    std::int32_t i = 0;
    UChar32 c = 0;
    U8_NEXT(s, i, length, c);
    return c < 0 ? char32_t{0xFFFD} : static_cast<char32_t>(c);
}

bool isLetter(std::string_view character) {
    return (U_GET_GC_MASK(static_cast<UChar32>(firstCodePoint(character))) & U_GC_L_MASK) != 0;
}

bool isNumber(std::string_view character) {
    return (U_GET_GC_MASK(static_cast<UChar32>(firstCodePoint(character))) & U_GC_N_MASK) != 0;
}

bool isWhitespace(std::string_view character) {
    return !character.empty() && u_isUWhiteSpace(static_cast<UChar32>(firstCodePoint(character)));
}

bool isUppercase(std::string_view character) {
    return !character.empty() && u_isUUppercase(static_cast<UChar32>(firstCodePoint(character)));
}

bool isNewline(char32_t c) {
    return c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x85 || c == 0x2028 || c == 0x2029;
}

std::string fold(std::string_view utf8) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return lower(utf8);
    icu::UnicodeString source = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    icu::UnicodeString decomposed = nfd->normalize(source, status);
    if (U_FAILURE(status)) return lower(utf8);
    icu::UnicodeString stripped;
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK) stripped.append(c);
        i += U16_LENGTH(c);
    }
    stripped.foldCase(U_FOLD_CASE_DEFAULT);
    icu::UnicodeString composed = nfc->normalize(stripped, status);
    if (U_FAILURE(status)) composed = stripped;
    std::string out;
    composed.toUTF8String(out);
    return out;
}

std::string lower(std::string_view utf8) {
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    s.toLower(icu::Locale::getRoot());
    std::string out;
    s.toUTF8String(out);
    return out;
}

std::string_view trimWhitespace(std::string_view utf8) {
    const Characters chars(utf8);
    std::size_t from = 0;
    std::size_t to = chars.size();
    while (from < to && isWhitespace(chars.at(from))) ++from;
    while (to > from && isWhitespace(chars.at(to - 1))) --to;
    return chars.slice(from, to);
}

void appendUtf8(std::string& out, char32_t c) {
    char buffer[4];
    std::int32_t length = 0;
    UBool error = false;
    U8_APPEND(reinterpret_cast<std::uint8_t*>(buffer), length, 4, static_cast<UChar32>(c), error);
    if (error) {
        out += "\xEF\xBF\xBD";
    } else {
        out.append(buffer, static_cast<std::size_t>(length));
    }
}

}  // namespace augurine::unicode
