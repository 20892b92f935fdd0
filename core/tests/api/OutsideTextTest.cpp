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
#include <memory>
#include <string>
#include <vector>

#include "api/Build.h"
#include "base/Unicode.h"
#include "tests/api/ApiTestFiles.h"
#include "tests/fixtures/PdfFixtures.h"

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
// overrides, isolates and marks, the zero-width characters and every other
// character Unicode says shows nothing (but the joiners and selectors that
// shape letters) that the window's rows leave out are left out of every text of the bundle too (our own
// pages, the outline, the document information) and of the CSV listing,
// whatever the text's origin: typed, a file name, a project file.
TEST(OutsideText, NoHiddenCharacterReachesTheBundle) {
    const std::vector<std::string> hidden = {"\u202a", "\u202b", "\u202c", "\u202d", "\u202e", "\u2066",
                                             "\u2067", "\u2068", "\u2069", "\u200b", "\u2060", "\ufeff",
                                             "\u200e", "\u200f", "\u061c", "\u00ad", "\u034f", "\u2062",
                                             "\u206a", "\U000E0041"};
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

namespace {

// A PDF text string in UTF-16 (big-endian, with its byte-order mark).
std::string utf16String(const std::string& text) {
    static const char* digits = "0123456789ABCDEF";
    std::string out = "<FEFF";
    auto unit = [&](char32_t u) {
        for (int shift = 12; shift >= 0; shift -= 4) out += digits[(u >> shift) & 0xF];
    };
    base::unicode::forEachScalar(text, [&](char32_t c) {
        if (c < 0x10000) return unit(c);
        unit(0xD800 + ((c - 0x10000) >> 10));
        unit(0xDC00 + ((c - 0x10000) & 0x3FF));
    });
    return out + ">";
}

// One page with a word on it, and bookmarks: one titled `nothing` with a
// child "Kept child", then "Named".
std::string sourceWithBookmarks(const std::string& nothing) {
    fixtures::PdfBuilder b;
    auto page = b.addPage("BT /F1 12 Tf 72 700 Td (Source) Tj ET",
                          "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>");
    const std::string dest = " /Dest [" + b.ref(page) + " /Fit]";
    auto root = b.add("<< /Type /Outlines >>");
    auto blank = b.add("<< /Title " + utf16String(nothing) + dest + " >>");
    auto named = b.add("<< /Title (Named)" + dest + " >>");
    auto child = b.add("<< /Title (Kept child)" + dest + " >>");
    blank.replaceKey("/First", child);
    blank.replaceKey("/Last", child);
    blank.replaceKey("/Count", QPDFObjectHandle::newInteger(1));
    child.replaceKey("/Parent", blank);
    root.replaceKey("/First", blank);
    root.replaceKey("/Last", named);
    root.replaceKey("/Count", QPDFObjectHandle::newInteger(2));
    blank.replaceKey("/Parent", root);
    named.replaceKey("/Parent", root);
    blank.replaceKey("/Next", named);
    named.replaceKey("/Prev", blank);
    b.catalog().replaceKey("/Outlines", root);
    return b.write();
}

}  // namespace

// A text that shows nothing once its hidden characters go (any character
// Unicode says shows nothing: a bidirectional control or mark, an isolate
// pair, a zero-width character or joiner, a soft hyphen, the grapheme
// joiner, an invisible operator, tags; or VT and FF) is empty in every place
// it reaches, as an empty text is: the cover prints "Bundle" and no
// "Prepared by", the document information has the title "Bundle" and no
// author, the index is headed "INDEX" with no heading row for the section,
// the divider reads "Section 1", the outline has no empty entry (the
// index's is "Index", the document's is its tab, a source's own bookmark
// gives its place to its children), no dotted circle stands for a lone
// mark, the index-only PDF is titled "Bundle – INDEX" and the CSV cells are
// empty.
TEST(OutsideText, TextsThatShowNothingAreEmptyEverywhere) {
    const char* const inputs[] = {"\u200b", "\u202e", "\u2066\u2069", "\ufeff", "\u2060", "\v", "\f", "\v\f",
                                  "\u200e\u200f", "\u061c", "\u2062", "\u00ad", "\u034f", "\u180e",
                                  "\U000E0041\U000E007F", "\u206a", "\u200d", " \u00ad\v"};
    for (const char* nothing : inputs) {
        SCOPED_TRACE(::testing::PrintToString(std::string(nothing)));
        api::BuildJob job = api::jobOf(SampleBundles::courtBundle());
        BundleProject& p = job.project;
        p.cover.include = true;
        p.cover.title = p.cover.subtitle = p.cover.details = p.cover.preparedBy = p.cover.date = nothing;
        p.options.includeIndex = true;
        p.options.indexTitle = nothing;
        p.options.tabs.word = "Tab";
        p.options.tabs.inBookmarks = true;
        p.options.tabs.tabSheets = true;
        p.options.keepDocumentBookmarks = true;
        ASSERT_FALSE(p.sections.empty());
        ASSERT_FALSE(p.sections[0].documents.empty());
        BundleSection& first = p.sections[0];
        first.title = nothing;
        first.divider = true;
        BundleDocument& document = first.documents[0];
        document.title = nothing;
        document.pageCount = 1;
        job.sources[document.id] = std::make_shared<const std::string>(sourceWithBookmarks(nothing));

        const auto dir = apitest::scratch("api", "shows-nothing");
        const std::string path = (dir / "bundle.pdf").string();
        const api::BuildResult built = api::build(job, path, false, {});
        ASSERT_TRUE(built.has_value()) << built.error().message;
        const std::string bytes = apitest::readAll(path);

        // The pages, as poppler reads them.
        const std::vector<std::string> pages = pageTexts(bytes);
        ASSERT_GE(pages.size(), 4u);
        EXPECT_NE(pages[0].find("Bundle"), std::string::npos) << pages[0];  // the cover
        std::string all;
        for (const std::string& t : pages) all += t + "\n";
        EXPECT_EQ(all.find("Prepared by"), std::string::npos);
        EXPECT_NE(pages[1].find("INDEX"), std::string::npos) << pages[1];
        EXPECT_NE(all.find("SECTION 1\nSection 1"), std::string::npos);  // the divider
        EXPECT_EQ(all.find("\u25cc"), std::string::npos);                 // no dotted circle

        // The document information and the outline, as qpdf reads them.
        QPDF pdf;
        pdf.processMemoryFile("bundle", bytes.data(), bytes.size());
        QPDFObjectHandle info = pdf.getTrailer().getKey("/Info");
        EXPECT_EQ(info.getKey("/Title").getUTF8Value(), "Bundle");
        EXPECT_FALSE(info.hasKey("/Author"));
        std::vector<std::string> outline;
        collectTitles(QPDFOutlineDocumentHelper(pdf).getTopLevelOutlines(), outline);
        for (const std::string& t : outline) EXPECT_FALSE(base::unicode::showsNothing(t)) << "[" << t << "]";
        for (const char* wanted : {"Cover", "Index", "Tab 1", "Kept child", "Named"})
            EXPECT_NE(std::find(outline.begin(), outline.end(), wanted), outline.end()) << wanted;

        // The plan's index rows and the CSV.
        const api::PlanResult planned = api::plan(p);
        ASSERT_TRUE(planned.has_value());
        for (const IndexRow& row : planned->rows) {
            if (row.kind == IndexRow::Kind::heading) {
                EXPECT_FALSE(base::unicode::showsNothing(row.title));
            }
        }
        const std::string csv = api::indexCSV(p, *planned);
        EXPECT_EQ(csv.find_first_of("\v\f"), std::string::npos);
        // The first document's row: its tab, then an empty section and title.
        const std::size_t row = csv.find("\r\n") + 2;
        const std::size_t afterTab = csv.find(',', row);
        ASSERT_NE(afterTab, std::string::npos);
        EXPECT_EQ(csv.substr(afterTab, 4), ",,,1") << csv;

        // The index alone.
        const std::string indexPath = (dir / "index.pdf").string();
        ASSERT_TRUE(api::renderIndex(p, *planned, indexPath).has_value());
        const std::string indexBytes = apitest::readAll(indexPath);
        QPDF index;
        index.processMemoryFile("index", indexBytes.data(), indexBytes.size());
        EXPECT_EQ(index.getTrailer().getKey("/Info").getKey("/Title").getUTF8Value(), "Bundle \u2013 INDEX");
        for (const char* h : {"\u200b", "\u202e", "\u2066", "\u2069", "\ufeff", "\u2060"})
            EXPECT_EQ(csv.find(h), std::string::npos) << csv;
    }
}
