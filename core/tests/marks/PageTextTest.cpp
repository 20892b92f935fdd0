#include "pdf/marks/PageText.h"

#include <gtest/gtest.h>

#include <string>

#include "pdf/marks/Poppler.h"
#include "platform/pdf/PdfDocument.h"
#include "tests/fixtures/PdfFixtures.h"

using namespace plenwick;
using namespace plenwick::marks;
using fixtures::PdfBuilder;

namespace {

const char* kFont = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                    "/Encoding /WinAnsiEncoding >> >> >>";

}  // namespace

// Poppler's text rectangles come back in user space whatever the page's
// rotation and crop box: "HELLO" drawn at (100, 700) in 20-point type.
TEST(PageFrame, ConvertsPopplerTextToUserSpace) {
    PdfBuilder b;
    const char* extras[] = {"", "/Rotate 90", "/Rotate 180", "/Rotate 270", "/Rotate -90 /CropBox [50 60 562 782]",
                            "/CropBox [50 60 562 782] /Rotate 90", "/CropBox [50 60 562 782] /Rotate 180"};
    for (const char* extra : extras) b.addPage("BT /F1 20 Tf 100 700 Td (HELLO) Tj ET", kFont, extra);
    const std::string bytes = b.write();
    auto doc = pdf::Document::open(bytes);
    auto file = PopplerFile::open(bytes);
    ASSERT_TRUE(doc && file);
    for (int i = 0; i < static_cast<int>(std::size(extras)); ++i) {
        SCOPED_TRACE(extras[i]);
        const PageFrame frame = PageFrame::of(doc->pages().at(i));
        PageText text(file->page(i), frame);
        EXPECT_NE(text.text().find("HELLO"), std::string::npos);
        auto lines = text.linesUnder({0, 0, 612, 792});
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].text, "HELLO");
        const Rect r = lines[0].bounds;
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
    auto node = b.addPagesNode("/Rotate 450 /CropBox [10 20 300 400]");
    b.addPage("", "<< >>", "/MediaBox [0 0 200 500]", node);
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
    cairo_matrix_transform_point(&m, &x, &y);
    const Point p = f.toUser(30, 40);
    EXPECT_DOUBLE_EQ(x, p.x);
    EXPECT_DOUBLE_EQ(y, p.y);
}

TEST(WordsUnder, OnlyLinesWithWords) {
    PdfBuilder b;
    b.addPage("BT /F1 20 Tf 100 700 Td (HELLO) Tj 0 -100 Td (7) Tj 0 -100 Td (A) Tj ET", kFont);
    const std::string bytes = b.write();
    auto doc = pdf::Document::open(bytes);
    auto file = PopplerFile::open(bytes);
    PageText text(file->page(0), PageFrame::of(doc->pages().at(0)));

    auto boxes = wordsUnder(text, {90, 690, 200, 40}, false);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_GT(boxes[0].minX(), 100);  // inset by a point
    EXPECT_TRUE(wordsUnder(text, {90, 590, 200, 40}, false).empty());  // "7"
    EXPECT_EQ(wordsUnder(text, {90, 590, 200, 40}, true).size(), 1u);
    EXPECT_TRUE(wordsUnder(text, {90, 490, 200, 40}, true).empty());  // "A"
    // A rectangle 1.5 points wide leaves no box.
    EXPECT_TRUE(wordsUnder(text, {120, 690, 1.5, 40}, false).empty());
}
