// Annotations' appearance streams in the bundle look as viewers draw the
// annotations: their forms' groups and matrices as viewers treat them, a
// highlight's words beneath as dark as on the page alone.
#include <gtest/gtest.h>

#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <fstream>
#include <set>

#include "DrawSupport.h"
#include "pdf/marks/Marks.h"
#include "tests/fixtures/PdfFixtures.h"

using namespace plenwick;
using namespace plenwick::drawtest;

namespace {

const char* const kHelvetica = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";

// Three lines of black words, 30 points high, their tops 20, 70 and 120
// points below the top of a 300 × 260 page, from x = 45.
constexpr int kTops[] = {20, 70, 120};

std::string threeLines() {
    std::string text = "0 g BT /F1 24 Tf";
    for (int top : kTops) text += " 1 0 0 1 45 " + std::to_string(260 - top - 24) + " Tm (HIGHLIGHTED) Tj";
    return text + " ET";
}

// A highlight over the three lines: its look fills each line's band in yellow.
const char* const kQuads =
    "/QuadPoints [40 240 240 240 40 210 240 210 40 190 240 190 40 160 240 160 40 140 240 140 40 110 240 110]";
const char* const kYellowBands = "1 1 0 rg 40 210 200 30 re 40 160 200 30 re 40 110 200 30 re f";

void writeFile(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::string streamText(QPDFObjectHandle stream) {
    auto data = stream.getStreamData();
    return std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
}

}  // namespace

// A highlight whose appearance is a form with a transparency group (isolated,
// not isolated, none), drawn with the Multiply or the Normal blend mode, or
// with no graphics state at all (poppler then draws a highlight of its own in
// its place), with an opacity (/CA) absent, 1 or 0.4. Viewers draw an
// annotation's form without its group, so the words under a Multiply
// highlight stay black; poppler applies /CA only to the highlights it draws
// itself. In the bundle each line's darkest pixel and the highlight's colour
// beside the words are what they are on the page alone, in poppler's cairo
// drawing (the one GNOME's viewer shows, every group made isolated) and in
// pdftoppm's (groups blended as the file says).
TEST(AppearanceLooksTest, WordsUnderHighlightsAreAsDarkAsAlone) {
    struct Group {
        const char* name;
        const char* entry;
    };
    const Group groups[] = {{"isolated", " /Group << /S /Transparency /I true /CS /DeviceRGB >>"},
                            {"not isolated", " /Group << /S /Transparency >>"},
                            {"no group", ""}};
    struct Look {
        const char* name;
        const char* content;
        const char* resources;
    };
    const std::string multiply = std::string("/GS0 gs ") + kYellowBands;
    const Look looks[] = {
        {"Multiply", multiply.c_str(), " /Resources << /ExtGState << /GS0 << /BM /Multiply >> >> >>"},
        {"Normal", multiply.c_str(), " /Resources << /ExtGState << /GS0 << /BM /Normal >> >> >>"},
        {"no graphics state", kYellowBands, ""},
    };
    const char* opacities[] = {"", " /CA 1", " /CA 0.4"};

    std::vector<std::string> names;
    fixtures::PdfBuilder b;
    for (const Group& group : groups)
        for (const Look& look : looks)
            for (const char* ca : opacities) {
                auto form = b.addStream(look.content, std::string("<< /Type /XObject /Subtype /Form /BBox [40 110 240 240]") +
                                                          group.entry + look.resources + " >>");
                b.addPage(threeLines(), kHelvetica,
                          "/MediaBox [0 0 300 260] /Annots [<< /Type /Annot /Subtype /Highlight /F 4 "
                          "/Rect [40 110 240 240] /C [1 1 0]" + std::string(ca) + " " + kQuads + " /AP << /N " +
                              b.ref(form) + " >> >>]");
                names.push_back(std::string(group.name) + ", " + look.name + "," + ca);
            }
    const std::string source = b.write();
    const std::string sourcePath = scratch("highlight-groups-source.pdf");
    writeFile(sourcePath, source);
    auto pdf = FaithfulPDF::open(source, false).value();
    Drawn drawn = drawBundle(*pdf, "highlight-groups.pdf");
    ASSERT_EQ(drawn.results, std::vector<bool>(names.size(), true));

    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        const int page = static_cast<int>(i);
        struct Drawing {
            const char* name;
            std::optional<Raster> alone, inBundle;
        };
        const Drawing drawings[] = {
            {"poppler (cairo)", render(source, page, 2), render(drawn.bytes, page, 2)},
            {"pdftoppm", renderSplash(sourcePath, page, 2), renderSplash(scratch("highlight-groups.pdf"), page, 2)},
        };
        for (const Drawing& d : drawings) {
            SCOPED_TRACE(d.name);
            ASSERT_TRUE(d.alone && d.inBundle);
            for (int top : kTops) {
                SCOPED_TRACE(top);
                EXPECT_NEAR(darkestInLine(*d.inBundle, top), darkestInLine(*d.alone, top), 16);
                // Beside the words (x = 225 points, the middle of the line):
                // the highlight's colour, a little lighter under an opacity.
                const std::uint32_t beside = d.alone->at(450, 2 * top + 30);
                EXPECT_LE(channelDifference(d.inBundle->at(450, 2 * top + 30), beside), 16);
                EXPECT_LT(beside & 255, 170u);
            }
            EXPECT_LT(differingShare(*d.alone, *d.inBundle, 0, 0), 0.01);
        }
    }
}

// One appearance (an isolated group, Multiply) shared by two highlights of
// one page and one of the next, and drawn by the first page's content too,
// over words below the highlights. The annotations' words show; the page's
// own drawing of the form keeps its group and hides the words under it, as
// alone; the three annotations place one copy of the form, without a group.
TEST(AppearanceLooksTest, ASharedAppearanceIsCopiedOnceAndTheSourcesUseKept) {
    fixtures::PdfBuilder b;
    auto form = b.addStream("/GS0 gs 1 1 0 rg 0 0 200 30 re f",
                            "<< /Type /XObject /Subtype /Form /BBox [0 0 200 30] /Group << /S /Transparency /I true >> "
                            "/Resources << /ExtGState << /GS0 << /BM /Multiply >> >> >> >>");
    auto highlight = [&](int bottom) {
        const std::string y0 = std::to_string(bottom), y1 = std::to_string(bottom + 30);
        return "<< /Type /Annot /Subtype /Highlight /F 4 /Rect [40 " + y0 + " 240 " + y1 + "] /C [1 1 0] /QuadPoints [40 " +
               y1 + " 240 " + y1 + " 40 " + y0 + " 240 " + y0 + "] /AP << /N " + b.ref(form) + " >> >>";
    };
    const std::string resources = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> "
                                  "/XObject << /Hl " + b.ref(form) + " >> >>";
    // The third line (top 120) is the page's own drawing of the form.
    b.addPage(threeLines() + " q 1 0 0 1 40 110 cm /Hl Do Q", resources,
              "/MediaBox [0 0 300 260] /Annots [" + highlight(210) + " " + highlight(160) + "]");
    b.addPage(threeLines(), resources, "/MediaBox [0 0 300 260] /Annots [" + highlight(210) + "]");
    const std::string source = b.write();
    const std::string sourcePath = scratch("shared-appearance-source.pdf");
    writeFile(sourcePath, source);
    auto pdf = FaithfulPDF::open(source, false).value();
    Drawn drawn = drawBundle(*pdf, "shared-appearance.pdf");
    ASSERT_EQ(drawn.results, (std::vector<bool>{true, true}));

    for (int page : {0, 1}) {
        SCOPED_TRACE(page);
        auto alone = renderSplash(sourcePath, page, 2);
        auto inBundle = renderSplash(scratch("shared-appearance.pdf"), page, 2);
        ASSERT_TRUE(alone && inBundle);
        EXPECT_LT(darkestInLine(*inBundle, 20), 40);
        for (int top : kTops) EXPECT_NEAR(darkestInLine(*inBundle, top), darkestInLine(*alone, top), 16) << top;
        EXPECT_LT(differingShare(*alone, *inBundle, 0, 0), 0.01);
    }

    QPDF q;
    q.processMemoryFile("bundle", drawn.bytes.data(), drawn.bytes.size());
    const auto pages = QPDFPageDocumentHelper(q).getAllPages();
    ASSERT_EQ(pages.size(), 2u);
    std::set<QPDFObjGen> placed;
    std::size_t grouped = 0;
    for (auto page : pages)
        for (auto& [name, form] : page.getObjectHandle().getKey("/Resources").getKey("/XObject").getDictAsMap()) {
            auto inner = form.getDict().getKey("/Resources").getKey("/XObject");
            if (!inner.isDictionary()) continue;
            for (auto& [innerName, x] : inner.getDictAsMap()) {
                if (innerName.rfind("/A", 0) == 0) {
                    placed.insert(x.getObjGen());
                    EXPECT_FALSE(x.getDict().hasKey("/Group"));
                    EXPECT_EQ(streamText(x), "/GS0 gs 1 1 0 rg 0 0 200 30 re f");
                } else if (x.getDict().getKey("/Group").getKey("/I").isBool()) {
                    // The page's own drawing of the form, through its copy of the page.
                    EXPECT_TRUE(x.getDict().getKey("/Group").getKey("/I").getBoolValue());
                    ++grouped;
                }
            }
        }
    EXPECT_EQ(placed.size(), 1u);
    EXPECT_EQ(grouped, 2u);
}

// Appearances with a matrix of their own (/Matrix): the box as the matrix
// turns it is fitted onto the annotation's rectangle, and the form is drawn
// there once, its matrix applied once, as alone.
TEST(AppearanceLooksTest, AnAppearanceWithAMatrixLandsOnItsRectangle) {
    const char* matrices[] = {"[0 1 -1 0 0 0]", "[-1 0 0 -1 100 50]", "[2 0 0 0.5 10 10]", "[1 0 0 1 0 0]"};
    fixtures::PdfBuilder b;
    for (const char* matrix : matrices) {
        // A red half and a blue half: a turn or a shift shows.
        auto form = b.addStream("1 0 0 rg 0 0 50 50 re f 0 0 1 rg 50 0 50 50 re f",
                                std::string("<< /Type /XObject /Subtype /Form /BBox [0 0 100 50] /Matrix ") + matrix + " >>");
        b.addPage("", "<< >>",
                  "/MediaBox [0 0 300 300] /Annots [<< /Type /Annot /Subtype /Stamp /F 4 /Rect [100 100 160 220] "
                  "/AP << /N " + b.ref(form) + " >> >>]");
    }
    const std::string source = b.write();
    auto pdf = FaithfulPDF::open(source, false).value();
    Drawn drawn = drawBundle(*pdf, "appearance-matrices.pdf");
    ASSERT_EQ(drawn.results, std::vector<bool>(std::size(matrices), true));
    for (std::size_t i = 0; i < std::size(matrices); ++i) {
        SCOPED_TRACE(matrices[i]);
        auto alone = render(source, static_cast<int>(i), 1);
        auto inBundle = render(drawn.bytes, static_cast<int>(i), 1);
        ASSERT_TRUE(alone && inBundle);
        EXPECT_GT(countColour(*alone, 0xFF0000), 3000u);
        EXPECT_LT(differingShare(*alone, *inBundle, 0, 0), 0.002);
    }
}

// Poppler draws a highlight of its own in place of an appearance without
// graphics states; the rule that says so agrees with poppler for each way of
// having or lacking them, and the bundle shows what the page alone shows: the
// appearance's red, or poppler's yellow.
TEST(AppearanceLooksTest, HighlightsPopplerDrawsItselfAreTold) {
    fixtures::PdfBuilder b;
    auto states = b.add("<< /G << /BM /Normal >> >>");
    auto resources = b.add("<< /ExtGState << /G << /BM /Normal >> >> >>");
    // The appearance's entries: without graphics states (poppler's own look)
    // the first four, with them (even none in the dictionary) the others.
    const std::vector<std::string> entries = {
        "",
        " /Resources << >>",
        " /Resources << /Font << >> >>",
        " /Resources << /ExtGState (G) >>",
        " /Resources << /ExtGState << >> >>",
        " /Resources << /ExtGState " + b.ref(states) + " >>",
        " /Resources " + b.ref(resources),
    };
    for (const std::string& entry : entries) {
        auto form = b.addStream("1 0 0 rg 40 110 200 30 re f",
                                "<< /Type /XObject /Subtype /Form /BBox [40 110 240 140]" + entry + " >>");
        b.addPage(threeLines(), kHelvetica,
                  "/MediaBox [0 0 300 260] /Annots [<< /Type /Annot /Subtype /Highlight /F 4 /Rect [40 110 240 140] "
                  "/C [1 1 0] /QuadPoints [40 140 240 140 40 110 240 110] /AP << /N " + b.ref(form) + " >> >>]");
    }
    const std::string source = b.write();
    auto pdf = FaithfulPDF::open(source, false).value();
    Drawn drawn = drawBundle(*pdf, "highlights-poppler-draws.pdf");
    ASSERT_EQ(drawn.results, std::vector<bool>(entries.size(), true));
    std::size_t own = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(entries[i]);
        const int page = static_cast<int>(i);
        auto alone = render(source, page, 2);
        auto inBundle = render(drawn.bytes, page, 2);
        ASSERT_TRUE(alone && inBundle);
        const bool popplersOwn = countColour(*alone, 0xFF0000) == 0;
        own += popplersOwn;
        auto annotation = pdf::dictionaries(*pdf->document().page(i), "Annots").at(0);
        EXPECT_EQ(marks::readerDrawsOwnHighlight("Highlight", *marks::appearance(annotation)), popplersOwn);
        for (std::uint32_t colour : {0xFF0000u, 0xFFFF00u})
            EXPECT_NEAR(static_cast<double>(countColour(*inBundle, colour)),
                        static_cast<double>(countColour(*alone, colour)), 200);
        EXPECT_NEAR(darkestInLine(*inBundle, kTops[2]), darkestInLine(*alone, kTops[2]), 16);
    }
    EXPECT_EQ(own, 4u);
}

// A stamp whose appearance is the very image the pages draw. An image is not
// a form: poppler draws nothing for such an appearance without a form box
// ("Bad form bounding box"), and draws one with a box as a form. Either way
// the image stays on every page of the bundle (it is one object there, shared
// with the pages' own drawing), each page shows what it shows alone, and no
// mark is counted as left out.
TEST(AppearanceLooksTest, AnAppearanceThatIsThePagesImageLeavesTheImage) {
    const char* boxes[] = {"", " /BBox [0 0 2 1]"};
    for (const char* box : boxes) {
        SCOPED_TRACE(*box ? "with a form box" : "without a form box");
        fixtures::PdfBuilder b;
        // Two pixels: red and blue.
        auto image = b.addStream(std::string("\xFF\x00\x00\x00\x00\xFF", 6),
                                 std::string("<< /Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace "
                                             "/DeviceRGB /BitsPerComponent 8") + box + " >>");
        const std::string resources = "<< /XObject << /Im0 " + b.ref(image) + " >> >>";
        const std::string stamp = "<< /Type /Annot /Subtype /Stamp /F 4 /Rect [60 180 160 230] /AP << /N " +
                                  b.ref(image) + " >> >>";
        for (int page = 0; page < 3; ++page)
            b.addPage("q 200 0 0 100 50 50 cm /Im0 Do Q", resources,
                      "/MediaBox [0 0 300 260]" + std::string(page == 1 ? " /Annots [" + stamp + "]" : ""));
        const std::string source = b.write();
        auto pdf = FaithfulPDF::open(source, false).value();
        Drawn drawn = drawBundle(*pdf, "image-appearance.pdf");
        ASSERT_EQ(drawn.results, std::vector<bool>(3, true));
        for (int page = 0; page < 3; ++page) {
            SCOPED_TRACE(page);
            auto alone = render(source, page, 1);
            auto inBundle = render(drawn.bytes, page, 1);
            ASSERT_TRUE(alone && inBundle);
            EXPECT_GT(countColour(*inBundle, 0xFF0000), 9000u);
            EXPECT_GT(countColour(*inBundle, 0x0000FF), 9000u);
            EXPECT_LT(differingShare(*alone, *inBundle, 0, 0), 0.002);
            EXPECT_EQ(pdf->findings(page).leftOut, 0);
        }
        // The bundle holds the image once, still an image; the stamp with a
        // form box is placed through a copy made a form.
        QPDF q;
        q.processMemoryFile("bundle", drawn.bytes.data(), drawn.bytes.size());
        std::size_t images = 0, forms = 0;
        for (auto& object : q.getAllObjects())
            if (object.isStream() && object.getDict().getKey("/Width").isInteger()) {
                images += object.getDict().getKey("/Subtype").isNameAndEquals("/Image");
                forms += object.getDict().getKey("/Subtype").isNameAndEquals("/Form");
            }
        EXPECT_EQ(images, 1u);
        EXPECT_EQ(forms, *box ? 1u : 0u);
    }
}

// Marks that keep upright (flag NoRotate) on turned pages: a stamp (Print and
// NoRotate, 4 + 16), a note with an appearance and the flags readers give
// notes (Print, NoZoom, NoRotate: 28) and a square without appearance (a
// shape we draw), on a page with each /Rotate. A viewer draws them upright,
// turned back about the upper-left corner of their /Rect; the bundle shows
// each page as it shows alone. Turned back on the
// page with /Rotate 180 the stamp lies over "LINE OF", and covers words
// there only.
TEST(AppearanceLooksTest, MarksThatKeepUprightOnTurnedPages) {
    struct Case {
        int rotate;
        bool covers;
    };
    const Case cases[] = {{0, false}, {90, false}, {180, true}, {270, false}};
    fixtures::PdfBuilder b;
    // Red left half, blue right half, a green strip along the top: any turn
    // or mirror shows.
    auto stampLook = b.addStream("1 0 0 rg 0 0 50 40 re f 0 0 1 rg 50 0 50 40 re f 0 0.6 0 rg 0 32 100 8 re f",
                                 "<< /Type /XObject /Subtype /Form /BBox [0 0 100 40] >>");
    auto noteLook = b.addStream("1 1 0 rg 0 0 20 20 re f 0 g 0 14 6 6 re f",
                                "<< /Type /XObject /Subtype /Form /BBox [0 0 20 20] >>");
    for (const Case& c : cases)
        b.addPage("0 g BT /F1 24 Tf 55 300 Td (LINE OF) Tj 0 -250 Td (WORDS) Tj ET", kHelvetica,
                  "/MediaBox [0 0 400 400] /Rotate " + std::to_string(c.rotate) +
                      " /Annots [<< /Type /Annot /Subtype /Stamp /F 20 /Rect [150 250 250 290] /AP << /N " +
                      b.ref(stampLook) + " >> >> << /Type /Annot /Subtype /Text /F 28 /Rect [300 100 320 120] "
                      "/AP << /N " + b.ref(noteLook) + " >> >> << /Type /Annot /Subtype /Square /F 20 "
                      "/Rect [250 150 330 190] /IC [1 0.5 0] /C [0 0 0] /BS << /W 2 >> >>]");
    const std::string source = b.write();
    auto pdf = FaithfulPDF::open(source, false).value();
    Drawn drawn = drawBundle(*pdf, "upright-marks.pdf");
    ASSERT_EQ(drawn.results, std::vector<bool>(std::size(cases), true));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].rotate);
        const int page = static_cast<int>(i);
        auto alone = render(source, page, 1);
        auto inBundle = render(drawn.bytes, page, 1);
        ASSERT_TRUE(alone && inBundle);
        EXPECT_GT(countColour(*alone, 0xFF0000), 1500u);
        EXPECT_GT(countColour(*alone, 0xFFFF00), 300u);
        EXPECT_GT(countColour(*alone, 0xFF8000), 2000u);
        EXPECT_LT(differingShare(*alone, *inBundle, 0, 0), 0.002);
        const PageFindings findings = pdf->findings(page);
        EXPECT_EQ(findings.coveredWords, cases[i].covers);
        EXPECT_EQ(findings.leftOut, 0);
    }
}

// Polygons and polylines without an appearance that keep upright (Print and
// NoRotate, 20) on turned pages: poppler turns the look it makes for them
// about the upper-left corner of their /Rect and /Vertices grown by the
// border width (at least 1), and the bundle draws them there too. The last
// rows' vertices reach beyond the /Rect, left and up.
TEST(AppearanceLooksTest, UprightPolygonsTurnAboutTheirGrownBox) {
    struct Shape {
        const char* subtype;
        int width;
        const char* vertices;
    };
    const char* const inside = "[210 100 350 100 280 180]";
    const Shape shapes[] = {{"Polygon", 0, inside},  {"Polygon", 2, inside},  {"Polygon", 8, inside},
                            {"PolyLine", 2, inside}, {"PolyLine", 8, inside}, {"Polygon", 2, "[180 100 350 100 280 215]"}};
    const int rotations[] = {90, 180, 270};
    fixtures::PdfBuilder b;
    for (const Shape& s : shapes)
        for (int rotate : rotations) {
            const std::string fill = std::string(s.subtype) == "Polygon" ? "/IC [0 0 1] " : "";
            b.addPage("0 g BT /F1 24 Tf 55 330 Td (LINE OF) Tj 0 -300 Td (WORDS) Tj ET", kHelvetica,
                      "/MediaBox [0 0 400 400] /Rotate " + std::to_string(rotate) +
                          " /Annots [<< /Type /Annot /Subtype /" + s.subtype +
                          " /F 20 /Rect [200 90 360 190] /Vertices " + s.vertices + " /C [1 0 0] " + fill +
                          "/BS << /W " + std::to_string(s.width) + " /S /S >> >>]");
        }
    const std::string source = b.write();
    auto pdf = FaithfulPDF::open(source, false).value();
    Drawn drawn = drawBundle(*pdf, "upright-polygons.pdf");
    ASSERT_EQ(drawn.results, std::vector<bool>(std::size(shapes) * std::size(rotations), true));
    for (std::size_t i = 0; i < drawn.results.size(); ++i) {
        const Shape& s = shapes[i / std::size(rotations)];
        SCOPED_TRACE(std::string(s.subtype) + " /W " + std::to_string(s.width) + " " + s.vertices + " /Rotate " +
                     std::to_string(rotations[i % std::size(rotations)]));
        const int page = static_cast<int>(i);
        auto alone = render(source, page, 1);
        auto inBundle = render(drawn.bytes, page, 1);
        ASSERT_TRUE(alone && inBundle);
        EXPECT_GT(countColour(*alone, std::string(s.subtype) == "Polygon" ? 0x0000FF : 0xFF0000), 150u);
        EXPECT_LT(differingShare(*alone, *inBundle, 0, 0), 0.002);
        EXPECT_EQ(pdf->findings(page).leftOut, 0);
    }
}

// Poppler keeps every note (Text annotation) upright on a turned page,
// whatever its flags, turned back about the upper-left corner of its /Rect:
// notes that print (4, 12: with NoZoom, 28: with NoZoom and NoRotate) show in
// the bundle where they show when the page prints alone; one that does not
// print (0) shows in neither.
TEST(AppearanceLooksTest, NotesKeepUprightWhateverTheirFlags) {
    const int flags[] = {0, 4, 12, 28};
    const int rotations[] = {0, 90, 180, 270};
    fixtures::PdfBuilder b;
    // Yellow with a black square in its upper-left corner: any turn shows.
    auto look = b.addStream("1 1 0 rg 0 0 40 40 re f 0 g 0 28 12 12 re f",
                            "<< /Type /XObject /Subtype /Form /BBox [0 0 40 40] >>");
    for (int f : flags)
        for (int rotate : rotations)
            b.addPage("0 g BT /F1 24 Tf 55 330 Td (LINE OF) Tj 0 -300 Td (WORDS) Tj ET", kHelvetica,
                      "/MediaBox [0 0 400 400] /Rotate " + std::to_string(rotate) +
                          " /Annots [<< /Type /Annot /Subtype /Text /F " + std::to_string(f) +
                          " /Rect [150 150 190 190] /AP << /N " + b.ref(look) + " >> >>]");
    const std::string source = b.write();
    auto pdf = FaithfulPDF::open(source, false).value();
    Drawn drawn = drawBundle(*pdf, "upright-notes.pdf");
    ASSERT_EQ(drawn.results, std::vector<bool>(std::size(flags) * std::size(rotations), true));
    for (std::size_t i = 0; i < drawn.results.size(); ++i) {
        const int f = flags[i / std::size(rotations)];
        SCOPED_TRACE("/F " + std::to_string(f) + " /Rotate " + std::to_string(rotations[i % std::size(rotations)]));
        const int page = static_cast<int>(i);
        auto printed = render(source, page, 1, true);
        auto inBundle = render(drawn.bytes, page, 1);
        ASSERT_TRUE(printed && inBundle);
        EXPECT_EQ(countColour(*printed, 0xFFFF00) > 1000u, f != 0);
        EXPECT_LT(differingShare(*printed, *inBundle, 0, 0), 0.002);
    }
}
