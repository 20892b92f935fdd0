#pragma once
// The Unicode rules every part of the program shares, on UTF-8 text, from
// ICU: decoding (ill-formed bytes read as U+FFFD), user-perceived characters
// (extended grapheme clusters), character properties, case
// mapping and folding without a locale, trimming white space, and removing
// the characters that text from outside (a file, a feed, a model's answer)
// may carry to change how it shows: control characters and the characters
// Unicode marks as showing nothing (default-ignorable: bidirectional
// controls, zero-width characters, soft hyphens, tags).
#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace base::unicode {

// ---- Decoding ---------------------------------------------------------------

// The scalar at byte `i` of text, and the byte after it; U+FFFD for an
// ill-formed sequence (which then covers one byte or the longest bad prefix).
struct Decoded {
    char32_t scalar = 0;
    std::size_t next = 0;
};
Decoded decode(std::string_view text, std::size_t i);

// Calls f with every scalar of text, in order.
template <class F> void forEachScalar(std::string_view text, F&& f) {
    for (std::size_t i = 0; i < text.size();) {
        const Decoded d = decode(text, i);
        f(d.scalar);
        i = d.next;
    }
}

// The first scalar of text (U+FFFD for ill-formed bytes, 0 for "").
char32_t firstScalar(std::string_view text);
// Appends the UTF-8 encoding of c; U+FFFD when c is no scalar value.
void append(std::string& out, char32_t c);
// The text with every ill-formed sequence replaced by U+FFFD.
std::string valid(std::string_view text);
bool isValidUtf8(std::string_view bytes);
// Bytes read as ISO 8859-1.
std::string latin1ToUtf8(std::string_view bytes);

// ---- Characters -------------------------------------------------------------

// Byte offsets of the boundaries of the user-perceived characters (extended
// grapheme clusters) of text: 0, then the end of each character, of the
// first `limit` characters at most. A text of n characters (n <= limit)
// gives n + 1 offsets, the last text.size(); "" gives {0}. Ill-formed bytes
// count as characters of their own.
std::vector<std::size_t> characterBoundaries(std::string_view text,
                                             std::size_t limit = std::numeric_limits<std::size_t>::max());

// ---- Properties -------------------------------------------------------------

bool isWhitespace(char32_t c);       // the White_Space property
bool isHorizontalSpace(char32_t c);  // tab and the space separators (Zs)
bool isLineBreak(char32_t c);        // LF, VT, FF, CR, NEL, LS, PS
bool isLetter(char32_t c);           // general category L
bool isNumber(char32_t c);           // general category N
bool isAlphanumeric(char32_t c);     // general categories L, M, N
bool isDecimalDigit(char32_t c);     // general category Nd
bool isUppercase(char32_t c);        // the Uppercase property

// ---- Case -------------------------------------------------------------------

std::string upper(std::string_view text);  // without a locale
std::string lower(std::string_view text);  // without a locale
// A-Z lowered, every other byte as it is: for protocol words and addresses.
std::string lowerAscii(std::string_view text);
// Case- and diacritic-insensitive folding without a locale: decomposed,
// non-spacing marks removed, case folded, recomposed.
std::string fold(std::string_view text);

// ---- Trimming ---------------------------------------------------------------

// Without White_Space at both ends (line breaks included). Ill-formed bytes
// are not white space.
std::string_view trimWhitespace(std::string_view text);
// Without horizontal white space at both ends; line breaks stay.
std::string_view trimHorizontal(std::string_view text);

// ---- Text from outside ------------------------------------------------------

// A control character (general category Cc: U+0000-U+001F, U+007F-U+009F)
// other than the white space among them (tab, LF, VT, FF, CR, NEL), which
// the text rules treat as spaces and line breaks.
bool isControl(char32_t c);
// A character that shows nothing by itself, as Unicode says
// (Default_Ignorable_Code_Point): the bidirectional controls (U+061C,
// U+200E, U+200F, the embeddings and overrides U+202A-U+202E, the isolates
// U+2066-U+2069), the zero-width characters (U+200B-U+200D, U+2060, U+FEFF),
// the soft hyphen U+00AD, the combining grapheme joiner U+034F, the
// invisible operators U+2061-U+2064, U+206A-U+206F, the Hangul fillers, the
// variation selectors, the tag characters and the code points kept for
// more of them.
bool isDefaultIgnorable(char32_t c);
// Of those, the ones that shape the characters beside them, so that taking
// them out of a text changes how it shows: the joiners U+200C (ZWNJ) and
// U+200D (ZWJ: Persian and Indic spelling, emoji sequences), the variation
// selectors (U+FE00-U+FE0F, U+E0100-U+E01EF: emoji and CJK forms) and the
// Mongolian free variation selectors and vowel separator (U+180B-U+180F).
bool shapesNeighbours(char32_t c);
// A character that text from outside may carry to change how it shows or
// to hide words, and that no view shows: every default-ignorable character
// but those that shape their neighbours.
bool isHiddenFormat(char32_t c);

// The text without control characters; a terminal escape sequence goes
// whole (ESC or CSI with its parameters and final character, an operating
// system command up to its BEL or string terminator), so that no part of it
// is left to read as text. Ill-formed bytes become U+FFFD, so the result is
// always well-formed; a well-formed text without controls is unchanged.
std::string withoutControls(std::string_view text);
// The same, and without the hidden format characters above either
// (isHiddenFormat): what is left of a text from outside before it is judged
// or shown. The characters that shape their neighbours stay.
std::string withoutHidden(std::string_view text);

// True when nothing of the text shows once the hidden characters go
// (withoutHidden): what is left is horizontal white space, VT and FF,
// default-ignorable characters (the joiners and variation selectors, which
// show nothing by themselves), or nothing. The one test of "empty" for a
// text the user gave or a file brought (a title, a cover field, a heading, a
// bookmark): a text that shows nothing is empty wherever it is shown,
// printed or listed. LF, CR, NEL, LS and PS count as characters: a title may
// be a line break on purpose.
bool showsNothing(std::string_view text);

// The text with every line break other than CR and LF (VT, FF, NEL, LS, PS)
// turned into LF: for a reader that breaks lines at CR and LF only and would
// show the others as boxes. A text without them is unchanged.
std::string withLineFeeds(std::string_view text);

}  // namespace base::unicode
