#include <gtest/gtest.h>

#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/Pl_RunLength.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <cmath>
#include <random>
#include <sstream>

#include "DrawSupport.h"
#include "tests/fixtures/PdfFixtures.h"

using namespace plenwick;
using namespace plenwick::drawtest;

namespace {

std::string num(double v) {
    std::string s = std::to_string(v);
    return s;
}

std::string rect(double x, double y, double w, double h) {
    return num(x) + " " + num(y) + " " + num(w) + " " + num(h) + " re f\n";
}

std::string boxText(Rect r) {
    return "[" + num(r.x) + " " + num(r.y) + " " + num(r.x + r.width) + " " + num(r.y + r.height) + "]";
}

// Paints the whole media box yellow (so that anything outside the crop box
// that leaks shows), a red block near the crop box's bottom-left corner, a
// blue one near its top-right corner and a green bar at the left: any wrong
// turn, mirror or shift of the page changes the picture.
std::string markedContent(Rect media, Rect crop) {
    return "0.9 0.9 0.2 rg\n" + rect(media.x, media.y, media.width, media.height) + "1 0 0 rg\n" +
           rect(crop.x + 10, crop.y + 10, 60, 40) + "0 0 1 rg\n" +
           rect(crop.x + crop.width - 70, crop.y + crop.height - 30, 60, 20) + "0 0.6 0 rg\n" +
           rect(crop.x, crop.y + crop.height / 2, crop.width / 3, 10);
}

struct PageCase {
    const char* name;
    Rect media;
    std::optional<Rect> crop;
    int rotate;
    Fitting fitting;
};

std::string sourceFor(const PageCase& c) {
    fixtures::PdfBuilder b;
    Rect crop = c.crop.value_or(c.media);
    // The content is drawn relative to what a reader shows: media ∩ crop.
    double x0 = std::max(c.media.x, crop.x), y0 = std::max(c.media.y, crop.y);
    double x1 = std::min(c.media.x + c.media.width, crop.x + crop.width);
    double y1 = std::min(c.media.y + c.media.height, crop.y + crop.height);
    Rect visible{x0, y0, x1 - x0, y1 - y0};
    std::string extra = "/MediaBox " + boxText(c.media) + " /Rotate " + std::to_string(c.rotate);
    if (c.crop) {
        extra += " /CropBox " + boxText(*c.crop);
        // A trim box inside the crop box: the content between them must stay.
        extra += " /TrimBox " + boxText({visible.x + 30, visible.y + 30, visible.width - 60, visible.height - 60});
    }
    b.addPage(markedContent(c.media, visible), "<< >>", extra);
    return b.write({.encryption = std::nullopt, .compressStreams = true});
}

// Under each yellow highlight 200 points wide and 30 high from x = 40, its top
// given in points from the page's top (rendered at 2 px per point): yellow
// pixels, and about as many dark text pixels in the bundle as alone.
void expectWordsUnderHighlights(const Raster& alone, const Raster& inBundle, const std::vector<int>& tops) {
    for (int top : tops) {
        std::size_t darkAlone = 0, darkBundle = 0, yellow = 0;
        for (int y = 2 * top + 2; y < 2 * top + 58; ++y)
            for (int x = 82; x < 478; ++x) {
                darkAlone += channelDifference(alone.at(x, y), 0) < 80;
                darkBundle += channelDifference(inBundle.at(x, y), 0) < 80;
                yellow += channelDifference(inBundle.at(x, y), 0xFFFF00) < 40;
            }
        SCOPED_TRACE(top);
        EXPECT_GT(darkAlone, 1000u);
        EXPECT_GT(darkBundle, darkAlone * 9 / 10);
        EXPECT_GT(yellow, 5000u);
    }
}

}  // namespace

// A page drawn into the bundle shows, inside its frame, the same pixels as
// the page rendered alone: for every rotation, for cropped pages (also with
// a trim box and a crop box beyond the media box) and when fitted onto paper.
TEST(DrawTest, BundlePageShowsWhatTheSourcePageShows) {
    const Rect media{0, 0, 300, 200};
    const Fitting letter{Size{612, 792}, 36};
    const PageCase cases[] = {
        {"plain", media, std::nullopt, 0, {}},
        {"rotate90", media, std::nullopt, 90, {}},
        {"rotate180", media, std::nullopt, 180, {}},
        {"rotate270", media, std::nullopt, 270, {}},
        {"rotateMinus90", media, std::nullopt, -90, {}},
        {"cropped", media, Rect{20, 30, 240, 160}, 0, {}},
        {"croppedRotated90", {-50, -20, 300, 200}, Rect{-30, 0, 230, 170}, 90, {}},
        {"cropBeyondMedia", media, Rect{100, 100, 300, 200}, 270, {}},
        {"fittedPlain", media, std::nullopt, 0, letter},
        {"fittedRotated", media, Rect{20, 30, 240, 160}, 90, letter},
        {"fittedShrunk", {0, 0, 842, 1191}, Rect{10, 10, 800, 1100}, 180, letter},
    };
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string source = sourceFor(c);
        auto pdf = FaithfulPDF::open(source, false).value();
        Drawn drawn = drawBundle(*pdf, std::string("pixels-") + c.name + ".pdf", c.fitting);
        ASSERT_EQ(drawn.results, std::vector<bool>{true});
        const auto& placement = drawn.placements[0];

        auto alone = render(source, 0, placement.scale);
        auto inBundle = render(drawn.bytes, 0, 1);
        ASSERT_TRUE(alone && inBundle);
        int dx = static_cast<int>(std::lround(placement.frame.x));
        int dy = static_cast<int>(std::lround(placement.page.height - placement.frame.y - placement.frame.height));
        EXPECT_LT(differingShare(*alone, *inBundle, dx, dy), 0.02);
        // Nothing of the page lies outside the frame.
        std::size_t outside = 0;
        for (int y = 0; y < inBundle->height; ++y)
            for (int x = 0; x < inBundle->width; ++x)
                if ((x < dx - 1 || y < dy - 1 || x > dx + alone->width || y > dy + alone->height) &&
                    inBundle->at(x, y) != 0xFFFFFF)
                    ++outside;
        EXPECT_EQ(outside, 0u);
        EXPECT_GT(countColour(*inBundle, 0xFF0000), 100u);

        // The clip and the placement are written exactly (a scale written
        // to four places put a fitted page hundredths of a point off).
        QPDF q;
        q.processMemoryFile("bundle", drawn.bytes.data(), drawn.bytes.size());
        auto page = QPDFPageDocumentHelper(q).getAllPages().at(0).getObjectHandle();
        auto data = page.getKey("/Contents").getStreamData();
        std::istringstream content(std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize()));
        std::string q0;
        double x = 0, y = 0, w = 0, h = 0, m[6] = {};
        std::string re, W, n;
        content >> q0 >> x >> y >> w >> h >> re >> W >> n;
        for (double& v : m) content >> v;
        ASSERT_EQ(re + W + n, "reWn");
        const Rect& f = placement.frame;
        EXPECT_NEAR(x, f.x, 1e-8);
        EXPECT_NEAR(y, f.y, 1e-8);
        EXPECT_NEAR(w, f.width, 1e-8);
        EXPECT_NEAR(h, f.height, 1e-8);
        EXPECT_NEAR(std::sqrt(std::fabs(m[0] * m[3] - m[1] * m[2])), placement.scale, 1e-8);
    }
}

// The content stream reaches the bundle byte for byte; invisible text (render
// mode 3) stays in it and can be found and copied.
TEST(DrawTest, ContentIsCarriedVerbatimWithInvisibleText) {
    fixtures::PdfBuilder b;
    auto font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    const std::string content =
        "q 0.5 g 50 50 200 100 re f Q\nBT 3 Tr /F1 12 Tf 60 100 Td (Scanned words underneath) Tj ET\n";
    b.addPage(content, "<< /Font << /F1 " + fixtures::PdfBuilder::ref(font) + " >> >>");
    std::string source = b.write({.encryption = std::nullopt, .compressStreams = true});

    auto pdf = FaithfulPDF::open(source, false).value();
    Drawn drawn = drawBundle(*pdf, "verbatim.pdf");
    ASSERT_EQ(drawn.results, std::vector<bool>{true});

    QPDF bundle;
    bundle.processMemoryFile("bundle", drawn.bytes.data(), drawn.bytes.size());
    auto page = QPDFPageDocumentHelper(bundle).getAllPages().at(0).getObjectHandle();
    auto form = page.getKey("/Resources").getKey("/XObject").getKey("/Fx0");
    ASSERT_TRUE(form.isStream());
    auto data = form.getStreamData();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize()), content);
    EXPECT_EQ(form.getDict().getKey("/Resources").getKey("/Font").getKey("/F1").getKey("/BaseFont").getName(),
              "/Helvetica");
    EXPECT_NE(pageText(drawn.bytes, 0).find("Scanned words underneath"), std::string::npos);
}

// A page's content in one stream keeps its encoded bytes and filters; what
// the writer then does with them is its usual choice (Flate kept as it is,
// the older general filters decoded and deflated, unfiltered data deflated).
// Content in several streams is decoded and joined. Every way, the bundle's
// form decodes to the page's content and draws it.
TEST(DrawTest, ContentKeepsItsEncoding) {
    const std::string content = "0 0 1 rg 0 0 100 100 re f";
    auto encoded = [&](Pipeline& encoder, Pl_Buffer& buffer) {
        encoder.write(reinterpret_cast<const unsigned char*>(content.data()), content.size());
        encoder.finish();
        auto b = buffer.getBufferSharedPointer();
        return std::string(reinterpret_cast<const char*>(b->getBuffer()), b->getSize());
    };
    // Stored without compression: bytes the writer's own deflate would
    // never give.
    Pl_Flate::setCompressionLevel(0);
    Pl_Buffer flateBuffer("flate");
    Pl_Flate flate("flate", &flateBuffer, Pl_Flate::a_deflate);
    const std::string deflated = encoded(flate, flateBuffer);
    Pl_Flate::setCompressionLevel(-1);
    Pl_Buffer runBuffer("run length");
    Pl_RunLength runLength("run length", &runBuffer, Pl_RunLength::a_encode);
    const std::string runs = encoded(runLength, runBuffer);
    std::string hex;
    for (unsigned char c : deflated) {
        hex += "0123456789ABCDEF"[c >> 4];
        hex += "0123456789ABCDEF"[c & 15];
    }
    auto file = [](const std::string& contents, const std::vector<std::string>& streams) {
        std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>",
                                           "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents " +
                                               contents + " >>"};
        bodies.insert(bodies.end(), streams.begin(), streams.end());
        return fixtures::rawPdf(bodies);
    };
    fixtures::PdfBuilder encrypted;
    encrypted.addPage(content, "<< >>", "/MediaBox [0 0 200 200]");

    struct Case {
        const char* name;
        std::string source;
        std::string filter;       // of the bundle's form as written
        std::string keptEncoded;  // the form's bytes as written, when they must be the source's
        std::string decoded = "0 0 1 rg 0 0 100 100 re f";
    };
    const Case cases[] = {
        {"flate", file("4 0 R", {fixtures::streamBody("/Filter /FlateDecode ", deflated)}), "/FlateDecode",
         deflated},
        {"flate in an array", file("[4 0 R]", {fixtures::streamBody("/Filter /FlateDecode ", deflated)}),
         "/FlateDecode", deflated},
        {"run length", file("4 0 R", {fixtures::streamBody("/Filter /RunLengthDecode ", runs)}), "/RunLengthDecode",
         runs},
        {"hex and flate",
         file("4 0 R", {fixtures::streamBody("/Filter [/ASCIIHexDecode /FlateDecode] ", hex + ">")}),
         "/FlateDecode", ""},
        {"unfiltered", file("4 0 R", {fixtures::streamBody("", content)}), "/FlateDecode", ""},
        {"two streams",
         file("[4 0 R 5 0 R]", {fixtures::streamBody("/Filter /FlateDecode ", deflated),
                                fixtures::streamBody("", "0 0 1 rg 100 100 50 50 re f")}),
         "/FlateDecode", "", content + "\n0 0 1 rg 100 100 50 50 re f"},
        {"encrypted", encrypted.write({.encryption = fixtures::Encryption{}, .compressStreams = true}),
         "/FlateDecode", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto pdf = FaithfulPDF::open(c.source, false).value();
        Drawn drawn = drawBundle(*pdf, std::string("encoding-") + c.name + ".pdf");
        ASSERT_EQ(drawn.results, std::vector<bool>{true});

        QPDF bundle;
        bundle.processMemoryFile("bundle", drawn.bytes.data(), drawn.bytes.size());
        auto page = QPDFPageDocumentHelper(bundle).getAllPages().at(0).getObjectHandle();
        auto form = page.getKey("/Resources").getKey("/XObject").getKey("/Fx0");
        ASSERT_TRUE(form.isStream());
        EXPECT_EQ(form.getDict().getKey("/Filter").unparse(), c.filter);
        auto raw = form.getRawStreamData();
        if (!c.keptEncoded.empty()) {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize()), c.keptEncoded);
        }
        auto data = form.getStreamData(qpdf_dl_specialized);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize()), c.decoded);
        auto r = render(drawn.bytes, 0, 0.5);
        ASSERT_TRUE(r);
        EXPECT_GT(countColour(*r, 0x0000FF), 2400u);
    }
}

// Fonts and images that many pages share are copied into the bundle once.
TEST(DrawTest, SharedResourcesAreCopiedOnce) {
    fixtures::PdfBuilder b;
    auto image = b.addStream(std::string(4 * 4 * 3, '\x80'),
                             "<< /Type /XObject /Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceRGB "
                             "/BitsPerComponent 8 >>");
    auto font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    std::string resources = "<< /XObject << /Im " + fixtures::PdfBuilder::ref(image) + " >> /Font << /F " +
                            fixtures::PdfBuilder::ref(font) + " >> >>";
    for (int i = 0; i < 3; ++i) b.addPage("q 100 0 0 100 10 10 cm /Im Do Q BT /F 10 Tf 0 0 Td (x) Tj ET", resources);
    auto pdf = FaithfulPDF::open(b.write(), false).value();
    Drawn drawn = drawBundle(*pdf, "shared.pdf");
    ASSERT_EQ(drawn.results, (std::vector<bool>{true, true, true}));

    QPDF bundle;
    bundle.processMemoryFile("bundle", drawn.bytes.data(), drawn.bytes.size());
    int images = 0, fonts = 0;
    for (auto& object : bundle.getAllObjects()) {
        auto dict = object.isStream() ? object.getDict() : object;
        if (!dict.isDictionary()) continue;
        if (dict.getKey("/Subtype").isNameAndEquals("/Image")) ++images;
        if (dict.getKey("/Type").isNameAndEquals("/Font")) ++fonts;
    }
    EXPECT_EQ(images, 1);
    EXPECT_EQ(fonts, 1);
}

// A page drawn again into a bundle places the forms made the first time,
// whatever another bundle drew from the same reader meanwhile (two builds of
// one session share kept readers): the bundle's bytes are the same as when
// it is drawn alone.
TEST(DrawTest, APageDrawnAgainPlacesItsFormsWhateverOtherBundlesDrew) {
    fixtures::PdfBuilder b;
    b.addPage("1 0 0 rg 0 0 612 792 re f BT /F 10 Tf 72 72 Td (x) Tj ET",
              "<< /Font << /F << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>");
    auto pdf = FaithfulPDF::open(b.write(), false).value();
    auto drawTwice = [&](const std::string& name, platform::BundleWriter* other) {
        const std::string path = scratch(name);
        platform::BundleWriter writer(path, {"Test", "Plenwick", std::nullopt});
        for (int i = 0; i < 2; ++i) {
            writer.beginPage(612, 792);
            EXPECT_TRUE(pdf->draw(0, writer, {}, {0, 0, 612, 792}));
            writer.endPage();
            if (other) {
                other->beginPage(612, 792);
                EXPECT_TRUE(pdf->draw(0, *other, {}, {0, 0, 612, 792}));
                other->endPage();
            }
        }
        writer.finish();
        return readFile(path);
    };
    const std::string alone = drawTwice("again-alone.pdf", nullptr);
    platform::BundleWriter other(scratch("again-other.pdf"), {"Test", "Plenwick", std::nullopt});
    const std::string interleaved = drawTwice("again-interleaved.pdf", &other);
    other.finish();
    EXPECT_EQ(interleaved, alone);
}

// Drawing a page reads only what the page reaches: the source's other
// objects (a large outline, say) stay unread, however many there are. Each
// of those objects here makes qpdf warn when it reads it, so the source's
// warnings count the objects read.
TEST(DrawTest, DrawingAPageLeavesTheSourcesOtherObjectsUnread) {
    fixtures::PdfBuilder b;
    auto font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    b.addPage("BT /F 10 Tf 10 10 Td (x) Tj ET", "<< /Font << /F " + fixtures::PdfBuilder::ref(font) + " >> >>");
    const std::string root = fixtures::PdfBuilder::ref(b.catalog());
    std::string source = b.write();
    // An update appends objects that nothing refers to, each a dictionary
    // with a key but no value.
    const std::size_t at = source.rfind("startxref");
    ASSERT_NE(at, std::string::npos);
    const long long previous = std::stoll(source.substr(at + 9));
    const int first = 1000, count = 500;
    std::string xref = "xref\n" + std::to_string(first) + " " + std::to_string(count) + "\n";
    for (int i = 0; i < count; ++i) {
        char entry[32];
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", source.size());
        xref += entry;
        source += std::to_string(first + i) + " 0 obj\n<< /A >>\nendobj\n";
    }
    const std::size_t xrefAt = source.size();
    source += xref + "trailer\n<< /Size " + std::to_string(first + count) + " /Root " + root + " /Prev " +
              std::to_string(previous) + " >>\nstartxref\n" + std::to_string(xrefAt) + "\n%%EOF\n";

    auto pdf = FaithfulPDF::open(source, false).value();
    ASSERT_TRUE(pdf);
    Drawn drawn = drawBundle(*pdf, "unread.pdf");
    ASSERT_EQ(drawn.results, (std::vector<bool>{true}));
    QPDF& qpdf = pdf->document().qpdf();
    EXPECT_LT(qpdf.numWarnings(), 10u);
    // The fixture is what it says: reading every object warns for each.
    (void)qpdf.getAllObjects();
    EXPECT_GE(qpdf.numWarnings(), static_cast<std::size_t>(count));
}

// No page, or a page with a pending redaction: false, nothing placed.
TEST(DrawTest, MissingAndRedactedPagesAreNotDrawn) {
    fixtures::PdfBuilder b;
    b.addPage("1 0 0 rg 0 0 612 792 re f");
    b.addPage("1 0 0 rg 0 0 612 792 re f", "<< >>",
              "/Annots [<< /Type /Annot /Subtype /Redact /Rect [0 0 10 10] >>]");
    auto pdf = FaithfulPDF::open(b.write(), false).value();
    std::string path = scratch("missing.pdf");
    platform::BundleWriter writer(path, {"Test", "Plenwick", std::nullopt});
    writer.beginPage(612, 792);
    EXPECT_TRUE(pdf->draw(0, writer, {}, {0, 0, 612, 792}));
    writer.endPage();
    for (std::int64_t page : {std::int64_t(1), std::int64_t(2), std::int64_t(-1)}) {
        writer.beginPage(612, 792);
        EXPECT_FALSE(pdf->draw(page, writer, {}, {0, 0, 612, 792})) << page;
        writer.endPage();
    }
    writer.finish();
    for (int page : {1, 2, 3}) {
        auto r = render(readFile(path), page, 0.1);
        ASSERT_TRUE(r);
        EXPECT_EQ(countColour(*r, 0xFF0000), 0u) << page;
    }
}

namespace {

// Draws the first page of each source onto its own bundle page.
std::string drawSources(const std::vector<std::shared_ptr<FaithfulPDF>>& sources, const std::string& name,
                        std::vector<bool>* results = nullptr) {
    std::string path = scratch(name);
    platform::BundleWriter writer(path, {"Test", "Plenwick", std::nullopt});
    for (const auto& source : sources) {
        writer.beginPage(612, 792);
        bool ok = source->draw(0, writer, {}, {0, 0, 612, 792});
        if (results) results->push_back(ok);
        writer.endPage();
    }
    writer.finish();
    return readFile(path);
}

}  // namespace

// Layers come into the bundle as the sources have them: groups off in a
// source (listed in /OFF, or left out of /ON under a base state of OFF) are
// off in the bundle, and a reader hides their content there too.
TEST(DrawTest, HiddenLayersStayHidden) {
    // Source 1: A on, B off by /OFF.
    fixtures::PdfBuilder one;
    auto a = one.add("<< /Type /OCG /Name (A) >>");
    auto b = one.add("<< /Type /OCG /Name (B) >>");
    one.setCatalog("OCProperties", "<< /OCGs [" + one.ref(a) + " " + one.ref(b) + "] /D << /OFF [" + one.ref(b) +
                                       "] >> >>");
    one.addPage("/OC /A BDC 0 0.6 0 rg 0 0 300 300 re f EMC /OC /B BDC 1 0 0 rg 300 300 300 300 re f EMC",
                "<< /Properties << /A " + one.ref(a) + " /B " + one.ref(b) + " >> >>");
    // Source 2: base state OFF, only C on; D is off without being listed in /OFF.
    fixtures::PdfBuilder two;
    auto c = two.add("<< /Type /OCG /Name (C) >>");
    auto d = two.add("<< /Type /OCG /Name (D) >>");
    two.setCatalog("OCProperties", "<< /OCGs [" + two.ref(c) + " " + two.ref(d) +
                                       "] /D << /BaseState /OFF /ON [" + two.ref(c) + "] >> >>");
    two.addPage("/OC /C BDC 0 0.6 0 rg 0 0 300 300 re f EMC /OC /D BDC 0 0 1 rg 300 300 300 300 re f EMC",
                "<< /Properties << /C " + two.ref(c) + " /D " + two.ref(d) + " >> >>");

    std::vector<bool> results;
    std::string bundle = drawSources(
        {FaithfulPDF::open(one.write(), false).value(), FaithfulPDF::open(two.write(), false).value()}, "layers.pdf",
        &results);
    EXPECT_EQ(results, (std::vector<bool>{true, true}));
    for (int page : {0, 1}) {
        auto r = render(bundle, page, 0.25);
        ASSERT_TRUE(r);
        EXPECT_GT(countColour(*r, 0x009900), 1000u) << page;
        EXPECT_EQ(countColour(*r, 0xFF0000) + countColour(*r, 0x0000FF), 0u) << page;
    }

    QPDF q;
    q.processMemoryFile("bundle", bundle.data(), bundle.size());
    auto ocp = q.getRoot().getKey("/OCProperties");
    ASSERT_EQ(ocp.getKey("/OCGs").getArrayNItems(), 4);
    auto off = ocp.getKey("/D").getKey("/OFF");
    ASSERT_EQ(off.getArrayNItems(), 2);
    EXPECT_EQ(off.getArrayItem(0).getKey("/Name").getUTF8Value(), "B");
    EXPECT_EQ(off.getArrayItem(1).getKey("/Name").getUTF8Value(), "D");
    EXPECT_FALSE(ocp.getKey("/D").hasKey("/BaseState"));
}

// A stream that cannot be read or decoded (the page's content, an image, a
// font file) makes the draw answer false without an exception; the bundle is
// still written and the source's sound pages are drawn.
TEST(DrawTest, DamagedStreamsAreNotDrawn) {
    const std::string garbage = "this is not deflated data at all";
    struct Case {
        const char* name;
        std::string content;   // object 5's body: the page's content stream
        std::string resource;  // object 6's body
    };
    const std::string sound = fixtures::streamBody("", "0 0 1 rg 0 0 100 100 re f");
    const Case cases[] = {
        {"content", fixtures::streamBody("/Filter /FlateDecode ", garbage), "<< >>"},
        {"image", fixtures::streamBody("", "q 10 0 0 10 0 0 cm /Im Do Q"),
         fixtures::streamBody("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
                              "/BitsPerComponent 8 /Filter /FlateDecode ",
                              garbage)},
        {"fontFile", fixtures::streamBody("", "BT /F 10 Tf (a) Tj ET"),
         "<< /Type /Font /Subtype /TrueType /BaseFont /X /FontDescriptor << /Type /FontDescriptor /FontName /X "
         "/Flags 32 /FontFile2 7 0 R >> >>"},
        {"formInForm", fixtures::streamBody("", "/Fm Do"),
         fixtures::streamBody("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << /XObject << /In 7 0 "
                              "R >> >> ",
                              "/In Do")},
        {"unknownFilter", fixtures::streamBody("/Filter /NoSuchDecode ", "0 0 10 10 re f"), "<< >>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = fixtures::rawPdf({
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 8 0 R >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 5 0 R /Resources << /XObject << /Im 6 0 R "
            "/Fm 6 0 R >> /Font << /F 6 0 R >> >> >>",
            c.content,
            c.resource,
            fixtures::streamBody("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Filter /FlateDecode ", garbage),
            sound,
        });
        auto pdf = FaithfulPDF::open(file, false).value();
        std::string path = scratch(std::string("damaged-") + c.name + ".pdf");
        platform::BundleWriter writer(path, {"Test", "Plenwick", std::nullopt});
        writer.beginPage(200, 200);
        EXPECT_TRUE(pdf->draw(0, writer, {}, {0, 0, 200, 200}));
        writer.endPage();
        writer.beginPage(200, 200);
        EXPECT_FALSE(pdf->draw(1, writer, {}, {0, 0, 200, 200}));
        writer.endPage();
        EXPECT_NO_THROW(writer.finish());
        auto r = render(readFile(path), 0, 0.25);
        ASSERT_TRUE(r);
        EXPECT_GT(countColour(*r, 0x0000FF), 500u);
    }
}

// Damaged files never crash, hang or throw through draw, and whatever was
// drawn can be written: bytes of a file full of features are changed or cut
// at random (a fixed seed) and every page of every file that opens is drawn.
TEST(DrawTest, DamagedFilesNeverThrow) {
    fixtures::PdfBuilder b;
    auto ocg = b.add("<< /Type /OCG /Name (L) >>");
    b.setCatalog("OCProperties", "<< /OCGs [" + b.ref(ocg) + "] /D << /OFF [" + b.ref(ocg) + "] >> >>");
    auto font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    auto image = b.addStream(std::string(16, '\x40'),
                             "<< /Type /XObject /Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceGray "
                             "/BitsPerComponent 8 >>");
    auto form = b.addStream("/OC /L BDC 0 0 5 5 re f EMC /Im Do",
                            "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << /XObject << /Im " +
                                b.ref(image) + " >> /Properties << /L " + b.ref(ocg) + " >> >> >>");
    std::string resources = "<< /Font << /F " + b.ref(font) + " >> /XObject << /Fm " + b.ref(form) + " /Im " +
                            b.ref(image) + " >> /Properties << /L " + b.ref(ocg) + " >> >>";
    b.addPage("BT 3 Tr /F 12 Tf 10 10 Td (hidden words) Tj ET /Fm Do q 50 0 0 50 0 0 cm /Im Do Q", resources,
              "/Rotate 90 /CropBox [10 10 500 700]");
    b.addPage("/OC /L BDC 0 0 1 rg 0 0 50 50 re f EMC /Fm Do", resources);
    const std::string original = b.write({.encryption = std::nullopt, .compressStreams = true});

    std::mt19937 random(20261216);
    int opened = 0;
    for (int round = 0; round < 150; ++round) {
        std::string bytes = original;
        std::uniform_int_distribution<std::size_t> position(0, bytes.size() - 1);
        if (round % 5 == 4) {
            bytes.resize(position(random));
        } else {
            for (int k = 0; k < 1 + round % 4; ++k) bytes[position(random)] = static_cast<char>(random() & 255);
        }
        FaithfulPDF::Opened opening = FaithfulPDF::open(bytes, false);
        if (!opening) continue;
        std::shared_ptr<FaithfulPDF> pdf = std::move(opening).value();
        ++opened;
        std::string path = scratch("fuzz.pdf");
        platform::BundleWriter writer(path, {"Test", "Plenwick", std::nullopt});
        for (std::int64_t page = 0; page < pdf->pageCount(); ++page) {
            writer.beginPage(612, 792);
            (void)pdf->draw(page, writer, {}, {0, 0, 612, 792});
            writer.endPage();
        }
        EXPECT_NO_THROW(writer.finish()) << round;
    }
    EXPECT_GT(opened, 50);
}

// Annotations come over the page as marks: an appearance stream placed
// verbatim (keeping its /OC), a square without appearance drawn as a shape;
// both cut at the visible box, and the bundle page looks as the source page
// does in a reader.
TEST(DrawTest, MarksAreDrawnOverThePageAndClipped) {
    fixtures::PdfBuilder b;
    auto layer = b.add("<< /Type /OCG /Name (Notes) >>");
    b.setCatalog("OCProperties", "<< /OCGs [" + b.ref(layer) + "] >>");
    auto stamp = b.addStream("1 0 1 rg 0 0 100 50 re f", "<< /Type /XObject /Subtype /Form /BBox [0 0 100 50] >>");
    std::string annots = "[<< /Type /Annot /Subtype /Stamp /Rect [230 150 330 200] /F 4 /OC " + b.ref(layer) +
                         " /AP << /N " + b.ref(stamp) + " >> >> "
                         "<< /Type /Annot /Subtype /Square /Rect [40 40 120 100] /F 4 /C [0 0 1] /IC [0 0 1] "
                         "/BS << /W 2 >> >>]";
    b.addPage("0.9 0.9 0.2 rg 0 0 300 200 re f", "<< >>",
              "/MediaBox [0 0 300 200] /CropBox [10 5 280 190] /Annots " + annots);
    std::string source = b.write();

    auto pdf = FaithfulPDF::open(source, false).value();
    Drawn drawn = drawBundle(*pdf, "marks.pdf", Fitting{Size{612, 792}, 36});
    ASSERT_EQ(drawn.results, std::vector<bool>{true});
    const auto& placement = drawn.placements[0];
    auto alone = render(source, 0, placement.scale);
    auto inBundle = render(drawn.bytes, 0, 1);
    ASSERT_TRUE(alone && inBundle);
    int dx = static_cast<int>(std::lround(placement.frame.x));
    int dy = static_cast<int>(std::lround(placement.page.height - placement.frame.y - placement.frame.height));
    EXPECT_LT(differingShare(*alone, *inBundle, dx, dy), 0.02);
    // The stamp shows up to the crop box (50 × 40 points of it), no further.
    double s2 = placement.scale * placement.scale;
    EXPECT_NEAR(static_cast<double>(countColour(*inBundle, 0xFF00FF)), 50 * 40 * s2, 50 * 40 * s2 * 0.1);
    EXPECT_GT(countColour(*inBundle, 0x0000FF), 60 * 40 * s2 * 0.8);

    // The appearance stream is placed as it stands, inside the group's section.
    QPDF q;
    q.processMemoryFile("bundle", drawn.bytes.data(), drawn.bytes.size());
    auto page = QPDFPageDocumentHelper(q).getAllPages().at(0).getObjectHandle();
    auto marks = page.getKey("/Resources").getKey("/XObject").getKey("/Fx1");
    ASSERT_TRUE(marks.isStream());
    auto resources = marks.getDict().getKey("/Resources");
    auto data = resources.getKey("/XObject").getKey("/A0").getStreamData();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize()),
              "1 0 1 rg 0 0 100 50 re f");
    EXPECT_EQ(resources.getKey("/Properties").getKey("/O0").getKey("/Name").getUTF8Value(), "Notes");
    auto content = marks.getStreamData();
    EXPECT_NE(std::string(reinterpret_cast<const char*>(content->getBuffer()), content->getSize())
                  .find("/OC /O0 BDC"),
              std::string::npos);
}

// Annotations that poppler refuses to read (and draws nothing of), each with
// an appearance: a file attachment without its file (/FS), a highlight
// without /QuadPoints, a polygon without /Vertices, a sound without /Sound.
// Each is alone on its page or beside marks poppler draws (two highlights
// and an opaque stamp over words), over words or away from them. Only the
// refused one is left out and counted; the others are drawn, so the page
// looks as poppler draws it. Leaving it out uncovers words only where it
// is of a kind that hides words (not an attachment's or a sound's icon) and
// lies over them.
TEST(DrawTest, OnlyTheAnnotationPopplerRefusesIsLeftOut) {
    struct Refused {
        const char* kind;
        const char* entries;
        bool hidesWords;
    };
    const Refused refused[] = {{"FileAttachment", "/Subtype /FileAttachment", false},
                               {"Highlight", "/Subtype /Highlight /C [1 0 1]", true},
                               {"Polygon", "/Subtype /Polygon /C [1 0 1] /IC [1 0 1]", true},
                               {"Sound", "/Subtype /Sound", false}};
    fixtures::PdfBuilder b;
    auto box = b.addStream("1 0 1 rg 0 0 100 30 re f", "<< /Type /XObject /Subtype /Form /BBox [0 0 100 30] >>");
    auto stamp = b.addStream("0 0.6 0 rg 0 0 100 30 re f", "<< /Type /XObject /Subtype /Form /BBox [0 0 100 30] >>");
    const std::string good =
        "<< /Type /Annot /Subtype /Highlight /F 4 /Rect [30 245 330 270] /C [1 1 0] "
        "/QuadPoints [30 270 330 270 30 245 330 245] >> "
        "<< /Type /Annot /Subtype /Highlight /F 4 /Rect [30 195 330 220] /C [0 1 1] "
        "/QuadPoints [30 220 330 220 30 195 330 195] >> "
        "<< /Type /Annot /Subtype /Stamp /F 4 /Rect [30 95 130 125] /AP << /N " + b.ref(stamp) + " >> >> ";
    const std::string text = "0 g BT /F1 18 Tf 30 250 Td (THE QUICK BROWN FOX JUMPS) Tj 0 -50 Td "
                             "(OVER THE LAZY DOG AGAIN) Tj 0 -50 Td (AND THEN IT RESTS AWHILE) Tj 0 -50 Td "
                             "(BEFORE IT RUNS AWAY) Tj ET";
    struct Case {
        const Refused* annotation;
        bool beside;  // with the good marks
        bool over;    // over words
    };
    std::vector<Case> cases;
    for (const Refused& r : refused)
        for (bool beside : {false, true})
            for (bool over : {false, true}) {
                cases.push_back({&r, beside, over});
                const std::string place = over ? "[200 145 300 175]" : "[200 10 300 40]";
                b.addPage(text, "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>",
                          "/MediaBox [0 0 400 300] /Annots [" + (beside ? good : std::string()) + "<< /Type /Annot " +
                              r.entries + " /F 4 /Rect " + place + " /AP << /N " + b.ref(box) + " >> >>]");
            }
    const std::string source = b.write();
    auto pdf = FaithfulPDF::open(source, false).value();
    Drawn drawn = drawBundle(*pdf, "refused-annotations.pdf");
    ASSERT_EQ(drawn.results, std::vector<bool>(cases.size(), true));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(std::string(c.annotation->kind) + (c.beside ? " beside marks" : " alone") +
                     (c.over ? ", over words" : ", away from words"));
        const int page = static_cast<int>(i);
        const PageFindings f = pdf->findings(page);
        EXPECT_EQ(f.leftOut, 1);
        EXPECT_EQ(f.losesContent, c.over && c.annotation->hidesWords);
        EXPECT_EQ(f.coveredWords, c.beside);  // the stamp lies over words
        auto alone = render(source, page, 1);
        auto inBundle = render(drawn.bytes, page, 1);
        ASSERT_TRUE(alone && inBundle);
        EXPECT_EQ(countColour(*alone, 0xFF00FF), 0u);  // poppler draws nothing of it
        EXPECT_EQ(countColour(*alone, 0x009900) > 2000u, c.beside);
        EXPECT_LT(differingShare(*alone, *inBundle, 0, 0), 0.002);
    }
}

// Highlights blend with the page (Multiply): the words under every line of
// every highlight stay dark, in the bundle as alone. Rows: one highlight with
// its own appearance stream (the blend mode in its resources) beside one
// without (its look is drawn for it); and a three-line highlight followed by
// another, both without (readers' tools often write one per line), whose
// looks are drawn one after the other, every line of each multiplying with
// the words beneath, not only those of the first.
TEST(DrawTest, HighlightsLetTheWordsBeneathShow) {
    struct Case {
        const char* name;
        std::string (*annots)(fixtures::PdfBuilder&);
        const char* content;
        const char* mediaBox;
        double share;  // of pixels that may differ
        std::vector<int> tops;  // of the highlighted lines, in points from the top
    };
    const Case cases[] = {
        {"one with an appearance, one without",
         [](fixtures::PdfBuilder& b) {
             auto look = b.addStream("/GS0 gs 1 1 0 rg 0 0 200 30 re f",
                                     "<< /Type /XObject /Subtype /Form /BBox [0 0 200 30] /Resources << /ExtGState "
                                     "<< /GS0 << /BM /Multiply >> >> >> >>");
             return "[<< /Type /Annot /Subtype /Highlight /Rect [40 140 240 170] /F 4 /C [1 1 0] "
                    "/QuadPoints [40 170 240 170 40 140 240 140] /AP << /N " + b.ref(look) + " >> >> "
                    "<< /Type /Annot /Subtype /Highlight /Rect [40 60 240 90] /F 4 /C [1 1 0] "
                    "/QuadPoints [40 90 240 90 40 60 240 60] >>]";
         },
         "0 g BT /F1 24 Tf 45 146 Td (HIGHLIGHTED) Tj ET BT /F1 24 Tf 45 66 Td (HIGHLIGHTED) Tj ET",
         "[0 0 300 200]", 0.01, {30, 110}},
        {"three lines, then one more",
         [](fixtures::PdfBuilder&) {
             return std::string(
                 "[<< /Type /Annot /Subtype /Highlight /Rect [40 110 240 240] /F 4 /C [1 1 0] /QuadPoints "
                 "[40 240 240 240 40 210 240 210  40 190 240 190 40 160 240 160  40 140 240 140 40 110 240 110] >> "
                 "<< /Type /Annot /Subtype /Highlight /Rect [40 40 240 70] /F 4 /C [1 1 0] /QuadPoints "
                 "[40 70 240 70 40 40 240 40] >>]");
         },
         "0 g BT /F1 24 Tf 45 216 Td (HIGHLIGHTED) Tj 0 -50 Td (HIGHLIGHTED) Tj 0 -50 Td (HIGHLIGHTED) Tj "
         "0 -70 Td (HIGHLIGHTED) Tj ET",
         "[0 0 300 260]", 0.005, {20, 70, 120, 190}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixtures::PdfBuilder b;
        const std::string annots = c.annots(b);
        b.addPage(c.content, "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>",
                  std::string("/MediaBox ") + c.mediaBox + " /Annots " + annots);
        std::string source = b.write();

        auto pdf = FaithfulPDF::open(source, false).value();
        Drawn drawn = drawBundle(*pdf, "highlights.pdf");
        ASSERT_EQ(drawn.results, std::vector<bool>{true});
        auto alone = render(source, 0, 2);
        auto inBundle = render(drawn.bytes, 0, 2);
        ASSERT_TRUE(alone && inBundle);
        EXPECT_LT(differingShare(*alone, *inBundle, 0, 0), c.share);
        expectWordsUnderHighlights(*alone, *inBundle, c.tops);
    }
}

// Highlights without an appearance stream, of three colours, with an opacity
// (/CA) absent, 1, 0.8 and 0.5, over one line and over three: the words
// under every line are as dark in the bundle as on the page alone (the
// darkest pixel of each line, the brightest of its channels), and the
// highlight's colour shows around them as it does alone. Rendered by
// pdftoppm, which blends groups as the file says.
TEST(DrawTest, HighlightsWithAnOpacityKeepTheWordsDark) {
    struct Colour {
        const char* name;
        const char* c;
    };
    const Colour colours[] = {{"yellow", "1 1 0"}, {"cyan", "0 1 1"}, {"pink", "1 0.6 0.8"}};
    const char* opacities[] = {"", " /CA 1", " /CA 0.8", " /CA 0.5"};
    // Lines 30 points high with their tops 20, 70 and 120 points below the
    // page's top (quad points from the top line down).
    const int tops[] = {20, 70, 120};
    struct Page {
        std::string name;
        int lines;
    };
    std::vector<Page> pages;
    fixtures::PdfBuilder b;
    for (const Colour& colour : colours)
        for (const char* ca : opacities)
            for (int lines : {1, 3}) {
                std::string quads, text = "0 g BT /F1 24 Tf";
                for (int k = 0; k < lines; ++k) {
                    const int top = 260 - tops[k], bottom = top - 30;
                    quads += "40 " + std::to_string(top) + " 240 " + std::to_string(top) + " 40 " +
                             std::to_string(bottom) + " 240 " + std::to_string(bottom) + " ";
                    text += " 1 0 0 1 45 " + std::to_string(bottom + 6) + " Tm (HIGHLIGHTED) Tj";
                }
                const int lowest = 260 - tops[lines - 1] - 30;
                b.addPage(text + " ET", "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>",
                          "/MediaBox [0 0 300 260] /Annots [<< /Type /Annot /Subtype /Highlight /F 4 /Rect [40 " +
                              std::to_string(lowest) + " 240 240] /C [" + colour.c + "]" + ca + " /QuadPoints [" +
                              quads + "] >>]");
                pages.push_back({std::string(colour.name) + ca + " lines " + std::to_string(lines), lines});
            }
    const std::string source = b.write();
    const std::string sourcePath = scratch("highlight-opacity-source.pdf");
    {
        std::ofstream out(sourcePath, std::ios::binary);
        out << source;
    }
    auto pdf = FaithfulPDF::open(source, false).value();
    Drawn drawn = drawBundle(*pdf, "highlight-opacity.pdf");
    ASSERT_EQ(drawn.results, std::vector<bool>(pages.size(), true));

    for (std::size_t i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE(pages[i].name);
        auto alone = renderSplash(sourcePath, static_cast<int>(i), 2);
        auto inBundle = renderSplash(scratch("highlight-opacity.pdf"), static_cast<int>(i), 2);
        ASSERT_TRUE(alone && inBundle);
        for (int k = 0; k < pages[i].lines; ++k) {
            SCOPED_TRACE(k);
            EXPECT_LT(darkestInLine(*alone, tops[k]), 40);
            EXPECT_LE(darkestInLine(*inBundle, tops[k]), darkestInLine(*alone, tops[k]) + 8);
        }
        EXPECT_LT(differingShare(*alone, *inBundle, 0, 0), 0.005);
    }
}

// A form that asks readers to build its fields' looks (/NeedAppearances):
// an empty text field keeps its box and a push button its look and caption,
// in the bundle as alone.
TEST(DrawTest, FieldLooksReadersBuildAreDrawn) {
    fixtures::PdfBuilder b;
    auto text = b.add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (Name) /F 4 /Rect [40 120 260 150] "
                      "/DA (/Helv 12 Tf 0 g) /MK << /BC [0 0 1] /BG [0.6 1 0.6] >> >>");
    auto button = b.add("<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 65536 /T (Reset) /F 4 "
                        "/Rect [40 40 160 80] /DA (/Helv 14 Tf 0 g) /MK << /BG [1 0.6 0.6] /CA (Reset) >> >>");
    b.setCatalog("AcroForm", "<< /Fields [" + b.ref(text) + " " + b.ref(button) +
                                 "] /NeedAppearances true /DR << /Font << /Helv << /Type /Font /Subtype /Type1 "
                                 "/BaseFont /Helvetica >> >> >> /DA (/Helv 0 Tf 0 g) >>");
    auto page = b.addPage("", "<< >>", "/MediaBox [0 0 300 200] /Annots [" + b.ref(text) + " " + b.ref(button) + "]");
    text.replaceKey("/P", page);
    button.replaceKey("/P", page);
    std::string source = b.write();

    auto pdf = FaithfulPDF::open(source, false).value();
    EXPECT_TRUE(pdf->findings(0).isEmpty());
    Drawn drawn = drawBundle(*pdf, "need-appearances.pdf");
    ASSERT_EQ(drawn.results, std::vector<bool>{true});
    auto alone = render(source, 0, 2);
    auto inBundle = render(drawn.bytes, 0, 2);
    ASSERT_TRUE(alone && inBundle);
    EXPECT_GT(countColour(*alone, 0x99FF99), 5000u);  // what a reader shows
    EXPECT_LT(differingShare(*alone, *inBundle, 0, 0), 0.01);
    EXPECT_GT(countColour(*inBundle, 0x99FF99), countColour(*alone, 0x99FF99) * 9 / 10);
    EXPECT_GT(countColour(*inBundle, 0xFF9999), countColour(*alone, 0xFF9999) * 9 / 10);
    EXPECT_NE(pageText(drawn.bytes, 0).find("Reset"), std::string::npos) << pageText(drawn.bytes, 0);
}

// A file that allows only low-quality printing is drawn as a raster image,
// none of its content carried over; it still shows what the page shows.
TEST(DrawTest, LowQualityPrintingDrawsARaster) {
    struct Case {
        int rotate;
        Rect media, crop;
        int tiles, width, height;  // of the raster, as shown
        Fitting fitting = {Size{612, 792}, 36};
    };
    const Case cases[] = {
        {0, {0, 0, 300, 200}, {20, 30, 240, 160}, 1, 500, 333},
        {90, {0, 0, 300, 200}, {20, 30, 240, 160}, 1, 333, 500},
        {270, {0, 0, 300, 200}, {20, 30, 240, 160}, 1, 333, 500},
        // Wider than one tile at its own size: 2000 points are 4166 pixels.
        {180, {0, 0, 2000, 300}, {0, 0, 2000, 300}, 2, 4166, 625, Fitting{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rotate);
        fixtures::PdfBuilder b;
        b.addPage(markedContent(c.media, c.crop) + "BT /F 12 Tf 40 120 Td (Secret words) Tj ET",
                  "<< /Font << /F << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>",
                  "/MediaBox " + boxText(c.media) + " /CropBox " + boxText(c.crop) + " /Rotate " +
                      std::to_string(c.rotate));
        fixtures::Encryption lowOnly;
        lowOnly.R = 4;
        lowOnly.printHigh = false;
        std::string source = b.write({.encryption = lowOnly, .compressStreams = false});
        auto pdf = FaithfulPDF::open(source, true).value();
        ASSERT_EQ(pdf->printing(), FaithfulPDF::Printing::low);

        Drawn drawn = drawBundle(*pdf, "raster-" + std::to_string(c.rotate) + ".pdf", c.fitting);
        ASSERT_EQ(drawn.results, std::vector<bool>{true});
        const auto& placement = drawn.placements[0];
        auto alone = render(source, 0, placement.scale);
        auto inBundle = render(drawn.bytes, 0, 1);
        ASSERT_TRUE(alone && inBundle);
        int dx = static_cast<int>(std::lround(placement.frame.x));
        int dy = static_cast<int>(std::lround(placement.page.height - placement.frame.y - placement.frame.height));
        EXPECT_LT(differingShare(*alone, *inBundle, dx, dy), 0.03);
        EXPECT_EQ(pageText(drawn.bytes, 0).find("Secret"), std::string::npos);

        QPDF q;
        q.processMemoryFile("bundle", drawn.bytes.data(), drawn.bytes.size());
        int tiles = 0;
        long long width = 0, height = 0;
        for (auto& object : q.getAllObjects())
            if (object.isStream() && object.getDict().getKey("/Subtype").isNameAndEquals("/Image")) {
                ++tiles;
                width += object.getDict().getKey("/Width").getIntValue();
                height = object.getDict().getKey("/Height").getIntValue();
            }
        EXPECT_EQ(tiles, c.tiles);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
    }
}

// A file that allows only low-quality printing and lists a font among the
// kids of its page tree: poppler, which makes the raster, counts the font as a
// page, so the pages after it are left out rather than drawn from the page
// that poppler numbers so (a blank one, the font's, for page 2).
TEST(DrawTest, RasterOnlyOfPagesThatPopplerNumbersAlike) {
    fixtures::PdfBuilder b;
    for (int i = 1; i <= 3; ++i)
        b.addPage("BT /F 24 Tf 72 500 Td (MARK-P" + std::to_string(i) + ") Tj ET",
                  "<< /Font << /F << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>");
    auto font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>");
    b.pageTree().getKey("/Kids").insertItem(1, font);
    fixtures::Encryption lowOnly;
    lowOnly.R = 4;
    lowOnly.printHigh = false;
    auto pdf = FaithfulPDF::open(b.write({.encryption = lowOnly, .compressStreams = false}), true).value();
    ASSERT_EQ(pdf->printing(), FaithfulPDF::Printing::low);
    ASSERT_EQ(pdf->pageCount(), 3);
    Drawn drawn = drawBundle(*pdf, "raster-font-among-kids.pdf");
    EXPECT_EQ(drawn.results, (std::vector<bool>{true, false, false}));
}

TEST(DrawTest, RasterSizes) {
    using sourcepages::PixelSize;
    EXPECT_EQ(sourcepages::rasterSize(612, 792, 1), (PixelSize{1275, 1650}));
    EXPECT_EQ(sourcepages::rasterSize(612, 792, 2), (PixelSize{1275, 1650}));
    EXPECT_EQ(sourcepages::rasterSize(612, 792, 0.5), (PixelSize{637, 825}));
    // 200 inches a side: the 100,000,000-pixel limit.
    EXPECT_EQ(sourcepages::rasterSize(14400, 14400, 1), (PixelSize{10000, 10000}));
    EXPECT_EQ(sourcepages::rasterSize(0.1, 0.2, 1), (PixelSize{1, 1}));
}
