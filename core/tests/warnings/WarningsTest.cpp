/*
 * Pins the exact wording of the warnings about a bundle's documents and pages. The page phrase is
 * checked on its own first, then inside the texts that documentWarnings builds from a document's
 * notes; the other texts come straight from functions that take a title, a refusal, page counts or
 * page numbers. documentWarnings appends to the caller's list and empties the notes, so each test
 * fills notes of its own. Strings are compared whole, so a change of wording, punctuation or page
 * ranges has to be made here too.
 */
#include "render/Warnings.h"

#include <gtest/gtest.h>

using namespace plenwick;
namespace BR = plenwick::BundleRenderer;

namespace {

// The tests pass the bare title and expect it back inside curly quotes, which the warning
// functions add.
const std::string lease = "\u201CLease\u201D";

TEST(WarningTexts, PageListsAndTheWordBeforeThem) {
    // Sorting and dropping duplicates come before the choice of word, so {5, 5} is still one page.
    // Three or more pages in a row fold into a range, while two stay listed: {1, 2, 4, 5, 6, 8}
    // keeps 1 and 2 apart but turns 4, 5, 6 into 4–6.
    const std::vector<std::pair<std::vector<std::int64_t>, std::string>> cases = {
        {{5}, "page 5"},
        {{5, 5}, "page 5"},
        {{2, 3}, "pages 2, 3"},
        {{4, 2, 3}, "pages 2\u20134"},
        {{2, 3, 4, 9}, "pages 2\u20134, 9"},
        {{1, 2, 4, 5, 6, 8}, "pages 1, 2, 4\u20136, 8"},
    };
    for (const auto& [pages, expected] : cases) EXPECT_EQ(BR::pagesPhrase(pages), expected);
}

TEST(WarningTexts, LeftOutPagesOfOneReason) {
    BR::DocumentNotes notes;
    // Four calls with the same reason must give one warning, not four.
    for (std::int64_t page : {2, 3, 4, 9}) notes.leaveOut("hidden layers would show", page);
    std::vector<std::string> warnings;
    BR::documentWarnings("Lease", notes, warnings);
    EXPECT_EQ(warnings, std::vector<std::string>{lease + ", pages 2\u20134, 9, left out: hidden layers would show."});
    EXPECT_TRUE(notes.empty());
}

// Every list of a document at once: left-out groups in the order their
// reasons first came, then hidden, covered, marks, links, label and stamp;
// warnings already in the list stay first, and the notes are emptied.
TEST(WarningTexts, OneDocumentsWarningsInOrder) {
    BR::DocumentNotes notes;
    // The first and third calls share a reason, so they merge into one warning that keeps the
    // first call's place, ahead of page 2, with its pages sorted to 1, 7.
    notes.leaveOut("redactions are marked on it but not applied", 7);
    notes.leaveOut("it couldn\u2019t be drawn", 2);
    notes.leaveOut("redactions are marked on it but not applied", 1);
    notes.hidden = {3};
    notes.covered = {4, 5};
    notes.marks = {6};
    notes.links = {8, 9, 10};
    notes.label = {3};
    notes.stamp = {1};
    std::vector<std::string> warnings = {"from the plan"};
    BR::documentWarnings("Lease", notes, warnings);
    const std::vector<std::string> expected = {
        "from the plan",
        lease + ", pages 1, 7, left out: redactions are marked on it but not applied.",
        lease + ", page 2, left out: it couldn\u2019t be drawn.",
        lease + ", page 3: content on layers that are off may show.",
        lease + ", pages 4, 5: something added on top covers words. The words under it can still be copied from the "
                "bundle.",
        lease + ", page 6: some marks can\u2019t be drawn and are missing.",
        lease + ", pages 8\u201310: links to other pages of the document don\u2019t work in the bundle.",
        lease + ", page 3: the page label sits on words of the page and hides or overlaps them (hidden words can "
                "still be copied from the bundle). Turn on \u201CFit every page to the paper\u201D and \u201CLeave "
                "room for the page label\u201D, or move the label.",
        lease + ", page 1: the exhibit stamp in the top right corner sits on words of the page and hides them (they "
                "can still be copied from the bundle). Turn off \u201CStamp the label on each first page\u201D for "
                "this bundle, or check that page in the preview.",
    };
    EXPECT_EQ(warnings, expected);
    EXPECT_EQ(notes, BR::DocumentNotes{});

    // Empty notes add nothing.
    BR::documentWarnings("Lease", notes, warnings);
    EXPECT_EQ(warnings.size(), expected.size());
}

TEST(WarningTexts, RefusalXfaPageCountAndTextLost) {
    using R = FaithfulPDF::Refusal;
    // Three different refusals share this one text, so the reader can't tell a locked or empty
    // file from an unreadable one.
    const std::string unreadable = lease + " couldn\u2019t be read; its pages are marked missing.";
    EXPECT_EQ(BR::refusalWarning(R::unreadable, "Lease"), unreadable);
    EXPECT_EQ(BR::refusalWarning(R::locked, "Lease"), unreadable);
    EXPECT_EQ(BR::refusalWarning(R::empty, "Lease"), unreadable);
    EXPECT_EQ(BR::refusalWarning(R::restricted, "Lease"),
              lease + " is protected by its owner against printing, changes, copying or comments; its pages are "
                      "marked missing.");
    EXPECT_EQ(BR::refusalWarning(R::dynamicForm, "Lease"),
              lease + " is a dynamic form that only Adobe Acrobat and Reader can draw; its pages are marked missing. "
                      "Open it in Adobe Reader, print it to PDF, and add that copy.");
    EXPECT_EQ(BR::xfaWarning("Lease"),
              lease + " holds an XFA form with no fields to fall back on: what Adobe Reader shows may differ from its "
                      "pages in the bundle. If it does, print it to PDF from Adobe Reader and add that copy.");
    // The current count alone picks the singular or plural: 1 gives "page", though the plan has
    // 12.
    EXPECT_EQ(BR::pageCountWarning("Lease", 1, 12),
              lease + " now has 1 page (the plan has 12). Rebuild to update it.");
    // Zero takes the plural, and a negative planned count is printed as it stands, neither clamped
    // nor refused.
    EXPECT_EQ(BR::pageCountWarning("Lease", 0, -3), lease + " now has 0 pages (the plan has -3). Rebuild to update it.");

    // With no pages there is no warning at all, so callers must check the optional before using
    // its text.
    EXPECT_EQ(BR::textLostWarning({}), std::nullopt);
    EXPECT_EQ(BR::textLostWarning({14}),
              "Bundle page 14: some words look right but can\u2019t be searched or copied, because of the "
              "document\u2019s fonts.");
    // The ranges follow the same rule as the document warnings: 3, 4, 5 fold into one range and 12
    // stands alone.
    EXPECT_EQ(BR::textLostWarning({3, 4, 5, 12}),
              "Bundle pages 3\u20135, 12: some words look right but can\u2019t be searched or copied, because of the "
              "document\u2019s fonts.");
}

// A title is quoted as stored, spaces and quotes of its own included.
TEST(WarningTexts, TitleAsStored) {
    BR::DocumentNotes notes;
    notes.marks = {1};
    std::vector<std::string> warnings;
    // Trimming the title or escaping its straight quotes would break this match.
    BR::documentWarnings(" \"Draft\" ", notes, warnings);
    EXPECT_EQ(warnings, std::vector<std::string>{"\u201C \"Draft\" \u201D, page 1: some marks can\u2019t be drawn and "
                                                 "are missing."});
}

}  // namespace
