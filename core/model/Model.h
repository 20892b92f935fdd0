#pragma once
// The bundle project: cover, sections of documents, options and the preset
// they were last set from. Plain value types compared by value.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/Enums.h"
#include "model/Uuid.h"

namespace plenwick {

struct PageLabelOptions {
    LabelFormat format = LabelFormat::pageOf;
    std::string prefix;
    std::int64_t start = 1;
    std::int64_t digits = 6;
    StampPosition position = StampPosition::bottomCenter;
    double fontSize = 10;
    NumberFrom numberFrom = NumberFrom::firstPage;
    bool stampCover = false;
    bool whiteBox = true;
    bool bold = false;
    bool operator==(const PageLabelOptions&) const = default;
};

struct TabOptions {
    TabStyle style = TabStyle::numbers;
    std::string word = "Tab";
    std::int64_t startAt = 1;
    bool tabSheets = false;
    bool stampFirstPage = false;
    bool inBookmarks = true;
    bool operator==(const TabOptions&) const = default;
};

struct BundleOptions {
    bool includeIndex = true;
    std::string indexTitle = "INDEX";
    IndexStyle indexStyle = IndexStyle::table;
    bool showTabColumn = true;
    bool showDateColumn = true;
    PageLabelOptions labels;
    TabOptions tabs;
    Paper paper = Paper::letter;
    bool normalize = false;
    bool roomForLabel = true;
    bool doubleSided = false;
    bool blankPageText = true;
    bool keepDocumentBookmarks = true;
    bool operator==(const BundleOptions&) const = default;
};

struct CoverInfo {
    bool include = true;
    std::string title;
    std::string subtitle;
    std::string details;
    std::string preparedBy;
    std::string date;
    bool operator==(const CoverInfo&) const = default;
};

// A point in time as seconds since 2001-01-01 00:00:00 UTC (the project
// file's reference date).
struct ReferenceDate {
    double seconds = 0;
    bool operator==(const ReferenceDate&) const = default;
};

struct BundleDocument {
    Uuid id = Uuid::random();
    std::string title;
    std::string date;
    std::string fileName;
    SourceKind kind = SourceKind::pdf;
    std::int64_t pageCount = 0;
    std::optional<std::string> path;
    std::optional<std::vector<std::uint8_t>> bookmark;
    std::optional<ReferenceDate> modified;
    bool operator==(const BundleDocument&) const = default;
};

struct BundleSection {
    Uuid id = Uuid::random();
    std::string title;
    bool divider = false;
    std::vector<BundleDocument> documents;

    // The title is not blank (text::isBlank: it shows something other than
    // horizontal white space, VT and FF once its hidden characters go; a
    // line feed shows).
    bool hasHeading() const;
    bool operator==(const BundleSection&) const = default;
};

struct DocumentPosition {
    std::int64_t section = 0;
    std::int64_t document = 0;
    bool operator==(const DocumentPosition&) const = default;
};

struct BundleProject {
    std::int64_t version = 1;
    CoverInfo cover;
    std::vector<BundleSection> sections{BundleSection{}};
    BundleOptions options;
    std::optional<Preset> preset;

    BundleProject() = default;
    BundleProject(CoverInfo cover, std::vector<BundleSection> sections, BundleOptions options,
                  std::optional<Preset> preset)
        : cover(std::move(cover)), sections(std::move(sections)), options(std::move(options)), preset(preset) {}

    // The cover title as it shows (without hidden characters), trimmed of
    // white space and line breaks, or "Bundle" when nothing is left.
    std::string title() const;
    std::vector<BundleDocument> documents() const;
    std::int64_t documentCount() const;
    // Sum of page counts; saturates instead of overflowing.
    std::int64_t sourcePageCount() const;
    std::optional<DocumentPosition> locate(const Uuid& id) const;
    void apply(Preset preset);

    bool operator==(const BundleProject&) const = default;
};

// A document's PDF bytes (a photo or scan is already its PDF, a page a frame).
// Shared and never copied: a job, a build and the reader of a source hold
// the same bytes, alive for as long as any of them needs them.
using SourceBytes = std::shared_ptr<const std::string>;
// Every document's bytes by its identifier. A document without bytes here
// is built as missing: its pages become missing-page notices, with a warning.
using Sources = std::map<Uuid, SourceBytes>;

// Presets: complete option sets with their cover title and summary.
namespace Presets {
BundleOptions options(Preset p);
std::string_view coverTitle(Preset p);
std::string_view summary(Preset p);
bool includesCover(Preset p);
}  // namespace Presets

}  // namespace plenwick
