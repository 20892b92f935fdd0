#include <gtest/gtest.h>

#include "model/Model.h"

using namespace plenwick;

TEST(BundleProject, DefaultsAndDerivedValues) {
    BundleProject p;
    EXPECT_EQ(p.version, 1);
    EXPECT_TRUE(p.cover.include);
    ASSERT_EQ(p.sections.size(), 1u);
    EXPECT_EQ(p.documentCount(), 0);
    EXPECT_EQ(p.sourcePageCount(), 0);
    EXPECT_TRUE(p.documents().empty());
    EXPECT_EQ(p.title(), "Bundle");
    p.cover.title = " \n\t ";
    EXPECT_EQ(p.title(), "Bundle");
    p.cover.title = "  Smith v Jones \n";
    EXPECT_EQ(p.title(), "Smith v Jones");
}

TEST(BundleProject, ApplyPresetReplacesOnlyDefaultTitles) {
    BundleProject p;
    p.cover.title = "Exhibits";
    p.apply(Preset::courtBundle);
    EXPECT_EQ(p.cover.title, "Hearing Bundle");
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
    spaces.cover.title = "   ";
    spaces.apply(Preset::exhibitBinder);
    EXPECT_EQ(spaces.cover.title, "   ");
}
