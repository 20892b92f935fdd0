#pragma once
// What every page of a bundle will be, decided before anything is drawn: the
// kind, number and label of each page, where sections and documents begin and
// end, the index rows and their laid-out table, the bookmarks and the
// planning warnings. Plain values; a plan holds indices into the project it
// was made from and is only meaningful together with that project.
//
// Numbering: plan pages, sections, documents and source pages count from 0;
// page numbers (`number`, `firstNumber`, `lastNumber`, `total`) are what is
// printed and start at the label options' `start`.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/Uuid.h"
#include "plan/IndexLayout.h"
#include "plan/Warning.h"

namespace plenwick {

// What one planned page is. The payload fields that a case does not use stay
// 0, so comparison and hashing go by case and payload.
struct PageKind {
    enum class Case : std::uint8_t { index, divider, tab, document, cover, blank };

    Case tag = Case::blank;
    std::int64_t indexNumber = 0;    // index: the n-th index page, from 0
    std::int64_t sectionIndex = 0;   // divider, tab, document
    std::int64_t documentIndex = 0;  // tab, document: within the section
    std::int64_t pageIndex = 0;      // document: the source page, from 0

    static constexpr PageKind index(std::int64_t n) { return {Case::index, n, 0, 0, 0}; }
    static constexpr PageKind divider(std::int64_t section) { return {Case::divider, 0, section, 0, 0}; }
    static constexpr PageKind tab(std::int64_t section, std::int64_t document) {
        return {Case::tab, 0, section, document, 0};
    }
    static constexpr PageKind document(std::int64_t section, std::int64_t document, std::int64_t page) {
        return {Case::document, 0, section, document, page};
    }
    static constexpr PageKind cover() { return {Case::cover, 0, 0, 0, 0}; }
    static constexpr PageKind blank() { return {Case::blank, 0, 0, 0, 0}; }

    constexpr bool is(Case c) const { return tag == c; }
    bool operator==(const PageKind&) const = default;
};

struct PlannedPage {
    PageKind kind;
    std::optional<std::int64_t> number;  // none before the numbering starts
    std::optional<std::string> label;    // none when nothing is printed

    bool operator==(const PlannedPage&) const = default;
};

struct DocumentEntry {
    Uuid id;
    std::int64_t section = 0;
    std::int64_t document = 0;
    std::string tab;                      // tab label without the tab word
    std::optional<std::int64_t> tabPage;  // none when tab sheets are off
    std::int64_t firstPage = 0;           // its first own page (not the tab sheet, not a blank)
    std::int64_t lastPage = 0;
    std::optional<std::int64_t> firstNumber;
    std::optional<std::int64_t> lastNumber;
    std::string reference;  // the page reference the index prints

    bool operator==(const DocumentEntry&) const = default;
};

struct SectionEntry {
    std::int64_t section = 0;
    std::string title;  // as stored in the project
    std::optional<std::int64_t> dividerPage;
    std::int64_t firstPage = 0;
    std::int64_t lastPage = 0;
    std::string reference;

    bool operator==(const SectionEntry&) const = default;
};

struct IndexRow {
    enum class Kind { heading, document };

    Kind kind = Kind::document;
    std::string tab;        // empty for headings
    std::string title;      // section title or document title, as stored
    std::string date;       // empty for headings
    std::string reference;
    std::int64_t target = 0;  // plan page the row links to

    bool operator==(const IndexRow&) const = default;
};

struct OutlineNode {
    std::string title;
    std::int64_t page = 0;  // plan page, from 0
    std::vector<OutlineNode> children;

    bool operator==(const OutlineNode&) const = default;
};

// A half-open range of plan pages, lowerBound ..< upperBound.
struct PageRange {
    std::int64_t lowerBound = 0;
    std::int64_t upperBound = 0;

    constexpr bool empty() const { return upperBound <= lowerBound; }
    constexpr std::int64_t count() const { return empty() ? 0 : upperBound - lowerBound; }
    constexpr bool contains(std::int64_t i) const { return i >= lowerBound && i < upperBound; }
    bool operator==(const PageRange&) const = default;
};

struct BundlePlan {
    std::vector<PlannedPage> pages;        // every page in output order
    std::vector<DocumentEntry> documents;  // planned documents in project order
    std::vector<SectionEntry> sections;    // sections with a divider or a planned document
    PageRange indexPages;                  // empty when the bundle has no index
    std::optional<std::int64_t> coverPage; // 0 when there is a cover
    std::vector<IndexRow> rows;            // index rows in printing order
    IndexLayout index;                     // the laid-out index
    std::vector<OutlineNode> outline;      // bookmarks, top level in order
    std::int64_t total = 0;                // number of the last numbered page; 0 when none
    std::int64_t blanksAdded = 0;          // blanks added for two-sided output
    std::vector<Warning> warnings;         // the planner's own (kind plan), in the order they arose

    std::int64_t pageCount() const { return static_cast<std::int64_t>(pages.size()); }
};

}  // namespace plenwick

template <> struct std::hash<plenwick::PageKind> {
    std::size_t operator()(const plenwick::PageKind& k) const noexcept {
        std::size_t h = static_cast<std::size_t>(k.tag);
        for (std::int64_t v : {k.indexNumber, k.sectionIndex, k.documentIndex, k.pageIndex})
            h = h * 1000003u ^ std::hash<std::int64_t>{}(v);
        return h;
    }
};
