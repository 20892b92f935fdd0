#include "pdf/scan/ContentScan.h"

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

#include <functional>
#include <memory>
#include <string>

#include "platform/pdf/PdfDocument.h"
#include "tests/fixtures/PdfFixtures.h"

using namespace plenwick;
using fixtures::PdfBuilder;
using Reading = LayerDrawing::Reading;

namespace {

// A drawing path that agrees with one reading everywhere, with the given quirks.
LayerDrawing drawingWith(Reading reading, LayerDrawing::EndStops stops, bool stopsAtBlockEnd, bool skipsBlocks) {
    LayerDrawing d;
    for (auto& b : d.fits)
        for (auto& place : b)
            for (auto& kind : place) kind = {reading};
    d.firstEndStops = stops;
    d.stopsAtBlockEnd = stopsAtBlockEnd;
    d.skipsBlocks = skipsBlocks;
    d.isMeasured = true;
    return d;
}

// Nothing measured: every verdict is "drawn, unsure"; hidden sections are
// assumed to end early, end with their form and hide the forms inside them.
const LayerDrawing kUnmeasured = LayerDrawing::unmeasured();
// A reader that honours layers: draws what is meant, skips hidden sections to
// their matching EMC and does not draw forms inside them.
const LayerDrawing kHonours = drawingWith(Reading::meant, {false, false}, true, true);
// A renderer that ignores layers: draws everything.
const LayerDrawing kIgnores = drawingWith(Reading::always, {true, true}, true, false);
// A renderer that draws no optional content at all.
const LayerDrawing kNever = drawingWith(Reading::never, {false, false}, true, true);

// One opened document with layers L1 (hidden) and L2 (shown).
struct LayerDoc {
    PdfBuilder b;
    QPDFObjectHandle hidden, shown, unlisted;
    std::unique_ptr<pdf::Document> doc;

    LayerDoc() {
        hidden = b.add("<< /Type /OCG /Name (L1) >>");
        shown = b.add("<< /Type /OCG /Name (L2) >>");
        unlisted = b.add("<< /Type /OCG /Name (L3) >>");  // in no list: what a reader shows is unsure
        b.setCatalog("OCProperties", "<< /OCGs [" + PdfBuilder::ref(hidden) + " " + PdfBuilder::ref(shown) +
                                         "] /D << /OFF [" + PdfBuilder::ref(hidden) + "] >> >>");
    }
    std::string properties() const {
        return "/Properties << /Off " + PdfBuilder::ref(hidden) + " /On " + PdfBuilder::ref(shown) + " /Unl " +
               PdfBuilder::ref(unlisted) + " >>";
    }
    QPDFObjectHandle form(const std::string& content, const std::string& extra = "") {
        return b.addStream(content, "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] " + extra + " >>");
    }
    // Adds the page, writes and opens the file.
    void page(const std::string& content, const std::string& resources) {
        b.addPage(content, resources);
        doc = pdf::Document::open(b.write());
        ASSERT_TRUE(doc);
    }
    struct Flags {
        bool showsHidden, losesShown;
        bool operator==(const Flags&) const = default;
    };
    Flags scan(const LayerDrawing& drawing) {
        auto layers = LayerStates::make(*doc, &drawing);
        EXPECT_TRUE(layers);
        ContentScan s(layers.get(), &drawing);
        s.scanPage(doc->pages().at(0));
        EXPECT_EQ(s.hides.size(), s.unsureDepth.size());
        EXPECT_EQ(s.depth, 0);
        return {s.showsHidden, s.losesShown};
    }
};

std::ostream& operator<<(std::ostream& o, const LayerDoc::Flags& f) {
    return o << "{showsHidden " << f.showsHidden << ", losesShown " << f.losesShown << "}";
}

struct LayerCase {
    const char* what;
    std::string content;
    LayerDoc::Flags unmeasured, honours, ignores, never;
};

void runLayerCase(const LayerCase& c, const std::string& extraResources = "") {
    LayerDoc d;
    d.page(c.content, "<< " + d.properties() + " " + extraResources + " >>");
    EXPECT_EQ(d.scan(kUnmeasured), c.unmeasured) << c.what << " / unmeasured";
    EXPECT_EQ(d.scan(kHonours), c.honours) << c.what << " / honours";
    EXPECT_EQ(d.scan(kIgnores), c.ignores) << c.what << " / ignores";
    EXPECT_EQ(d.scan(kNever), c.never) << c.what << " / never";
}

}  // namespace

// ---------------------------------------------------------------------------
// Layer mode

TEST(ContentScanLayers, MarkedContentInPageContent) {
    const LayerDoc::Flags none{false, false}, hidden{true, false}, lost{false, true};
    const LayerCase cases[] = {
        {"hidden block painted", "/OC /Off BDC 0 0 10 10 re f EMC", hidden, none, hidden, none},
        {"visible block painted", "/OC /On BDC 0 0 10 10 re f EMC", hidden, none, none, lost},
        {"hidden block without painting", "/OC /Off BDC 0 0 10 10 re EMC", none, none, none, none},
        {"painting after the block", "/OC /Off BDC EMC 0 0 10 10 re f", none, none, none, none},
        // A visible block nested in a hidden one: the painting after the inner
        // EMC is still hidden for a reader; a renderer whose skip ends at the
        // first EMC paints it.
        {"nested, painting between the EMCs", "/OC /Off BDC /OC /On BDC EMC 0 0 1 1 re f EMC", hidden, none,
         hidden, none},
        // An /OC block whose properties cannot be found is not unsure in a page's content.
        {"unknown properties", "/OC /Nope BDC 0 0 1 1 re f EMC /OC << /Type /OCG >> BDC 0 0 1 1 re f EMC", none,
         none, none, none},
        {"other tags are plain blocks", "/Span << /ActualText (x) >> BDC /Off BMC 0 0 1 1 re f EMC EMC", none, none,
         none, none},
        {"unmatched EMC ignored", "EMC EMC /OC /Off BDC EMC 0 0 1 1 re f", none, none, none, none},
        {"BDC without operands", "BDC 0 0 1 1 re f EMC", none, none, none, none},
        {"text shown in a hidden block", "BT /OC /Off BDC (abc) Tj EMC ET", hidden, none, hidden, none},
        {"shading in a visible block", "/OC /On BDC /Sh sh EMC", hidden, none, none, lost},
        // An unsure verdict counts as showing hidden content wherever it is painted.
        {"unsure group", "/OC /Unl BDC 0 0 1 1 re f EMC", hidden, hidden, hidden, lost},
        {"unsure group, nothing painted", "/OC /Unl BDC EMC 0 0 1 1 re f", none, none, none, none},
    };
    for (const auto& c : cases) runLayerCase(c);
}

TEST(ContentScanLayers, FirstEndStopsIsWhatMatters) {
    // Same document as the nested case, under a drawing that honours the
    // readings but whose skip ends at the first EMC in a page.
    LayerDoc d;
    d.page("/OC /Off BDC /OC /On BDC EMC 0 0 1 1 re f EMC", "<< " + d.properties() + " >>");
    EXPECT_EQ(d.scan(drawingWith(Reading::meant, {true, false}, true, true)), (LayerDoc::Flags{true, false}));
    EXPECT_EQ(d.scan(drawingWith(Reading::meant, {false, true}, true, true)), (LayerDoc::Flags{false, false}));
}

TEST(ContentScanLayers, FormXObjects) {
    const LayerDoc::Flags none{false, false}, hidden{true, false}, lost{false, true};
    struct FormCase {
        const char* what;
        std::string form;       // the form's content
        std::string formExtra;  // further entries of the form's dictionary ("%OFF%" / "%ON%" for the groups)
        std::string page;
        LayerDoc::Flags unmeasured, honours, ignores, never;
    };
    const FormCase cases[] = {
        {"form with hidden /OC", "0 0 1 1 re f", "/OC %OFF%", "/Fm Do", hidden, none, hidden, none},
        {"form with visible /OC", "0 0 1 1 re f", "/OC %ON%", "/Fm Do", hidden, none, none, lost},
        {"visible form not drawn inside a hidden block", "0 0 1 1 re f", "/OC %ON%", "/OC /Off BDC /Fm Do EMC",
         hidden, none, hidden, none},
        {"plain form inside a hidden block", "0 0 1 1 re f", "", "/OC /Off BDC /Fm Do EMC", hidden, none, hidden,
         none},
        {"hidden block inside a form", "/OC /Off BDC 0 0 1 1 re f EMC", "", "/Fm Do", hidden, none, hidden, none},
        // A block left open by the form is closed when the form ends: the
        // page's painting after the Do is not inside it.
        {"block left open in a form", "/OC /Off BDC", "", "/Fm Do 0 0 1 1 re f", none, none, none, none},
        // A block whose properties are missing is unsure inside a form.
        {"unknown properties inside a form", "/OC /Nope BDC 0 0 1 1 re f EMC", "", "/Fm Do", hidden, hidden, hidden,
         hidden},
        // Surplus EMCs in a form close the invoking stream's blocks.
        {"surplus EMC in a form", "EMC", "", "/OC /Off BDC /Fm Do 0 0 1 1 re f EMC", hidden, none, hidden, none},
        // A hidden section left open in a form that the drawing ends with the form.
        {"skip left open in a form", "/OC /On BDC", "", "/Fm Do 0 0 1 1 re f", none, none, none, none},
        {"image XObject is only a painting", "", "", "/OC /Off BDC /Im Do EMC", hidden, none, hidden, none},
    };
    for (const auto& c : cases) {
        LayerDoc d;
        std::string extra = c.formExtra;
        if (auto at = extra.find("%OFF%"); at != std::string::npos) extra.replace(at, 5, PdfBuilder::ref(d.hidden));
        if (auto at = extra.find("%ON%"); at != std::string::npos) extra.replace(at, 4, PdfBuilder::ref(d.shown));
        auto form = d.form(c.form, extra + " /Resources << " + d.properties() + " >>");
        auto image = d.b.addStream("\xff", "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 "
                                           "/ColorSpace /DeviceGray >>");
        d.page(c.page, "<< " + d.properties() + " /XObject << /Fm " + PdfBuilder::ref(form) + " /Im " +
                           PdfBuilder::ref(image) + " >> >>");
        EXPECT_EQ(d.scan(kUnmeasured), c.unmeasured) << c.what << " / unmeasured";
        EXPECT_EQ(d.scan(kHonours), c.honours) << c.what << " / honours";
        EXPECT_EQ(d.scan(kIgnores), c.ignores) << c.what << " / ignores";
        EXPECT_EQ(d.scan(kNever), c.never) << c.what << " / never";
    }
}

TEST(ContentScanLayers, SkipCarriesOutOfAFormUnlessItEndsThere) {
    // A visible section the drawing skips, left open in a form: whether the
    // page's painting after the Do is lost depends on stopsAtBlockEnd.
    LayerDoc d;
    auto form = d.form("/OC /On BDC", "/Resources << " + d.properties() + " >>");
    d.page("/Fm Do 0 0 1 1 re f", "<< /XObject << /Fm " + PdfBuilder::ref(form) + " >> >>");
    EXPECT_EQ(d.scan(drawingWith(Reading::never, {false, false}, true, true)), (LayerDoc::Flags{false, false}));
    EXPECT_EQ(d.scan(drawingWith(Reading::never, {false, false}, false, true)), (LayerDoc::Flags{false, true}));
}

TEST(ContentScanLayers, SameFormScannedOnceAndSelfReference) {
    LayerDoc d;
    auto form = d.form("/OC /Off BDC 0 0 1 1 re f EMC /Fm Do");
    form.getDict().replaceKey("/Resources", d.b.object("<< " + d.properties() + " /XObject << /Fm " +
                                                      PdfBuilder::ref(form) + " >> >>"));
    d.page("/Fm Do /Fm Do", "<< /XObject << /Fm " + PdfBuilder::ref(form) + " >> >>");
    auto layers = LayerStates::make(*d.doc, &kIgnores);
    ContentScan s(layers.get(), &kIgnores);
    s.scanPage(d.doc->pages().at(0));
    EXPECT_EQ(s.blocks.size(), 1u);
    EXPECT_TRUE(s.showsHidden);
    EXPECT_EQ(s.depth, 0);
}

namespace {

// A chain of n forms, each drawing the next; the page draws the first.
// Returns the page's resources.
std::string formChain(PdfBuilder& b, int n, const std::string& innermost) {
    std::string next;
    for (int i = n; i >= 1; --i) {
        std::string content = i == n ? innermost : "/Fn Do";
        std::string res = i == n ? "<< >>" : "<< /XObject << /Fn " + next + " >> >>";
        auto f = b.addStream(content, "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources " + res + " >>");
        next = PdfBuilder::ref(f);
    }
    return "<< /XObject << /Fn " + next + " >> >>";
}

}  // namespace

TEST(ContentScanLayers, NestingDepthIsBounded) {
    for (int n : {16, 17}) {
        LayerDoc d;
        d.page("/Fn Do", formChain(d.b, n, "0 0 1 1 re f"));
        EXPECT_EQ(d.scan(kHonours).showsHidden, n == 17) << n;
    }
}

// ---------------------------------------------------------------------------
// Letter count

TEST(ContentScanLetters, CountsBytesOfShownStrings) {
    struct Case {
        const char* content;
        std::int64_t letters;
    };
    const Case cases[] = {
        {"BT /F1 12 Tf (Hello) Tj ET", 5},
        {"BT [(He) -20 (llo) 3 <00410042>] TJ ET", 9},
        {"BT (ab) ' 1 2 (cde) \" ET", 5},
        {"BT (ab) (cd) Tj ET", 2},      // only the last operand is shown
        {"BT 12 Tj [1 2] Tj (x) TJ ET", 0},  // wrong operand types
        {"/Fm Do", 0},                  // text inside forms is not counted
        // Inline images neither count nor leave operands behind, even when
        // their data looks like text operators.
        {"BI /W 4 /H 1 /BPC 8 /CS /G ID (abcd) Tj\nEI (xy) Tj", 2},
        {"BI /W 1 /H 1 /BPC 8 /CS /G /F /AHx ID 41> EI (z) Tj", 1},
        {"(unterminated Tj", 0},
    };
    for (const auto& c : cases) {
        PdfBuilder b;
        auto form = b.addStream("BT (inside) Tj ET", "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] >>");
        b.addPage(c.content, "<< /XObject << /Fm " + PdfBuilder::ref(form) + " >> >>");
        auto doc = pdf::Document::open(b.write());
        ASSERT_TRUE(doc);
        ContentScan s;
        s.scanPage(doc->pages().at(0));
        EXPECT_EQ(s.letters, c.letters) << c.content;
        EXPECT_FALSE(s.text);
    }
}

TEST(ContentScanLetters, PageWithSeveralContentStreamsAndInheritedResources) {
    PdfBuilder b;
    auto node = b.addPagesNode("/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>");
    auto page = b.addPage("BT /F1 1 Tf (ab) ", "", "", node);
    auto second = b.addStream("Tj ET");
    page.replaceKey("/Contents", b.object("[" + PdfBuilder::ref(page.getKey("/Contents")) + " " +
                                          PdfBuilder::ref(second) + "]"));
    auto doc = pdf::Document::open(b.write());
    ASSERT_TRUE(doc);
    auto res = ContentScan::inheritedResources(doc->pages().at(0));
    ASSERT_TRUE(res);
    EXPECT_TRUE(pdf::resource(*res, "Font", "F1"));

    ContentScan s;
    s.text = "";
    s.scanPage(doc->pages().at(0));
    EXPECT_EQ(s.letters, 2);  // operands carry from one piece of the content to the next
    EXPECT_EQ(s.text, "ab");
    EXPECT_FALSE(s.unreadable);
}

// ---------------------------------------------------------------------------
// Text mode

namespace {

const char* kWinAnsi = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";

struct TextResult {
    std::string text;
    bool unreadable;
    std::int64_t letters;
};

// Scans content as an appearance stream with the given resources, on a page
// with pageResources (the parent's, looked in after the stream's own).
TextResult appearanceText(PdfBuilder& b, const std::string& content, const std::string& resources, bool strict,
                          const std::string& pageResources = "<< >>") {
    auto ap = b.addStream(content, "<< /Type /XObject /Subtype /Form /BBox [0 0 100 20] /Resources " + resources + " >>");
    b.addPage("", pageResources, "/Annots [<< /Type /Annot /Subtype /Widget /Rect [0 0 100 20] /AP << /N " +
                                     PdfBuilder::ref(ap) + " >> >>]");
    auto doc = pdf::Document::open(b.write());
    EXPECT_TRUE(doc);
    if (!doc) return {};
    auto page = doc->pages().at(0);
    auto annots = pdf::elements(*pdf::array(page, "Annots"));
    auto stream = pdf::stream(*pdf::dictionary(annots.at(0), "AP"), "N");
    EXPECT_TRUE(stream);
    if (!stream) return {};
    ContentScan s;
    s.text = "";
    s.strict = strict;
    s.path = {pdf::identity(*stream)};
    s.resources = {*pdf::dictionary(*stream, "Resources")};
    s.scanStream(*stream, ContentScan::inheritedResources(page));
    return {s.text.value_or("<none>"), s.unreadable, s.letters};
}

TextResult appearanceText(const std::string& content, const std::string& resources, bool strict) {
    PdfBuilder b;
    return appearanceText(b, content, resources, strict);
}

std::string fontRes(const std::string& font, const std::string& extra = "") {
    return "<< /Font << /F1 " + font + " >> " + extra + " >>";
}

}  // namespace

TEST(ContentScanText, DecodesThroughTheFonts) {
    struct Case {
        const char* what;
        std::string content;
        std::string resources;
        bool strict;
        std::string text;
        bool unreadable;
    };
    const Case cases[] = {
        {"simple font", "BT /F1 10 Tf (Caf\\351 \\200) Tj ET", fontRes(kWinAnsi), true, "Caf\u00E9 \u20AC", false},
        {"TJ skips numbers", "BT /F1 10 Tf [(A) -200 (B)] TJ ET", fontRes(kWinAnsi), true, "AB", false},
        {"quote operators", "BT /F1 10 Tf (A) ' 0 0 (B) \" ET", fontRes(kWinAnsi), true, "AB", false},
        {"no font, loose: Latin-1", "BT (\\351) Tj ET", "<< >>", false, "\u00E9", false},
        {"no font, strict", "BT (x) Tj ET", "<< >>", true, "", true},
        {"unknown font name", "BT /F9 10 Tf (x) Tj ET", fontRes(kWinAnsi), true, "", true},
        {"strict, control byte", "BT /F1 10 Tf (A\\001B) Tj ET",
         fontRes("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"), true, "A", true},
        {"Identity-H without ToUnicode", "BT /F1 10 Tf <0041> Tj ET",
         fontRes("<< /Type /Font /Subtype /Type0 /Encoding /Identity-H >>"), false, "", true},
        {"UCS2 encoding, loose", "BT /F1 10 Tf <00410042> Tj ET",
         fontRes("<< /Type /Font /Subtype /Type0 /Encoding /UniJIS-UCS2-H >>"), false, "AB", false},
        {"UCS2 encoding, strict", "BT /F1 10 Tf <0041> Tj ET",
         fontRes("<< /Type /Font /Subtype /Type0 /Encoding /UniJIS-UCS2-H >>"), true, "", true},
        {"UCS2 surrogate byte needs the map", "BT /F1 10 Tf <D83D> Tj ET",
         fontRes("<< /Type /Font /Subtype /Type0 /Encoding /UniJIS-UCS2-H >>"), false, "", true},
        {"one byte with a composite font", "BT /F1 10 Tf <41> Tj ET",
         fontRes("<< /Type /Font /Subtype /Type0 /Encoding /Identity-H >>"), true, "", false},
        {"odd trailing byte ignored", "BT /F1 10 Tf <00410042ff> Tj ET",
         fontRes("<< /Type /Font /Subtype /Type0 /Encoding /UniJIS-UCS2-H >>"), false, "AB", false},
        // The font belongs to the graphics state: Q restores it.
        {"q/Q restores the font", "BT /F1 10 Tf ET q BT /F2 10 Tf ET Q BT (A) Tj ET",
         "<< /Font << /F1 " + std::string(kWinAnsi) + " /F2 << /Type /Font /Subtype /Type0 /Encoding /Identity-H >> >> >>",
         true, "A", false},
        {"unmatched Q keeps the font", "BT /F1 10 Tf Q (A) Tj ET", fontRes(kWinAnsi), true, "A", false},
        {"shading, strict", "/Sh sh", "<< >>", true, "", true},
        {"shading, loose", "/Sh sh", "<< >>", false, "", false},
        {"inline image, strict", "BI /W 1 /H 1 /BPC 8 /CS /G ID \x01 EI", "<< >>", true, "", true},
        {"inline image, loose", "BI /W 1 /H 1 /BPC 8 /CS /G ID \x01 EI", "<< >>", false, "", false},
        {"pattern colour space", "/Pattern cs", "<< >>", true, "", true},
        {"pattern colour space resource", "/P0 CS", "<< /ColorSpace << /P0 [/Pattern /DeviceRGB] >> >>", true, "",
         true},
        {"other colour space", "/C0 cs /DeviceRGB CS", "<< /ColorSpace << /C0 [/ICCBased 1 0 R] >> >>", true, "",
         false},
        {"pattern colour", "/P1 scn", "<< >>", true, "", true},
        {"plain colour", "0.5 scn 1 0 0 SCN", "<< >>", true, "", false},
        {"pattern colour, loose", "/P1 scn /Pattern cs", "<< >>", false, "", false},
    };
    for (const auto& c : cases) {
        auto r = appearanceText(c.content, c.resources, c.strict);
        EXPECT_EQ(r.text, c.text) << c.what;
        EXPECT_EQ(r.unreadable, c.unreadable) << c.what;
    }
}

TEST(ContentScanText, ToUnicodeAndParentResources) {
    // A composite font with a ToUnicode map, found in the page's resources
    // (the appearance stream's parent) rather than the stream's own.
    PdfBuilder b;
    auto cmap = b.addStream("1 beginbfchar\n<0001> <0048>\n<0002> <0069>\nendbfchar\n");
    auto r = appearanceText(b, "BT /F1 10 Tf <00010002> Tj <0003> Tj ET", "<< >>", true,
                            "<< /Font << /F1 << /Type /Font /Subtype /Type0 /Encoding /Identity-H /ToUnicode " +
                                PdfBuilder::ref(cmap) + " >> >> >>");
    EXPECT_EQ(r.text, "Hi");
    EXPECT_TRUE(r.unreadable);  // code 3 has no text
    EXPECT_EQ(r.letters, 6);
}

TEST(ContentScanText, FormsInText) {
    // Text inside a form XObject is collected; the font set inside the form
    // does not leak out of it.
    {
        PdfBuilder b;
        auto fm = b.addStream("BT /F2 10 Tf ET BT /F1 10 Tf (B) Tj ET",
                              "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] >>");
        auto r = appearanceText(b, "BT /F1 10 Tf (A) Tj ET /Fm Do BT (C) Tj ET",
                                "<< /XObject << /Fm " + PdfBuilder::ref(fm) + " >> >>", true,
                                "<< /Font << /F1 " + std::string(kWinAnsi) +
                                    " /F2 << /Type /Font /Subtype /Type0 /Encoding /Identity-H >> >> >>");
        EXPECT_EQ(r.text, "ABC");
        EXPECT_FALSE(r.unreadable);
    }
    // An image XObject is unreadable when strict, ignored when not.
    for (bool strict : {true, false}) {
        PdfBuilder b;
        auto im = b.addStream("\x01", "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 "
                                      "/BitsPerComponent 8 /ColorSpace /DeviceGray >>");
        auto r = appearanceText(b, "/Im Do", "<< /XObject << /Im " + PdfBuilder::ref(im) + " >> >>", strict);
        EXPECT_EQ(r.unreadable, strict);
    }
}

TEST(ContentScanText, FormLimits) {
    auto scanChainPage = [](int n) {
        PdfBuilder b;
        auto res = formChain(b, n, "BT (x) Tj ET");
        b.addPage("/Fn Do", res);
        auto doc = pdf::Document::open(b.write());
        ContentScan s;
        s.text = "";
        s.scanPage(doc->pages().at(0));
        return std::make_pair(s.unreadable, s.text.value_or(""));
    };
    EXPECT_EQ(scanChainPage(16), std::make_pair(false, std::string("x")));
    EXPECT_EQ(scanChainPage(17).first, true);

    // A form that draws itself: unreadable at the second entry.
    {
        PdfBuilder b;
        auto f = b.addStream("BT (x) Tj ET /Fm Do", "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] >>");
        f.getDict().replaceKey("/Resources", b.object("<< /XObject << /Fm " + PdfBuilder::ref(f) + " >> >>"));
        b.addPage("/Fm Do", "<< /XObject << /Fm " + PdfBuilder::ref(f) + " >> >>");
        auto doc = pdf::Document::open(b.write());
        ContentScan s;
        s.text = "";
        s.scanPage(doc->pages().at(0));
        EXPECT_TRUE(s.unreadable);
        EXPECT_EQ(s.text, "x");
        EXPECT_EQ(s.followed, 1);
    }

    // 256 forms entered are fine; the 257th makes the text unreadable.
    for (int n : {256, 257}) {
        PdfBuilder b;
        auto f = b.addStream("BT (x) Tj ET", "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] >>");
        std::string content;
        for (int i = 0; i < n; ++i) content += "/Fm Do\n";
        b.addPage(content, "<< /XObject << /Fm " + PdfBuilder::ref(f) + " >> >>");
        auto doc = pdf::Document::open(b.write());
        ContentScan s;
        s.text = "";
        s.scanPage(doc->pages().at(0));
        EXPECT_EQ(s.unreadable, n == 257) << n;
        EXPECT_EQ(s.text->size(), 256u);
        EXPECT_EQ(s.letters, 256);
    }

    // A form without resources anywhere is unreadable; one without its own
    // resources uses the invoking stream's.
    {
        PdfBuilder b;
        auto f = b.addStream("BT /F1 1 Tf (x) Tj ET", "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] >>");
        b.addPage("/Fm Do", "<< /Font << /F1 " + std::string(kWinAnsi) + " >> /XObject << /Fm " +
                                PdfBuilder::ref(f) + " >> >>");
        auto doc = pdf::Document::open(b.write());
        ContentScan s;
        s.text = "";
        s.strict = true;
        s.scanPage(doc->pages().at(0));
        EXPECT_EQ(s.text, "x");
        EXPECT_FALSE(s.unreadable);
    }
}

TEST(ContentScanText, ResourceLookUp) {
    // A form's own resources come first, then the invoking streams'; an entry
    // of the wrong type counts as absent and the look-up goes on outwards.
    PdfBuilder b;
    const std::string mac = "<< /Type /Font /Subtype /Type1 /Encoding /MacRomanEncoding >>";
    auto fm = b.addStream("BT /F1 1 Tf (\\200) Tj /F2 1 Tf (\\200) Tj ET",
                          "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /Font << /F1 " + mac +
                              " /F2 (not a font) >> >> >>");
    b.addPage("/Fm Do BT /F1 1 Tf (\\200) Tj ET",
              "<< /Font << /F1 " + std::string(kWinAnsi) + " /F2 " + std::string(kWinAnsi) + " >> /XObject << /Fm " +
                  PdfBuilder::ref(fm) + " >> >>");
    auto doc = pdf::Document::open(b.write());
    ASSERT_TRUE(doc);
    ContentScan s;
    s.text = "";
    s.strict = true;
    s.scanPage(doc->pages().at(0));
    EXPECT_EQ(s.text, "\u00C4\u20AC\u20AC");
    EXPECT_FALSE(s.unreadable);
}

// ---------------------------------------------------------------------------
// Shown-code check

// A content stream that holds no string a lost code could be in, and draws
// no form, is not parsed; every way of writing a lost code is.
TEST(ContentScanShownCodes, OnlyStreamsThatCanShowALostCodeAreParsed) {
    // Codes 01, 0A and 10 only number their glyphs: they give no text.
    const std::string numbered =
        "<< /Type /Font /Subtype /Type1 /BaseFont /Numbered /Encoding << /Differences [1 /g1 10 /g10 16 /g16] >> >>";
    struct Case {
        const char* what;
        std::vector<std::string> contents;  // the page's content streams
        bool lost;
        std::int64_t parsed;
    };
    const Case cases[] = {
        {"words only", {"BT /F1 12 Tf 72 700 Td (Words) Tj [(A) -20 (Document)] TJ ET"}, false, 0},
        {"octal escape", {"BT /F1 12 Tf (W\\001) Tj ET"}, true, 1},
        {"short octal escape", {"BT /F1 12 Tf (W\\1) Tj ET"}, true, 1},
        {"line feed escape", {"BT /F1 12 Tf (a\\nb) Tj ET"}, true, 1},
        {"hex string", {"BT /F1 12 Tf <5701> Tj ET"}, true, 1},
        {"hex string, spaced, odd last digit", {"BT /F1 12 Tf [< 57 6 >] TJ ET"}, false, 0},
        {"hex string, odd last digit lost", {"BT /F1 12 Tf <571> Tj ET"}, true, 1},
        {"a dictionary's hex string", {"/Span << /ActualText <FEFF0041> >> BDC BT /F1 12 Tf (A) Tj ET EMC"}, false, 0},
        {"lines, comments and nested strings",
         {"BT\n/F1 12 Tf % a comment (\\001\n(a (nested) \\( string\\))Tj\r\n<< /A [(x)] >> pop ET\n"}, false, 0},
        {"a line feed in a string", {"BT /F1 12 Tf (a\nb) Tj ET"}, true, 1},
        {"a carriage return in a string", {"BT /F1 12 Tf (a\rb) Tj ET"}, true, 1},
        {"inline image data", {"BI /W 1 /H 1 /CS /G /BPC 8 ID \x01 EI"}, false, 1},
        {"a string left open", {"BT /F1 12 Tf (Words Tj ET"}, false, 1},
        {"a form drawn", {"/X1 Do"}, true, 2},
        {"a form listed, not drawn", {"BT /F1 12 Tf (Do) Tj ET"}, false, 0},
        {"font set in one piece, shown in the next", {"BT /F1 12 Tf ", "(\\020) Tj ET"}, true, 2},
        {"two pieces, nothing lost", {"BT /F1 12 Tf ", "(Words) Tj ET"}, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PdfBuilder b;
        auto font = b.add(numbered);
        auto form = b.addStream("BT /F1 12 Tf (\\001) Tj ET", "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] >>");
        auto page = b.addPage(c.contents.front(), "<< /Font << /F1 " + PdfBuilder::ref(font) + " >> /XObject << /X1 " +
                                                      PdfBuilder::ref(form) + " >> >>");
        if (c.contents.size() > 1) {
            std::string list = "[" + PdfBuilder::ref(page.getKey("/Contents"));
            for (std::size_t k = 1; k < c.contents.size(); ++k) list += " " + PdfBuilder::ref(b.addStream(c.contents[k]));
            page.replaceKey("/Contents", b.object(list + "]"));
        }
        auto doc = pdf::Document::open(b.write());
        ASSERT_TRUE(doc);
        ContentScan s;
        s.judgeShown = true;
        s.scanPage(doc->pages().at(0));
        EXPECT_EQ(s.lostCodes > 0, c.lost);
        EXPECT_EQ(s.parsed, c.parsed);
    }
}
