// Page findings of opened sources, the words-under-a-rectangle test, and the
// text-lost test of written files.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pdf/FaithfulPDF.h"
#include "tests/fixtures/PdfFixtures.h"

using namespace plenwick;

namespace {

constexpr const char* kHelvetica = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";
constexpr const char* kWords = "BT /F1 12 Tf 100 700 Td (Words on the page) Tj ET\n";

std::shared_ptr<FaithfulPDF> open(const std::string& bytes) { return FaithfulPDF::open(bytes, false).value(); }

// An optional-content group that is off, listed in the catalog.
std::string offGroup(fixtures::PdfBuilder& b) {
    auto ocg = b.add("<< /Type /OCG /Name (Draft) >>");
    b.setCatalog("OCProperties", "<< /OCGs [" + b.ref(ocg) + "] /D << /OFF [" + b.ref(ocg) + "] >> >>");
    return b.ref(ocg);
}

// A group that is on but that a reader may turn off by itself when the
// document is viewed: whether it shows cannot be told.
std::string unsureGroup(fixtures::PdfBuilder& b) {
    auto ocg = b.add("<< /Type /OCG /Name (Draft) /Usage << /View << /ViewState /OFF >> >> >>");
    b.setCatalog("OCProperties", "<< /OCGs [" + b.ref(ocg) + "] /D << /AS [<< /Event /View /Category [/View] /OCGs [" +
                                     b.ref(ocg) + "] >>] >> >>");
    return b.ref(ocg);
}

// Resources whose pattern paints on the group: found without a scan.
std::string patternResources(fixtures::PdfBuilder& b, const std::string& ocg) {
    auto pattern = b.addStream("/OC /L1 BDC 0 0 5 5 re f EMC",
                               "<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 5 5] /XStep 5 /YStep 5 "
                               "/Resources << /Properties << /L1 " + ocg + " >> >> >>");
    return "<< /Pattern << /P1 " + fixtures::PdfBuilder::ref(pattern) + " >> >>";
}

}  // namespace

TEST(PageFindings, PendingRedactionsHideEverythingButLayers) {
    fixtures::PdfBuilder b;
    std::string ocg = offGroup(b);
    b.addPage(kWords, kHelvetica);
    // A redaction among a link, a password field and a bordered square.
    b.addPage("/Pattern cs /P1 scn 0 0 200 200 re f\n", patternResources(b, ocg),
              "/Annots [<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /Dest [0 /Fit] >> "
              "<< /Type /Annot /Subtype /Widget /FT /Tx /Ff 8192 /V (pw) /F 4 /Rect [10 10 90 30] >> "
              "<< /Type /Annot /Subtype /Redact /Rect [0 0 50 50] >>]");
    b.addPage("", "<< >>", "/Annots << /Type /Annot /Subtype /Redact /Rect [0 0 50 50] >>");
    auto pdf = open(b.write());

    PageFindings redacted = pdf->findings(1);
    EXPECT_TRUE(redacted.pendingRedaction);
    EXPECT_TRUE(redacted.showsHidden);
    EXPECT_EQ(redacted.links, 0);
    EXPECT_EQ(redacted.leftOut, 0);
    EXPECT_FALSE(redacted.secretField);
    EXPECT_TRUE(redacted.fieldNames.empty());
    EXPECT_EQ(pdf->findings(1), redacted);  // cached

    EXPECT_TRUE(pdf->findings(0).isEmpty());
    EXPECT_TRUE(pdf->findings(3).isEmpty());   // no such page
    EXPECT_TRUE(pdf->findings(-1).isEmpty());

    EXPECT_EQ(pdf->redactionPages(), (std::vector<std::int64_t>{2, 3}));
    // Findings of several pages are added in the order asked.
    PDFFindings some = pdf->findings(std::vector<std::int64_t>{2, 0, 1});
    EXPECT_EQ(some.redactionPages, (std::vector<std::int64_t>{3, 2}));
    EXPECT_EQ(pdf->findings().redactionPages, (std::vector<std::int64_t>{2, 3}));
}

TEST(PageFindings, HiddenLayersFromContentResourcesAndAnnotations) {
    auto findings = [](const std::string& bytes) { return open(bytes)->findings(0); };

    {
        // Marked content without optional content in the catalog: nothing to hide.
        fixtures::PdfBuilder b;
        auto ocg = b.add("<< /Type /OCG /Name (Draft) >>");
        b.addPage("/OC /L1 BDC 0 0 200 200 re f EMC\n", "<< /Properties << /L1 " + b.ref(ocg) + " >> >>");
        EXPECT_FALSE(findings(b.write()).showsHidden) << "no /OCProperties";
    }
    {
        // Content on a group whose state cannot be told, through resources
        // the page inherits from its page-tree node: the page is scanned.
        fixtures::PdfBuilder b;
        std::string ocg = unsureGroup(b);
        auto node = b.addPagesNode("/Resources << /Properties << /L1 " + ocg + " >> >>");
        b.addPage("/OC /L1 BDC 0 0 200 200 re f EMC\n", "", "", node);
        b.addPage("0 0 200 200 re f\n", "", "", node);
        auto pdf = open(b.write());
        EXPECT_TRUE(pdf->findings(0).showsHidden) << "inherited resources";
        EXPECT_FALSE(pdf->findings(1).showsHidden) << "inherited resources, layer not used";
    }
    {
        // Only a pattern uses a layer that is off: found without scanning.
        fixtures::PdfBuilder b;
        std::string ocg = offGroup(b);
        b.addPage("0 0 200 200 re f\n", patternResources(b, ocg));
        EXPECT_TRUE(findings(b.write()).showsHidden) << "pattern";
    }
    {
        // A printed square whose /OC names a group the catalog does not list.
        fixtures::PdfBuilder b;
        offGroup(b);
        auto stray = b.add("<< /Type /OCG /Name (Stray) >>");
        b.addPage("", "<< >>",
                  "/Annots [<< /Type /Annot /Subtype /Square /F 4 /Rect [10 10 90 90] /C [1 0 0] /OC " +
                      b.ref(stray) + " >>]");
        EXPECT_TRUE(findings(b.write()).showsHidden) << "annotation layer";
    }
}

TEST(PageFindings, FieldsMarksAndLinksAreTakenOver) {
    fixtures::PdfBuilder b;
    auto look = b.addStream("BT /F1 10 Tf 2 5 Td (xyz) Tj ET", std::string("<< /Type /XObject /Subtype /Form "
                                                                           "/BBox [0 0 150 20] /Resources ") +
                                                                   kHelvetica + " >>");
    auto total = b.add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (Total) /V (abc) /F 4 /Rect [100 600 250 620] "
                       "/AP << /N " + fixtures::PdfBuilder::ref(look) + " >> >>");
    b.setCatalog("AcroForm", "<< /Fields [" + b.ref(total) + "] /NeedAppearances true >>");
    b.addPage(kWords, kHelvetica,
              "/Annots [" + b.ref(total) +
                  " << /Type /Annot /Subtype /Link /Rect [0 0 10 10] /A << /S /GoTo /D [0 /Fit] >> >>"
                  " << /Type /Annot /Subtype /Link /Rect [0 0 10 10] /A << /S /URI /URI (https://example.org) >> >>"
                  " << /Type /Annot /Subtype /Sound /F 4 /Rect [300 300 320 320] >>]");
    // The same kind of field lying over the words: leaving it out uncovers them.
    auto over = b.add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (Over) /V (abc) /F 4 /Rect [90 690 300 715] "
                      "/AP << /N " + fixtures::PdfBuilder::ref(look) + " >> >>");
    b.addPage(kWords, kHelvetica, "/Annots [" + b.ref(over) + "]");
    auto pdf = open(b.write());
    PageFindings f = pdf->findings(0);
    EXPECT_FALSE(f.losesContent);
    EXPECT_EQ(f.unsureFields, 1);
    EXPECT_EQ(f.fieldNames, std::vector<std::string>{"Total"});
    EXPECT_EQ(f.links, 1);
    EXPECT_EQ(f.leftOut, 2);  // the unsure field and the sound
    EXPECT_FALSE(f.pendingRedaction);
    EXPECT_FALSE(f.xfaForm);

    PageFindings uncovered = pdf->findings(1);
    EXPECT_TRUE(uncovered.losesContent);
    EXPECT_EQ(uncovered.fieldNames, std::vector<std::string>{"Over"});
}

TEST(PageFindings, WordsUnderARectangle) {
    fixtures::PdfBuilder b;
    b.addPage(kWords, kHelvetica);
    b.addPage("BT /F1 12 Tf 300 2 Td (7) Tj ET\n", kHelvetica, "/CropBox [0 0 612 400] /Rotate 90");
    auto pdf = open(b.write());

    EXPECT_TRUE(pdf->hasWords(0, {90, 690, 200, 30}, false));
    EXPECT_FALSE(pdf->hasWords(0, {90, 500, 200, 30}, true));
    // Only 1.5 points of the rectangle lie on the page: too little to test.
    EXPECT_FALSE(pdf->hasWords(0, {-198.5, 690, 200, 30}, true));
    EXPECT_FALSE(pdf->hasWords(2, {0, 0, 612, 792}, true));
    // A lone digit is a word only when numbers count, on a turned page too.
    EXPECT_TRUE(pdf->hasWords(1, {290, 0, 30, 20}, true));
    EXPECT_FALSE(pdf->hasWords(1, {290, 0, 30, 20}, false));
}

TEST(TextLost, PagesWhoseFontsLackText) {
    fixtures::PdfBuilder b;
    auto lost = b.add("<< /Type /Font /Subtype /Type0 /BaseFont /Lost /Encoding /Identity-H /DescendantFonts [<< "
                      "/Type /Font /Subtype /CIDFontType2 /BaseFont /Lost /CIDSystemInfo << /Registry (Adobe) "
                      "/Ordering (Identity) /Supplement 0 >> >>] >>");
    auto form = b.addStream("BT /F9 12 Tf (ab) Tj ET", "<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] "
                                                       "/Resources << /Font << /F9 " + b.ref(lost) + " >> >> >>");
    // Pages 1 and 2 use only a simple font; page 3 draws the form; pages 4
    // and 5 use the lost font themselves; page 6 inherits it (not looked at).
    b.addPage(kWords, kHelvetica);
    b.addPage(kWords, kHelvetica);
    b.addPage("/X1 Do", "<< /XObject << /X1 " + fixtures::PdfBuilder::ref(form) + " >> >>");
    for (int n = 0; n < 2; ++n) b.addPage("BT /F9 12 Tf (ab) Tj ET", "<< /Font << /F9 " + b.ref(lost) + " >> >>");
    auto node = b.addPagesNode("/Resources << /Font << /F9 " + b.ref(lost) + " >> >>");
    b.addPage("BT /F9 12 Tf (ab) Tj ET", "", "", node);
    EXPECT_EQ(FaithfulPDF::textLost(b.write()), (std::vector<std::int64_t>{3, 4, 5}));

    // A form that draws itself does not loop.
    fixtures::PdfBuilder c;
    auto selfForm = c.addStream("/X1 Do", "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] >>");
    auto selfResources = c.add("<< /XObject << /X1 " + fixtures::PdfBuilder::ref(selfForm) + " >> >>");
    selfForm.getDict().replaceKey("/Resources", selfResources);
    c.addPage("/X1 Do", fixtures::PdfBuilder::ref(selfResources));
    EXPECT_TRUE(FaithfulPDF::textLost(c.write()).empty());

    EXPECT_TRUE(FaithfulPDF::textLost("").empty());
    EXPECT_TRUE(FaithfulPDF::textLost("%PDF-1.7 nothing else").empty());
}
