// Document pages in rendered bundles: placeholders and their reasons,
// missing-page notices, labels and stamps where they belong, and the word
// tests that report a label or stamp lying on words. Bundles are rendered
// from small sources made in code and read back with qpdf and poppler.
#include "render/DocumentPages.h"

#include <gtest/gtest.h>

#include <glib.h>
#include <poppler.h>

#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDF.hh>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "pdf/FaithfulPDF.h"
#include "plan/Planner.h"
#include "render/BundleRenderer.h"
#include "tests/fixtures/PdfFixtures.h"

using namespace plenwick;
namespace BR = plenwick::BundleRenderer;
namespace fs = std::filesystem;

namespace {

// ---- Sources

constexpr const char* kHelvetica = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";

std::string textAt(double x, double y, const std::string& text, double size = 12) {
    return "BT /F1 " + std::to_string(size) + " Tf " + std::to_string(x) + " " + std::to_string(y) + " Td (" + text +
           ") Tj ET\n";
}

// A document of `pages` pages, each saying which page it is in its middle.
std::string plainPdf(int pages, const std::string& extra = "") {
    fixtures::PdfBuilder b;
    for (int n = 1; n <= pages; ++n) b.addPage(textAt(200, 400, "Source page " + std::to_string(n)), kHelvetica, extra);
    return b.write();
}

std::string redactedPdf() {
    fixtures::PdfBuilder b;
    b.addPage(textAt(200, 400, "Secret terms"), kHelvetica,
              "/Annots [<< /Type /Annot /Subtype /Redact /Rect [190 390 300 420] >>]");
    return b.write();
}

// A printable password field whose value would print.
std::string passwordPdf() {
    fixtures::PdfBuilder b;
    auto field = b.add("<< /Type /Annot /Subtype /Widget /FT /Tx /Ff 8192 /T (PIN) /V (hunter2) /F 4 "
                       "/Rect [100 600 250 620] >>");
    b.setCatalog("AcroForm", "<< /Fields [" + b.ref(field) + "] >>");
    auto page = b.addPage(textAt(200, 400, "Form"), kHelvetica, "/Annots [" + b.ref(field) + "]");
    field.replaceKey("/P", page);
    return b.write();
}

// A page whose content stream claims Flate compression but holds garbage.
std::string damagedStreamPdf() {
    std::vector<std::string> bodies = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources " + std::string(kHelvetica) +
            " >>",
        fixtures::streamBody("/Filter /FlateDecode", "this is not deflated data at all, only noise"),
    };
    return fixtures::rawPdf(bodies);
}

// Resources whose pattern paints on a layer that is off: what our drawing
// does there cannot be checked, so the page counts as showing hidden layers
// however the drawing path was measured.
std::string hiddenPatternResources(fixtures::PdfBuilder& b) {
    auto ocg = b.add("<< /Type /OCG /Name (Draft) >>");
    b.setCatalog("OCProperties", "<< /OCGs [" + b.ref(ocg) + "] /D << /OFF [" + b.ref(ocg) + "] >> >>");
    auto pattern = b.addStream("/OC /L1 BDC 0 0 1 rg 0 0 5 5 re f EMC",
                               "<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 5 5] /XStep 5 /YStep 5 "
                               "/Resources << /Properties << /L1 " + b.ref(ocg) + " >> >> >>");
    return "<< /Pattern << /P1 " + fixtures::PdfBuilder::ref(pattern) +
           " >> /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";
}
constexpr const char* kPatternFill = "q /Pattern cs /P1 scn 100 100 200 200 re f Q\n";

std::string hiddenLayerPdf() {
    fixtures::PdfBuilder b;
    b.addPage(kPatternFill + textAt(200, 400, "Layered"), hiddenPatternResources(b));
    return b.write();
}

// Deflated bytes: a small stream that inflates to `data`.
std::string deflated(const std::string& data) {
    Pl_Buffer buffer("deflated");
    Pl_Flate flate("deflate", &buffer, Pl_Flate::a_deflate);
    flate.write(reinterpret_cast<const unsigned char*>(data.data()), data.size());
    flate.finish();
    auto bytes = buffer.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char*>(bytes->getBuffer()), bytes->getSize());
}

// Pages that would keep poppler busy for minutes, after a page that is fine
// and before one that draws a small form many times (fine too):
//  2. forms F0 … F13, each drawing the next four times (4^14 drawings), the
//     last drawing F0 again;
//  3. forms drawing the next twice, 30 deep (2^30 drawings);
//  4. a content stream that inflates to 80 MB of path operators;
//  5. a font whose /ToUnicode map inflates to 40 MB;
//  7. a tiling pattern whose cell draws the forms of 3.
std::string hostilePdf() {
    std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>",
                                       "<< /Type /Pages /Kids [3 0 R 5 0 R 7 0 R 9 0 R 11 0 R 14 0 R 62 0 R] "
                                       "/Count 7 >>"};
    auto page = [&](int contents, const std::string& resources) {
        bodies.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + std::to_string(contents) +
                         " 0 R /Resources " + resources + " >>");
    };
    auto ref = [](std::size_t n) { return std::to_string(n) + " 0 R"; };
    // 3, 4: fine.
    page(4, kHelvetica);
    bodies.push_back(fixtures::streamBody("", textAt(200, 400, "Fine page")));
    // 5, 6: nested forms, fan-out 4 with a cycle back (forms are 17 … 30).
    page(6, "<< /XObject << /F " + ref(17) + " >> >>");
    bodies.push_back(fixtures::streamBody("", "/F Do"));
    // 7, 8: fan-out 2, 30 deep (forms are 31 … 60).
    page(8, "<< /XObject << /F " + ref(31) + " >> >>");
    bodies.push_back(fixtures::streamBody("", "/F Do"));
    // 9, 10: the content bomb.
    page(10, kHelvetica);
    std::string paths;
    while (paths.size() < (80u << 20)) paths += "0 0 m 1 1 l S\n";
    bodies.push_back(fixtures::streamBody("/Filter /FlateDecode", deflated(paths)));
    paths.clear();
    paths.shrink_to_fit();
    // 11, 12, 13: the /ToUnicode bomb.
    page(12, "<< /Font << /F1 13 0 R >> >>");
    bodies.push_back(fixtures::streamBody("", textAt(200, 400, "Bomb")));
    bodies.push_back(std::string("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode ") + ref(61) + " >>");
    // 14, 15, 16: one small form drawn 2,000 times, fine.
    page(15, "<< /XObject << /S 16 0 R >> >>");
    std::string stamps;
    for (int k = 0; k < 2000; ++k) stamps += "q 1 0 0 1 " + std::to_string(k % 500) + " " + std::to_string(k / 5) + " cm /S Do Q\n";
    bodies.push_back(fixtures::streamBody("", stamps));
    bodies.push_back(fixtures::streamBody("/Type /XObject /Subtype /Form /BBox [0 0 4 4]", "0 0 2 2 re f"));
    // 17 … 30: fan-out 4.
    for (std::size_t k = 17; k <= 30; ++k) {
        const std::size_t next = k == 30 ? 17 : k + 1;
        bodies.push_back(fixtures::streamBody("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << /XObject << /N " +
                                                  ref(next) + " >> >>",
                                              "/N Do /N Do /N Do /N Do 0 0 1 1 re f"));
    }
    // 31 … 60: fan-out 2.
    for (std::size_t k = 31; k <= 60; ++k) {
        const std::string draws = k == 60 ? "0 0 1 1 re f" : "/N Do /N Do";
        const std::string res = k == 60 ? "<< >>" : "<< /XObject << /N " + ref(k + 1) + " >> >>";
        bodies.push_back(
            fixtures::streamBody("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources " + res, draws));
    }
    // 61: the map.
    std::string cmap(40u << 20, ' ');
    bodies.push_back(fixtures::streamBody("/Filter /FlateDecode", deflated(cmap)));
    // 62, 63, 64: a tiling pattern whose cell draws the fan-out-2 forms.
    page(63, "<< /Pattern << /P 64 0 R >> >>");
    bodies.push_back(fixtures::streamBody("", "/Pattern cs /P scn 0 0 100 100 re f"));
    bodies.push_back(fixtures::streamBody("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 "
                                          "/YStep 10 /Resources << /XObject << /N " + ref(31) + " >> >>",
                                          "/N Do"));
    return fixtures::rawPdf(bodies);
}

// ---- Projects

struct Doc {
    std::string title;
    std::int64_t pages;
    std::optional<std::string> bytes;  // none: no source at all
};

struct Bundle {
    BundleProject project;
    Sources sources;
};

Bundle makeBundle(const std::vector<Doc>& docs) {
    Bundle out;
    BundleProject& p = out.project;
    p.cover.include = false;
    p.options.includeIndex = false;
    p.options.keepDocumentBookmarks = false;
    BundleSection s;
    s.title = "Documents";
    s.divider = false;
    for (const Doc& d : docs) {
        BundleDocument doc;
        doc.title = d.title;
        doc.pageCount = d.pages;
        doc.fileName = d.title + ".pdf";
        if (d.bytes) out.sources[doc.id] = std::make_shared<const std::string>(*d.bytes);
        s.documents.push_back(doc);
    }
    p.sections = {s};
    return out;
}

std::string testFolder(const std::string& name) {
    fs::path folder = fs::path(PLENWICK_TEST_TMP) / "docpages" / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder.string();
}

int qpdfCheck(const std::string& path) {
    std::string command = "qpdf --check '" + path + "' >/dev/null 2>&1";
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct GObjectDeleter {
    void operator()(void* p) const {
        if (p) g_object_unref(p);
    }
};
using PopplerDoc = std::unique_ptr<PopplerDocument, GObjectDeleter>;
using PopplerPg = std::unique_ptr<PopplerPage, GObjectDeleter>;

struct Rendered {
    BR::RenderResult result;
    BundlePlan plan;
    std::string path;
    PopplerDoc reader;

    std::string text(int page) const {
        PopplerPg p(poppler_document_get_page(reader.get(), page));
        if (!p) return {};
        gchar* t = poppler_page_get_text(p.get());
        std::string out = t ? t : "";
        g_free(t);
        // Line breaks of wrapped blocks read as spaces.
        std::replace(out.begin(), out.end(), '\n', ' ');
        return out;
    }
    Size size(int page) const {
        PopplerPg p(poppler_document_get_page(reader.get(), page));
        double w = 0, h = 0;
        poppler_page_get_size(p.get(), &w, &h);
        return {w, h};
    }
    // Where poppler finds `needle` on the page, in PDF space (y up).
    std::vector<Rect> find(int page, const std::string& needle) const {
        PopplerPg p(poppler_document_get_page(reader.get(), page));
        std::vector<Rect> out;
        GList* found = poppler_page_find_text(p.get(), needle.c_str());
        for (GList* item = found; item; item = item->next) {
            auto* r = static_cast<PopplerRectangle*>(item->data);
            out.push_back({std::min(r->x1, r->x2), std::min(r->y1, r->y2), std::fabs(r->x2 - r->x1),
                           std::fabs(r->y2 - r->y1)});
            poppler_rectangle_free(r);
        }
        g_list_free(found);
        return out;
    }
};

Rendered renderBundle(const Bundle& bundle, const std::string& name, bool allowHidden = false) {
    Rendered out;
    std::string folder = testFolder(name);
    out.path = folder + "/bundle.pdf";
    out.plan = Planner::solve(bundle.project);
    out.result = BR::render(bundle.project, out.plan, bundle.sources, out.path, allowHidden);
    gchar* uri = g_filename_to_uri(fs::absolute(out.path).c_str(), nullptr, nullptr);
    out.reader.reset(poppler_document_new_from_file(uri, nullptr, nullptr));
    g_free(uri);
    return out;
}

bool contains(const std::string& haystack, const std::string& needle) {
    return haystack.find(needle) != std::string::npos;
}

}  // namespace

// ---- Reasons and stamp texts

TEST(LeaveOutReason, FirstReasonThatAppliesWins) {
    struct Case {
        const char* what;
        PageFindings findings;
        bool allowHidden;
        std::optional<std::string> reason;
    };
    const std::string fieldTail =
        " can\u2019t be drawn the way readers show it (print the document to PDF from Acrobat or your PDF viewer "
        "and add that copy)";
    PageFindings redactionAndSecret;
    redactionAndSecret.pendingRedaction = true;
    redactionAndSecret.secretField = true;
    PageFindings lost;
    lost.losesContent = true;
    lost.secretField = true;
    PageFindings secret;
    secret.secretField = true;
    secret.unsureFields = 1;
    PageFindings one;
    one.unsureFields = 1;
    one.fieldNames = {"Total"};
    PageFindings two;
    two.unsureFields = 2;
    two.fieldNames = {"Total", "Date"};
    PageFindings unnamed;
    unnamed.unsureFields = 2;
    unnamed.fieldNames = {"", ""};
    PageFindings fieldsAndHidden = one;
    fieldsAndHidden.showsHidden = true;
    PageFindings hidden;
    hidden.showsHidden = true;
    hidden.coveredWords = true;
    hidden.leftOut = 3;
    PageFindings drawn;
    drawn.coveredWords = true;
    drawn.links = 2;

    const Case cases[] = {
        {"redaction before password", redactionAndSecret, false, "redactions are marked on it but not applied"},
        {"lost content", lost, false, "content that shows on screen would be missing"},
        {"password before fields", secret, false,
         "a password field would print what was typed in it, in plain text"},
        {"one field", one, false, "the filled-in field \u201CTotal\u201D" + fieldTail},
        {"two fields", two, false, "the filled-in fields \u201CTotal\u201D, \u201CDate\u201D" + fieldTail},
        {"fields without names", unnamed, false, "a filled-in field" + fieldTail},
        {"fields stay out with hidden layers allowed", fieldsAndHidden, true,
         "the filled-in field \u201CTotal\u201D" + fieldTail},
        {"hidden layers", hidden, false, "hidden layers would show"},
        {"hidden layers allowed", hidden, true, std::nullopt},
        {"nothing that leaves it out", drawn, false, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(BR::leaveOutReason(c.findings, c.allowHidden), c.reason) << c.what;

    // Only pages that putting hidden layers in brings into the bundle count
    // as hidden-layer pages.
    EXPECT_TRUE(BR::hiddenLayersAlone(hidden));
    EXPECT_FALSE(BR::hiddenLayersAlone(fieldsAndHidden));
    EXPECT_FALSE(BR::hiddenLayersAlone(drawn));
}

TEST(StampText, WordTrimmedThenUpperCased) {
    EXPECT_EQ(BR::stampText("Exhibit", "C"), "EXHIBIT C");
    EXPECT_EQ(BR::stampText(" Exhibit ", "C"), "EXHIBIT C");
    EXPECT_EQ(BR::stampText("\tTab  ", "12"), "TAB 12");
    EXPECT_EQ(BR::stampText("", "C"), "C");
    EXPECT_EQ(BR::stampText("   ", "C"), "C");
    EXPECT_EQ(BR::stampText("pièce", "A"), "PIÈCE A");
    // A word that shows nothing is no word: the stamp is the label alone,
    // not a blank before it.
    for (const char* nothing : {"\u200b", "\u202e", "\u2066\u2069", "\ufeff", "\u2060", "\v\f"})
        EXPECT_EQ(BR::stampText(nothing, "C"), "C") << ::testing::PrintToString(std::string(nothing));
    EXPECT_EQ(BR::stampText("\u202eExhibit\u200b", "C"), "EXHIBIT C");
}

// ---- Whole bundles

TEST(DocumentPages, PlaceholdersNoticesAndTheirWarnings) {
    Bundle bundle = makeBundle({
        {"Redacted", 1, redactedPdf()},
        {"Form", 1, passwordPdf()},
        {"Damaged", 1, damagedStreamPdf()},
        {"Absent", 2, std::nullopt},
        {"Garbage", 3, std::string("%PDF-1.7\nnot really a PDF")},
        {"Shorter", 3, plainPdf(2)},
    });
    Rendered r = renderBundle(bundle, "placeholders");
    ASSERT_TRUE(r.reader);
    EXPECT_EQ(qpdfCheck(r.path), 0);
    ASSERT_EQ(poppler_document_get_n_pages(r.reader.get()), 11);

    const std::string see = ". See the original document.";
    EXPECT_TRUE(contains(r.text(0), "Page 1 of \u201CRedacted\u201D isn\u2019t reproduced here: redactions are "
                                    "marked on it but not applied" + see))
        << r.text(0);
    EXPECT_FALSE(contains(r.text(0), "Secret terms"));
    EXPECT_TRUE(contains(r.text(1), "Page 1 of \u201CForm\u201D isn\u2019t reproduced here: a password field would "
                                    "print what was typed in it, in plain text" + see))
        << r.text(1);
    EXPECT_FALSE(contains(r.text(1), "hunter2"));
    EXPECT_TRUE(contains(r.text(2), "Page 1 of \u201CDamaged\u201D couldn\u2019t be drawn here" + see)) << r.text(2);
    for (int page : {3, 4}) EXPECT_TRUE(contains(r.text(page), "\u201CAbsent\u201D is missing.")) << page;
    for (int page : {5, 6, 7}) EXPECT_TRUE(contains(r.text(page), "\u201CGarbage\u201D is missing.")) << page;
    EXPECT_TRUE(contains(r.text(10), "Page 3 of \u201CShorter\u201D is missing.")) << r.text(10);
    // Every page still carries its label.
    for (int page = 0; page < 11; ++page) {
        const auto& label = r.plan.pages[static_cast<std::size_t>(page)].label;
        ASSERT_TRUE(label);
        EXPECT_TRUE(contains(r.text(page), *label)) << page;
    }

    // Redacted, password, damaged, two absent, three unreadable, one beyond
    // the end; the shorter document's two pages are drawn.
    EXPECT_TRUE(contains(r.text(8), "Source page 1"));
    EXPECT_TRUE(contains(r.text(9), "Source page 2"));
    EXPECT_EQ(r.result.pagesLeftOut, 9);
    EXPECT_EQ(r.result.unsureFields, 0);
    EXPECT_FALSE(r.result.hiddenLayers);
    const std::vector<std::string> expected = {
        "\u201CRedacted\u201D, page 1, left out: redactions are marked on it but not applied.",
        "\u201CForm\u201D, page 1, left out: a password field would print what was typed in it, in plain text.",
        "\u201CDamaged\u201D, page 1, left out: it couldn\u2019t be drawn.",
        "\u201CAbsent\u201D couldn\u2019t be read; its pages are marked missing.",
        "\u201CGarbage\u201D couldn\u2019t be read; its pages are marked missing.",
        "\u201CShorter\u201D now has 2 pages (the plan has 3). Rebuild to update it.",
    };
    const std::vector<std::string> warnings = warningTexts(r.result.warnings);
    EXPECT_EQ(warnings, expected);
}

TEST(DocumentPages, LabelsAndStampsStandWhereTheyBelong) {
    fixtures::PdfBuilder black;
    black.addPage("0 g 0 0 612 792 re f\n");
    fixtures::PdfBuilder turned;  // 400 x 300, turned a quarter: shows 300 x 400
    turned.addPage(textAt(50, 150, "Turned"), kHelvetica, "/MediaBox [0 0 400 300] /Rotate -90");

    Bundle bundle = makeBundle({
        {"Black", 1, black.write()},
        {"Redacted", 1, redactedPdf()},
        {"Turned", 1, turned.write()},
    });
    BundleOptions& o = bundle.project.options;
    o.tabs.stampFirstPage = true;
    o.tabs.word = " Exhibit ";
    o.tabs.style = TabStyle::letters;
    o.tabs.startAt = 3;
    o.labels.position = StampPosition::bottomCenter;
    o.labels.fontSize = 10;
    o.labels.whiteBox = true;
    Rendered r = renderBundle(bundle, "positions");
    ASSERT_TRUE(r.reader);
    EXPECT_EQ(qpdfCheck(r.path), 0);
    ASSERT_EQ(poppler_document_get_n_pages(r.reader.get()), 3);

    // The stamp: 22 points from the top and right edges, its text 8 points
    // inside its box, on a drawn page and on a placeholder alike.
    const char* stamps[] = {"EXHIBIT C", "EXHIBIT D", "EXHIBIT E"};
    for (int page = 0; page < 3; ++page) {
        Size size = r.size(page);
        auto found = r.find(page, stamps[page]);
        ASSERT_EQ(found.size(), 1u) << page << ": " << r.text(page);
        EXPECT_NEAR(found[0].maxX(), size.width - 22 - 8, 1) << page;
        EXPECT_GE(found[0].minY(), size.height - 48 + 2) << page;
        EXPECT_LE(found[0].maxY(), size.height - 22) << page;
    }
    EXPECT_FALSE(contains(r.text(0), "EXHIBIT  C"));

    // The label: centred, its box from 22 to 34 points above the bottom edge,
    // on the page's own size when pages are not fitted.
    EXPECT_EQ(r.size(0).width, 612);
    EXPECT_EQ(r.size(2).width, 300);
    EXPECT_EQ(r.size(2).height, 400);
    for (int page = 0; page < 3; ++page) {
        const std::string label = *r.plan.pages[static_cast<std::size_t>(page)].label;
        auto found = r.find(page, label);
        ASSERT_EQ(found.size(), 1u) << page;
        EXPECT_NEAR(found[0].midX(), r.size(page).width / 2, 0.6) << page;
        EXPECT_GE(found[0].minY(), 21.5) << page;
        EXPECT_LE(found[0].maxY(), 34.5) << page;
    }
    EXPECT_TRUE(contains(r.text(2), "Turned"));

    // The label's white box, 4 points wider than the label on either side
    // and 3 points higher and lower, and the stamp's white box, on black.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 612 * 2, 792 * 2);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_paint(cr);
    cairo_scale(cr, 2, 2);
    PopplerPg page0(poppler_document_get_page(r.reader.get(), 0));
    poppler_page_render(page0.get(), cr);
    cairo_surface_flush(surface);
    auto grey = [&](double x, double yUp) {
        const unsigned char* data = cairo_image_surface_get_data(surface);
        int stride = cairo_image_surface_get_stride(surface);
        int px = static_cast<int>(x * 2), py = static_cast<int>((792 - yUp) * 2);
        return static_cast<int>(data[py * stride + px * 4 + 1]);  // green: 0 on black and on the red of no paint
    };
    auto label = r.find(0, *r.plan.pages[0].label)[0];
    EXPECT_EQ(grey(label.minX() - 2, 20), 255);
    EXPECT_EQ(grey(label.minX() - 6, 20), 0);
    EXPECT_EQ(grey(306, 18), 0);
    EXPECT_EQ(grey(306, 36), 255);
    EXPECT_EQ(grey(306, 38), 0);
    EXPECT_EQ(grey(590 - 2, 760), 255);
    EXPECT_EQ(grey(612 - 20, 760), 0);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

TEST(DocumentPages, WordTestsReportLabelsAndStampsOnWords) {
    fixtures::PdfBuilder b;
    b.addPage(textAt(280, 26, "Hello world") + textAt(480, 752, "Top words here"), kHelvetica);
    b.addPage(textAt(100, 400, "Nothing near the edges"), kHelvetica);
    // A lone digit counts as a word under a label.
    b.addPage(textAt(304, 26, "7"), kHelvetica);
    // A page that cannot be drawn is still tested.
    auto damaged = b.addStream("not deflated", "<< /Type /XObject /Subtype /Image /Width 2 /Height 2 "
                                               "/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode >>");
    b.addPage(textAt(280, 26, "Hello world") + "q 10 0 0 10 0 0 cm /Im1 Do Q\n",
              "<< /XObject << /Im1 " + fixtures::PdfBuilder::ref(damaged) + " >> /Font << /F1 << /Type /Font "
              "/Subtype /Type1 /BaseFont /Helvetica >> >> >>");
    const std::string words = b.write();

    Bundle bundle = makeBundle({{"Words", 4, words}});
    bundle.project.options.tabs.stampFirstPage = true;
    bundle.project.options.tabs.word = "Exhibit";
    Rendered r = renderBundle(bundle, "words");
    const std::vector<std::string> expected = {
        "\u201CWords\u201D, page 4, left out: it couldn\u2019t be drawn.",
        "\u201CWords\u201D, pages 1, 3, 4: the page label sits on words of the page and hides or overlaps them (hidden "
        "words can still be copied from the bundle). Turn on \u201CFit every page to the paper\u201D and \u201CLeave "
        "room for the page label\u201D, or move the label.",
        "\u201CWords\u201D, page 1: the exhibit stamp in the top right corner sits on words of the page and hides "
        "them (they can still be copied from the bundle). Turn off \u201CStamp the label on each first page\u201D "
        "for this bundle, or check that page in the preview.",
    };
    EXPECT_EQ(warningTexts(r.result.warnings), expected);
    EXPECT_EQ(r.result.pagesLeftOut, 1);
    EXPECT_TRUE(contains(r.text(3), "Page 4 of \u201CWords\u201D couldn\u2019t be drawn here.")) << r.text(3);

    // Fitted with room for the label, the page moves up out of its way; the
    // stamp still lies on the words of the top edge.
    bundle.project.options.normalize = true;
    bundle.project.options.roomForLabel = true;
    Rendered fitted = renderBundle(bundle, "words-fitted");
    EXPECT_EQ(warningTexts(fitted.result.warnings), (std::vector<std::string>{expected[0], expected[2]}));

    // Without a label nothing is tested for it.
    bundle.project.options.normalize = false;
    bundle.project.options.labels.format = LabelFormat::none;
    Rendered unlabelled = renderBundle(bundle, "words-unlabelled");
    EXPECT_EQ(warningTexts(unlabelled.result.warnings), (std::vector<std::string>{expected[0], expected[2]}));
}

// On a turned page the label's rectangle is carried back through the turn:
// a 400 x 300 page turned a quarter shows 300 x 400, and the bottom-centre
// label of the bundle lies over the source's right edge, halfway up, when
// the page is turned 90 degrees, and over its left edge when turned 270.
TEST(DocumentPages, WordTestsFollowTheTurnOfThePage) {
    fixtures::PdfBuilder b;
    b.addPage(textAt(368, 148, "Hi"), kHelvetica, "/MediaBox [0 0 400 300] /Rotate 90");
    b.addPage(textAt(20, 148, "Hi"), kHelvetica, "/MediaBox [0 0 400 300] /Rotate 90");
    b.addPage(textAt(368, 148, "Hi"), kHelvetica, "/MediaBox [0 0 400 300] /Rotate 270");
    b.addPage(textAt(20, 148, "Hi"), kHelvetica, "/MediaBox [0 0 400 300] /Rotate 270");
    Bundle bundle = makeBundle({{"Turned", 4, b.write()}});
    BundleOptions& o = bundle.project.options;
    o.labels.position = StampPosition::bottomCenter;
    o.labels.fontSize = 10;
    Rendered r = renderBundle(bundle, "words-turned");
    EXPECT_EQ(r.size(0).width, 300);
    const std::vector<std::string> expected = {
        "\u201CTurned\u201D, pages 1, 4: the page label sits on words of the page and hides or overlaps them "
        "(hidden words can still be copied from the bundle). Turn on \u201CFit every page to the paper\u201D and "
        "\u201CLeave room for the page label\u201D, or move the label.",
    };
    EXPECT_EQ(warningTexts(r.result.warnings), expected);
}

TEST(DocumentPages, HiddenLayersLeaveOutOrShowAndOnlyThenOfferToPutThemIn) {
    Bundle bundle = makeBundle({{"Layers", 1, hiddenLayerPdf()}});
    Rendered out = renderBundle(bundle, "hidden-out");
    EXPECT_TRUE(out.result.hiddenLayers);
    EXPECT_EQ(out.result.pagesLeftOut, 1);
    EXPECT_TRUE(contains(out.text(0), "isn\u2019t reproduced here: hidden layers would show.")) << out.text(0);
    EXPECT_EQ(warningTexts(out.result.warnings),
              std::vector<std::string>{"\u201CLayers\u201D, page 1, left out: hidden layers would show."});

    Rendered in = renderBundle(bundle, "hidden-in", true);
    EXPECT_TRUE(in.result.hiddenLayers);
    EXPECT_EQ(in.result.pagesLeftOut, 0);
    EXPECT_TRUE(contains(in.text(0), "Layered"));
    EXPECT_EQ(warningTexts(in.result.warnings),
              std::vector<std::string>{"\u201CLayers\u201D, page 1: content on layers that are off may show."});

    // A page also left out for its filled-in fields stays out whatever the
    // answer: it is no reason to offer putting hidden layers in.
    fixtures::PdfBuilder b;
    const std::string resources = hiddenPatternResources(b);
    auto look = b.addStream("BT /F1 10 Tf 2 5 Td (xyz) Tj ET",
                            "<< /Type /XObject /Subtype /Form /BBox [0 0 150 20] /Resources " +
                                std::string(kHelvetica) + " >>");
    auto field = b.add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (Total) /V (abc) /F 4 /Rect [100 600 250 620] "
                       "/AP << /N " + fixtures::PdfBuilder::ref(look) + " >> >>");
    b.setCatalog("AcroForm", "<< /Fields [" + b.ref(field) + "] /NeedAppearances true >>");
    b.addPage(kPatternFill, resources, "/Annots [" + b.ref(field) + "]");
    Bundle fields = makeBundle({{"Fields", 1, b.write()}});
    for (bool allowHidden : {false, true}) {
        Rendered r = renderBundle(fields, allowHidden ? "fields-in" : "fields-out", allowHidden);
        EXPECT_FALSE(r.result.hiddenLayers) << allowHidden;
        EXPECT_EQ(r.result.unsureFields, 1) << allowHidden;
        EXPECT_EQ(r.result.pagesLeftOut, 1) << allowHidden;
        EXPECT_TRUE(contains(r.text(0), "the filled-in field \u201CTotal\u201D can\u2019t be drawn")) << r.text(0);
    }
}

// Damaged sources through whole renders: every render finishes with a file
// that qpdf accepts, one page per planned page, and each page drawn, left
// out with a placeholder, or marked missing.
TEST(DocumentPages, DamagedSourcesNeverStopARender) {
    fixtures::PdfBuilder b;
    const std::string resources = hiddenPatternResources(b);
    auto field = b.add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (Name) /V (Ann) /F 4 /Rect [100 600 250 620] >>");
    b.setCatalog("AcroForm", "<< /Fields [" + b.ref(field) + "] >>");
    b.addPage(textAt(100, 700, "First page with words") + kPatternFill, resources,
              "/Annots [" + b.ref(field) + " << /Type /Annot /Subtype /Square /F 4 /Rect [50 50 150 150] "
              "/IC [1 0 0] >> << /Type /Annot /Subtype /Link /Rect [0 0 10 10] /Dest [0 /Fit] >>]");
    b.addPage(textAt(100, 26, "Second page"), kHelvetica, "/Rotate 90 /CropBox [10 10 500 700]");
    const std::string base = b.write({std::nullopt, true});

    std::uint32_t seed = 12345;
    auto next = [&] {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return seed;
    };
    std::vector<std::string> variants;
    for (std::size_t cut : {std::size_t{0}, std::size_t{9}, base.size() / 3, base.size() / 2, base.size() - 40})
        variants.push_back(base.substr(0, cut));
    for (int n = 0; n < 40; ++n) {
        std::string v = base;
        int flips = 1 + static_cast<int>(next() % 8);
        for (int k = 0; k < flips; ++k) v[next() % v.size()] = static_cast<char>(next() & 0xff);
        variants.push_back(std::move(v));
    }

    const std::size_t perBundle = 9;
    for (std::size_t first = 0; first < variants.size(); first += perBundle) {
        std::vector<Doc> docs;
        for (std::size_t k = first; k < std::min(variants.size(), first + perBundle); ++k)
            docs.push_back({"Variant " + std::to_string(k), 2, variants[k]});
        Bundle bundle = makeBundle(docs);
        bundle.project.options.tabs.stampFirstPage = true;
        bundle.project.options.normalize = (first / perBundle) % 2 == 1;
        bundle.project.options.keepDocumentBookmarks = true;
        Rendered r;
        ASSERT_NO_THROW(r = renderBundle(bundle, "damaged-" + std::to_string(first))) << first;
        ASSERT_TRUE(r.reader) << first;
        // Damage carried over verbatim from a source (a malformed name, say)
        // may draw a warning from qpdf; never an error.
        const int check = qpdfCheck(r.path);
        EXPECT_TRUE(check == 0 || check == 3) << first << ": " << check;
        const int pages = poppler_document_get_n_pages(r.reader.get());
        ASSERT_EQ(pages, static_cast<int>(2 * docs.size()));
        for (int page = 0; page < pages; ++page) {
            EXPECT_TRUE(contains(r.text(page), *r.plan.pages[static_cast<std::size_t>(page)].label)) << page;
        }
        EXPECT_LE(r.result.pagesLeftOut, pages);
    }
}

// Hostile pages end the build within seconds, each as a could-not-be-drawn
// placeholder; the pages beside them are drawn.
TEST(DocumentPages, PagesTooCostlyForPopplerBecomePlaceholders) {
    Bundle bundle = makeBundle({{"Hostile", 7, hostilePdf()}});
    bundle.project.options.tabs.stampFirstPage = true;
    Rendered r = renderBundle(bundle, "hostile");
    ASSERT_TRUE(r.reader);
    EXPECT_EQ(qpdfCheck(r.path), 0);
    ASSERT_EQ(poppler_document_get_n_pages(r.reader.get()), 7);
    EXPECT_TRUE(contains(r.text(0), "Fine page")) << r.text(0);
    for (int page : {1, 2, 3, 4, 6})
        EXPECT_TRUE(contains(r.text(page), "Page " + std::to_string(page + 1) +
                                               " of \u201CHostile\u201D couldn\u2019t be drawn here"))
            << page << ": " << r.text(page);
    EXPECT_FALSE(contains(r.text(5), "couldn\u2019t be drawn")) << r.text(5);
    EXPECT_EQ(r.result.pagesLeftOut, 5);
    EXPECT_EQ(warningTexts(r.result.warnings),
              std::vector<std::string>{"\u201CHostile\u201D, pages 2\u20135, 7, left out: it couldn\u2019t be drawn."});
}

// Pages whose boxes no reader could show sensibly still give a page each; a
// page that shows less than a point either way is noted as not drawn.
TEST(DocumentPages, ExtremePageBoxesStillGiveAPage) {
    const char* boxes[] = {
        "/MediaBox [0 0 0 0]",
        "/MediaBox [0 0 0.001 5]",
        "/MediaBox [0 0 1e9 1e9]",
        "/MediaBox [0 0 -300 -300]",
        "/MediaBox [0 0 612 792] /CropBox [700 900 800 1000]",
        "/MediaBox [0 0 612 792] /Rotate 45",
        "/MediaBox [0 0 612 792] /Rotate 99999999999",
        "/MediaBox [0 0 100000 2]",
        // Beyond what a PDF number may hold: unusable, so the page is
        // drawn as a page without a box is (Letter), and every number
        // written parses.
        "/MediaBox [595 0 9223372036854775807 842]",
        "/MediaBox [-2000000000 0 2000000000 842]",
        "/MediaBox [0 0 612 792] /CropBox [0 0 1e39 792]",
    };
    constexpr int kBeyond = 8;  // the first of them
    std::vector<Doc> docs;
    for (const char* box : boxes) {
        fixtures::PdfBuilder b;
        b.addPage(textAt(10, 10, "Edge"), kHelvetica, box);
        docs.push_back({box, 1, b.write()});
    }
    for (bool normalize : {false, true}) {
        Bundle bundle = makeBundle(docs);
        bundle.project.options.normalize = normalize;
        bundle.project.options.tabs.stampFirstPage = true;
        Rendered r;
        ASSERT_NO_THROW(r = renderBundle(bundle, normalize ? "boxes-fitted" : "boxes")) << normalize;
        EXPECT_EQ(qpdfCheck(r.path), 0) << normalize;
        ASSERT_TRUE(r.reader) << normalize;
        ASSERT_EQ(poppler_document_get_n_pages(r.reader.get()), static_cast<int>(docs.size()));
        for (int page = 0; page < static_cast<int>(docs.size()); ++page) {
            Size size = r.size(page);
            EXPECT_GE(size.width, 1) << normalize << " " << boxes[page];
            EXPECT_GE(size.height, 1) << normalize << " " << boxes[page];
        }
        for (int page : {0, 1}) EXPECT_TRUE(contains(r.text(page), "couldn\u2019t be drawn here")) << page;
        for (int page = kBeyond; page < static_cast<int>(docs.size()); ++page) {
            EXPECT_TRUE(contains(r.text(page), "Edge")) << boxes[page];
            if (!normalize) {
                EXPECT_EQ(r.size(page), (Size{612, 792})) << boxes[page];
            }
        }
    }
}
