/*
 * Builds small PDFs in memory and checks where text is found on their pages. The same bytes are
 * opened twice: pdf::Document supplies the page tree from which PageFrame takes rotation and
 * boxes, and PopplerFile supplies the page whose text PageText reads. PageText then answers
 * linesUnder and wordsUnder for rectangles in user space, with the origin at the bottom left. One
 * test needs no PDF: it gives PageText random characters and boxes and compares its lines with
 * those of a plain loop over the characters.
 */
#include "pdf/marks/PageText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "pdf/marks/Poppler.h"
#include "platform/pdf/PdfDocument.h"
#include "tests/fixtures/PdfFixtures.h"

using namespace plenwick;
using namespace plenwick::marks;
using fixtures::PdfBuilder;

namespace {

// The widths expected below, such as 70 points for HELLO and 25.02 points from word to word, rest
// on Helvetica's metrics, so another font here would change them.
const char* kFont = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                    "/Encoding /WinAnsiEncoding >> >> >>";

}  // namespace

// Poppler's text rectangles come back in user space whatever the page's
// rotation and crop box: "HELLO" drawn at (100, 700) in 20-point type.
TEST(PageFrame, ConvertsPopplerTextToUserSpace) {
    PdfBuilder b;
    // One page is made for each entry, in this order, so entry i describes page i. The text is
    // drawn at the same place each time and only the page attributes differ.
    const char* extras[] = {"", "/Rotate 90", "/Rotate 180", "/Rotate 270", "/Rotate -90 /CropBox [50 60 562 782]",
                            "/CropBox [50 60 562 782] /Rotate 90", "/CropBox [50 60 562 782] /Rotate 180"};
    for (const char* extra : extras) b.addPage("BT /F1 20 Tf 100 700 Td (HELLO) Tj ET", kFont, extra);
    const std::string bytes = b.write();
    auto doc = pdf::Document::open(bytes);
    auto file = PopplerFile::open(bytes);
    // Both results are dereferenced below, so a failed open must end the test here.
    ASSERT_TRUE(doc && file);
    for (int i = 0; i < static_cast<int>(std::size(extras)); ++i) {
        SCOPED_TRACE(extras[i]);
        // The frame and the Poppler page must come from the same page index, or the text would be
        // converted with another page's rotation and crop box.
        const PageFrame frame = PageFrame::of(doc->pages().at(i));
        PageText text(file->page(i), frame);
        EXPECT_NE(text.text().find("HELLO"), std::string::npos);
        auto lines = text.linesUnder({0, 0, 612, 792});
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].text, "HELLO");
        const Rect r = lines[0].bounds;
        // Two points of tolerance still catch a lost crop offset, which would move the text 50
        // points across and 60 up.
        EXPECT_NEAR(r.minX(), 100, 2);
        EXPECT_NEAR(r.maxX(), 100 + 70, 6);  // about 3.5 em of capitals
        EXPECT_LT(r.minY(), 700);            // descent
        EXPECT_GT(r.minY(), 690);
        EXPECT_GT(r.maxY(), 714);
        EXPECT_LT(r.maxY(), 722);
    }
}

TEST(PageFrame, FrameOfThePageTree) {
    PdfBuilder b;
    // Rotation and crop box are set on the parent node, so the first page has to inherit them. 450
    // is a full turn plus 90 and must be read as 90.
    auto node = b.addPagesNode("/Rotate 450 /CropBox [10 20 300 400]");
    b.addPage("", "<< >>", "/MediaBox [0 0 200 500]", node);
    // 45 is not a multiple of 90, and the frame reads it as no rotation.
    b.addPage("", "<< >>", "/Rotate 45");
    auto doc = pdf::Document::open(b.write());
    PageFrame f = PageFrame::of(doc->pages().at(0));
    EXPECT_EQ(f.rotate, 90);
    EXPECT_EQ(f.x0, 10);
    EXPECT_EQ(f.y0, 20);
    EXPECT_EQ(f.x1, 200);  // clipped to the media box
    EXPECT_EQ(f.y1, 400);
    EXPECT_EQ(PageFrame::of(doc->pages().at(1)).rotate, 0);

    // The drawing transform agrees with the point conversion.
    cairo_matrix_t m = f.popplerToUser();
    double x = 30, y = 40;
    // Cairo overwrites x and y in place, so the comparison point is computed from the literal 30
    // and 40 again.
    cairo_matrix_transform_point(&m, &x, &y);
    const Point p = f.toUser(30, 40);
    EXPECT_DOUBLE_EQ(x, p.x);
    EXPECT_DOUBLE_EQ(y, p.y);
}

TEST(WordsUnder, OnlyLinesWithWords) {
    PdfBuilder b;
    // Td moves relative to the start of the current line, so the three texts stand at heights 700,
    // 600 and 500, one to each rectangle below.
    b.addPage("BT /F1 20 Tf 100 700 Td (HELLO) Tj 0 -100 Td (7) Tj 0 -100 Td (A) Tj ET", kFont);
    const std::string bytes = b.write();
    auto doc = pdf::Document::open(bytes);
    auto file = PopplerFile::open(bytes);
    PageText text(file->page(0), PageFrame::of(doc->pages().at(0)));

    // Rectangles are x, y, width, height: this one covers 90 to 290 across and 690 to 730 up. The
    // last argument decides whether a lone digit counts as a word; a lone letter is refused even
    // when it is true.
    auto boxes = wordsUnder(text, {90, 690, 200, 40}, false);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_GT(boxes[0].minX(), 100);  // inset by a point
    EXPECT_TRUE(wordsUnder(text, {90, 590, 200, 40}, false).empty());  // "7"
    EXPECT_EQ(wordsUnder(text, {90, 590, 200, 40}, true).size(), 1u);
    EXPECT_TRUE(wordsUnder(text, {90, 490, 200, 40}, true).empty());  // "A"
    // A rectangle 1.5 points wide leaves no box.
    EXPECT_TRUE(wordsUnder(text, {120, 690, 1.5, 40}, false).empty());
}

namespace {

// The lines under rect found by looking at every character in turn.
std::vector<TextLine> linesByEveryCharacter(const std::vector<char32_t>& chars, const std::vector<Rect>& boxes,
                                            const Rect& rect) {
    std::vector<TextLine> lines;
    // Tells whether the current text line already has an entry in lines. Only a line break clears
    // it, so characters outside rect leave no gap: with A and C inside and B outside, ABC gives
    // one line "AC".
    bool open = false;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        // The box of a line break is not looked at, so a break ends the line even when it lies
        // outside rect.
        if (chars[i] == U'\n') {
            open = false;
            continue;
        }
        const double cx = boxes[i].midX(), cy = boxes[i].midY();
        // A character counts by its centre, with the edges included. The test is written as a
        // negation because comparisons with NaN are false, so a centre or an edge that is not a
        // number rejects the character.
        if (!(cx >= rect.minX() && cx <= rect.maxX() && cy >= rect.minY() && cy <= rect.maxY())) continue;
        if (!open) {
            lines.push_back({{}, boxes[i]});
            open = true;
        } else {
            Rect& b = lines.back().bounds;
            // All four edges are worked out before b is assigned, since b is a reference to the
            // bounds being read.
            const double x0 = std::min(b.minX(), boxes[i].minX()), y0 = std::min(b.minY(), boxes[i].minY());
            const double x1 = std::max(b.maxX(), boxes[i].maxX()), y1 = std::max(b.maxY(), boxes[i].maxY());
            b = {x0, y0, x1 - x0, y1 - y0};
        }
        lines.back().text += static_cast<char>(chars[i]);
    }
    return lines;
}

}  // namespace

// The characters under a rectangle are found through an index; the lines
// must be those that looking at every character gives, for rectangles of
// every size, characters out of reading order, lines that wander, and boxes
// that are empty, infinite or not numbers.
TEST(LinesUnder, SameAsLookingAtEveryCharacter) {
    // The fixed seed gives the same characters and boxes on every run with the same library, so a
    // failure can be repeated.
    std::mt19937 random(7);
    auto uniform = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(random); };
    const char alphabet[] = "AB7 .\n";
    std::vector<char32_t> chars;
    std::vector<Rect> boxes;
    std::string text;
    for (int i = 0; i < 5000; ++i) {
        // Six leaves out the string's terminating nul. One character in six on average is a line
        // break.
        const char c = alphabet[random() % 6];
        chars.push_back(static_cast<char32_t>(c));
        // The characters are all ASCII, one byte each, so text, chars and boxes stay in step, one
        // box to each character, line breaks included.
        text += c;
        Rect box{uniform(-20, 620), uniform(-20, 800), uniform(0, 12), uniform(0, 20)};
        // About one box in ten is made odd, one in fifty for each of the five kinds.
        switch (random() % 50) {
        case 0: box = {}; break;
        case 1: box.x = INFINITY; break;
        case 2: box.y = -INFINITY; break;
        case 3: box.width = NAN; break;
        case 4: box.height = -5; break;
        default: break;
        }
        boxes.push_back(box);
    }
    const PageText page(text, boxes);
    std::vector<Rect> rects = {{0, 0, 612, 792},    {-INFINITY, -INFINITY, INFINITY, INFINITY},
                               {0, 0, INFINITY, 10}, {100, 100, -50, -50},
                               {NAN, 0, 10, 10},    {0, 0, 0, 0},
                               {300, 300, 0, 0},    {700, 900, 10, 10}};
    for (int i = 0; i < 400; ++i) {
        // Every fourth rectangle may be up to 300 points a side and the others up to 30, so both
        // large and small searches are compared.
        const double size = i % 4 == 0 ? 300 : 30;
        rects.push_back({uniform(-50, 650), uniform(-50, 820), uniform(0, size), uniform(0, size)});
    }
    std::size_t found = 0;
    for (const Rect& r : rects) {
        SCOPED_TRACE(testing::Message() << r.x << " " << r.y << " " << r.width << " " << r.height);
        const auto expected = linesByEveryCharacter(chars, boxes, r);
        const auto got = page.linesUnder(r);
        // The loop below indexes both lists by got's size, so unequal sizes must stop the test
        // first.
        ASSERT_EQ(got.size(), expected.size());
        for (std::size_t k = 0; k < got.size(); ++k) {
            EXPECT_EQ(got[k].text, expected[k].text);
            EXPECT_EQ(got[k].bounds, expected[k].bounds);
        }
        found += got.size();
    }
    // Guards against an empty comparison: if the rectangles hit almost nothing, the checks above
    // would pass without testing much.
    EXPECT_GT(found, 1000u);

    // Every character in one place, and no characters at all.
    const PageText stacked("AB\nAB", std::vector<Rect>(5, Rect{10, 10, 4, 4}));
    const auto two = stacked.linesUnder({0, 0, 20, 20});
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[1].text, "AB");
    // The rectangle overlaps the boxes, which reach from 10 to 14, but their centre at 12 lies
    // outside it, so nothing is found.
    EXPECT_TRUE(stacked.linesUnder({13, 13, 5, 5}).empty());
    EXPECT_TRUE(PageText().linesUnder({0, 0, 612, 792}).empty());
}

// On a page of many words, each word's own rectangle finds that word's box.
TEST(WordsUnder, EachWordOfAFullPage) {
    PdfBuilder b;
    std::string content = "BT /F1 10 Tf";
    // Tm sets an absolute position, so the rows stand 12 points apart from 760 down to 52, all on
    // the page.
    for (int row = 0; row < 60; ++row)
        content += " 1 0 0 1 40 " + std::to_string(760 - row * 12) +
                   " Tm (1234 5678 9012 3456 7890 1234 5678 9012 3456 7890) Tj";
    content += " ET";
    b.addPage(content, kFont);
    const std::string bytes = b.write();
    auto doc = pdf::Document::open(bytes);
    auto file = PopplerFile::open(bytes);
    ASSERT_TRUE(doc && file);
    PageText text(file->page(0), PageFrame::of(doc->pages().at(0)));
    EXPECT_EQ(wordsUnder(text, {0, 0, 612, 792}, false).size(), 60u);
    // Helvetica's digits are 5.56 points wide at 10 points, its space 2.78:
    // a word is 22.24 points wide and words are 25.02 points apart.
    for (int row = 0; row < 60; row += 7)
        for (int word = 0; word < 10; ++word) {
            // The rectangle is the word plus one point on either side. For row 7, word 3 it starts
            // at 39 + 75.06 = 114.06, while the word starts at 115.06. The space after a word has
            // its centre 23.63 points from the word's start, just past the rectangle's edge at
            // 23.24.
            const Rect r{39 + word * 25.02, 758.0 - row * 12, 24.24, 10};
            const auto boxes = wordsUnder(text, r, false);
            ASSERT_EQ(boxes.size(), 1u) << row << " " << word;
            EXPECT_GT(boxes[0].minX(), r.minX());
            EXPECT_LT(boxes[0].maxX(), r.maxX());
        }
}
