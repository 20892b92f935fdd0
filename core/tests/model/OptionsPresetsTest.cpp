/*
 * Pins the default options, the texts and order of the enumerations, and the full set of options
 * behind each preset. The enumerations are checked through one template that compares a table with
 * allCases and with the conversions to and from raw text. For presets, a table row is turned into
 * a complete BundleOptions and compared as a whole with Presets::options. The last test applies
 * presets to a project that already holds other options, to show that nothing of the earlier state
 * remains in them.
 */
#include <gtest/gtest.h>

#include <vector>

#include "model/Model.h"

using namespace plenwick;

TEST(BundleOptions, Defaults) {
    // Nothing is set, so the values below are those a new BundleOptions starts with, nested label
    // and tab options included.
    const BundleOptions o;
    EXPECT_TRUE(o.includeIndex);
    EXPECT_EQ(o.indexTitle, "INDEX");
    EXPECT_EQ(o.indexStyle, IndexStyle::table);
    EXPECT_TRUE(o.showTabColumn);
    EXPECT_TRUE(o.showDateColumn);
    EXPECT_EQ(o.paper, Paper::letter);
    EXPECT_FALSE(o.normalize);
    EXPECT_TRUE(o.roomForLabel);
    EXPECT_FALSE(o.doubleSided);
    EXPECT_TRUE(o.blankPageText);
    EXPECT_TRUE(o.keepDocumentBookmarks);

    const PageLabelOptions& l = o.labels;
    EXPECT_EQ(l.format, LabelFormat::pageOf);
    EXPECT_EQ(l.prefix, "");
    EXPECT_EQ(l.start, 1);
    EXPECT_EQ(l.digits, 6);
    EXPECT_EQ(l.position, StampPosition::bottomCenter);
    EXPECT_EQ(l.fontSize, 10.0);
    EXPECT_EQ(l.numberFrom, NumberFrom::firstPage);
    EXPECT_FALSE(l.stampCover);
    EXPECT_TRUE(l.whiteBox);
    EXPECT_FALSE(l.bold);

    const TabOptions& t = o.tabs;
    EXPECT_EQ(t.style, TabStyle::numbers);
    EXPECT_EQ(t.word, "Tab");
    EXPECT_EQ(t.startAt, 1);
    EXPECT_FALSE(t.tabSheets);
    EXPECT_FALSE(t.stampFirstPage);
    EXPECT_TRUE(t.inBookmarks);
}

namespace {

// One expected enumerator: raw is the text that fromRawValue reads back, title the wording shown
// for it. The two may differ by case alone, as a4 and A4 do.
template <class E> struct Row {
    E value;
    const char* raw;
    const char* title;
};

// Checks one enumeration in both directions, value to text and text to value. The rows must list
// every enumerator in the order of allCases.
template <class E> void checkEnum(const std::vector<Row<E>>& rows) {
    const auto all = allCases<E>();
    // The loop indexes all by the rows' count, so the sizes must agree first. In a helper a failed
    // ASSERT returns from the helper only, and the calling test goes on with the next enumeration.
    ASSERT_EQ(all.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(all[i], rows[i].value) << "declaration order at " << i;
        EXPECT_EQ(rawValue(rows[i].value), rows[i].raw);
        // The id is the same text as the raw value, so changing a raw value changes the id too.
        EXPECT_EQ(id(rows[i].value), rows[i].raw);
        EXPECT_EQ(title(rows[i].value), rows[i].title);
        EXPECT_EQ(fromRawValue<E>(rows[i].raw), rows[i].value);
        // Reading is case-sensitive and exact.
        std::string upper = rows[i].raw;
        // Works because each raw text in the tables starts with a lower-case letter; otherwise
        // upper would equal the raw text and the next check would fail. The cast to unsigned char
        // is needed because toupper is undefined for negative char values.
        upper[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[0])));
        EXPECT_EQ(fromRawValue<E>(upper), std::nullopt) << upper;
        // A trailing space must not be trimmed away when reading.
        EXPECT_EQ(fromRawValue<E>(std::string(rows[i].raw) + " "), std::nullopt);
    }
    EXPECT_EQ(fromRawValue<E>(""), std::nullopt);
}

}  // namespace

TEST(Enumerations, TextsTitlesAndOrder) {
    // The type is written out because the compiler cannot deduce E from a braced list.
    checkEnum<LabelFormat>({{LabelFormat::number, "number", "12"},
                            {LabelFormat::pageOf, "pageOf", "Page 12 of 500"},
                            {LabelFormat::bates, "bates", "Bates (PREFIX000012)"},
                            {LabelFormat::none, "none", "No page labels"}});
    checkEnum<StampPosition>({{StampPosition::topLeft, "topLeft", "Top left"},
                              {StampPosition::topCenter, "topCenter", "Top center"},
                              {StampPosition::topRight, "topRight", "Top right"},
                              {StampPosition::bottomLeft, "bottomLeft", "Bottom left"},
                              {StampPosition::bottomCenter, "bottomCenter", "Bottom center"},
                              {StampPosition::bottomRight, "bottomRight", "Bottom right"}});
    checkEnum<NumberFrom>({{NumberFrom::firstPage, "firstPage", "From the cover"},
                           {NumberFrom::afterIndex, "afterIndex", "After the index"}});
    checkEnum<IndexStyle>({{IndexStyle::table, "table", "Table"}, {IndexStyle::leaders, "leaders", "Dot leaders"}});
    checkEnum<Paper>(
        {{Paper::letter, "letter", "US Letter"}, {Paper::a4, "a4", "A4"}, {Paper::legal, "legal", "US Legal"}});
    checkEnum<TabStyle>({{TabStyle::numbers, "numbers", "1, 2, 3"}, {TabStyle::letters, "letters", "A, B, C"}});
    checkEnum<Preset>({{Preset::courtBundle, "courtBundle", "Court or hearing bundle"},
                       {Preset::exhibitBinder, "exhibitBinder", "Exhibit binder"},
                       {Preset::closingBinder, "closingBinder", "Real-estate closing binder"},
                       {Preset::grantApplication, "grantApplication", "Grant application"},
                       {Preset::submittal, "submittal", "Construction submittal"},
                       {Preset::batesOnly, "batesOnly", "Bates numbering only"}});
    // SourceKind has no title check here, so it does not go through checkEnum. Comparing whole
    // arrays covers both the count and the order.
    EXPECT_EQ(allCases<SourceKind>(), (std::array<SourceKind, 2>{SourceKind::pdf, SourceKind::image}));
    EXPECT_EQ(fromRawValue<SourceKind>("image"), SourceKind::image);
    EXPECT_EQ(fromRawValue<SourceKind>("PDF"), std::nullopt);
    // The title "A4" is not the case name "a4".
    EXPECT_EQ(fromRawValue<Paper>("A4"), std::nullopt);
}

TEST(Enumerations, PaperSizesAndTopPositions) {
    // Sizes are in points, 72 to the inch: Letter is 8.5 * 72 = 612 wide, and A4 is 210 / 25.4 *
    // 72 = 595.28, rounded to two places.
    EXPECT_EQ(paperSize(Paper::letter), (Size{612, 792}));
    EXPECT_EQ(paperSize(Paper::a4), (Size{595.28, 841.89}));
    EXPECT_EQ(paperSize(Paper::legal), (Size{612, 1008}));
    // Goes through all positions, so the bottom ones are shown to give false as well.
    for (StampPosition p : allCases<StampPosition>())
        EXPECT_EQ(isTop(p), p == StampPosition::topLeft || p == StampPosition::topCenter ||
                                p == StampPosition::topRight);
}

namespace {

// One preset written flat, with label and tab options beside the top-level ones. The rows below
// fill it by position, so a field added or moved here needs the same change in each row.
struct PresetRow {
    Preset preset;
    const char* title;
    const char* coverTitle;
    // Concerns the cover and not the options, so expected() leaves it out and the test compares it
    // separately.
    bool includesCover;
    const char* summary;
    // The options that differ between presets, in the order of the table.
    bool includeIndex;
    const char* indexTitle;
    IndexStyle indexStyle;
    bool showTabColumn, showDateColumn;
    LabelFormat format;
    const char* prefix;
    std::int64_t digits;
    StampPosition position;
    NumberFrom numberFrom;
    // Neighbouring bools can be swapped in a row without a compiler error. In the courtBundle row
    // the pair false, true means that the cover is not stamped and the labels are bold.
    bool stampCover, bold;
    TabStyle tabStyle;
    const char* word;
    // The exhibitBinder row has all three true, while closingBinder has true, false, true: tab
    // sheets and bookmarks but no stamp on the first page.
    bool tabSheets, stampFirstPage, inBookmarks;
    Paper paper;
    bool normalize;
};

// Rows must stand in the order of allCases<Preset>, since the test matches them by index. Fields
// that a preset makes no use of still need a value: batesOnly has no index, yet its title INDEX is
// compared like the others.
const PresetRow presetRows[] = {
    {Preset::courtBundle, "Court or hearing bundle", "Hearing Bundle", true,
     "Cover, index table, section dividers, every page numbered from the cover, A4.", true, "INDEX",
     IndexStyle::table, true, true, LabelFormat::number, "", 6, StampPosition::bottomCenter, NumberFrom::firstPage,
     false, true, TabStyle::numbers, "Tab", false, false, true, Paper::a4, true},
    {Preset::exhibitBinder, "Exhibit binder", "Exhibits", true,
     "Exhibit list, a tab sheet and stamp for each exhibit (A, B, C), Page X of Y.", true, "EXHIBIT LIST",
     IndexStyle::table, true, true, LabelFormat::pageOf, "", 6, StampPosition::bottomRight, NumberFrom::firstPage,
     false, false, TabStyle::letters, "Exhibit", true, true, true, Paper::letter, false},
    {Preset::closingBinder, "Real-estate closing binder", "Closing Binder", true,
     "Table of contents with dot leaders, numbered tabs, a tab sheet per document.", true, "TABLE OF CONTENTS",
     IndexStyle::leaders, true, false, LabelFormat::pageOf, "", 6, StampPosition::bottomRight, NumberFrom::firstPage,
     false, false, TabStyle::numbers, "Tab", true, false, true, Paper::letter, false},
    {Preset::grantApplication, "Grant application", "Grant Application", true,
     "Table of contents, section dividers, pages fitted to Letter, numbered after the contents.", true,
     "TABLE OF CONTENTS", IndexStyle::leaders, false, false, LabelFormat::number, "", 6, StampPosition::bottomCenter,
     NumberFrom::afterIndex, false, false, TabStyle::numbers, "Tab", false, false, false, Paper::letter, true},
    {Preset::submittal, "Construction submittal", "Submittal Package", true,
     "Submittal cover, index table by spec section, SUB- page numbers.", true, "SUBMITTAL INDEX", IndexStyle::table,
     true, true, LabelFormat::bates, "SUB-", 4, StampPosition::bottomRight, NumberFrom::firstPage, false, false,
     TabStyle::numbers, "Item", false, false, true, Paper::letter, false},
    {Preset::batesOnly, "Bates numbering only", "Production", false,
     "No cover or index: just a Bates number on every page.", false, "INDEX", IndexStyle::table, true, true,
     LabelFormat::bates, "PROD", 6, StampPosition::bottomRight, NumberFrom::firstPage, true, false,
     TabStyle::numbers, "Tab", false, false, false, Paper::letter, false},
};

// Spreads a flat row into nested options. Fields without a column get a literal that holds for all
// presets. A new option should be set here too, or the comparison would rest on its default value.
BundleOptions expected(const PresetRow& r) {
    BundleOptions o;
    o.includeIndex = r.includeIndex;
    o.indexTitle = r.indexTitle;
    o.indexStyle = r.indexStyle;
    o.showTabColumn = r.showTabColumn;
    o.showDateColumn = r.showDateColumn;
    o.labels.format = r.format;
    o.labels.prefix = r.prefix;
    // Numbering starts at 1 in all presets, as the tabs do below, so neither has a column in the
    // table.
    o.labels.start = 1;
    o.labels.digits = r.digits;
    o.labels.position = r.position;
    o.labels.fontSize = 10;
    o.labels.numberFrom = r.numberFrom;
    o.labels.stampCover = r.stampCover;
    o.labels.whiteBox = true;
    o.labels.bold = r.bold;
    o.tabs.style = r.tabStyle;
    o.tabs.word = r.word;
    o.tabs.startAt = 1;
    o.tabs.tabSheets = r.tabSheets;
    o.tabs.stampFirstPage = r.stampFirstPage;
    o.tabs.inBookmarks = r.inBookmarks;
    o.paper = r.paper;
    o.normalize = r.normalize;
    o.roomForLabel = true;
    o.doubleSided = false;
    o.blankPageText = true;
    o.keepDocumentBookmarks = true;
    return o;
}

// Options that differ from every preset in every field.
BundleOptions scrambled() {
    // The options that expected() fixes for all presets get other values here: label start 77
    // instead of 1, font size 33 instead of 10, no white box, tabs from 9, and the last four
    // switches reversed. If applying a preset left one of them alone, it would show.
    BundleOptions o;
    o.includeIndex = true;
    o.indexTitle = "x";
    o.indexStyle = IndexStyle::leaders;
    o.showTabColumn = false;
    o.showDateColumn = false;
    // Filled by position, so the values must follow the order in which the label options are
    // declared.
    o.labels = {LabelFormat::none, "P", 77, 2, StampPosition::topLeft, 33, NumberFrom::afterIndex, true, false, true};
    o.tabs = {TabStyle::letters, "W", 9, true, true, false};
    o.paper = Paper::legal;
    o.normalize = true;
    o.roomForLabel = false;
    o.doubleSided = true;
    o.blankPageText = false;
    o.keepDocumentBookmarks = false;
    return o;
}

}  // namespace

TEST(Presets, EveryFieldOfEveryPreset) {
    // Fails when a preset is added without a row, and keeps the index into allCases below within
    // range.
    ASSERT_EQ(std::size(presetRows), allCases<Preset>().size());
    for (std::size_t i = 0; i < std::size(presetRows); ++i) {
        const PresetRow& r = presetRows[i];
        // Names the preset in each failure message, since the checks inside the loop look alike.
        SCOPED_TRACE(rawValue(r.preset));
        EXPECT_EQ(allCases<Preset>()[i], r.preset);
        EXPECT_EQ(title(r.preset), r.title);
        EXPECT_EQ(Presets::coverTitle(r.preset), r.coverTitle);
        EXPECT_EQ(Presets::includesCover(r.preset), r.includesCover);
        EXPECT_EQ(Presets::summary(r.preset), r.summary);
        // Compares the whole structure at once, so one differing option, nested ones included,
        // fails the preset.
        EXPECT_EQ(Presets::options(r.preset), expected(r));
    }
}

TEST(Presets, ApplyingReplacesEveryOption) {
    for (Preset p : allCases<Preset>()) {
        BundleProject project;
        // Starting from scrambled and not from defaults matters: an option that apply forgot would
        // otherwise often hold the right value by chance.
        project.options = scrambled();
        project.apply(p);
        EXPECT_EQ(project.options, Presets::options(p)) << rawValue(p);
        // batesOnly is the one preset without a cover, in line with includesCover in the table.
        EXPECT_EQ(project.cover.include, p != Preset::batesOnly);
        EXPECT_EQ(project.cover.title, Presets::coverTitle(p));
        // Tries each ordered pair of presets, the same one twice included. Going from batesOnly to
        // grantApplication, for example, must turn the index back on and clear the prefix PROD.
        for (Preset q : allCases<Preset>()) {
            // A copy, so that each second preset starts from the state that p alone left.
            BundleProject twice = project;
            twice.apply(q);
            EXPECT_EQ(twice.options, Presets::options(q));
            EXPECT_EQ(twice.cover.title, Presets::coverTitle(q));
        }
    }
}
