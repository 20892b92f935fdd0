// Measuring: the faces have Helvetica's advance widths, heights follow the
// line model (one line = 1.0 x size, at least 1.25 x size), wrapping is by word.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/text/TextEngine.h"

using namespace plenwick::platform;

namespace {

struct WidthCase {
    const char* text;
    bool bold;
    double size;
    double exact;  // sum of the advance widths (Helvetica metrics) x size / 1000
};

}  // namespace

TEST(TextWidth, HelveticaAdvanceWidthsRoundedUp) {
    const WidthCase cases[] = {
        {"Pages", true, 10.5, 30.933},          // P 667, a 556, g 611, e 556, s 556
        {"Hello", false, 10, 22.78},            // H 722, e 556, l 222, l 222, o 556
        {"Pages", false, 10.5, 29.7675},        // P 667, a 556, g 556, e 556, s 500
        {"Document", true, 10.5, 51.3345},      // D 722, o 611, c 556, u 611, m 889, e 556, n 611, t 333
        {"Date", true, 10.5, 22.7535},          // D 722, a 556, t 333, e 556
        {"No.", true, 10.5, 16.9155},           // N 722, o 611, period 278
        {"1-12", false, 10.5, 21.0105},         // one 556, hyphen 333, one 556, two 556
        {"AV To", false, 10, 27.79},            // the kerning pairs AV and To are not applied
        {"Exhibit 12", false, 10.5, 46.1055},   // space 278
        {"Caf\u00e9 \u2013 1", false, 11, 41.58},  // eacute 556, endash 556
    };
    for (const WidthCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_NEAR(typographicWidth(c.text, c.bold, c.size), c.exact, 0.01);
        EXPECT_EQ(textWidth(c.text, c.bold, c.size), std::ceil(c.exact));
    }
}

TEST(TextWidth, EmptyAndLineBreaks) {
    EXPECT_EQ(textWidth("", false, 10.5), 0);
    EXPECT_EQ(textWidth("\n", true, 10.5), 0);
    // One line: the break takes no room.
    EXPECT_EQ(textWidth("Hel\nlo", false, 10), 23);
    // Control characters, NUL included, take no room.
    EXPECT_NEAR(typographicWidth(std::string("H\x01\x7f\u0090", 6) + "ello", false, 10), 22.78, 0.01);
    // Tabs stop every 28 points.
    EXPECT_NEAR(typographicWidth("H\tH", false, 10), 28 + 7.22, 0.01);
    // Trailing white space counts in a line's width.
    EXPECT_EQ(textWidth("Hello ", false, 10), std::ceil(22.78 + 2.78));
}

TEST(TextHeight, LinesOfOneSizeAndAMinimum) {
    EXPECT_EQ(textHeight("Pages", true, 10.5, 100), 14);
    EXPECT_EQ(textHeight("Pages\nPages", true, 10.5, 100), 21);
    EXPECT_EQ(textHeight("Pages\nPages\nPages", true, 10.5, 100), 32);
    EXPECT_EQ(textHeight("", false, 16, 100), 20);
    EXPECT_EQ(textHeight("", false, 10.5, 100), 14);
    EXPECT_EQ(textHeight("", false, 11, 100), 14);
    for (const char* separator : {"\n", "\r", "\r\n", "\v", "\f", "\u0085", "\u2028", "\u2029"}) {
        SCOPED_TRACE(::testing::PrintToString(std::string(separator)));
        EXPECT_EQ(textHeight(std::string("Pages") + separator + "Pages", true, 10.5, 100), 21);
    }
    // A final line break makes no further line.
    EXPECT_EQ(textHeight("Pages\nPages\n", true, 10.5, 100), 21);
}

TEST(TextHeight, WrapsAtWordsAndBreaksLongWords) {
    // "Hello Hello" is 52.34 wide at 10: at 40 it takes two lines, at 60 one.
    EXPECT_EQ(textHeight("Hello Hello", false, 10, 60), 13);
    EXPECT_EQ(textHeight("Hello Hello", false, 10, 40), 20);
    // The space that ends a line hangs beyond the width.
    EXPECT_EQ(textHeight("Hello Hello", false, 10, 22.8), 20);
    EXPECT_EQ(textHeight("Hello Hello Hello", false, 10, 22.8), 30);
    // A word longer than the width breaks between characters: 48 x "H" of 7.22.
    EXPECT_EQ(textHeight(std::string(48, 'H'), false, 10, 100), 40);
    // Widths below 10 count as 10: each line holds one "H".
    EXPECT_EQ(textHeight("HHH", false, 10, 0), 30);
}

TEST(TextWidth, LatinTextKeepsItsWidthsNextToFallbackCharacters) {
    // U+2713 and U+6F22 are not in the faces: whatever font draws them, the
    // letters around them are still measured in ours.
    for (const char* foreign : {"\u2713", "\u6f22"}) {
        SCOPED_TRACE(foreign);
        const std::string mixed = std::string("Hello") + foreign + "Pages";
        EXPECT_NEAR(typographicWidth(mixed, false, 10) - typographicWidth(foreign, false, 10),
                    typographicWidth("HelloPages", false, 10), 0.01);
    }
}

TEST(TextWidth, InvalidAndOversizedInputIsBounded) {
    EXPECT_GT(textWidth("\xff\xfe" "abc", false, 10), textWidth("abc", false, 10));
    EXPECT_EQ(textWidth("Pages", true, 0), 0);
    EXPECT_EQ(textWidth("Pages", true, std::nan("")), 0);
    EXPECT_EQ(textHeight("Pages", true, -3, 100), 0);
    // Texts are cut at 100000 bytes; a long line is measured without overflowing.
    EXPECT_NEAR(typographicWidth(std::string(200000, 'H'), false, 100), 100000 * 72.2, 100000 * 72.2 * 1e-4);
    EXPECT_EQ(textHeight(std::string(2000, 'H'), false, 10, 1e12), 13);
}

TEST(TextEngine, MeasuresTheSameOnEveryThread) {
    const std::vector<std::string> texts = {"Pages", "Witness statement of Amelia Hartley", "12\u201315",
                                            "Tab", "Exhibit bundle volume 2 of 3", "INDEX (continued)"};
    // Widths, heights and the end points of drawn texts, each drawn into its own surface.
    const auto measure = [&texts] {
        std::vector<double> values;
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 200, 200);
        cairo_t* cr = cairo_create(surface);
        for (const std::string& text : texts) {
            values.push_back(typographicWidth(text, true, 10.5));
            values.push_back(textHeight(text, false, 10.5, 60));
            const plenwick::Point end = drawText(text, false, true, plenwick::Color::gray(0), TextAlignment::right,
                                                 plenwick::Rect{10, 10, 60, 100}, 10.5, DrawingContext{cr, 200});
            values.push_back(end.x);
            values.push_back(end.y);
        }
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
        return values;
    };
    const std::vector<double> expected = measure();
    std::vector<std::vector<double>> results(4);
    std::vector<std::thread> threads;
    for (auto& result : results) {
        threads.emplace_back([&measure, &result] {
            for (int round = 0; round < 100; ++round) result = measure();
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (const auto& result : results) EXPECT_EQ(result, expected);
}

TEST(TextEngine, MissingFaceFilesAreNamed) {
    EXPECT_NO_THROW(ensureFontsLoaded());
    EXPECT_NO_THROW(requireFaceFiles("/usr/share/fonts/opentype/urw-base35/"));
    try {
        requireFaceFiles("/nonexistent/fonts/");
        ADD_FAILURE() << "no error for a missing face";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("/nonexistent/fonts/NimbusSans-Regular.otf"), std::string::npos)
            << error.what();
    }
}
