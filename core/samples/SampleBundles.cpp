/*
 * Builds made-up bundle projects together with a generated PDF for each of their documents. The
 * public samples only describe a cover and sections of document specs; build() turns that
 * description into a project and its sources. It checks the page counts, applies the preset,
 * settles the paper, and then makes the documents in order, storing each PDF under its document's
 * id. Nothing is shared between calls, so each sample stands on its own.
 */
#include "samples/SampleBundles.h"

#include <array>
#include <stdexcept>
#include <string_view>

#include "model/Text.h"

namespace plenwick::SampleBundles {

// `paper` replaces the preset's paper when given; with none, the preset's stays. `bookmarks` only
// permits bookmarks, as the length of each document decides too.
Sample build(Preset preset, const CoverInfo& cover, const std::vector<SectionSpec>& sections,
             std::optional<Paper> paper, bool bookmarks) {
    // Goes through all page counts before anything is generated, so a bad count in the last
    // section throws before work is spent on the first. Both 0 and SampleDocs::maxPages are
    // accepted.
    for (const SectionSpec& given : sections)
        for (const Spec& entry : given.documents)
            if (entry.pages < 0 || entry.pages > SampleDocs::maxPages)
                throw std::invalid_argument("sample document \"" + entry.title + "\": the number of pages must be 0 to " +
                                            text::decimal(SampleDocs::maxPages));

    Sample sample;
    BundleProject& project = sample.project;
    project.cover = cover;
    project.apply(preset);
    // Set again after apply(), so that the given title stands whatever the preset does to the
    // cover's.
    project.cover.title = cover.title;
    if (paper) project.options.paper = *paper;
    // Read only once the paper is settled, because every PDF below is made at this size.
    const Size size = paperSize(project.options.paper);

    // Only the given sections may remain, whatever the project holds by now.
    project.sections.clear();
    // Counts through the whole bundle and does not restart in a section: after a first section of
    // four documents, the second begins with DOC-5.
    std::int64_t n = 0;
    for (const SectionSpec& given : sections) {
        BundleSection section;
        section.title = given.title;
        section.divider = given.divider;
        for (const Spec& entry : given.documents) {
            ++n;
            BundleDocument document;
            document.title = entry.title;
            document.date = entry.date;
            document.fileName = entry.title + ".pdf";
            document.kind = SourceKind::pdf;
            document.pageCount = entry.pages;
            // Has to come before the document is moved into its section, since its id is the key
            // of the source. Bookmarks are asked for only above five pages: a document of 6 pages
            // gets them, one of 5 does not.
            sample.sources[document.id] = SampleDocs::pdf(entry.title, "DOC-" + text::decimal(n), entry.pages,
                                                          entry.style, size, n, bookmarks && entry.pages > 5);
            section.documents.push_back(std::move(document));
        }
        project.sections.push_back(std::move(section));
    }
    return sample;
}

// Ten documents with 41 pages in three sections, each with a divider. Three documents are longer
// than five pages, so both the bookmarked and the plain kind occur.
Sample courtBundle() {
    using enum SampleDocs::Style;
    CoverInfo cover;
    cover.title = "Hearing Bundle";
    cover.subtitle = "Pendrick v Dunmere Lettings Ltd";
    cover.details = "In the County Court at Elmsford\nClaim No. EL26X0417";
    cover.preparedBy = "Oakhurst & Reeve Solicitors";
    cover.date = "3 November 2026";
    return build(Preset::courtBundle, cover,
                 {
                     {"Statements of Case",
                      true,
                      {
                          {"Claim Form", 3, form, "12 Feb 2026"},
                          {"Particulars of Claim", 6, statement, "12 Feb 2026"},
                          {"Defence", 5, statement, "18 Mar 2026"},
                          {"Reply to Defence", 2, statement, "2 Apr 2026"},
                      }},
                     {"Witness Statements",
                      true,
                      {
                          {"Witness Statement of Jessamy Pendrick", 8, statement, "4 Sep 2026"},
                          {"Witness Statement of Orrin Fleetwood", 6, statement, "6 Sep 2026"},
                      }},
                     {"Correspondence and Records",
                      true,
                      {
                          {"Letter from Claimant re Water Damage", 2, letter, "9 Jan 2026"},
                          {"Letter from Defendant in Reply", 2, letter, "21 Jan 2026"},
                          {"Rent Account Statement", 3, table, "31 Mar 2026"},
                          {"Contractor Inspection Report", 4, letter, "14 Feb 2026"},
                      }},
                 },
                 std::nullopt, true);
}

// Covers the case of a single section without a divider: six documents with 21 pages, of which
// only the first is long enough for bookmarks. Dates are free text, as "Various" shows, so code
// that reads them cannot count on a calendar day.
Sample exhibitBinder() {
    using enum SampleDocs::Style;
    CoverInfo cover;
    cover.title = "Exhibits";
    cover.subtitle = "Gantry Row Tenants Association v Tallis Property Group";
    cover.details = "Arbitration No. 26-1188";
    cover.preparedBy = "Ruth Okafor, Advocate";
    cover.date = "October 2026";
    return build(Preset::exhibitBinder, cover,
                 {
                     {"",
                      false,
                      {
                          {"Residential Lease, 14 Gantry Row, Unit 3B", 6, letter, "1 Jun 2024"},
                          {"Rent Ledger, June 2024 to March 2026", 3, table, "31 Mar 2026"},
                          {"Repair Request Forms", 4, form, "Various"},
                          {"Notice of Rent Increase", 1, letter, "15 Jan 2026"},
                          {"Building Inspection Report", 5, letter, "20 Feb 2026"},
                          {"Tenant Survey Results", 2, table, "Mar 2026"},
                      }},
                 },
                 std::nullopt, true);
}

// Seven documents with 27 pages in three sections. Only the nine-page one gets bookmarks; the two
// of five pages fall just short.
Sample closingBinder() {
    using enum SampleDocs::Style;
    CoverInfo cover;
    cover.title = "Closing Binder";
    cover.subtitle = "27 Larkspur Lane, Wrenfield";
    cover.details = "Buyer: Greta and Piet Drummond\nSeller: Stonegate Homes LLC";
    cover.preparedBy = "Kestrel Title Co.";
    cover.date = "September 18, 2026";
    return build(Preset::closingBinder, cover,
                 {
                     {"Contract",
                      true,
                      {
                          {"Purchase and Sale Agreement", 9, letter, ""},
                          {"Addendum: Repairs", 2, form, ""},
                      }},
                     {"Title and Survey",
                      true,
                      {
                          {"Title Commitment", 5, letter, ""},
                          {"Boundary Survey", 1, form, ""},
                      }},
                     {"Closing Documents",
                      true,
                      {
                          {"Closing Disclosure", 5, table, ""},
                          {"Warranty Deed", 3, letter, ""},
                          {"Settlement Statement", 2, table, ""},
                      }},
                 },
                 std::nullopt, true);
}

// Spreads `pages` over `documents` as evenly as possible. The limits here are on the totals;
// build() also checks each document, so many pages in few documents can still be refused there.
Sample large(std::int64_t documents, std::int64_t pages, Preset preset) {
    // The lower bound of 1 also keeps the divisions below from dividing by zero.
    if (documents < 1 || documents > maxDocuments)
        throw std::invalid_argument("large sample: the number of documents must be 1 to " +
                                    text::decimal(maxDocuments));
    if (pages < 0 || pages > maxPages)
        throw std::invalid_argument("large sample: the number of pages must be 0 to " + text::decimal(maxPages));

    // Both arrays are read with the same index, d % 4, so a name and its style must keep the same
    // position.
    constexpr std::array<std::string_view, 4> kinds{"Letter", "Statement", "Account", "Form"};
    constexpr std::array<SampleDocs::Style, 4> styles{SampleDocs::Style::letter, SampleDocs::Style::statement,
                                                      SampleDocs::Style::table, SampleDocs::Style::form};
    // The first `remainder` documents get one page more: 10 pages in 3 documents give 4, 3 and 3.
    // With fewer pages than documents, the last ones have 0 pages, which build() accepts.
    const std::int64_t share = pages / documents;
    const std::int64_t remainder = pages % documents;

    std::vector<SectionSpec> sections;
    for (std::int64_t d = 0; d < documents; ++d) {
        // Opens a new part at every tenth document. It does so at d = 0 too, so sections.back()
        // has a section to return; 25 documents make three parts, the last with five.
        if (d % 10 == 0) sections.push_back({"Part " + text::decimal(d / 10 + 1), true, {}});
        // The day runs from 1 to 28 and starts over, so it stays a real date however many
        // documents there are: d = 27 gives 28 Apr, d = 28 gives 1 Apr again.
        sections.back().documents.push_back(Spec{
            "Document " + text::decimal(d + 1) + ": " + std::string(kinds[d % 4]) + " of the Riverside Project",
            share + (d < remainder ? 1 : 0), styles[d % 4], text::decimal(d % 28 + 1) + " Apr 2026"});
    }

    CoverInfo cover;
    cover.title = "Riverside Project Bundle";
    cover.subtitle = "Performance sample";
    cover.preparedBy = "Plenwick";
    cover.date = "2026";
    return build(preset, cover, sections, std::nullopt, true);
}

}  // namespace plenwick::SampleBundles
