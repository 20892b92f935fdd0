// Texts that reach a bundle carry no control character, whatever their
// origin (typed, pasted, read from a project file, a model's answer): the
// cover, the index rows, dividers, tab sheets, stamps, the outline, the
// document information and the CSV listing, read back with poppler and qpdf.
#include <gtest/gtest.h>

#include <glib.h>
#include <poppler.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFOutlineDocumentHelper.hh>

#include <algorithm>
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

// The bundle shows what the window shows: the bidirectional embeddings,
// overrides and isolates and the zero-width characters that the window's
// rows leave out are left out of every text of the bundle too (our own
// pages, the outline, the document information) and of the CSV listing,
// whatever the text's origin: typed, a file name, a project file.
TEST(OutsideText, NoHiddenCharacterReachesTheBundle) {
    const std::vector<std::string> hidden = {"\u202a", "\u202b", "\u202c", "\u202d", "\u202e", "\u2066", "\u2067",
                                             "\u2068", "\u2069", "\u200b", "\u200c", "\u200d", "\u2060", "\ufeff"};
    api::BuildJob job = api::jobOf(SampleBundles::courtBundle());
    BundleProject& p = job.project;
    p.cover.title = "Typed \u202eReversed text";
    p.cover.preparedBy = "\u2067Ann\u2069";
    p.options.tabs.word = "Tab\u200b";
    p.options.tabs.tabSheets = true;
    p.options.tabs.stampFirstPage = true;
    p.options.labels.prefix = "\u202eP-";
    // Each hidden character in a section or document title, with a tag of
    // its own: "Typed <c>Reversed text Ka", "... Kb", and so on; characters
    // beyond the titles join one already used, after "Reversed ".
    std::vector<std::string*> titles;
    for (BundleSection& s : p.sections) {
        s.divider = true;
        titles.push_back(&s.title);
        for (BundleDocument& d : s.documents) titles.push_back(&d.title);
    }
    ASSERT_FALSE(titles.empty());
    std::vector<std::string> shown;
    for (std::size_t i = 0; i < hidden.size(); ++i) {
        const std::size_t t = i % titles.size();
        const std::string tag = std::string("K") + static_cast<char>('a' + t);
        if (t == i)
            *titles[t] = "Typed " + hidden[i] + "Reversed text " + tag + hidden[i];
        else
            titles[t]->insert(titles[t]->find("text "), hidden[i]);
        shown.push_back("Typed Reversed text " + tag);
    }
    p.sections.back().documents.back().fileName = "\u202efdp.evil.pdf";
    auto hasHidden = [&](const std::string& text) {
        for (const std::string& h : hidden)
            if (text.find(h) != std::string::npos) return h;
        return std::string();
    };

    const auto dir = apitest::scratch("api", "hidden-text");
    const std::string path = (dir / "bundle.pdf").string();
    const api::BuildResult built = api::build(job, path, false, {});
    ASSERT_TRUE(built.has_value()) << built.error().message;
    const std::string bytes = apitest::readAll(path);

    std::string pages;
    for (const std::string& t : pageTexts(bytes)) pages += t + "\n";
    EXPECT_EQ(hasHidden(pages), "");
    EXPECT_NE(pages.find("Typed Reversed text\n"), std::string::npos);  // the cover
    EXPECT_NE(pages.find("Prepared by Ann"), std::string::npos);
    EXPECT_NE(pages.find("P-1"), std::string::npos);
    EXPECT_EQ(pages.find("1-P"), std::string::npos);

    QPDF pdf;
    pdf.processMemoryFile("bundle", bytes.data(), bytes.size());
    std::vector<std::string> outline;
    collectTitles(QPDFOutlineDocumentHelper(pdf).getTopLevelOutlines(), outline);
    QPDFObjectHandle info = pdf.getTrailer().getKey("/Info");
    EXPECT_EQ(info.getKey("/Title").getUTF8Value(), "Typed Reversed text");
    EXPECT_EQ(info.getKey("/Author").getUTF8Value(), "Ann");

    const api::PlanResult planned = api::plan(p);
    ASSERT_TRUE(planned.has_value());
    const std::string csv = api::indexCSV(p, *planned);
    EXPECT_EQ(hasHidden(csv), "");
    EXPECT_NE(csv.find(",fdp.evil.pdf\r\n"), std::string::npos) << csv;

    for (std::size_t i = 0; i < hidden.size(); ++i) {
        SCOPED_TRACE(hidden[i]);
        EXPECT_NE(pages.find(shown[i]), std::string::npos) << shown[i];
        EXPECT_NE(csv.find(shown[i]), std::string::npos) << shown[i];
        const bool inOutline = std::any_of(outline.begin(), outline.end(), [&](const std::string& t) {
            return t.size() >= shown[i].size() && t.compare(t.size() - shown[i].size(), std::string::npos, shown[i]) == 0;
        });
        EXPECT_TRUE(inOutline) << shown[i];
    }
    for (const std::string& t : outline) EXPECT_EQ(hasHidden(t), "") << t;
}
