/*
 * Builds model values in memory from short argument lists: doc makes a document, section groups
 * documents, and project adds cover and index settings. A test hands the project to the planner
 * and then gives both the project and the plan to expectInvariants, which must see the project
 * unchanged since planning. That check compares the two by index and recounts pages, numbers and
 * blanks on its own.
 */
#pragma once
// Small projects for the planning tests, and a check of the invariants every
// plan from the planner keeps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/Model.h"
#include "plan/BundlePlan.h"

namespace plenwick::testing {

inline BundleDocument doc(std::string title, std::int64_t pages, std::string date = {}) {
    BundleDocument d;
    d.title = std::move(title);
    d.pageCount = pages;
    d.date = std::move(date);
    // The parameter has been moved from by now, so the name is built from the member.
    d.fileName = d.title + ".pdf";
    return d;
}

inline BundleSection section(std::string title, std::vector<BundleDocument> docs, bool divider = false) {
    BundleSection s;
    s.title = std::move(title);
    s.divider = divider;
    s.documents = std::move(docs);
    return s;
}

// A project with the given sections and cover, index and labels as the defaults.
inline BundleProject project(std::vector<BundleSection> sections, bool cover = true, bool index = true) {
    BundleProject p;
    p.cover.include = cover;
    p.cover.title = "Smith v Jones";
    p.options.includeIndex = index;
    p.sections = std::move(sections);
    return p;
}

// Drops the section, document and page indices of each kind, so tests can compare the bare page
// order.
inline std::vector<PageKind::Case> tags(const BundlePlan& plan) {
    std::vector<PageKind::Case> out;
    for (const auto& p : plan.pages) out.push_back(p.kind.tag);
    return out;
}

// The invariants of a plan made by the planner from `project`.
inline void expectInvariants(const BundleProject& project, const BundlePlan& plan) {
    std::int64_t blanks = 0;
    std::optional<std::int64_t> previous;
    for (std::size_t i = 0; i < plan.pages.size(); ++i) {
        const PlannedPage& page = plan.pages[i];
        if (page.kind.is(PageKind::Case::blank)) ++blanks;
        if (previous) {
            // Once numbering starts it has no gaps, even on blanks. The ASSERT leaves this helper
            // before the empty number is dereferenced, but the calling test goes on.
            ASSERT_TRUE(page.number) << "page " << i << " has no number after a numbered page";
            EXPECT_EQ(*page.number, *previous + 1) << "page " << i;
        }
        if (!page.number) {
            EXPECT_FALSE(page.label) << "page " << i;
        }
        if (page.kind.is(PageKind::Case::cover) && !project.options.labels.stampCover) {
            EXPECT_FALSE(page.label);
        }
        if (project.options.labels.format == LabelFormat::none) {
            EXPECT_FALSE(page.label);
        }
        previous = page.number ? page.number : previous;
    }
    // The total is the last number, not a count: two pages starting at -1 give 0.
    EXPECT_EQ(plan.total, previous.value_or(0));
    EXPECT_EQ(plan.blanksAdded, blanks);
    if (plan.coverPage) {
        EXPECT_EQ(*plan.coverPage, 0);
    }
    for (const DocumentEntry& e : plan.documents) {
        // Entries hold indices into the project, which still counts documents the plan left out.
        const auto& d = project.sections.at(e.section).documents.at(e.document);
        EXPECT_EQ(e.id, d.id);
        EXPECT_EQ(e.lastPage - e.firstPage + 1, d.pageCount);
        for (std::int64_t p = 0; p < d.pageCount; ++p)
            EXPECT_EQ(plan.pages.at(e.firstPage + p).kind, PageKind::document(e.section, e.document, p));
        // Both sides may be empty, for pages before the numbering starts.
        EXPECT_EQ(e.firstNumber, plan.pages.at(e.firstPage).number);
        EXPECT_EQ(e.lastNumber, plan.pages.at(e.lastPage).number);
    }
    std::int64_t documentPages = 0;
    for (const auto& page : plan.pages) documentPages += page.kind.is(PageKind::Case::document);
    std::int64_t expected = 0;
    for (const auto& s : project.sections)
        for (const auto& d : s.documents) expected += d.pageCount > 0 ? d.pageCount : 0;
    EXPECT_EQ(documentPages, expected) << "every source page occurs exactly once";
    // This range excludes its upper bound, while a document's lastPage is included.
    for (std::int64_t i = plan.indexPages.lowerBound; i < plan.indexPages.upperBound; ++i)
        EXPECT_EQ(plan.pages.at(i).kind, PageKind::index(i - plan.indexPages.lowerBound));
    for (const IndexPage& page : plan.index.pages)
        for (const IndexLine& line : page.lines)
            if (line.row) {
                // The cast turns a negative row into a huge value, so it fails here too.
                EXPECT_LT(static_cast<std::size_t>(*line.row), plan.rows.size());
            }
}

}  // namespace plenwick::testing
