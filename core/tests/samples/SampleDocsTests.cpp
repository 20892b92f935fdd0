/*
 * Pins down the sample generator by its visible results. The word, state and sentence functions
 * are compared with fixed values, while finished PDFs are parsed again into facts, page texts and
 * character boxes, and the photo is decoded back to pixels. The generator state is passed by
 * reference and moves on with each call, so calls that share one state have to stay in their
 * order. Refused arguments are expected to give an empty result rather than an exception.
 */
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "PdfReadback.h"
#include "samples/SampleDocs.h"

namespace plenwick {
namespace {

using namespace plenwick::testing;
using SampleDocs::Style;

// Width, then height, in points of 1/72 inch: 612 x 792 is 8.5 x 11 inches.
constexpr Size kLetter{612, 792};
// 210 x 297 mm in points, rounded to two decimals: 210 / 25.4 x 72 = 595.276. Checks on sizes read
// back therefore allow 0.01.
constexpr Size kA4{595.28, 841.89};

// Splits at white space only, so a full stop stays with its word: "the day the." counts as 3. An
// empty or blank string gives 0.
int wordCount(const std::string& s) {
    std::istringstream in(s);
    std::string w;
    int n = 0;
    while (in >> w) ++n;
    return n;
}

TEST(SampleWords, ListAndGenerator) {
    const auto& words = SampleDocs::words();
    // Stops the test on a wrong size, because front(), back() and words[1] need entries to read.
    ASSERT_EQ(words.size(), 68u);
    EXPECT_EQ(words.front(), "the");
    EXPECT_EQ(words[1], "parties");
    EXPECT_EQ(words.back(), "property");

    // Seed 1 starts at 1 x 2654435761 + 97; a step uses only the low 32 bits
    // and keeps 31.
    std::uint64_t state = SampleDocs::initialState(1);
    EXPECT_EQ(state, 2654435858u);
    // The step stores its result in the argument as well as returning it, which is why state is
    // compared with the same number next.
    EXPECT_EQ(SampleDocs::step(state), 1086105059u);
    EXPECT_EQ(state, 1086105059u);
    // Has the same low half as seed 1 but other bits above it, so an equal result shows that the
    // upper half plays no part.
    std::uint64_t high = (std::uint64_t{0xabcdef} << 32) | 2654435858u;
    EXPECT_EQ(SampleDocs::step(high), 1086105059u);
    // Negative seeds wrap in 64 bits.
    EXPECT_EQ(SampleDocs::initialState(-1), std::uint64_t(0) - 2654435761u + 97u);
}

TEST(SampleWords, SentencesAreDeterministic) {
    // Worked independently of this code.
    std::uint64_t state = SampleDocs::initialState(1);
    // The second sentence continues from the state the first one left behind, so swapping or
    // repeating a call would change both strings.
    EXPECT_EQ(SampleDocs::sentence(state),
              "Writing and while the within month given of would parties while the fell working the the log and.");
    EXPECT_EQ(SampleDocs::sentence(state), "Payment within parties water entering log in day the schedule annexed.");
    state = SampleDocs::initialState(-1);
    EXPECT_EQ(SampleDocs::sentence(state),
              "Days entering through remained while maintenance fell fourteen water reasonable recorded for days as "
              "repair the day the.");

    // One state runs through all 2000 sentences without a reset, so the ranges are tested along a
    // chain of states and not just on fresh seeds.
    state = 12345;
    for (int k = 0; k < 2000; ++k) {
        const std::string s = SampleDocs::sentence(state);
        const int n = wordCount(s);
        // The range is inclusive; the second fixed sentence above has 11 words. Checking the count
        // first also ensures that front() and back() have a character to read.
        ASSERT_GE(n, 9) << s;
        ASSERT_LE(n, 18) << s;
        ASSERT_TRUE(s.front() >= 'A' && s.front() <= 'Z') << s;
        ASSERT_EQ(s.back(), '.');
        ASSERT_LT(state, std::uint64_t{1} << 31);
    }
}

TEST(SampleDocument, SameArgumentsGiveTheSameBytesAndSeedsDiffer) {
    const auto a = SampleDocs::pdf("Rent Ledger", "DOC-2", 3, Style::table, kLetter, 1, true);
    const auto b = SampleDocs::pdf("Rent Ledger", "DOC-2", 3, Style::table, kLetter, 1, true);
    ASSERT_FALSE(a.empty());
    // Whole files are compared, so anything that varies between calls, such as a random
    // identifier, fails here.
    EXPECT_EQ(a, b);
    // No creation date or other trace of the clock.
    const std::string raw(a.begin(), a.end());
    // Equal bytes alone would not rule out a date: two calls within the same second could write
    // the same one.
    EXPECT_EQ(raw.find("CreationDate"), std::string::npos);

    // Differs from the first document in the seed alone, 2 instead of 1, so any change in the page
    // text comes from the generator.
    const auto c = SampleDocs::pdf("Rent Ledger", "DOC-2", 3, Style::table, kLetter, 2, true);
    const auto one = pageTexts(a);
    const auto two = pageTexts(c);
    ASSERT_EQ(one.size(), 3u);
    ASSERT_EQ(two.size(), 3u);
    EXPECT_NE(one[0], two[0]);  // filler text
    EXPECT_NE(one[1], two[1]);  // amounts
}

TEST(SampleDocument, InformationPagesAndMarker) {
    // The dash and the accented letters lie outside ASCII, so the title read back matches only if
    // its encoding survives the way into the file and out again.
    const std::string title = "Witness Statement of Jessamy Pendrick \u2013 d\u00e9j\u00e0";
    const auto bytes = SampleDocs::pdf(title, "DOC-3", 2, Style::letter, kA4, 5, false);
    const PdfFacts facts = readFacts(bytes);
    EXPECT_EQ(facts.pages, 2);
    EXPECT_NEAR(facts.width, 595.28, 0.01);
    EXPECT_NEAR(facts.height, 841.89, 0.01);
    EXPECT_EQ(facts.title, title);
    EXPECT_EQ(facts.creator, "Plenwick sample");
    EXPECT_FALSE(facts.hasOutlines);

    const auto texts = pageTexts(bytes);
    ASSERT_EQ(texts.size(), 2u);
    // Page texts are indexed from 0 but the marker counts from 1, so texts[0] carries "p. 1".
    EXPECT_NE(texts[0].find("DOC-3 \u00b7 p. 1"), std::string::npos) << texts[0];
    EXPECT_NE(texts[1].find("DOC-3 \u00b7 p. 2"), std::string::npos) << texts[1];
    EXPECT_NE(texts[0].find("Witness Statement of Jessamy Pendrick"), std::string::npos);
    EXPECT_EQ(texts[1].find("Witness Statement"), std::string::npos);  // the title is on page 1 only

    // The marker's baseline starts at (W - 192, H - 40): 40 points below the
    // top, its first character's box straddling that line.
    const auto chars = placedChars(bytes, 1);
    ASSERT_FALSE(chars.empty());
    // Without this flag the box checks in the loop would pass unnoticed if no character stood at x
    // = 595.28 - 192 = 403.28.
    bool found = false;
    for (const auto& ch : chars)
        if (ch.c == U'D' && std::abs(ch.x1 - (595.28 - 192)) < 0.5) {
            found = true;
            // Boxes are measured downwards from the top of the page: y1 is the upper edge and must
            // lie above the baseline at 40, while the lower edge y2 may reach slightly below it.
            EXPECT_LT(ch.y1, 40);
            EXPECT_GT(ch.y2, 38);
            EXPECT_LT(ch.y2, 43);
        }
    EXPECT_TRUE(found);
}

TEST(SampleDocument, TextStaysInsideTheMargins) {
    for (Style style : {Style::letter, Style::statement, Style::table, Style::form}) {
        const auto bytes = SampleDocs::pdf("A Title Long Enough To Wrap Onto A Second Line Of The Page Heading",
                                           "DOC-1", 2, style, kLetter, 7, false);
        for (int p = 0; p < 2; ++p) {
            const auto chars = placedChars(bytes, p);
            // Guards against a nearly empty page, for which the loop below would have almost
            // nothing to check.
            ASSERT_GT(chars.size(), 200u);
            for (const auto& ch : chars) {
                // White space leaves no mark on the page, so its boxes are not held to the
                // margins.
                if (ch.c == U' ' || ch.c == U'\n') continue;
                // The side margins are 72 points with half a point of tolerance, so on this page x
                // runs from 71.5 to 540.5.
                ASSERT_GE(ch.x1, 71.5);
                ASSERT_LE(ch.x2, 612 - 72 + 0.5);
                // Looser than the side margins because the marker near the top, with its baseline
                // at 40, is among the characters.
                ASSERT_GE(ch.y1, 30);
                // Paragraphs end 100 points above the bottom, grown by 4.
                ASSERT_LE(ch.y2, 792 - 96 + 0.5) << "style " << int(style) << " page " << p;
            }
        }
    }
}

// Collects, in text order, the integers directly followed by a period. The page marker "p. 1" adds
// nothing, since its period comes before the digit. Text without a match gives an empty list.
std::vector<int> numbersWithPeriod(const std::string& text) {
    std::vector<int> out;
    std::regex number(R"((\d+)\.)");
    // A default-constructed iterator marks the end of the matches. The iterators refer to both the
    // text and the regex, so these must outlive the loop.
    for (std::sregex_iterator it(text.begin(), text.end(), number), end; it != end; ++it)
        out.push_back(std::stoi((*it)[1]));
    return out;
}

TEST(SampleDocument, StatementParagraphsNumberFromSixPerPage) {
    const auto texts = pageTexts(SampleDocs::pdf("Defence", "DOC-3", 3, Style::statement, kA4, 3, false));
    ASSERT_EQ(texts.size(), 3u);
    for (int p = 0; p < 3; ++p) {
        const auto numbers = numbersWithPeriod(texts[p]);
        ASSERT_FALSE(numbers.empty()) << texts[p];
        // The first number depends on the page index alone: pages 0, 1 and 2 start at 1, 7 and 13,
        // however many paragraphs fitted on the page before.
        EXPECT_EQ(numbers.front(), 6 * p + 1);
        for (std::size_t k = 1; k < numbers.size(); ++k) EXPECT_EQ(numbers[k], numbers[k - 1] + 1);
    }
    // Letters are not numbered.
    EXPECT_TRUE(numbersWithPeriod(pageTexts(SampleDocs::pdf("Letter", "X", 1, Style::letter, kA4, 3, false))[0]).empty());
}

TEST(SampleDocument, TablePagesAndRows) {
    // One page: the title and the table. Rows worked independently for seed 1.
    const auto single = pageTexts(SampleDocs::pdf("Rent Account Statement", "DOC-9", 1, Style::table, kLetter, 1, false));
    ASSERT_EQ(single.size(), 1u);
    EXPECT_NE(single[0].find("Rent Account Statement"), std::string::npos);
    // The balance is a running sum: 1078 + 288 = 1366, then 1366 - 63 = 1303.
    for (const char* text : {"Date", "Description", "Amount", "Balance", "1 Mar 2026", "Utilities", "-381", "1078",
                             "2 Mar 2026", "Deposit", "288", "1366", "3 Mar 2026", "Late fee", "-63", "1303"})
        EXPECT_NE(single[0].find(text), std::string::npos) << text;
    // The searches above cannot prove the number of rows, since "1 Mar 2026" is also found inside
    // "11 Mar 2026". Counting the shared ending gives one hit per row.
    EXPECT_EQ(countOf(single[0], " Mar 2026"), 28);

    // Two pages: paragraphs under the title first, the table on page 2.
    const auto two = pageTexts(SampleDocs::pdf("Rent Account Statement", "DOC-9", 2, Style::table, kLetter, 1, false));
    ASSERT_EQ(two.size(), 2u);
    EXPECT_NE(two[0].find("Rent Account Statement"), std::string::npos);
    EXPECT_EQ(two[0].find("Balance"), std::string::npos);
    EXPECT_EQ(countOf(two[0], " Mar 2026"), 0);
    EXPECT_NE(two[1].find("Balance"), std::string::npos);
    EXPECT_EQ(countOf(two[1], " Mar 2026"), 28);

    // A short page stops below y = 100: v = 328, rows from 306 down by 18.
    const auto shortPage = pageTexts(SampleDocs::pdf("T", "DOC-1", 2, Style::table, Size{612, 400}, 1, false));
    ASSERT_EQ(shortPage.size(), 2u);
    // Row k sits at 306 - 18k: the twelfth is at 306 - 198 = 108, and the next would be at 90,
    // below the limit of 100.
    EXPECT_EQ(countOf(shortPage[1], " Mar 2026"), 12);
    EXPECT_NE(shortPage[1].find("12 Mar 2026"), std::string::npos);
}

TEST(SampleDocument, FormFieldsOnEveryPage) {
    const auto texts = pageTexts(SampleDocs::pdf("Claim Form", "DOC-1", 3, Style::form, kA4, 1, false));
    ASSERT_EQ(texts.size(), 3u);
    for (const auto& text : texts) {
        // Each search starts where the previous label was found, so the labels must appear in this
        // order and not merely somewhere on the page.
        std::size_t at = 0;
        for (const char* label : {"Name:", "Address:", "Reference:", "Date:", "Signature:"}) {
            const auto found = text.find(label, at);
            ASSERT_NE(found, std::string::npos) << label << " in " << text;
            at = found;
        }
        // The five labels account for only a few words, so more than 60 means that filler text was
        // drawn too.
        EXPECT_GT(wordCount(text), 60);  // paragraphs follow the fields
    }
}

TEST(SampleDocument, Bookmarks) {
    struct Case {
        std::int64_t pages;
        bool bookmarks;
        std::vector<Bookmark> expected;
    };
    // A single page gets no entries even when bookmarks are asked for, and six pages still give
    // only four. Titles count pages from 1, targets from 0.
    const std::vector<Case> cases{
        {1, true, {}},
        {2, true, {{"Start", 0}, {"Part 2", 1}}},
        {6, true, {{"Start", 0}, {"Part 2", 1}, {"Part 3", 2}, {"Part 4", 3}}},
        {6, false, {}},
    };
    for (const auto& c : cases) {
        const auto bytes = SampleDocs::pdf("Particulars of Claim", "DOC-2", c.pages, Style::statement, kA4, 2, c.bookmarks);
        const PdfFacts facts = readFacts(bytes);
        EXPECT_EQ(facts.pages, c.pages);
        EXPECT_EQ(facts.bookmarks, c.expected) << c.pages << " pages";
        // With nothing to list, the outline has to be absent altogether, not present and empty.
        EXPECT_EQ(facts.hasOutlines, !c.expected.empty());
        if (facts.hasOutlines) {
            EXPECT_EQ(facts.outlineCount, static_cast<long long>(c.expected.size()));
        }
    }

    // Each entry points at the top-left corner of its page.
    QPDF pdf;
    const auto bytes = SampleDocs::pdf("P", "DOC-2", 2, Style::letter, kA4, 2, true);
    // qpdf reads from the caller's buffer and loads objects on demand, so bytes must stay alive
    // while the handles below are used.
    pdf.processMemoryFile("p", reinterpret_cast<const char*>(bytes.data()), bytes.size());
    auto first = pdf.getRoot().getKey("/Outlines").getKey("/First");
    auto dest = first.getKey("/Dest");
    ASSERT_TRUE(dest.isArray());
    EXPECT_EQ(dest.getArrayItem(1).getName(), "/XYZ");
    // An /XYZ destination holds page, name, left, top and zoom, so item 3 is the top edge. PDF
    // counts y upwards, which makes it the full page height.
    EXPECT_NEAR(dest.getArrayItem(3).getNumericValue(), 841.89, 0.01);
    EXPECT_TRUE(first.getKey("/Next").getKey("/Next").isNull());
    // Object numbers are compared to show that the links lead to the very same objects: Prev leads
    // back to the first entry, and the parent's Last is the second.
    EXPECT_EQ(first.getKey("/Next").getKey("/Prev").getObjGen(), first.getObjGen());
    EXPECT_EQ(first.getKey("/Parent").getKey("/Last").getObjGen(), first.getKey("/Next").getObjGen());
}

TEST(SampleDocument, PageCountsOutsideTheRange) {
    // Zero pages is a valid request that gives a readable file with its title, unlike the negative
    // count below, which gives no bytes.
    const auto empty = SampleDocs::pdf("Nothing", "DOC-1", 0, Style::letter, kLetter, 1, true);
    ASSERT_FALSE(empty.empty());
    const PdfFacts facts = readFacts(empty);
    EXPECT_EQ(facts.pages, 0);
    EXPECT_EQ(facts.title, "Nothing");
    EXPECT_FALSE(facts.hasOutlines);

    EXPECT_TRUE(SampleDocs::pdf("T", "M", -1, Style::letter, kLetter, 1, true).empty());
    EXPECT_TRUE(SampleDocs::pdf("T", "M", SampleDocs::maxPages + 1, Style::letter, kLetter, 1, true).empty());
    EXPECT_TRUE(
        SampleDocs::pdf("T", "M", std::numeric_limits<std::int64_t>::max(), Style::letter, kLetter, 1, true).empty());
    // NaN compares false with everything, so a check that only looks for sizes too small or too
    // large would let it through.
    for (Size size : {Size{0, 792}, Size{612, -1}, Size{612, 1e9}, Size{std::numeric_limits<double>::quiet_NaN(), 792},
                      Size{std::numeric_limits<double>::infinity(), 792}})
        EXPECT_TRUE(SampleDocs::pdf("T", "M", 1, Style::letter, size, 1, true).empty());
    EXPECT_EQ(readFacts(SampleDocs::pdf("T", "M", 1, Style::letter, Size{14400, 14400}, 1, true)).pages, 1);
}

// Feeds PNG bytes from memory to cairo. It borrows the vector, which must outlive the reading, and
// keeps the position between calls.
struct PngReader {
    const std::vector<std::uint8_t>* bytes;
    std::size_t at = 0;
    // Static because cairo takes a plain function pointer; the object arrives through closure.
    static cairo_status_t read(void* closure, unsigned char* data, unsigned int length) {
        auto* self = static_cast<PngReader*>(closure);
        // Cairo expects exactly length bytes or an error, so a request past the end fails without
        // copying a part.
        if (self->at + length > self->bytes->size()) return CAIRO_STATUS_READ_ERROR;
        std::copy_n(self->bytes->data() + self->at, length, data);
        self->at += length;
        return CAIRO_STATUS_SUCCESS;
    }
};

TEST(SamplePhoto, HouseUnderASky) {
    const auto png = SampleDocs::photoPNG(200, 100);
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
    PngReader reader{&png};
    cairo_surface_t* image = cairo_image_surface_create_from_png_stream(PngReader::read, &reader);
    // Cairo reports a failed load through the status of the returned surface, not through a null
    // pointer, so this comes before any pixel is read.
    ASSERT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
    ASSERT_EQ(cairo_image_surface_get_width(image), 200);
    ASSERT_EQ(cairo_image_surface_get_height(image), 100);
    // Rows are stored from the top, so yUp = 90 reads row 9 of the 100. The stride is used because
    // a row may be padded beyond its pixels.
    auto pixel = [&](int x, int yUp) {  // rgb of the pixel, counted with y up
        const unsigned char* row = cairo_image_surface_get_data(image) +
                                   (99 - yUp) * cairo_image_surface_get_stride(image);
        // Each pixel is one 32-bit value in native byte order, so shifting finds red, green and
        // blue on any platform.
        const auto v = reinterpret_cast<const std::uint32_t*>(row)[x];
        return std::vector<int>{int(v >> 16 & 255), int(v >> 8 & 255), int(v & 255)};
    };
    // Allows one level per channel for rounding: 0.62 x 255 = 158.1 may be stored as 158 or 159.
    auto near = [](std::vector<int> px, double r, double g, double b) {
        return std::abs(px[0] - r * 255) <= 1 && std::abs(px[1] - g * 255) <= 1 && std::abs(px[2] - b * 255) <= 1;
    };
    EXPECT_TRUE(near(pixel(5, 90), 0.62, 0.78, 0.92));    // sky
    EXPECT_TRUE(near(pixel(5, 10), 0.45, 0.62, 0.38));    // ground
    EXPECT_TRUE(near(pixel(70, 50), 0.93, 0.88, 0.78));   // house
    EXPECT_TRUE(near(pixel(100, 70), 0.55, 0.25, 0.2));   // roof
    EXPECT_TRUE(near(pixel(100, 30), 0.35, 0.25, 0.2));   // door
    cairo_surface_destroy(image);

    EXPECT_TRUE(SampleDocs::photoPNG(0, 10).empty());
    EXPECT_TRUE(SampleDocs::photoPNG(10, -1).empty());
    EXPECT_TRUE(SampleDocs::photoPNG(SampleDocs::maxPhotoSide + 1, 1).empty());
    // Twice this width does not fit in 64 bits, so the sides have to be limited before they are
    // multiplied.
    EXPECT_TRUE(SampleDocs::photoPNG(std::numeric_limits<std::int64_t>::max(), 2).empty());
    EXPECT_TRUE(SampleDocs::photoPNG(8000, 8000).empty());  // more pixels than allowed
}

}  // namespace
}  // namespace plenwick
