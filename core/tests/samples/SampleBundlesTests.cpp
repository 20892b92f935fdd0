/*
 * Builds bundles through SampleBundles and compares them with expected tables. checkSample does
 * most of the work: it walks a project beside its table and reads each document's bytes back with
 * readFacts and, where asked, pageTexts. The fixed samples bring literal tables, while largeRows
 * computes those for the generated bundles from page counts the test supplies. Further tests cover
 * refused arguments and, when PLENWICK_SAMPLES_WITH_PLANNER is defined, what Planner::solve makes
 * of the samples. Each test builds its own samples, so the tests can run in any order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "PdfReadback.h"
#include "model/Text.h"
#include "samples/SampleBundles.h"
#ifdef PLENWICK_SAMPLES_WITH_PLANNER
#include "plan/Planner.h"
#endif

namespace plenwick {
namespace {

using namespace plenwick::testing;
using SampleBundles::Sample;

// One expected document. The title also determines the expected file name and the title inside the
// PDF, so it is stated once; an empty date means an undated document.
struct Row {
    std::string title;
    std::int64_t pages;
    std::string date;
};

// Sections and their documents are matched by position, so the order in a table is part of what is
// checked.
struct SectionRow {
    std::string title;
    bool divider;
    std::vector<Row> documents;
};

// The project's sections and documents against the expected table, the
// invariants every sample document shares, and each document's bytes read
// back: pages, paper, marker line, own bookmarks.
void checkSample(const Sample& sample, const std::vector<SectionRow>& expected, Size paper, bool readText = true) {
    const BundleProject& project = sample.project;
    // A failed ASSERT leaves only this function, so the calling test goes on after it. Here it
    // keeps the index s inside project.sections.
    ASSERT_EQ(project.sections.size(), expected.size());
    std::set<Uuid> ids;
    // Counts documents across sections without restarting, because the marker line is numbered
    // through the whole bundle: the first witness statement of the court bundle is the fifth
    // document and carries DOC-5.
    std::int64_t n = 0;
    for (std::size_t s = 0; s < expected.size(); ++s) {
        const BundleSection& section = project.sections[s];
        EXPECT_EQ(section.title, expected[s].title);
        EXPECT_EQ(section.divider, expected[s].divider);
        // Section ids share the set with document ids, so a document that reuses its own section's
        // id, or any id seen before it, fails the insert below.
        ids.insert(section.id);
        ASSERT_EQ(section.documents.size(), expected[s].documents.size()) << section.title;
        for (std::size_t d = 0; d < section.documents.size(); ++d) {
            ++n;
            const BundleDocument& doc = section.documents[d];
            const Row& row = expected[s].documents[d];
            // Adds the document's title to each failure reported in this round of the loop,
            // including those that show only numbers.
            SCOPED_TRACE(row.title);
            EXPECT_EQ(doc.title, row.title);
            EXPECT_EQ(doc.date, row.date);
            EXPECT_EQ(doc.pageCount, row.pages);
            // The title goes into the name unchanged, punctuation included: "Addendum: Repairs"
            // becomes "Addendum: Repairs.pdf".
            EXPECT_EQ(doc.fileName, row.title + ".pdf");
            EXPECT_EQ(doc.kind, SourceKind::pdf);
            // A sample document has no file on disk behind it. Its bytes are found by id in
            // sample.sources, so the path stays unset.
            EXPECT_FALSE(doc.path.has_value());
            EXPECT_FALSE(doc.bookmark.has_value());
            EXPECT_FALSE(doc.modified.has_value());
            EXPECT_TRUE(ids.insert(doc.id).second);

            const auto found = sample.sources.find(doc.id);
            // Must be fatal, since the next line dereferences the iterator.
            ASSERT_NE(found, sample.sources.end());
            const PdfFacts facts = readFacts(found->second);
            EXPECT_EQ(facts.pages, row.pages);
            EXPECT_EQ(facts.title, row.title);
            // With no pages there is no media box to measure and readFacts leaves both sizes at 0,
            // so the paper is compared only when a page exists.
            if (row.pages > 0) {
                // The tolerance allows for rounding, as a PDF stores its numbers as decimal text.
                EXPECT_NEAR(facts.width, paper.width, 0.01);
                EXPECT_NEAR(facts.height, paper.height, 0.01);
            }
            // Documents of more than five pages carry exactly these four bookmarks, however long
            // they are; shorter ones have no outline at all. In the court bundle the six-page
            // Particulars of Claim has them and the five-page Defence doesn't.
            if (row.pages > 5)
                EXPECT_EQ(facts.bookmarks,
                          (std::vector<Bookmark>{{"Start", 0}, {"Part 2", 1}, {"Part 3", 2}, {"Part 4", 3}}));
            else
                EXPECT_FALSE(facts.hasOutlines);
            if (readText && row.pages > 0) {
                const auto texts = pageTexts(found->second);
                // Also guards front() and back() below: pageTexts returns an empty vector when
                // poppler can't open the bytes.
                ASSERT_EQ(texts.size(), static_cast<std::size_t>(row.pages));
                const std::string marker = "DOC-" + text::decimal(n) + " \u00b7 p. ";
                // The line end keeps "p. 1" from matching "p. 10". For the court bundle's Defence,
                // third with five pages, the first page must hold "DOC-3 · p. 1" and the last
                // "DOC-3 · p. 5".
                EXPECT_NE(texts.front().find(marker + "1\n"), std::string::npos) << texts.front();
                EXPECT_NE(texts.back().find(marker + text::decimal(row.pages)), std::string::npos);
            }
        }
    }
    // Every document was found under an id of its own, so equal counts mean that sources holds no
    // bytes that belong to no document.
    EXPECT_EQ(sample.sources.size(), static_cast<std::size_t>(n));
}

TEST(SampleBundles, CourtBundle) {
    const Sample sample = SampleBundles::courtBundle();
    const BundleProject& p = sample.project;
    EXPECT_EQ(p.preset, Preset::courtBundle);
    // Compares all options with the preset's at once. The paper is then pinned by name, so a
    // changed preset would show up here too.
    EXPECT_EQ(p.options, Presets::options(Preset::courtBundle));
    EXPECT_EQ(p.options.paper, Paper::a4);
    EXPECT_EQ(p.cover.title, "Hearing Bundle");
    EXPECT_EQ(p.cover.subtitle, "Pendrick v Dunmere Lettings Ltd");
    EXPECT_EQ(p.cover.details, "In the County Court at Elmsford\nClaim No. EL26X0417");
    EXPECT_EQ(p.cover.preparedBy, "Oakhurst & Reeve Solicitors");
    EXPECT_EQ(p.cover.date, "3 November 2026");
    EXPECT_EQ(p.cover.include, Presets::includesCover(Preset::courtBundle));
    // Four, two and four documents in the three sections below.
    EXPECT_EQ(p.documentCount(), 10);
    checkSample(sample,
                {
                    {"Statements of Case",
                     true,
                     {{"Claim Form", 3, "12 Feb 2026"},
                      {"Particulars of Claim", 6, "12 Feb 2026"},
                      {"Defence", 5, "18 Mar 2026"},
                      {"Reply to Defence", 2, "2 Apr 2026"}}},
                    {"Witness Statements",
                     true,
                     {{"Witness Statement of Jessamy Pendrick", 8, "4 Sep 2026"},
                      {"Witness Statement of Orrin Fleetwood", 6, "6 Sep 2026"}}},
                    {"Correspondence and Records",
                     true,
                     {{"Letter from Claimant re Water Damage", 2, "9 Jan 2026"},
                      {"Letter from Defendant in Reply", 2, "21 Jan 2026"},
                      {"Rent Account Statement", 3, "31 Mar 2026"},
                      {"Contractor Inspection Report", 4, "14 Feb 2026"}}},
                },
                paperSize(Paper::a4));

    // Styles: the claim form has fields, the statements numbered paragraphs,
    // the rent account a table from its second page.
    const auto& docs = p.sections;
    const auto form = pageTexts(sample.sources.at(docs[0].documents[0].id));
    EXPECT_NE(form[0].find("Signature:"), std::string::npos);
    const auto statement = pageTexts(sample.sources.at(docs[0].documents[1].id));
    // The numbering must carry on over the page break, so a paragraph number is looked for on the
    // second page.
    EXPECT_NE(statement[1].find("7."), std::string::npos);
    const auto table = pageTexts(sample.sources.at(docs[2].documents[2].id));
    EXPECT_EQ(table[0].find("Balance"), std::string::npos);
    EXPECT_NE(table[1].find("Balance"), std::string::npos);

    // New identifiers every time; the same drawings (seeds are positions).
    const Sample again = SampleBundles::courtBundle();
    EXPECT_NE(again.project.sections[0].documents[0].id, p.sections[0].documents[0].id);
    // Each side is looked up by its own id, since the ids differ. Equal bytes mean that nothing
    // varying between the two builds, such as the new ids, may enter the file.
    EXPECT_EQ(again.sources.at(again.project.sections[1].documents[0].id),
              sample.sources.at(p.sections[1].documents[0].id));
}

TEST(SampleBundles, ExhibitBinder) {
    const Sample sample = SampleBundles::exhibitBinder();
    const BundleProject& p = sample.project;
    EXPECT_EQ(p.preset, Preset::exhibitBinder);
    EXPECT_EQ(p.options.paper, Paper::letter);
    EXPECT_EQ(p.options.tabs.style, TabStyle::letters);
    EXPECT_EQ(p.cover.title, "Exhibits");
    EXPECT_EQ(p.cover.subtitle, "Gantry Row Tenants Association v Tallis Property Group");
    EXPECT_EQ(p.cover.details, "Arbitration No. 26-1188");
    EXPECT_EQ(p.cover.preparedBy, "Ruth Okafor, Advocate");
    EXPECT_EQ(p.cover.date, "October 2026");
    // An empty title without a divider makes a section with no heading; the planner test relies on
    // this to get rows for documents only.
    EXPECT_FALSE(p.sections[0].hasHeading());
    checkSample(sample,
                {{"",
                  false,
                  {{"Residential Lease, 14 Gantry Row, Unit 3B", 6, "1 Jun 2024"},
                   {"Rent Ledger, June 2024 to March 2026", 3, "31 Mar 2026"},
                   {"Repair Request Forms", 4, "Various"},
                   {"Notice of Rent Increase", 1, "15 Jan 2026"},
                   {"Building Inspection Report", 5, "20 Feb 2026"},
                   {"Tenant Survey Results", 2, "Mar 2026"}}}},
                paperSize(Paper::letter));
}

TEST(SampleBundles, ClosingBinder) {
    const Sample sample = SampleBundles::closingBinder();
    const BundleProject& p = sample.project;
    EXPECT_EQ(p.preset, Preset::closingBinder);
    EXPECT_EQ(p.options, Presets::options(Preset::closingBinder));
    EXPECT_EQ(p.options.paper, Paper::letter);
    EXPECT_EQ(p.cover.title, "Closing Binder");
    EXPECT_EQ(p.cover.subtitle, "27 Larkspur Lane, Wrenfield");
    // The line break separates the two parties within the one details field.
    EXPECT_EQ(p.cover.details, "Buyer: Greta and Piet Drummond\nSeller: Stonegate Homes LLC");
    EXPECT_EQ(p.cover.preparedBy, "Kestrel Title Co.");
    EXPECT_EQ(p.cover.date, "September 18, 2026");
    // None of these documents is dated. The one-page Boundary Survey is the fourth document, so
    // its first and last marker checks read the same page.
    checkSample(sample,
                {
                    {"Contract", true, {{"Purchase and Sale Agreement", 9, ""}, {"Addendum: Repairs", 2, ""}}},
                    {"Title and Survey", true, {{"Title Commitment", 5, ""}, {"Boundary Survey", 1, ""}}},
                    {"Closing Documents",
                     true,
                     {{"Closing Disclosure", 5, ""}, {"Warranty Deed", 3, ""}, {"Settlement Statement", 2, ""}}},
                },
                paperSize(Paper::letter));
}

TEST(SampleBundles, BuilderPaperOverrideAndBookmarkSwitch) {
    CoverInfo cover;
    cover.title = "Custom";
    // Seven pages put the document above the five-page limit for bookmarks, so switching them off
    // makes a visible difference.
    const std::vector<SampleBundles::SectionSpec> sections{
        {"One", true, {{"Long", 7, SampleDocs::Style::letter, "1 May 2026"}}},
    };
    // The explicit paper must win over the preset's A4, both in the options and in the pages
    // written.
    const Sample legal = SampleBundles::build(Preset::courtBundle, cover, sections, Paper::legal, true);
    EXPECT_EQ(legal.project.options.paper, Paper::legal);
    EXPECT_EQ(legal.project.cover.title, "Custom");
    checkSample(legal, {{"One", true, {{"Long", 7, "1 May 2026"}}}}, paperSize(Paper::legal), false);

    const Sample plain = SampleBundles::build(Preset::courtBundle, cover, sections, std::nullopt, false);
    EXPECT_EQ(plain.project.options.paper, Paper::a4);
    // There is just one document, so begin() is it. The same specification had four bookmarks in
    // the build above.
    EXPECT_FALSE(readFacts(plain.sources.begin()->second).hasOutlines);
}

// Restates the naming, dating and grouping rules of the large bundle apart from its builder. pages
// needs at least one entry per document, because it is indexed without a check.
std::vector<SectionRow> largeRows(std::int64_t documents, const std::vector<std::int64_t>& pages) {
    const char* kinds[] = {"Letter", "Statement", "Account", "Form"};
    std::vector<SectionRow> rows;
    for (std::int64_t d = 0; d < documents; ++d) {
        // Every tenth document opens a section, so d = 20 starts "Part 3". As d = 0 does so too,
        // rows.back() exists from the first round on.
        if (d % 10 == 0) rows.push_back({"Part " + text::decimal(d / 10 + 1), true, {}});
        // The kinds repeat every four documents and the days every 28: d = 24 gives "Document 25:
        // Letter" dated 25 Apr, and d = 27 gives 28 Apr, the last day before the dates start over.
        rows.back().documents.push_back({"Document " + text::decimal(d + 1) + ": " + kinds[d % 4] +
                                             " of the Riverside Project",
                                         pages[static_cast<std::size_t>(d)], text::decimal(d % 28 + 1) + " Apr 2026"});
    }
    return rows;
}

TEST(SampleBundles, LargeSplitsPagesAndSections) {
    const Sample big = SampleBundles::large(25, 1000, Preset::exhibitBinder);
    const BundleProject& p = big.project;
    EXPECT_EQ(p.preset, Preset::exhibitBinder);
    EXPECT_EQ(p.cover.title, "Riverside Project Bundle");
    EXPECT_EQ(p.cover.subtitle, "Performance sample");
    EXPECT_EQ(p.cover.details, "");
    EXPECT_EQ(p.cover.preparedBy, "Plenwick");
    EXPECT_EQ(p.cover.date, "2026");
    EXPECT_EQ(p.sourcePageCount(), 1000);
    // Fatal because sections[2] is read next. 25 documents in tens make sections of 10, 10 and 5.
    ASSERT_EQ(p.sections.size(), 3u);
    EXPECT_EQ(p.sections[2].documents.size(), 5u);
    EXPECT_EQ(p.sections[2].documents[4].title, "Document 25: Letter of the Riverside Project");
    EXPECT_EQ(p.sections[2].documents[4].date, "25 Apr 2026");
    // 1000 pages over 25 documents are 40 each with nothing left over. The text isn't read back
    // here, only the structure.
    checkSample(big, largeRows(25, std::vector<std::int64_t>(25, 40)), paperSize(Paper::letter), false);

    const Sample small = SampleBundles::large(3, 10, Preset::courtBundle);
    // 10 pages over 3 documents are 3 each with 1 left over, and the first document takes it. The
    // bundle is small enough to have its marker lines read as well.
    checkSample(small, largeRows(3, {4, 3, 3}), paperSize(Paper::a4));
    EXPECT_EQ(small.project.sections[0].title, "Part 1");
    EXPECT_EQ(small.project.sections[0].documents[2].title, "Document 3: Account of the Riverside Project");

    // Fewer pages than documents: the last ones are empty documents.
    const Sample thin = SampleBundles::large(30, 3, Preset::closingBinder);
    // 3 divided by 30 is 0 with 3 left over, so the first three documents take one page each.
    std::vector<std::int64_t> pages(30, 0);
    pages[0] = pages[1] = pages[2] = 1;
    // The 27 documents without pages still need an entry in sources that qpdf can read, with the
    // right title and a page count of 0.
    checkSample(thin, largeRows(30, pages), paperSize(Paper::letter), false);
    EXPECT_EQ(thin.project.sections[2].documents[8].date, "1 Apr 2026");  // document 29: (28 mod 28) + 1
}

TEST(SampleBundles, LargeRefusesCountsOutsideItsRange) {
    constexpr auto most = std::numeric_limits<std::int64_t>::max();
    constexpr auto least = std::numeric_limits<std::int64_t>::min();
    // Each pair puts one number out of range and keeps the other ordinary, so the exception can be
    // traced to that number. The extremes of the type are included because adding to or negating
    // them would overflow before a late range check.
    const std::vector<std::pair<std::int64_t, std::int64_t>> bad{
        {0, 10}, {-1, 10}, {least, 10}, {1, -1}, {1, least},
        {SampleBundles::maxDocuments + 1, 10}, {most, 10}, {1, SampleBundles::maxPages + 1}, {1, most},
    };
    for (const auto& [documents, pages] : bad)
        EXPECT_THROW(SampleBundles::large(documents, pages, Preset::courtBundle), std::invalid_argument)
            << documents << " documents, " << pages << " pages";
    // Within the total but more than one sample document may hold.
    EXPECT_THROW(SampleBundles::large(1, SampleDocs::maxPages + 1, Preset::courtBundle), std::invalid_argument);

    CoverInfo cover;
    // The list needs one element type, so -1 is spelled as a std::int64_t. The bad page count sits
    // in the second document, behind a good one, so a check of the first document alone would not
    // be enough.
    for (std::int64_t pages : {std::int64_t{-1}, SampleDocs::maxPages + 1, most})
        EXPECT_THROW(SampleBundles::build(Preset::courtBundle, cover,
                                          {{"S", true, {{"Fine", 1, SampleDocs::Style::letter, ""},
                                                        {"Hostile", pages, SampleDocs::Style::letter, ""}}}},
                                          std::nullopt, true),
                     std::invalid_argument);
}

#ifdef PLENWICK_SAMPLES_WITH_PLANNER
// The samples as the planner sees them.
TEST(SampleBundles, Planned) {
    const Sample exhibitSample = SampleBundles::exhibitBinder();
    const BundlePlan exhibits = Planner::solve(exhibitSample.project);
    EXPECT_TRUE(exhibits.warnings.empty());
    std::vector<std::string> tabs;
    for (const auto& row : exhibits.rows) {
        EXPECT_EQ(row.kind, IndexRow::Kind::document);  // the untitled section has no heading
        tabs.push_back(row.tab);
    }
    // Six documents under the letters tab style take A to F in bundle order.
    EXPECT_EQ(tabs, (std::vector<std::string>{"A", "B", "C", "D", "E", "F"}));
    // Its documents' bookmarks stand at the top level, after the cover's and
    // the index's; the lease's own bookmarks hang below its entry once rendered.
    const auto& documents = exhibitSample.project.sections[0].documents;
    // The two extra entries are those of the cover and the index. The check is fatal because k + 2
    // indexes the outline below.
    ASSERT_EQ(exhibits.outline.size(), documents.size() + 2);
    for (std::size_t k = 0; k < documents.size(); ++k) {
        const std::string& title = exhibits.outline[k + 2].title;
        // Only the end of the title is compared, which leaves room for text in front of the
        // document's own title.
        EXPECT_TRUE(title.ends_with(documents[k].title)) << title;
    }

    const Sample court = SampleBundles::courtBundle();
    const BundlePlan plan = Planner::solve(court.project);
    EXPECT_TRUE(plan.warnings.empty());
    EXPECT_EQ(plan.documents.size(), 10u);
    int headings = 0, dividers = 0;
    // Each comparison adds 0 or 1. All three sections of the court bundle have a title and ask for
    // a divider, so both counts come to 3.
    for (const auto& row : plan.rows) headings += row.kind == IndexRow::Kind::heading;
    for (const auto& section : plan.sections) dividers += section.dividerPage.has_value();
    EXPECT_EQ(headings, 3);
    EXPECT_EQ(dividers, 3);
    // Every planned document page stands for a page the sample really has.
    for (const auto& entry : plan.documents) {
        const auto facts = readFacts(court.sources.at(entry.id));
        // Both ends belong to the document, hence the + 1: pages 5 to 7 are three pages.
        EXPECT_EQ(entry.lastPage - entry.firstPage + 1, facts.pages);
    }

    // Documents left with no pages are left out with a warning.
    const BundlePlan thin = Planner::solve(SampleBundles::large(4, 2, Preset::courtBundle).project);
    // Two pages over four documents are shared out as 1, 1, 0, 0, so two documents remain in the
    // plan.
    EXPECT_EQ(thin.documents.size(), 2u);
    EXPECT_FALSE(thin.warnings.empty());
}
#endif

}  // namespace
}  // namespace plenwick
