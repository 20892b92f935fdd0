/*
 * Exercises the bundle project model through its public fields and derived values: defaults,
 * document order, page totals, heading detection and presets. Each test builds its own project in
 * memory, so no state passes between tests and they can run in any order. Documents sit inside
 * sections, and the project's counts, totals and positions are worked out by walking those
 * sections in order. Applying a preset rewrites options and cover settings, which the last two
 * tests compare with the preset's own options.
 */
#include <gtest/gtest.h>

#include "model/Model.h"

using namespace plenwick;

namespace {

BundleDocument doc(std::string title, std::int64_t pages) {
    BundleDocument d;
    d.title = std::move(title);
    // Built from d.title because the parameter has already been moved from and its contents can no
    // longer be relied on.
    d.fileName = d.title + ".pdf";
    d.pageCount = pages;
    return d;
}

}  // namespace

TEST(BundleProject, DefaultsAndDerivedValues) {
    BundleProject p;
    EXPECT_EQ(p.version, 1);
    EXPECT_TRUE(p.cover.include);
    // Fatal on failure, since the next lines index section 0.
    ASSERT_EQ(p.sections.size(), 1u);
    EXPECT_TRUE(p.sections[0].title.empty());
    EXPECT_FALSE(p.sections[0].divider);
    EXPECT_FALSE(p.preset.has_value());
    EXPECT_EQ(p.options, BundleOptions());
    EXPECT_EQ(p.documentCount(), 0);
    EXPECT_EQ(p.sourcePageCount(), 0);
    EXPECT_TRUE(p.documents().empty());
    EXPECT_EQ(p.title(), "Bundle");
    p.cover.title = " \n\t \u2028";
    EXPECT_EQ(p.title(), "Bundle");
    p.cover.title = "  Smith v Jones \n";
    EXPECT_EQ(p.title(), "Smith v Jones");

    // Two new projects differ by their section's new identifier.
    EXPECT_NE(BundleProject(), BundleProject());
    // An explicit empty section list stays empty; only the default constructor supplies a starting
    // section.
    BundleProject made(CoverInfo{}, {}, BundleOptions{}, Preset::submittal);
    EXPECT_EQ(made.version, 1);
    EXPECT_TRUE(made.sections.empty());
}

TEST(BundleProject, DocumentsInBundleOrderAndLocate) {
    BundleProject p;
    p.sections[0].documents = {doc("a", 3), doc("b", 4)};
    BundleSection second;
    second.documents = {doc("c", 5)};
    p.sections.push_back(second);
    p.sections.push_back(BundleSection{});  // empty section in between
    BundleSection fourth;
    fourth.documents = {doc("d", 1)};
    // With the identifier shared, "c" sits at {1, 0} and "d" at {3, 0}, as the empty section still
    // takes index 2; locate must return the earlier one.
    fourth.documents[0].id = p.sections[1].documents[0].id;  // shared identifier
    p.sections.push_back(fourth);

    std::vector<std::string> titles;
    for (const auto& d : p.documents()) titles.push_back(d.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(p.documentCount(), 4);
    EXPECT_EQ(p.sourcePageCount(), 13);

    EXPECT_EQ(p.locate(p.sections[0].documents[1].id), (DocumentPosition{0, 1}));
    EXPECT_EQ(p.locate(p.sections[1].documents[0].id), (DocumentPosition{1, 0}));  // first of two
    EXPECT_EQ(p.locate(Uuid::random()), std::nullopt);
}

TEST(BundleProject, SourcePageCountSaturates) {
    BundleProject p;
    // A plain signed sum of these two counts would overflow, which is undefined behaviour, so the
    // total must stop at the maximum.
    p.sections[0].documents = {doc("a", INT64_MAX), doc("b", 5)};
    EXPECT_EQ(p.sourcePageCount(), INT64_MAX);
}

TEST(BundleSection, HeadingTrimsHorizontalSpaceOnly) {
    struct Case {
        const char* title;
        bool heading;
    } cases[] = {
        {"", false}, {"   ", false}, {"\t \u00A0\u3000", false}, {"\n", true}, {"\r\n", true}, {" x ", true},
    };
    for (const auto& c : cases) {
        BundleSection s;
        s.title = c.title;
        EXPECT_EQ(s.hasHeading(), c.heading) << "title: [" << c.title << "]";
    }
}

TEST(BundleProject, ApplyPresetReplacesOnlyDefaultTitles) {
    BundleProject p;
    p.cover.title = "Exhibits";
    p.apply(Preset::courtBundle);
    EXPECT_EQ(p.cover.title, "Hearing Bundle");
    // The trailing space matters: the match with a default title is exact, so this counts as typed
    // text and survives.
    p.cover.title = "Exhibits ";
    p.apply(Preset::courtBundle);
    EXPECT_EQ(p.cover.title, "Exhibits ");

    BundleProject q;
    q.apply(Preset::batesOnly);
    EXPECT_FALSE(q.cover.include);
    EXPECT_EQ(q.cover.title, "Production");
    q.cover.title = "Typed";
    q.apply(Preset::courtBundle);
    EXPECT_TRUE(q.cover.include);
    EXPECT_EQ(q.cover.title, "Typed");
    EXPECT_EQ(q.preset, Preset::courtBundle);
    EXPECT_EQ(q.options, Presets::options(Preset::courtBundle));

    BundleProject spaces;
    // Blank but not empty, so the preset leaves it stored as it is, while title() trims it and
    // falls back to "Bundle".
    spaces.cover.title = " \n ";
    spaces.apply(Preset::exhibitBinder);
    EXPECT_EQ(spaces.cover.title, " \n ");
    EXPECT_EQ(spaces.title(), "Bundle");
}

TEST(BundleProject, ApplyPresetLeavesContentsAlone) {
    BundleProject p;
    p.cover = CoverInfo{false, "Closing Binder", "sub", "details", "me", "today"};
    p.sections[0].title = "Pleadings";
    p.sections[0].divider = true;
    p.sections[0].documents = {doc("a", 2)};
    // A copy keeps the section and document identifiers, so the final comparison also proves that
    // applying a preset doesn't regenerate them.
    const auto before = p;
    p.options.labels.prefix = "changed by hand";
    p.options.tabs.startAt = 9;

    p.apply(Preset::grantApplication);
    EXPECT_EQ(p.options, Presets::options(Preset::grantApplication));
    EXPECT_EQ(p.preset, Preset::grantApplication);
    EXPECT_EQ(p.cover.title, "Grant Application");  // came from a preset, follows the new one
    EXPECT_TRUE(p.cover.include);
    EXPECT_EQ(p.cover.subtitle, "sub");
    EXPECT_EQ(p.cover.details, "details");
    EXPECT_EQ(p.cover.preparedBy, "me");
    EXPECT_EQ(p.cover.date, "today");
    EXPECT_EQ(p.sections, before.sections);
}
