// Warnings as values: each list warning of a document names the document,
// its source pages (distinct, ascending) and where they are in the bundle;
// its text is the one the texts-only form gives.
#include <gtest/gtest.h>

#include "render/Warnings.h"

using namespace plenwick;
namespace BR = plenwick::BundleRenderer;
using Kind = Warning::Kind;

namespace {

// The notes are untidy: one reason returns after another has come between, with its pages as 7
// then 1, and covered lists page 5 twice, so grouping, sorting and dropping duplicates all show in
// the results.
BR::DocumentNotes sampleNotes() {
    BR::DocumentNotes notes;
    notes.leaveOut("redactions are marked on it but not applied", 7);
    notes.leaveOut("it couldn\u2019t be drawn", 2);
    notes.leaveOut("redactions are marked on it but not applied", 1);
    notes.hidden = {3};
    notes.covered = {5, 4, 5};
    notes.marks = {6};
    notes.links = {8, 9, 10};
    notes.label = {3};
    notes.stamp = {1};
    return notes;
}

TEST(WarningValues, OneDocumentsListsWithTheirPages) {
    const Uuid id = Uuid::random();
    BR::BundlePages bundlePages;
    // Source page p sits at bundle page p + 20, so page 7 must come out as 27 and a mix-up of the
    // two numberings shows.
    for (std::int64_t page = 1; page <= 10; ++page) bundlePages[page] = page + 20;

    BR::DocumentNotes notes = sampleNotes();
    std::vector<Warning> values;
    BR::documentWarnings(id, "Lease", bundlePages, notes, values);
    EXPECT_EQ(notes, BR::DocumentNotes{});

    // The call above emptied its notes, so the texts-only form needs a fresh set.
    BR::DocumentNotes again = sampleNotes();
    std::vector<std::string> texts;
    BR::documentWarnings("Lease", again, texts);
    EXPECT_EQ(warningTexts(values), texts);

    struct Expected {
        Kind kind;
        std::vector<std::int64_t> source;
        std::vector<std::int64_t> bundle;
    };
    // Groups follow their reasons' first appearance, not page numbers: {1, 7} comes before {2}
    // because page 7 was noted first.
    const std::vector<Expected> expected = {
        {Kind::leftOut, {1, 7}, {21, 27}},         {Kind::leftOut, {2}, {22}},
        {Kind::hiddenLayers, {3}, {23}},           {Kind::coveredWords, {4, 5}, {24, 25}},
        {Kind::marks, {6}, {26}},                  {Kind::links, {8, 9, 10}, {28, 29, 30}},
        {Kind::labelOnWords, {3}, {23}},           {Kind::stampOnWords, {1}, {21}},
    };
    // A mismatch must end the test here, as the loop would index past a shorter list.
    ASSERT_EQ(values.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(values[i].text);
        EXPECT_EQ(values[i].kind, expected[i].kind);
        EXPECT_EQ(values[i].document, std::optional<Uuid>(id));
        EXPECT_EQ(values[i].sourcePages, expected[i].source);
        EXPECT_EQ(values[i].bundlePages, expected[i].bundle);
    }
}

}  // namespace
