#pragma once
// Every text a sidebar row shows or speaks, worked out from plain values so
// that the rules can be checked without a window. These texts are shown as
// they stand, never translated.
#include <QString>

#include <optional>
#include <vector>

#include "app/model/Services.h"
#include "model/Model.h"
#include "plan/BundlePlan.h"

namespace plenwick::app::sidebar {

// A title is blank when it shows nothing: nothing but spaces, tabs, VT and FF
// once its hidden characters go (text::isBlank).
bool isBlank(const std::string& title);

struct FixedRowInfo {
    enum class Kind { cover, index };
    Kind kind = Kind::cover;
    QString title;
    QString detail;
    QString icon;  // the freedesktop icon name
    std::optional<std::int64_t> page;
    bool operator==(const FixedRowInfo&) const = default;
};

// The Cover and Index rows while their switches are on, in that order.
std::vector<FixedRowInfo> fixedRows(const BundleProject& project, const std::optional<BundlePlan>& plan);

// "3 documents", "1 document".
QString countText(std::int64_t n, const char* word);

// The section's title when not blank, else "Documents".
QString sectionTitleLine(const BundleSection& section);
// Document count, "divider", the plan's page reference; joined by " · ".
QString sectionDetail(const BundleSection& section, const std::optional<SectionEntry>& entry);
// "Section <title>", or "Documents without a section heading".
QString sectionSpokenLabel(const BundleSection& section);
// A Move to Section item: the title when not blank, else "Documents (no heading)".
QString moveToSectionTitle(const BundleSection& section);

// The tab label of the plan, or an en dash without one.
QString documentBadge(const std::optional<DocumentEntry>& entry);
// Page reference ("pp. " unless Bates), page count, file name unless it is
// the title followed by ".pdf"; joined by " · ".
QString documentDetail(const BundleDocument& doc, const std::optional<DocumentEntry>& entry, LabelFormat format);
// "<word> <tab>, <title>, <detail>[, file missing]".
QString documentSpokenLabel(const BundleDocument& doc, const std::optional<DocumentEntry>& entry,
                            const std::string& tabWord, LabelFormat format, bool missing);

// The bottom bar's caption: "<documents> docs · <pages> pp.".
QString countsCaption(const BundleProject& project);

// A row's text with each line break (CR LF, LF, CR, VT, FF, NEL, LS, PS) as
// the line separator U+2028, the one break a row's text layout makes: the
// title breaks there as our own pages break it, where VT and NEL would show
// as boxes and FF, PS and CR as nothing.
QString withLineSeparators(const QString& text);
// A text of one line (the detail line) with each line break as a space.
QString onOneLine(const QString& text);

}  // namespace plenwick::app::sidebar
