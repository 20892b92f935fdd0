/*
 * Checks how a map from document id to a suggested title, paired with the title it was made for,
 * is filtered against a project and applied to it. Each test builds a project of two sections,
 * hands it with such a map to the pruned, pending or use functions and compares the results. A
 * suggestion counts here only while its document exists and still has, letter for letter, the
 * title the suggestion was made for. The use function hands back a project, which the tests hold
 * against the one passed in.
 */
#include <gtest/gtest.h>

#include "app/model/TitleSuggestions.h"

using namespace plenwick;
using namespace plenwick::app;

namespace {

// The id is left to BundleDocument itself. The fixture needs these ids to differ, since it finds
// documents again by id alone.
BundleDocument document(const std::string& title) {
    BundleDocument d;
    d.title = title;
    return d;
}

struct Fixture {
    BundleProject project;
    Uuid lease, letter, photo;
    Fixture() {
        BundleSection first;
        first.documents = {document("scan_001"), document("letter.pdf")};
        BundleSection second;
        second.documents = {document("IMG_2041")};
        project.sections = {first, second};
        // Read from the stored documents, not from the local sections, so these are the ids the
        // project really holds.
        lease = project.sections[0].documents[0].id;
        letter = project.sections[0].documents[1].id;
        photo = project.sections[1].documents[0].id;
    }
    std::string title(const Uuid& id) const {
        // The result is dereferenced unchecked, so the id must belong to a document in the
        // project.
        const auto p = project.locate(id);
        return project.sections[static_cast<std::size_t>(p->section)].documents[static_cast<std::size_t>(p->document)].title;
    }
    void retitle(const Uuid& id, const std::string& title) {
        const auto p = project.locate(id);
        project.sections[static_cast<std::size_t>(p->section)].documents[static_cast<std::size_t>(p->document)].title = title;
    }
};

}  // namespace

TEST(TitleSuggestions, OnlySuggestionsForTheCurrentTitleApply) {
    Fixture f;
    const Uuid gone = Uuid::random();
    const TitleSuggestionMap suggestions{
        {f.lease, {"Lease Agreement", "scan_001"}},
        {f.letter, {"Letter from Landlord", "LETTER.PDF"}},  // case differs: does not apply
        {f.photo, {"IMG_2041", "IMG_2041"}},                 // already carried
        {gone, {"Deed", "deed.pdf"}},                        // document no longer there
    };
    EXPECT_EQ(TitleSuggestions::pruned(suggestions, f.project), (TitleSuggestionMap{{f.lease, {"Lease Agreement", "scan_001"}}}));
    EXPECT_EQ(TitleSuggestions::pending(suggestions, f.project),
              (std::map<Uuid, std::string>{{f.lease, "Lease Agreement"}}));
    // The ids run against project order and include three that must be skipped before the lease is
    // reached.
    const BundleProject used = TitleSuggestions::use({gone, f.photo, f.letter, f.lease}, suggestions, f.project);
    Fixture after = f;
    after.project = used;
    EXPECT_EQ(after.title(f.lease), "Lease Agreement");
    EXPECT_EQ(after.title(f.letter), "letter.pdf");
    EXPECT_EQ(after.title(f.photo), "IMG_2041");
    after.retitle(f.lease, "scan_001");
    EXPECT_EQ(after.project, f.project);  // nothing else changed
}

TEST(TitleSuggestions, RenamingStopsAndRestoresASuggestion) {
    Fixture f;
    // The map stays the same throughout; only the title changes, so each answer has to come from
    // the current title.
    const TitleSuggestionMap suggestions{{f.lease, {"Lease Agreement", "scan_001"}}};
    f.retitle(f.lease, "Lease Agreement");  // given the suggested title by hand
    EXPECT_TRUE(TitleSuggestions::pending(suggestions, f.project).empty());
    f.retitle(f.lease, "Something else");
    EXPECT_TRUE(TitleSuggestions::pruned(suggestions, f.project).empty());
    f.retitle(f.lease, "scan_001");  // back to the title it was made for
    EXPECT_EQ(TitleSuggestions::pending(suggestions, f.project).size(), 1u);
}

TEST(TitleSuggestions, UseListedTwiceAndTheFirstOfDuplicateIds) {
    Fixture f;
    // A copy of the lease's document with the same id in the second section:
    // the first one, sections in order, is the one meant.
    BundleDocument copy = f.project.sections[0].documents[0];
    copy.title = "other";
    f.project.sections[1].documents.push_back(copy);
    const TitleSuggestionMap suggestions{{f.lease, {"Lease Agreement", "scan_001"}}};
    const BundleProject used = TitleSuggestions::use({f.lease, f.lease}, suggestions, f.project);
    EXPECT_EQ(used.sections[0].documents[0].title, "Lease Agreement");
    // Index 1, because the photo already holds index 0 of the second section.
    EXPECT_EQ(used.sections[1].documents[1].title, "other");
}
