// Drawing: text drawn into a PDF with cairo is read back with poppler, glyph
// by glyph, and compared with the frame, the alignment and the end point.
#include <cairo-pdf.h>
#include <gtest/gtest.h>
#include <poppler.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/text/TextEngine.h"

using namespace plenwick;
using namespace plenwick::platform;

namespace {

// Draws text in memory and asks poppler where it landed. A test hands drawAndRead a lambda that
// calls drawText on a fresh page of 300 by 200 points; the finished PDF bytes go straight to
// poppler, and its characters come back as a Readback. The test then holds those boxes against the
// rectangle it passed in, the point drawText returned, or the sizes typographicWidth and
// textHeight report. Rectangles and boxes both count y upward from the bottom of the page, so maxY
// is a cell's top edge.
constexpr double kPageWidth = 300;
constexpr double kPageHeight = 200;

// One character read back: its text and its box in PDF user space (y up).
struct Glyph {
    std::string text;
    double left, right, bottom, top;
    // Font name as poppler gives it; the faces test searches it for the face name instead of
    // comparing it whole.
    std::string font;
    // Red channel from 0 to 1; it stays 0 when no attribute run covers the character.
    double red;
};

struct Readback {
    std::string text;           // the page's text as a reader extracts it
    std::vector<Glyph> glyphs;  // visible characters only
};

// The closure is the std::string that collects the PDF. Cairo may hand the file over in several
// pieces, so each one is appended.
cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// Draws on one page with `draw`, then reads the page back.
Readback drawAndRead(const std::function<void(const DrawingContext&)>& draw) {
    std::string pdf;
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(appendBytes, &pdf, kPageWidth, kPageHeight);
    cairo_t* cr = cairo_create(surface);
    // The page height goes along because cairo counts y down from the top while the rectangles
    // count it up from the bottom.
    draw(DrawingContext{cr, kPageHeight});
    cairo_destroy(cr);
    // Finishing makes cairo write the rest of the file through appendBytes, so it has to come
    // before the string is read.
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);

    Readback result;
    GBytes* bytes = g_bytes_new(pdf.data(), pdf.size());
    GError* error = nullptr;
    PopplerDocument* document = poppler_document_new_from_bytes(bytes, nullptr, &error);
    if (!document) {
        // An ASSERT macro needs a function returning void, so the failure is recorded here and an
        // empty Readback goes back to the test.
        ADD_FAILURE() << "poppler cannot read the drawing: " << (error ? error->message : "");
        if (error) g_error_free(error);
        g_bytes_unref(bytes);
        return result;
    }
    PopplerPage* page = poppler_document_get_page(document, 0);
    char* text = poppler_page_get_text(page);
    result.text = text ? text : "";
    PopplerRectangle* boxes = nullptr;
    guint count = 0;
    poppler_page_get_text_layout(page, &boxes, &count);
    GList* attributes = poppler_page_get_text_attributes(page);
    // One box per character of the page text.
    guint index = 0;
    // The pointer moves by whole UTF-8 characters while the index counts characters, as the boxes
    // do. In "é 1" the digit starts at byte 3 but has box 2.
    for (const char* p = text; p && *p && index < count; p = g_utf8_next_char(p), ++index) {
        const gunichar c = g_utf8_get_char(p);
        // White space is left out of the glyphs, yet the loop still advances the index, so later
        // characters keep their own boxes.
        if (g_unichar_isspace(c)) continue;
        // Poppler's layout measures y from the top of the page, so the edges swap when flipped: y1
        // = 40 and y2 = 52 become top 160 and bottom 148.
        Glyph glyph{std::string(p, g_utf8_next_char(p) - p),
                    boxes[index].x1,
                    boxes[index].x2,
                    kPageHeight - boxes[index].y2,
                    kPageHeight - boxes[index].y1,
                    {},
                    0};
        for (GList* item = attributes; item; item = item->next) {
            auto* attribute = static_cast<PopplerTextAttributes*>(item->data);
            // Both ends of an attribute run are inclusive, and they count characters like the
            // index above.
            if (attribute->start_index <= static_cast<gint>(index) && static_cast<gint>(index) <= attribute->end_index) {
                glyph.font = attribute->font_name ? attribute->font_name : "";
                // Poppler's colour channels have 16 bits, so 65535 becomes 1.0.
                glyph.red = attribute->color.red / 65535.0;
            }
        }
        result.glyphs.push_back(glyph);
    }
    poppler_page_free_text_attributes(attributes);
    g_free(boxes);
    g_free(text);
    g_object_unref(page);
    g_object_unref(document);
    g_bytes_unref(bytes);
    return result;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST(DrawText, RightAlignedTextEndsAtTheRightEdgeAndReturnsItsEnd) {
    const Rect cell{50, 100, 120, 14};
    Point end;
    const Readback page = drawAndRead([&](const DrawingContext& context) {
        end = drawText("Pages 1-12", false, false, Color::gray(0), TextAlignment::right, cell, 10.5, context);
    });
    EXPECT_EQ(page.text, "Pages 1-12");
    // Ten characters less the space, which drawAndRead drops.
    ASSERT_EQ(page.glyphs.size(), 9u);
    const Glyph& last = page.glyphs.back();
    EXPECT_NEAR(last.right, cell.maxX(), 0.02);
    EXPECT_NEAR(end.x, last.right, 0.02);
    // On the first baseline, 0.770 x size below the top.
    EXPECT_NEAR(end.y, cell.maxY() - 0.770 * 10.5, 1e-9);
    // A box reaches from below the baseline to above it, so the returned y, here 114 - 8.085 =
    // 105.915, must lie inside each one.
    for (const Glyph& glyph : page.glyphs) {
        EXPECT_LT(glyph.bottom, end.y);
        EXPECT_GT(glyph.top, end.y);
    }
    // The text starts where its measured width puts it.
    EXPECT_NEAR(page.glyphs.front().left, cell.maxX() - typographicWidth("Pages 1-12", false, 10.5), 0.02);
}

TEST(DrawText, WhiteSpaceEndingALineHangsOutsideTheAlignment) {
    // "Hello" is 22.78 wide, "Hello " 25.56: 24 points hold it only with the space hanging.
    const Rect cell{100, 100, 24, 30};
    Point rightEnd, centreEnd;
    const Readback right = drawAndRead([&](const DrawingContext& context) {
        rightEnd = drawText("Hello Hello ", false, false, Color::gray(0), TextAlignment::right, cell, 10, context);
    });
    ASSERT_EQ(right.glyphs.size(), 10u);
    EXPECT_NEAR(right.glyphs[4].right, cell.maxX(), 0.02);  // first line's "o"
    EXPECT_NEAR(right.glyphs[9].right, cell.maxX(), 0.02);  // second line's "o"
    // The end point is the edge of the last visible letter, not the place after the hanging space.
    EXPECT_NEAR(rightEnd.x, cell.maxX(), 0.02);
    // The second baseline is one line of 10 plus 7.70 below the top: 130 - 17.7 = 112.3.
    EXPECT_NEAR(rightEnd.y, cell.maxY() - 1.770 * 10, 1e-9);

    // Centring must also ignore the two trailing spaces; counting them would shift the word left
    // by the width of one space.
    const Rect wide{100, 100, 60, 30};
    const Readback centre = drawAndRead([&](const DrawingContext& context) {
        centreEnd = drawText("Hello  ", true, false, Color::gray(0), TextAlignment::center, wide, 10, context);
    });
    ASSERT_EQ(centre.glyphs.size(), 5u);
    const double width = typographicWidth("Hello", true, 10);
    EXPECT_NEAR(centre.glyphs.front().left, wide.midX() - width / 2, 0.02);
    EXPECT_NEAR(centreEnd.x, wide.midX() + width / 2, 0.02);
}

TEST(DrawText, OnlyLinesThatFitWholeInTheGrownFrameAreDrawn) {
    // Lines are 10.5 high; the frame reaches 4 points below the rectangle.
    struct Case {
        double height;
        std::string text;
        int lines;
    };
    // The heights sit on either side of each limit: n lines need n x 10.5 - 4 points, which is
    // 6.5, 17 and 27.5. At 6.4 the grown frame is 10.4 high, too little for one line.
    const Case cases[] = {{6.4, "", 0}, {6.5, "one", 1}, {16.9, "one", 1}, {17, "one\ntwo", 2},
                          {27.5, "one\ntwo\nthree", 3}, {100, "one\ntwo\nthree", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        // The top edge stays at 150 whatever the height, so the expected baselines below do not
        // depend on it.
        const Rect rect{20, 150 - c.height, 100, c.height};
        Point end;
        const Readback page = drawAndRead([&](const DrawingContext& context) {
            end = drawText("one\ntwo\nthree", false, false, Color::gray(0), TextAlignment::left, rect, 10.5, context);
        });
        // Line breaks at the end of the extracted text are dropped; those between lines stay and
        // are compared.
        std::string lines = page.text;
        while (!lines.empty() && lines.back() == '\n') lines.pop_back();
        EXPECT_EQ(lines, c.text);
        if (c.lines == 0) {
            // With no line drawn, the end point falls back to the top left corner.
            EXPECT_EQ(end, (Point{20, 150}));
        } else {
            // For two lines this is 150 - 1.770 x 10.5 = 131.415, the baseline of the last line
            // that was drawn.
            EXPECT_NEAR(end.y, 150 - (c.lines - 1 + 0.770) * 10.5, 1e-9);
            EXPECT_NEAR(end.x, page.glyphs.back().right, 0.02);
        }
    }
}

TEST(DrawText, EmptyTextDrawsNothingAndReturnsTheTopLeftCorner) {
    Point end;
    const Readback page = drawAndRead([&](const DrawingContext& context) {
        end = drawText("", true, false, Color::gray(0), TextAlignment::center, Rect{40, 60, 100, 20}, 12, context);
    });
    // Centring does not move the point of an empty text: x stays 40 rather than the middle at 90,
    // and y is 60 + 20.
    EXPECT_EQ(end, (Point{40, 80}));
    EXPECT_TRUE(page.glyphs.empty());
}

TEST(DrawText, FacesAndColour) {
    const Readback page = drawAndRead([&](const DrawingContext& context) {
        // The three letters stand 30 points apart going down the page, and the checks below rely
        // on poppler returning them in that order.
        drawText("R", false, false, Color::gray(0), TextAlignment::left, Rect{10, 150, 100, 20}, 12, context);
        drawText("I", false, true, Color{1, 0, 0, 1}, TextAlignment::left, Rect{10, 120, 100, 20}, 12, context);
        drawText("B", true, true, Color::gray(0), TextAlignment::left, Rect{10, 90, 100, 20}, 12, context);
    });
    ASSERT_EQ(page.glyphs.size(), 3u);
    EXPECT_TRUE(contains(page.glyphs[0].font, "NimbusSans-Regular")) << page.glyphs[0].font;
    EXPECT_TRUE(contains(page.glyphs[1].font, "NimbusSans-Italic")) << page.glyphs[1].font;
    EXPECT_NEAR(page.glyphs[1].red, 1, 0.01);
    // Bold wins over italic.
    EXPECT_TRUE(contains(page.glyphs[2].font, "NimbusSans-Bold")) << page.glyphs[2].font;
}

TEST(DrawText, WrappedTextStaysInsideItsCellAndReadsBackWhole) {
    const std::string text = "Witness statement of Dr Amelia Hartley-Finch with exhibits AH1 to AH14";
    const Rect cell{30, 40, 140, 100};
    const Readback page = drawAndRead([&](const DrawingContext& context) {
        drawText(text, false, false, Color::gray(0), TextAlignment::left, cell, 10.5, context);
    });
    // The glyphs carry no spaces, so the joined text is compared with the input stripped of its
    // own. A lost letter or an added hyphen would show as a difference.
    std::string words;
    for (const Glyph& glyph : page.glyphs) {
        words += glyph.text;
        EXPECT_GE(glyph.left, cell.minX() - 0.02);
        EXPECT_LE(glyph.right, cell.maxX() + 0.02);
    }
    std::string expected = text;
    std::erase(expected, ' ');
    EXPECT_EQ(words, expected);
    // As many lines as the height says.
    EXPECT_EQ(textHeight(text, false, 10.5, cell.width), 32);
    // The third baseline is at 140 - 29.085 = 110.915; the tolerance lets the box bottom lie
    // anywhere from there to 0.6 x size below it.
    EXPECT_NEAR(page.glyphs.back().bottom, cell.maxY() - 2.770 * 10.5 - 0.3 * 10.5, 0.3 * 10.5);
}

TEST(DrawText, AWordWiderThanTheCellBreaksBetweenCharactersWithoutHyphens) {
    const std::string word = "Supercalifragilisticexpialidocious";  // 168.4 points at 10.5
    // At 60 points a line the word needs three lines, since two hold at most 120.
    const Rect cell{100, 50, 60, 60};
    Point end;
    const Readback page = drawAndRead([&](const DrawingContext& context) {
        end = drawText(word, false, false, Color::gray(0), TextAlignment::left, cell, 10.5, context);
    });
    std::string letters;
    for (const Glyph& glyph : page.glyphs) {
        letters += glyph.text;
        EXPECT_LE(glyph.right, cell.maxX() + 0.02);
    }
    // Equality also rules out a hyphen at the breaks, because it would be read back as a glyph.
    EXPECT_EQ(letters, word);
    EXPECT_EQ(textHeight(word, false, 10.5, cell.width), 32);  // three lines
    EXPECT_NEAR(end.y, cell.maxY() - 2.770 * 10.5, 1e-9);
    EXPECT_NEAR(end.x, page.glyphs.back().right, 0.02);
}

// Every text of our own pages is drawn and measured as the window shows it:
// a bidirectional control or zero-width character neither reverses nor
// hides the words around it, and takes no room.
TEST(DrawText, TextIsDrawnAsTheWindowShowsIt) {
    // The cell is wide enough for the whole text on one line, so the end point can be checked as
    // the left edge plus the plain width.
    const Rect cell{10, 20, 280, 160};
    const double plain = typographicWidth("Typed Reversed text", false, 12);
    for (const char* h : {"\u202a", "\u202b", "\u202c", "\u202d", "\u202e", "\u2066", "\u2067", "\u2068", "\u2069",
                          "\u200b", "\u2060", "\ufeff", "\u200e", "\u00ad", "\u034f"}) {
        SCOPED_TRACE(h);
        // The character stands once before a word and once at the very end, so both an effect on
        // the text after it and added width at the end would be noticed.
        const std::string text = std::string("Typed ") + h + "Reversed text" + h;
        Point end;
        const Readback page = drawAndRead([&](const DrawingContext& context) {
            end = drawText(text, false, false, Color::gray(0), TextAlignment::left, cell, 12, context);
        });
        std::string letters;
        for (const Glyph& glyph : page.glyphs) letters += glyph.text;
        EXPECT_EQ(letters, "TypedReversedtext");
        EXPECT_FALSE(contains(page.text, h)) << page.text;
        // Compared exactly: the character must add nothing at all to the measured width.
        EXPECT_EQ(typographicWidth(text, false, 12), plain);
        EXPECT_NEAR(end.x, cell.minX() + plain, 0.01);
    }
}
