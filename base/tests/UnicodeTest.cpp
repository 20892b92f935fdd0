#include "base/Unicode.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace base::unicode;
using namespace std::string_literals;

TEST(Unicode, ControlsAndEscapeSequencesGoWholeWhiteSpaceAndLineBreaksStay) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"Lease Agreement", "Lease Agreement"},
        {"Lease Agreement\u0007\u0000\u001b[31m"s, "Lease Agreement"},
        {"\x1b[1;31mRed\x1b[0m text", "Red text"},
        {"Link \x1b]8;;https://example.com\x07here\x1b]8;;\x1b\\", "Link here"},
        {"Stray \x1b]unterminated", "Stray unterminated"},
        {"C1 \u009b31mCSI and \u0085 next line", "C1 CSI and \u0085 next line"},
        {"DEL\x7f and \u0080\u009f", "DEL and "},
        {"Tab\there\r\nand\vform\ffeed", "Tab\there\r\nand\vform\ffeed"},
        {"bad \xff byte", "bad \uFFFD byte"},
        {"\u202eLease\u200b", "\u202eLease\u200b"},  // format characters are not controls
    };
    for (const Case& c : cases) EXPECT_EQ(withoutControls(c.in), c.out) << c.in;
}

TEST(Unicode, HiddenFormatCharactersGoWithTheControls) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"\u202eLease Agreement\u200b", "Lease Agreement"},
        {"\u202a\u202b\u202c\u202d a \u2066\u2067\u2068\u2069b", " a b"},
        {"z\u200bw\u2060j\ufeff", "zwj"},
        {"x\u0007y", "xy"},
        // Every character Unicode says shows nothing (Default_Ignorable_Code_Point):
        // the marks of direction, the soft hyphen, the grapheme joiner, the
        // invisible operators and deprecated format characters, the Hangul
        // fillers, the tags.
        {"\u200f\u05d0\u200e\u061c", "\u05d0"},
        {"Ab\u00adcd\u034f\u2062e\u206a\u206ff", "Abcdef"},
        {"\u115f\u1160\u3164\uffa0K", "K"},
        {"Flag\U000E0067\U000E0062\U000E007F\U000E0001", "Flag"},
        {"\u2065\ufff0\U000E0FFF.", "."},  // kept for more of them, not yet assigned
        // What shapes the letters beside it stays: the joiners (Persian,
        // Indic, emoji sequences) and the variation selectors.
        {"\u0645\u06cc\u200c\u062e\u0648\u0627\u0647\u0645", "\u0645\u06cc\u200c\u062e\u0648\u0627\u0647\u0645"},
        {"\u0915\u094d\u200d\u0937", "\u0915\u094d\u200d\u0937"},
        {"\U0001F469\u200D\U0001F4BB \u2764\uFE0F \u845b\U000E0100 \u1820\u180b", 
         "\U0001F469\u200D\U0001F4BB \u2764\uFE0F \u845b\U000E0100 \u1820\u180b"},
        {"Caf\u00e9 \u2014 \u00fcber", "Caf\u00e9 \u2014 \u00fcber"},
    };
    for (const Case& c : cases) EXPECT_EQ(withoutHidden(c.in), c.out) << c.in;
}

TEST(Unicode, EveryLineBreakBecomesALineFeedButCarriageReturns) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"a\vb\fc\u0085d\u2028e\u2029f", "a\nb\nc\nd\ne\nf"},
        {"CR\r\nLF\nCR\rend", "CR\r\nLF\nCR\rend"},
        {"Caf\u00e9 \u2014 no break\u00a0here", "Caf\u00e9 \u2014 no break\u00a0here"},
    };
    for (const Case& c : cases) EXPECT_EQ(withLineFeeds(c.in), c.out) << c.in;
}

// Empty is what shows nothing: default-ignorable characters, horizontal
// white space, VT and FF, alone or together; any other character, a line
// feed among them, shows.
TEST(Unicode, ShowsNothing) {
    struct Case {
        std::string in;
        bool nothing;
    };
    const Case cases[] = {
        {"", true},
        {" \t\u00a0\u3000", true},
        {"\u200b", true},
        {"\u202e", true},
        {"\u2066\u2069", true},
        {"\ufeff", true},
        {"\u2060", true},
        {"\v", true},
        {"\f\v ", true},
        {"\u202e\v\u200b\f", true},
        {"\x1b[31m\x07", true},
        {"\n", false},
        {"\r\n", false},
        {"\u0085", false},
        {"\u2028", false},
        {"\u200bx", false},
        // Whatever Unicode says shows nothing, alone or with blanks: marks of
        // direction, the soft hyphen, the grapheme joiner, an invisible
        // operator, the vowel separator, tags, deprecated format characters,
        // and the joiners and selectors that shape letters but are none.
        {"\u200e\u200f", true},
        {"\u061c", true},
        {"\u2062", true},
        {"\u00ad", true},
        {"\u034f", true},
        {"\u180e", true},
        {"\U000E0041\U000E007F", true},
        {"\u206a \u206f", true},
        {"\u200c\u200d\ufe0f\U000E0100", true},
        {"\u3164", true},
        {"\u00adx", false},
        {"\u2800", false},  // a braille pattern without dots is a character
        {"\xff", false},    // U+FFFD shows
    };
    for (const Case& c : cases) EXPECT_EQ(showsNothing(c.in), c.nothing) << "[" << c.in << "]";
}

// Offsets of whole user-perceived characters: a letter with its accent, an
// emoji sequence joined by ZWJ, a flag, CR LF; an ill-formed byte alone.
TEST(Unicode, CharacterBoundaries) {
    const std::string text = "e\u0301\U0001F469\u200D\U0001F4BB\U0001F1EA\U0001F1F8\r\nx\xff";
    const std::vector<std::size_t> all{0, 3, 14, 22, 24, 25, 26};
    EXPECT_EQ(characterBoundaries(text), all);
    EXPECT_EQ(characterBoundaries(text, 2), (std::vector<std::size_t>{0, 3, 14}));
    EXPECT_EQ(characterBoundaries(text, 6), all);
    EXPECT_EQ(characterBoundaries(text, 0), std::vector<std::size_t>{0});
    EXPECT_EQ(characterBoundaries(""), std::vector<std::size_t>{0});
}

TEST(Unicode, TrimmingCaseAndProperties) {
    EXPECT_EQ(trimWhitespace("\u00a0\t Lease\n\u2028"), "Lease");
    EXPECT_EQ(trimHorizontal("\u3000 Lease \n"), "Lease \n");
    EXPECT_EQ(trimWhitespace("\xff Lease "), "\xff Lease");  // ill-formed bytes are not white space
    EXPECT_EQ(upper("stra\u00dfe"), "STRASSE");
    EXPECT_EQ(lower("\u0130STANBUL"), "i\u0307stanbul");
    EXPECT_EQ(fold("R\u00e9SUM\u00c9"), "resume");
    EXPECT_TRUE(isLetter(U'\u05d0'));
    EXPECT_TRUE(isAlphanumeric(U'\u0301'));
    EXPECT_FALSE(isLetter(U'\u0301'));
    EXPECT_TRUE(isLineBreak(U'\u2029'));
    EXPECT_FALSE(isHorizontalSpace(U'\n'));
    EXPECT_EQ(valid("a\xc3"), "a\uFFFD");
    EXPECT_FALSE(isValidUtf8("a\xc3"));
    EXPECT_TRUE(isValidUtf8("a\uFFFD"));
    EXPECT_EQ(latin1ToUtf8("\xe9"), "\u00e9");
    std::string out;
    append(out, 0xD800);
    EXPECT_EQ(out, "\uFFFD");
}

}  // namespace
