// Texts that reach a bundle carry no control character, whatever their
// origin (typed, pasted, read from a project file, a model's answer): the
// cover, the index rows, dividers, tab sheets, stamps, the outline, the
// document information and the CSV listing, read back with poppler and qpdf.
#include <gtest/gtest.h>

#include <glib.h>
#include <poppler.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFOutlineDocumentHelper.hh>

#include <functional>
#include <string>
#include <vector>

#include "api/Build.h"
#include "base/Unicode.h"
#include "tests/api/ApiTestFiles.h"

using namespace plenwick;

namespace {

// A control character other than the white space ones, or what is left of a
// terminal colour sequence.
bool hasControl(const std::string& text) {
    bool found = false;
    base::unicode::forEachScalar(text, [&](char32_t c) { found = found || base::unicode::isControl(c); });
    return found || text.find("[31m") != std::string::npos;
}

std::vector<std::string> pageTexts(const std::string& bytes) {
    std::vector<std::string> out;
    GBytes* data = g_bytes_new(bytes.data(), bytes.size());
    PopplerDocument* doc = poppler_document_new_from_bytes(data, nullptr, nullptr);
    g_bytes_unref(data);
    if (!doc) return out;
    for (int k = 0; k < poppler_document_get_n_pages(doc); ++k) {
        PopplerPage* page = poppler_document_get_page(doc, k);
        char* text = poppler_page_get_text(page);
        out.emplace_back(text ? text : "");
        g_free(text);
        g_object_unref(page);
    }
    g_object_unref(doc);
    return out;
}

void collectTitles(const std::vector<QPDFOutlineObjectHelper>& items, std::vector<std::string>& out) {
    for (auto item : items) {
        out.push_back(item.getTitle());
        collectTitles(item.getKids(), out);
    }
}

}  // namespace

TEST(OutsideText, NoControlCharacterReachesTheBundle) {
    const std::string junk = "\u0007\u0000\u001b[31m\u0085\u009b31m";
    api::BuildJob job = api::jobOf(SampleBundles::courtBundle());
    BundleProject& p = job.project;
    p.cover.title = "Bundle" + junk;
    p.cover.subtitle = "Sub" + junk + "title";
    p.cover.preparedBy = "Ann" + junk;
    p.cover.date = "1 May" + junk;
    p.options.indexTitle = "INDEX" + junk;
    p.options.tabs.word = "Tab" + junk;
    p.options.tabs.tabSheets = true;
    p.options.tabs.stampFirstPage = true;
    p.options.labels.prefix = "P" + junk;
    for (BundleSection& s : p.sections) {
        s.title += junk;
        s.divider = true;
        for (BundleDocument& d : s.documents) {
            d.title = "Lease Agreement" + junk;
            d.date += junk;
        }
    }
    const auto dir = apitest::scratch("api", "outside-text");
    const std::string path = (dir / "bundle.pdf").string();
    const api::BuildResult built = api::build(job, path, false, {});
    ASSERT_TRUE(built.has_value()) << built.error().message;
    const std::string bytes = apitest::readAll(path);

    const std::vector<std::string> texts = pageTexts(bytes);
    ASSERT_FALSE(texts.empty());
    bool sawTitle = false;
    for (const std::string& t : texts) {
        EXPECT_FALSE(hasControl(t)) << t;
        sawTitle = sawTitle || t.find("Lease Agreement") != std::string::npos;
    }
    EXPECT_TRUE(sawTitle);

    QPDF pdf;
    pdf.processMemoryFile("bundle", bytes.data(), bytes.size());
    std::vector<std::string> titles;
    collectTitles(QPDFOutlineDocumentHelper(pdf).getTopLevelOutlines(), titles);
    ASSERT_FALSE(titles.empty());
    for (const std::string& t : titles) EXPECT_FALSE(hasControl(t)) << t;
    EXPECT_FALSE(hasControl(pdf.getTrailer().getKey("/Info").getKey("/Title").getUTF8Value()));

    const api::PlanResult planned = api::plan(p);
    ASSERT_TRUE(planned.has_value());
    const std::string csv = api::indexCSV(p, *planned);
    EXPECT_NE(csv.find("Lease Agreement"), std::string::npos);
    EXPECT_FALSE(hasControl(csv)) << csv;
}
