/*
 * Pins the texts and positions that Labels produces, mostly through tables of input and expected
 * result. The cases cover page labels, Bates numbers, page references, tab labels, title case and
 * the rectangle of a stamp. They share no state, and each table can grow by adding a row. The
 * smallest and largest 64-bit values appear in several tables because negating or adding to them
 * would overflow.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "model/Labels.h"

using namespace plenwick;

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Sets only the fields that affect label text; the rest keep their defaults.
PageLabelOptions labelOptions(LabelFormat format, std::string prefix = "", std::int64_t digits = 6) {
    PageLabelOptions o;
    o.format = format;
    o.prefix = std::move(prefix);
    o.digits = digits;
    return o;
}

}  // namespace

// Only the number and Bates formats use the prefix, and only Bates uses the digits. A negative
// number is printed with its sign here, while Bates counts it as 0.
TEST(Labels, PageLabelByFormat) {
    struct Case {
        LabelFormat format;
        const char* prefix;
        std::int64_t digits, n, total;
        // nullopt means that the page has no label at all.
        std::optional<std::string> text;
    } cases[] = {
        {LabelFormat::number, "", 6, 12, 500, "12"},
        {LabelFormat::number, "p. ", 6, 12, 500, "p. 12"},
        {LabelFormat::number, "", 6, -4, 500, "-4"},
        {LabelFormat::pageOf, "ignored", 6, 12, 500, "Page 12 of 500"},
        {LabelFormat::pageOf, "", 6, 1500, 2000, "Page 1500 of 2000"},  // no grouping
        {LabelFormat::bates, "PROD", 6, 12, 500, "PROD000012"},
        {LabelFormat::bates, "SUB-", 4, 12345, 0, "SUB-12345"},
        {LabelFormat::none, "x", 6, 12, 500, std::nullopt},  // no text, not an empty text
        {LabelFormat::number, "", 6, kMin, 0, "-9223372036854775808"},
        {LabelFormat::pageOf, "", 6, kMax, kMin, "Page 9223372036854775807 of -9223372036854775808"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Labels::label(c.n, c.total, labelOptions(c.format, c.prefix, c.digits)), c.text)
            << rawValue(c.format) << " " << c.n;
}

TEST(Labels, BatesNumbers) {
    struct Case {
        std::int64_t n;
        const char* prefix;
        // The smallest width, held between 0 and 12: 20 digits pad 12 to twelve places, and -7
        // adds no zeros. A longer number is kept whole, so 12345 at width 4 stays 12345.
        std::int64_t digits;
        const char* text;
    } cases[] = {
        {12, "PROD", 6, "PROD000012"},
        {12345, "SUB-", 4, "SUB-12345"},     // never cut
        {0, "X", 3, "X000"},                 // below 1 counts as 0
        {-5, "X", 3, "X000"},
        {1, "", 0, "1"},
        {12, "", 20, "000000000012"},        // at most 12 digits take effect
        {12, "", 12, "000000000012"},
        {12, "", -7, "12"},
        {12, "", kMax, "000000000012"},
        {12, "", kMin, "12"},
        {kMax, "B", kMax, "B9223372036854775807"},
        {kMin, "B", 3, "B000"},
        {999999999999, "", 12, "999999999999"},
        {1000000000000, "", 12, "1000000000000"},
    };
    for (const auto& c : cases) EXPECT_EQ(Labels::bates(c.n, c.prefix, c.digits), c.text) << c.n << "/" << c.digits;
}

// Two different ends are joined by an en dash, and equal ends give one number. Bates repeats
// prefix and padding at both ends; the other formats, none included, give bare numbers.
TEST(Labels, References) {
    struct Case {
        std::int64_t first, last;
        PageLabelOptions options;
        const char* text;
    } cases[] = {
        {12, 15, labelOptions(LabelFormat::number, "p. "), "12\u201315"},  // prefix not used
        {12, 15, labelOptions(LabelFormat::pageOf), "12\u201315"},
        {12, 15, labelOptions(LabelFormat::none), "12\u201315"},
        {12, 15, labelOptions(LabelFormat::bates, "PROD", 6), "PROD000012\u2013PROD000015"},
        {7, 7, labelOptions(LabelFormat::number, "p. "), "7"},
        {7, 7, labelOptions(LabelFormat::pageOf), "7"},
        {7, 7, labelOptions(LabelFormat::none), "7"},
        {7, 7, labelOptions(LabelFormat::bates, "X", 3), "X007"},
        {kMin, kMax, labelOptions(LabelFormat::number), "-9223372036854775808\u20139223372036854775807"},
    };
    for (const auto& c : cases) EXPECT_EQ(Labels::reference(c.first, c.last, c.options), c.text);
}

TEST(Labels, TabLabels) {
    struct Case {
        std::int64_t n;
        // Letters count in base 26 without a zero: 26 is Z, 27 is AA, and 53 = 2 * 26 + 1 is BA.
        // ZZ is 26 * 26 + 26 = 702, so 703 needs a third letter. Numbers below 1 give A.
        const char* letters;
        // The plain number, printed as it is even for 0 and below.
        const char* numbers;
    } cases[] = {
        {1, "A", "1"},       {2, "B", "2"},         {26, "Z", "26"},     {27, "AA", "27"},
        {28, "AB", "28"},    {52, "AZ", "52"},      {53, "BA", "53"},    {702, "ZZ", "702"},
        {703, "AAA", "703"}, {18278, "ZZZ", "18278"}, {18279, "AAAA", "18279"},
        {0, "A", "0"},       {-3, "A", "-3"},
        {kMin, "A", "-9223372036854775808"},
        {kMax, "CRPXNLSKVLJFHG", "9223372036854775807"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Labels::tab(c.n, TabStyle::letters), c.letters) << c.n;
        EXPECT_EQ(Labels::tab(c.n, TabStyle::numbers), c.numbers) << c.n;
    }
}

// Text is trimmed and runs of spaces become one space. Case changes only when the text equals its
// own upper case. Then each word gets a capital first character and lower case after it, except
// that short words such as OF and AND stay small unless they come first. A word's first character
// may be a bracket or a line break, and then no letter is capitalised.
TEST(Labels, TitleCase) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"STATEMENT OF CASE AND WITNESS LIST", "Statement of Case and Witness List"},
        {"THE LEASE", "The Lease"},
        {"Lease of the Premises", "Lease of the Premises"},  // not all capitals: unchanged
        {"  A  TALE OF  TWO CITIES  ", "A Tale of Two Cities"},
        {"", ""},
        {"    ", ""},
        {"\t A \t", "A"},
        {"OF MICE", "Of Mice"},                      // the first word is always capitalised
        {"A AN THE TO FOR IN ON OR AND OF", "A an the to for in on or and of"},
        {"TERMS (AND CONDITIONS)", "Terms (and Conditions)"},
        {"EXHIBIT A-1 / PART 2", "Exhibit A-1 / Part 2"},
        {"2024-01-12", "2024-01-12"},                // no letters: equals its upper case
        {"SMITH'S LEASE, AND OF", "Smith's Lease, and of"},
        {"  lease  ", "lease"},                      // trimmed though not changed
        {"LINE\nBREAK", "Line\nbreak"},              // split at spaces only
        {"\nTITLE\n", "\ntitle\n"},                  // line breaks are not trimmed: the first
                                                     // character is the line break
        {"ÉCOLE ÉTÉ", "École Été"},
        {"STRASSE GROSS", "Strasse Gross"},
        {"\u0130STANBUL", "I\u0307stanbul"},        // İ lowers to i + dot, which upper-cases as a whole
        {"E\u0301TUDE", "E\u0301tude"},             // a combining accent stays with its letter
        {"\u01C4OLE", "\u01C4ole"},                 // DŽ: upper-case, not title-case, mapping
    };
    // The brackets make leading and trailing spaces visible in a failure message.
    for (const auto& c : cases) EXPECT_EQ(Labels::titleCase(c.in), c.out) << "[" << c.in << "]";
}

TEST(Labels, TitleCaseFirstCharacterUsesFullUpperCaseMapping) {
    // "ß" has no single upper-case letter: the full mapping gives "SS".
    EXPECT_EQ(Labels::titleCase("\u1E9E"), "SS");  // ẞ lowers to ß, which upper-cases to SS
    // Inside a word the letter is only lowered, so it stays one ß and does not become SS.
    EXPECT_EQ(Labels::titleCase("STRA\u1E9EE"), "Stra\u00DFe");
    // The full upper case of this text is STRASSE, which differs from it, so it does not count as
    // all capitals and is returned unchanged.
    EXPECT_EQ(Labels::titleCase("stra\u00DFe"), "stra\u00DFe");
    EXPECT_EQ(Labels::titleCase("\uFB01"), "\uFB01");  // ﬁ differs from its upper case FI: unchanged
}

// The heights grow upwards from the bottom of the page. At the top, y is 792 - 18 - 20 = 754; at
// the right, x is 612 - 18 - 100 = 494; in the centre, x is (612 - 100) / 2 = 256.
TEST(Labels, StampRect) {
    const Rect page{0, 0, 612, 792};
    const Size size{100, 20};
    struct Case {
        StampPosition position;
        // Distance from the page edges to the stamp. For the centred positions it acts on the
        // height only.
        double margin;
        Rect rect;
    } cases[] = {
        {StampPosition::topLeft, 18, {18, 754, 100, 20}},
        {StampPosition::topCenter, 18, {256, 754, 100, 20}},
        {StampPosition::topRight, 18, {494, 754, 100, 20}},
        {StampPosition::bottomLeft, 18, {18, 18, 100, 20}},
        {StampPosition::bottomCenter, 18, {256, 18, 100, 20}},
        {StampPosition::bottomCenter, 0, {256, 0, 100, 20}},
        {StampPosition::bottomCenter, 99, {256, 99, 100, 20}},  // centred whatever the margin
        {StampPosition::bottomRight, 18, {494, 18, 100, 20}},
    };
    for (const auto& c : cases) EXPECT_EQ(Labels::stampRect(size, page, c.position, c.margin), c.rect);

    // A page that does not start at the origin.
    const Rect moved{10, 20, 200, 300};
    // The page's origin is added in: x = 10 + 200 - 5 - 50 = 155 and y = 20 + 300 - 5 - 10 = 305.
    EXPECT_EQ(Labels::stampRect({50, 10}, moved, StampPosition::topRight, 5), (Rect{155, 305, 50, 10}));
    // Centred within the moved page: x = 10 + (200 - 50) / 2 = 85 and y = 20 + 5 = 25.
    EXPECT_EQ(Labels::stampRect({50, 10}, moved, StampPosition::bottomCenter, 5), (Rect{85, 25, 50, 10}));
}
