// Reordering documents within a section, and taking back removals.
#include <gtest/gtest.h>

#include "app/model/SidebarRules.h"

namespace plenwick::app {
namespace {

// A destination is a gap in the list as it was before the move, so the items taken from in front
// of it have to be discounted. For {0, 2} to 4, taking a and c leaves b, d; two of them stood
// before gap 4, so they go in at 4 - 2 = 2, giving b, d, a, c. Moved items keep their order.
TEST(SidebarRules, ListMoveTable) {
    const std::vector<std::string> abcd{"a", "b", "c", "d"};
    struct Case {
        std::set<std::int64_t> offsets;
        std::int64_t destination;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {{0}, 2, {"b", "a", "c", "d"}},
        {{0, 2}, 4, {"b", "d", "a", "c"}},
        {{1}, 1, {"a", "b", "c", "d"}},
        {{1}, 2, {"a", "b", "c", "d"}},  // just after itself: no change
        {{3}, 0, {"d", "a", "b", "c"}},
        {{1, 3}, 0, {"b", "d", "a", "c"}},
        {{0}, 99, {"b", "c", "d", "a"}},   // destination clamped to the end
        {{7, -1}, 0, {"a", "b", "c", "d"}},  // offsets outside the list ignored
        {{}, 2, {"a", "b", "c", "d"}},
    };
    for (const Case& c : cases) EXPECT_EQ(movedElements(abcd, c.offsets, c.destination), c.expected) << c.destination;
}

BundleProject sample() {
    BundleProject p;
    p.sections = {BundleSection{Uuid::random(), "One", true, {}}, BundleSection{Uuid::random(), "Two", false, {}}};
    auto document = [](const std::string& title, const std::string& date) {
        BundleDocument d;
        d.title = title;
        d.date = date;
        d.fileName = title + ".pdf";
        return d;
    };
    for (const char* t : {"a", "b", "c"}) p.sections[0].documents.push_back(document(t, "1 May"));
    p.sections[1].documents.push_back(document("d", ""));
    return p;
}

// Flattens a project to one line, such as "One:abc Two:d ", with a space after each section, the
// last included. An empty section still shows its name and colon.
std::string titles(const BundleProject& p) {
    std::string out;
    for (const auto& s : p.sections) {
        out += s.title + ":";
        for (const auto& d : s.documents) out += d.title;
        out += " ";
    }
    return out;
}

TEST(SidebarRules, MovingDocumentsStaysInItsSectionAndAnEqualMoveGivesAnEqualProject) {
    const BundleProject p = sample();
    EXPECT_EQ(titles(movingDocuments(p, 0, {0}, 2)), "One:bac Two:d ");
    // Compares whole projects, so ids, dates and file names must be untouched as well as the
    // order.
    EXPECT_EQ(movingDocuments(p, 0, {1}, 1), p);
    // There are only two sections, so index 5 names none and the project comes back as it was.
    EXPECT_EQ(movingDocuments(p, 5, {0}, 1), p);
}

TEST(SidebarRules, RemovedDocumentsComeBackInPlaceWithTheirBytes) {
    BundleProject p = sample();
    const Uuid a = p.sections[0].documents[0].id, c = p.sections[0].documents[2].id, d = p.sections[1].documents[0].id;
    Sources sources{{a, std::make_shared<const std::string>("A")}, {c, std::make_shared<const std::string>("C")}};
    // The ids are asked for as c, a, d but recorded as a, c, d. Only c is in the missing set, only
    // a has a suggestion, and d has no entry in the sources, hence its null bytes below.
    const auto removed = recordDocuments(p, sources, {c}, {{a, {"Lease", "a"}}}, {c, a, d});
    ASSERT_EQ(removed.size(), 3u);
    EXPECT_EQ(removed[0].document.id, a);  // bundle order
    EXPECT_EQ(*removed[0].bytes, "A");
    EXPECT_TRUE(removed[1].missing);
    EXPECT_EQ(removed[0].suggestion->title, "Lease");
    EXPECT_FALSE(removed[2].bytes);

    // All three are taken out, leaving b alone in "One" and "Two" empty.
    BundleProject after = p;
    after.sections[0].documents = {p.sections[0].documents[1]};
    after.sections[1].documents.clear();
    // Equality needs a back before b, c after it and d in the second section.
    EXPECT_EQ(restoringDocuments(after, removed), p);
    // A section gone in the meantime: the document goes to the section now at that place.
    after.sections.erase(after.sections.begin() + 1);
    // No section stands at index 1 any more, so d lands in the remaining one, after a, b and c.
    EXPECT_EQ(titles(restoringDocuments(after, removed)), "One:abcd ");
    // Documents present again are not doubled.
    EXPECT_EQ(restoringDocuments(p, removed), p);
}

TEST(SidebarRules, ARemovedSectionComesBackWithItsDocuments) {
    BundleProject p = sample();
    // Removing "Two" moved d to the end of "One"; d was retitled since.
    BundleProject after = p;
    after.sections[0].documents.push_back(after.sections[1].documents[0]);
    after.sections[0].documents.back().title = "d2";
    after.sections.erase(after.sections.begin() + 1);
    // Takes the project both before and after the removal: the first still holds the section, the
    // second shows whether a new one was made in its place.
    auto removed = recordSection(p, after, p.sections[1].id);
    ASSERT_TRUE(removed);
    EXPECT_FALSE(removed->made);
    // The d2 shows that restoring moves the document as it is now instead of bringing back the old
    // copy, and that it leaves "One" so as not to appear twice.
    EXPECT_EQ(titles(restoringSection(after, *removed)), "One:abc Two:d2 ");

    // The only section: removing it made an untitled one, which goes again.
    BundleProject one;
    one.sections = {p.sections[0]};
    BundleProject fresh = one;
    fresh.sections = {BundleSection{Uuid::random(), "", false, one.sections[0].documents}};
    removed = recordSection(one, fresh, one.sections[0].id);
    ASSERT_TRUE(removed && removed->made);
    EXPECT_EQ(restoringSection(fresh, *removed), one);
    // An id that belongs to no section records nothing.
    EXPECT_FALSE(recordSection(one, fresh, Uuid::random()));
}

}  // namespace
}  // namespace plenwick::app
