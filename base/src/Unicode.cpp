/*
 * Handles UTF-8 text as Unicode scalars, with ICU supplying the character data. Decoding yields a
 * scalar and the offset after it, moving forward even over malformed bytes, and the validating,
 * cleaning and line-ending loops are built on that step. Case mapping goes through UTF-16 strings
 * instead, and trimming narrows a view in place. The cleaning functions share one routine that
 * removes control characters together with the terminal sequences they introduce.
 */
#include "base/Unicode.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>

namespace base::unicode {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

icu::UnicodeString fromUtf8(std::string_view text) {
    const auto n = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), std::numeric_limits<std::int32_t>::max()));
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), n));
}

std::string toUtf8(const icu::UnicodeString& u) {
    std::string out;
    u.toUTF8String(out);
    return out;
}

}  // namespace

// ---- Decoding ---------------------------------------------------------------

Decoded decode(std::string_view text, std::size_t i) {
    // At or past the end the result is scalar 0 with the end as the next offset, so a caller's
    // offset never leaves the text.
    if (i >= text.size()) return {0, text.size()};
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data() + i);
    // A scalar takes at most four bytes: a window keeps ICU's int32 offsets small.
    const auto length = static_cast<std::int32_t>(std::min<std::size_t>(text.size() - i, 4));
    std::int32_t k = 0;
    UChar32 c = 0;
    U8_NEXT(s, k, length, c);
    // A negative c marks malformed bytes, which become U+FFFD; k has still moved at least one
    // byte, so loops finish. A real U+FFFD gives the same scalar, and callers tell the two apart
    // by its bytes, EF BF BD.
    return {c < 0 ? kReplacement : static_cast<char32_t>(c), i + static_cast<std::size_t>(k)};
}

char32_t firstScalar(std::string_view text) { return text.empty() ? 0 : decode(text, 0).scalar; }

void append(std::string& out, char32_t c) {
    std::uint8_t buffer[4];
    std::int32_t n = 0;
    UBool error = false;
    U8_APPEND(buffer, n, 4, static_cast<UChar32>(c), error);
    // Surrogates and values above 0x10FFFF have no UTF-8 form, so U+FFFD's bytes are written for
    // them.
    if (error) {
        out += "\xEF\xBF\xBD";
        return;
    }
    out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
}

std::string valid(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const Decoded d = decode(text, i);
        // A lone FF byte decodes to U+FFFD but is not EF BF BD, so the replacement is written; a
        // genuine U+FFFD is copied as it stands.
        if (d.scalar == kReplacement && text.substr(i, d.next - i) != "\xEF\xBF\xBD")
            append(out, kReplacement);
        else
            out.append(text.substr(i, d.next - i));
        i = d.next;
    }
    return out;
}

bool isValidUtf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const Decoded d = decode(bytes, i);
        if (d.scalar == kReplacement && bytes.substr(i, d.next - i) != "\xEF\xBF\xBD") return false;
        i = d.next;
    }
    return true;
}

std::string latin1ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    // The unsigned type matters: byte E9 must reach append as U+00E9, giving C3 A9, and not as a
    // sign-extended value.
    for (unsigned char b : bytes) append(out, b);
    return out;
}

// ---- Characters -------------------------------------------------------------

std::vector<std::size_t> characterBoundaries(std::string_view text, std::size_t limit) {
    // The leading 0 counts towards the size, so the loops below, running while the size is at most
    // limit, add up to limit boundaries: "abc" with limit 2 gives 0, 1, 2.
    std::vector<std::size_t> bounds{0};
    if (text.empty() || limit == 0) return bounds;
    // One iterator per thread, made once.
    thread_local const std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) it.reset();
        return it;
    }();
    UErrorCode status = U_ZERO_ERROR;
    UText ut = UTEXT_INITIALIZER;
    utext_openUTF8(&ut, text.data(), static_cast<std::int64_t>(text.size()), &status);
    // The iterator outlives this call while the text need not, so it is pointed at the new text
    // before it is used.
    if (iterator && U_SUCCESS(status)) iterator->setText(&ut, status);
    if (!iterator || U_FAILURE(status)) {
        // Without ICU's iterator (which a working ICU always gives): scalars.
        utext_close(&ut);
        for (std::size_t i = 0; i < text.size() && bounds.size() <= limit;) {
            i = decode(text, i).next;
            bounds.push_back(i);
        }
        return bounds;
    }
    // The UText lies over UTF-8, so the iterator's positions are byte offsets and need no
    // conversion from UTF-16.
    for (std::int32_t b = iterator->next(); b != icu::BreakIterator::DONE && bounds.size() <= limit; b = iterator->next())
        bounds.push_back(static_cast<std::size_t>(b));
    utext_close(&ut);
    if (bounds.size() <= limit && bounds.back() != text.size()) bounds.push_back(text.size());
    return bounds;
}

// ---- Properties -------------------------------------------------------------

bool isWhitespace(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

bool isHorizontalSpace(char32_t c) {
    return c == U'\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

bool isLineBreak(char32_t c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isLetter(char32_t c) { return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_L_MASK) != 0; }
bool isNumber(char32_t c) { return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_N_MASK) != 0; }
// Marks count too, so a combining accent or vowel sign does not split a word.
bool isAlphanumeric(char32_t c) {
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}
bool isDecimalDigit(char32_t c) { return u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER; }
bool isUppercase(char32_t c) { return u_isUUppercase(static_cast<UChar32>(c)); }

// ---- Case -------------------------------------------------------------------

std::string upper(std::string_view text) {
    icu::UnicodeString u = fromUtf8(text);
    // The root locale keeps the result the same whatever language the machine is set to. The
    // length can change: ß becomes SS.
    u.toUpper(icu::Locale::getRoot());
    return toUtf8(u);
}

std::string lowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string lower(std::string_view text) {
    icu::UnicodeString u = fromUtf8(text);
    u.toLower(icu::Locale::getRoot());
    return toUtf8(u);
}

// Drops case and accents: É decomposes to E and U+0301, the mark is removed, and E folds to e.
// Decomposition comes first because a precomposed É is a single letter with no mark to remove. If
// ICU fails up to that point, the result is that of lower, which keeps accents.
std::string fold(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return lower(text);
    const icu::UnicodeString decomposed = nfd->normalize(fromUtf8(text), status);
    if (U_FAILURE(status)) return lower(text);
    icu::UnicodeString stripped;
    for (std::int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK) stripped.append(c);
        i += U16_LENGTH(c);
    }
    stripped.foldCase(U_FOLD_CASE_DEFAULT);
    icu::UnicodeString composed = nfc->normalize(stripped, status);
    if (U_FAILURE(status)) composed = stripped;
    return toUtf8(composed);
}

// ---- Trimming ---------------------------------------------------------------

namespace {

// Returns a view into s, so the caller's bytes must outlive it. A malformed byte stops the
// trimming from either side.
template <class Pred> std::string_view trimWith(std::string_view s, Pred pred) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
    const auto len = static_cast<std::int32_t>(std::min<std::size_t>(s.size(), std::numeric_limits<std::int32_t>::max()));
    std::int32_t begin = 0;
    while (begin < len) {
        std::int32_t i = begin;
        UChar32 c = 0;
        U8_NEXT(p, i, len, c);
        if (c < 0 || !pred(static_cast<char32_t>(c))) break;
        begin = i;
    }
    std::int32_t end = len;
    while (end > begin) {
        std::int32_t i = end;
        UChar32 c = 0;
        // begin is the lower bound, so the backward step cannot enter what was trimmed in front;
        // an all-blank text ends as an empty view.
        U8_PREV(p, begin, i, c);
        if (c < 0 || !pred(static_cast<char32_t>(c))) break;
        end = i;
    }
    return s.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

}  // namespace

std::string_view trimWhitespace(std::string_view text) { return trimWith(text, isWhitespace); }
std::string_view trimHorizontal(std::string_view text) { return trimWith(text, isHorizontalSpace); }

// ---- Text from outside ------------------------------------------------------

bool isControl(char32_t c) {
    const bool cc = c < 0x20 || (c >= 0x7F && c <= 0x9F);
    const bool space = c == U'\t' || (c >= 0x0A && c <= 0x0D) || c == 0x85;
    return cc && !space;
}

bool isDefaultIgnorable(char32_t c) {
    return c <= 0x10FFFF && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}

// Ignorable on their own, these change how the characters beside them are drawn. Without U+200D,
// for one, a joined emoji falls apart into its parts.
bool shapesNeighbours(char32_t c) {
    return c == 0x200C || c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF) ||
           (c >= 0x180B && c <= 0x180F);
}

bool isHiddenFormat(char32_t c) { return isDefaultIgnorable(c) && !shapesNeighbours(c); }

namespace {

// The end of a control sequence's parameters, intermediates and final
// character from `i` (ECMA-48): as far as they go.
std::size_t afterControlSequence(std::string_view s, std::size_t i) {
    while (i < s.size() && s[i] >= 0x30 && s[i] <= 0x3F) ++i;
    while (i < s.size() && s[i] >= 0x20 && s[i] <= 0x2F) ++i;
    // A sequence may stop without a final character, and what follows stays as text. In ESC [ 3 1
    // m X, 3 and 1 are parameters, m is the final character and X is left.
    if (i < s.size() && s[i] >= 0x40 && s[i] <= 0x7E) ++i;
    return i;
}

// The end of a command string from `i`, through its terminator (BEL, ESC and a
// backslash, or ST); none (the string's own start) when it is never terminated, so that
// a stray introducer takes no text with it.
std::size_t afterCommandString(std::string_view s, std::size_t i) {
    for (std::size_t k = i; k < s.size();) {
        // Decoding, rather than looking at single bytes, keeps a 9C inside another character from
        // ending the string: Ü is C3 9C, whereas ST is C2 9C.
        const Decoded d = decode(s, k);
        if (d.scalar == 0x07 || d.scalar == 0x9C) return d.next;
        if (d.scalar == 0x1B) return d.next < s.size() && s[d.next] == '\\' ? d.next + 1 : i;
        k = d.next;
    }
    return i;
}

template <class Drop> std::string without(std::string_view text, Drop drop) {
    // The first pass looks for anything to change. Sequence introducers are themselves controls,
    // so text that passes holds no sequences and is copied whole.
    bool clean = true;
    for (std::size_t i = 0; i < text.size() && clean;) {
        const Decoded d = decode(text, i);
        clean = !drop(d.scalar) && !isControl(d.scalar) &&
                !(d.scalar == kReplacement && text.substr(i, d.next - i) != "\xEF\xBF\xBD");
        i = d.next;
    }
    if (clean) return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const Decoded d = decode(text, i);
        std::size_t next = d.next;
        if (d.scalar == 0x1B && next < text.size()) {
            const unsigned char b = static_cast<unsigned char>(text[next]);
            if (b == '[')
                next = afterControlSequence(text, next + 1);
            else if (b == ']' || b == 'P' || b == 'X' || b == '^' || b == '_')
                next = afterCommandString(text, next + 1);
            else if (b >= 0x40 && b <= 0x7E)
                next += 1;
        } else if (d.scalar == 0x9B) {
            next = afterControlSequence(text, next);
        } else if (d.scalar == 0x9D || d.scalar == 0x90 || d.scalar == 0x98 || d.scalar == 0x9E || d.scalar == 0x9F) {
            next = afterCommandString(text, next);
        }
        // The introducer is a control, so it goes even when its string was never terminated.
        // Malformed bytes arrive here as U+FFFD and are written as that.
        if (!isControl(d.scalar) && !drop(d.scalar)) append(out, d.scalar);
        i = std::max(next, d.next);
    }
    return out;
}

}  // namespace

std::string withoutControls(std::string_view text) {
    return without(text, [](char32_t) { return false; });
}

std::string withoutHidden(std::string_view text) { return without(text, isHiddenFormat); }

bool showsNothing(std::string_view text) {
    bool nothing = true;
    forEachScalar(withoutHidden(text), [&](char32_t c) {
        // withoutHidden leaves joiners and variation selectors in, so they are tested for here. A
        // line feed is not in this list and counts as showing something; empty text shows nothing.
        nothing = nothing && (isHorizontalSpace(c) || c == U'\v' || c == U'\f' || isDefaultIgnorable(c));
    });
    return nothing;
}

std::string withLineFeeds(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const Decoded d = decode(text, i);
        // A carriage return is left alone, so CR LF does not turn into two line feeds. The others
        // never grow: U+2028's three bytes become one.
        if (isLineBreak(d.scalar) && d.scalar != U'\r')
            out += '\n';
        else
            out.append(text.substr(i, d.next - i));
        i = d.next;
    }
    return out;
}

}  // namespace base::unicode
