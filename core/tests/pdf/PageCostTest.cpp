// The weight of a page before poppler sees it: form drawings counted with
// their multiplicity, through forms, patterns, Type 3 glyphs and annotation
// looks; a form drawn inside itself counts once, as poppler draws it.
#include <gtest/gtest.h>

#include <string>

#include "pdf/PageCost.h"
#include "platform/pdf/PdfDocument.h"
#include "tests/fixtures/PdfFixtures.h"

using namespace plenwick;

namespace {

// Forms F(depth-1) … F0, each drawing the next `fanOut` times; the
// resources that reach F0, as dictionary text.
std::string chain(fixtures::PdfBuilder& b, int depth, int fanOut) {
    std::string draws;
    for (int k = 0; k < fanOut; ++k) draws += "/N Do ";
    QPDFObjectHandle next = b.addStream("0 0 1 1 re f", "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] >>");
    for (int level = 1; level < depth; ++level)
        next = b.addStream(draws, "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /N " +
                                      fixtures::PdfBuilder::ref(next) + " >> >> >>");
    return "<< /XObject << /N " + fixtures::PdfBuilder::ref(next) + " >> >>";
}

bool within(const std::string& bytes) {
    auto doc = pdf::Document::open(bytes);
    return doc && pagecost::withinBudget(*doc->page(0));
}

}  // namespace

TEST(PageCost, CountsEveryDrawingWithItsMultiplicity) {
    struct Case {
        const char* name;
        int depth, fanOut;
        bool within;
    } cases[] = {
        {"one form", 1, 1, true},
        {"ten deep, once each", 10, 1, true},
        {"4^7 = 16,384 drawings", 8, 4, true},
        {"4^9 = 262,144 drawings", 10, 4, false},
        {"2^30 drawings", 31, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* how : {"content", "pattern", "annotation", "type3"}) {
            SCOPED_TRACE(how);
            fixtures::PdfBuilder b;
            const std::string resources = chain(b, c.depth, c.fanOut);
            const std::string w = how;
            if (w == "content") {
                b.addPage("/N Do", resources);
            } else if (w == "pattern") {
                auto pattern = b.addStream("/N Do", "<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1 1] "
                                                    "/XStep 1 /YStep 1 /Resources " + resources + " >>");
                b.addPage("/Pattern cs /P scn 0 0 9 9 re f", "<< /Pattern << /P " + b.ref(pattern) + " >> >>");
            } else if (w == "annotation") {
                auto look = b.addStream("/N Do", "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources " +
                                                     resources + " >>");
                b.addPage("", "<< >>",
                          "/Annots [<< /Type /Annot /Subtype /Stamp /Rect [0 0 9 9] /AP << /N " + b.ref(look) + " >> >>]");
            } else {
                auto glyph = b.addStream("0 0 d0 /N Do");
                b.addPage("BT /T 12 Tf (a) Tj ET",
                          "<< /Font << /T << /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [1 0 0 1 0 0] "
                          "/CharProcs << /a " + b.ref(glyph) + " >> /Encoding << /Differences [97 /a] >> "
                          "/FirstChar 97 /LastChar 97 /Widths [1] /Resources " + resources + " >> >> >>");
            }
            EXPECT_EQ(within(b.write()), c.within);
        }
    }
}

TEST(PageCost, FormsDrawnInsideThemselvesCountOnce) {
    fixtures::PdfBuilder b;
    auto a = b.addStream("/Self Do /Self Do /Self Do", "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] >>");
    a.getDict().replaceKey("/Resources", b.object("<< /XObject << /Self " + b.ref(a) + " >> >>"));
    std::string many;
    for (int k = 0; k < 1000; ++k) many += "/A Do\n";
    b.addPage(many, "<< /XObject << /A " + b.ref(a) + " >> >>");
    EXPECT_TRUE(within(b.write()));
}

// Poppler reads every entry of a page's annotation list, whatever it holds:
// a list longer than the budget is over it before any entry is read.
TEST(PageCost, LongAnnotationListsAreWeighedByTheirLength) {
    struct Case {
        const char* name;
        int entries;
        const char* entry;
        bool within;
    } cases[] = {
        {"100,000 notes", 100'000, "<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] >>", false},
        {"100,000 nulls", 100'000, "null", false},
        {"a thousand notes", 1000, "<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] >>", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixtures::PdfBuilder b;
        const std::string entry = b.ref(b.add(c.entry)) + " ";
        std::string list;
        for (int k = 0; k < c.entries; ++k) list += entry;
        b.addPage("", "<< >>", "/Annots [" + list + "]");
        EXPECT_EQ(within(b.write()), c.within);
    }
}

// A font's /ToUnicode map is measured once for the pages that share it: the
// maps found within their bound are kept, and a map beyond it puts every
// page that reaches it over budget, however often it is asked about.
TEST(PageCost, FontMapsMeasuredOnceAcrossPages) {
    fixtures::PdfBuilder b;
    auto small = b.addStream("1 beginbfchar\n<41> <0041>\nendbfchar\n");
    auto large = b.addStream(std::string(pagecost::kMaxToUnicodeBytes + 1, ' '));
    auto font = [&](const QPDFObjectHandle& map) {
        return fixtures::PdfBuilder::ref(
            b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode " + fixtures::PdfBuilder::ref(map) + " >>"));
    };
    const std::string smallFont = font(small), largeFont = font(large);
    const std::string words = "BT /F1 12 Tf (A) Tj ET";
    b.addPage(words, "<< /Font << /F1 " + smallFont + " >> >>");
    b.addPage(words, "<< /Font << /F1 " + largeFont + " >> >>");
    b.addPage(words, "<< /Font << /F1 " + smallFont + " /F2 " + largeFont + " >> >>");
    auto doc = pdf::Document::open(b.write({.encryption = std::nullopt, .compressStreams = true}));
    ASSERT_TRUE(doc);

    pdf::ObjectSet measured;
    for (int round = 0; round < 2; ++round) {
        EXPECT_TRUE(pagecost::withinBudget(*doc->page(0), &measured));
        EXPECT_FALSE(pagecost::withinBudget(*doc->page(1), &measured));
        EXPECT_FALSE(pagecost::withinBudget(*doc->page(2), &measured));
        EXPECT_EQ(pagecost::withinBudget(*doc->page(2)), false);
    }
    ASSERT_EQ(measured.size(), 1u);
    EXPECT_TRUE(measured.count(pdf::identity(*pdf::stream(*pdf::dictionary(*pdf::dictionary(
        *pdf::dictionary(*doc->page(0), "Resources"), "Font"), "F1"), "ToUnicode"))));
}
