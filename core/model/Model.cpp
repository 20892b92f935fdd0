/*
 * Answers questions about a project by walking its sections in order, and sets a project up from a
 * preset. Totals and lists are worked out afresh on each call, so they follow direct edits to the
 * sections. Applying a preset draws on the Presets functions for the options, the cover title and
 * whether there is a cover. The preset is recorded by that step alone; nothing here clears it when
 * an option is edited later.
 */
#include "model/Model.h"

#include <limits>

#include "model/Text.h"

namespace plenwick {

bool BundleSection::hasHeading() const { return !text::isBlank(title); }

std::string BundleProject::title() const {
    // Judged and trimmed on what shows: a title of hidden characters alone,
    // or of joiners and selectors that shape nothing, is no title.
    std::string t = text::trimSpaceAndNewlines(text::shown(cover.title));
    return text::isBlank(t) ? std::string("Bundle") : t;
}

// Returns copies in bundle order, so changing them leaves the project as it was.
std::vector<BundleDocument> BundleProject::documents() const {
    std::vector<BundleDocument> out;
    for (const auto& s : sections) out.insert(out.end(), s.documents.begin(), s.documents.end());
    return out;
}

std::int64_t BundleProject::documentCount() const {
    std::int64_t n = 0;
    for (const auto& s : sections) n += static_cast<std::int64_t>(s.documents.size());
    return n;
}

std::int64_t BundleProject::sourcePageCount() const {
    // An addition can overflow only when both operands have the same sign, so the sign of the page
    // count tells which limit was passed. Adding goes on from that limit, and a later count of the
    // opposite sign still moves the sum.
    std::int64_t sum = 0;
    for (const auto& s : sections)
        for (const auto& d : s.documents)
            if (__builtin_add_overflow(sum, d.pageCount, &sum))
                sum = d.pageCount > 0 ? std::numeric_limits<std::int64_t>::max()
                                      : std::numeric_limits<std::int64_t>::min();
    return sum;
}

// Both indexes count from 0. If an identifier occurs twice, the first document in bundle order is
// found.
std::optional<DocumentPosition> BundleProject::locate(const Uuid& docId) const {
    for (std::size_t s = 0; s < sections.size(); ++s)
        for (std::size_t d = 0; d < sections[s].documents.size(); ++d)
            if (sections[s].documents[d].id == docId)
                return DocumentPosition{static_cast<std::int64_t>(s), static_cast<std::int64_t>(d)};
    return std::nullopt;
}

void BundleProject::apply(Preset p) {
    // The whole option set is replaced, including options the user changed by hand.
    options = Presets::options(p);
    preset = p;
    // A title is replaced when it is empty or is the stock title of some preset, so switching
    // presets turns "Hearing Bundle" into "Exhibits" while a typed "Trial Volume 2" stays. The
    // match is exact: a title of spaces counts as typed.
    bool replace = cover.title.empty();
    for (Preset other : allCases<Preset>())
        if (cover.title == Presets::coverTitle(other)) replace = true;
    if (replace) cover.title = std::string(Presets::coverTitle(p));
    // This is set whatever happened to the title; the other cover fields are kept.
    cover.include = Presets::includesCover(p);
}

namespace Presets {

BundleOptions options(Preset p) {
    BundleOptions o;  // defaults hold the fields that every preset shares
    // These values equal the struct defaults; setting them here keeps presets the same if those
    // defaults change.
    o.labels.start = 1;
    o.labels.fontSize = 10;
    o.labels.whiteBox = true;
    o.tabs.startAt = 1;
    o.roomForLabel = true;
    o.doubleSided = false;
    o.blankPageText = true;
    o.keepDocumentBookmarks = true;

    // Rows are filled by position, so the field order here must match each row below. Swapping two
    // neighbouring flags would still compile, and a value left off the end would silently become
    // zero or false.
    struct Row {
        bool includeIndex;
        const char* indexTitle;
        IndexStyle indexStyle;
        bool showTab, showDate;
        LabelFormat format;
        const char* prefix;
        // Labels pads by this only in the Bates format. The other rows still carry 6, which takes
        // effect if the user later switches to Bates numbers.
        std::int64_t digits;
        StampPosition position;
        NumberFrom numberFrom;
        bool stampCover, bold;
        TabStyle tabStyle;
        const char* word;
        bool tabSheets, stampFirstPage, inBookmarks;
        Paper paper;
        bool normalize;
    };
    using enum LabelFormat;
    using enum StampPosition;
    using enum NumberFrom;
    using enum TabStyle;
    static const Row rows[] = {
        // courtBundle
        {true, "INDEX", IndexStyle::table, true, true, number, "", 6, bottomCenter, firstPage, false, true,
         numbers, "Tab", false, false, true, Paper::a4, true},
        // exhibitBinder
        {true, "EXHIBIT LIST", IndexStyle::table, true, true, pageOf, "", 6, bottomRight, firstPage, false, false,
         letters, "Exhibit", true, true, true, Paper::letter, false},
        // closingBinder
        {true, "TABLE OF CONTENTS", IndexStyle::leaders, true, false, pageOf, "", 6, bottomRight, firstPage, false,
         false, numbers, "Tab", true, false, true, Paper::letter, false},
        // grantApplication
        {true, "TABLE OF CONTENTS", IndexStyle::leaders, false, false, number, "", 6, bottomCenter, afterIndex, false,
         false, numbers, "Tab", false, false, false, Paper::letter, true},
        // submittal
        {true, "SUBMITTAL INDEX", IndexStyle::table, true, true, bates, "SUB-", 4, bottomRight, firstPage, false, false,
         numbers, "Item", false, false, true, Paper::letter, false},
        // batesOnly
        {false, "INDEX", IndexStyle::table, true, true, bates, "PROD", 6, bottomRight, firstPage, true, false, numbers,
         "Tab", false, false, false, Paper::letter, false},
    };
    // The enumerator's value is the row index, so the rows must stay in the declaration order of
    // Preset, one for each case. Preset::submittal is 4 and picks the fifth row, whose prefix and
    // 4 digits make page 12 "SUB-0012".
    const Row& r = rows[static_cast<int>(p)];
    o.includeIndex = r.includeIndex;
    o.indexTitle = r.indexTitle;
    o.indexStyle = r.indexStyle;
    o.showTabColumn = r.showTab;
    o.showDateColumn = r.showDate;
    o.labels.format = r.format;
    o.labels.prefix = r.prefix;
    o.labels.digits = r.digits;
    o.labels.position = r.position;
    o.labels.numberFrom = r.numberFrom;
    o.labels.stampCover = r.stampCover;
    o.labels.bold = r.bold;
    o.tabs.style = r.tabStyle;
    o.tabs.word = r.word;
    o.tabs.tabSheets = r.tabSheets;
    o.tabs.stampFirstPage = r.stampFirstPage;
    o.tabs.inBookmarks = r.inBookmarks;
    o.paper = r.paper;
    o.normalize = r.normalize;
    return o;
}

// BundleProject::apply also uses these texts to recognize a stock title. After a wording change, a
// project holding the old wording keeps it as if the user had typed it.
std::string_view coverTitle(Preset p) {
    switch (p) {
    case Preset::courtBundle: return "Hearing Bundle";
    case Preset::exhibitBinder: return "Exhibits";
    case Preset::closingBinder: return "Closing Binder";
    case Preset::grantApplication: return "Grant Application";
    case Preset::submittal: return "Submittal Package";
    case Preset::batesOnly: return "Production";
    }
    // Reached only for a value that is no case of Preset.
    return {};
}

// These sentences are written by hand, not derived from the option rows, so a change to a row may
// need one here too.
std::string_view summary(Preset p) {
    switch (p) {
    case Preset::courtBundle: return "Cover, index table, section dividers, every page numbered from the cover, A4.";
    case Preset::exhibitBinder:
        return "Exhibit list, a tab sheet and stamp for each exhibit (A, B, C), Page X of Y.";
    case Preset::closingBinder:
        return "Table of contents with dot leaders, numbered tabs, a tab sheet per document.";
    case Preset::grantApplication:
        return "Table of contents, section dividers, pages fitted to Letter, numbered after the contents.";
    case Preset::submittal: return "Submittal cover, index table by spec section, SUB- page numbers.";
    case Preset::batesOnly: return "No cover or index: just a Bates number on every page.";
    }
    return {};
}

// Kept apart from options() because the flag belongs to CoverInfo, not BundleOptions; a caller
// that takes only the options must set it separately.
bool includesCover(Preset p) { return p != Preset::batesOnly; }

}  // namespace Presets
}  // namespace plenwick
