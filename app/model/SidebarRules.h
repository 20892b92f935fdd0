#pragma once
// Pure rules behind the contents sidebar: reordering documents within a
// section, and taking back a removal (documents or a section) with the
// documents' bytes. Plain values in, plain values out.
#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "app/model/Services.h"
#include "model/Model.h"

namespace plenwick::app {

// The usual list move: the elements at `offsets` go to `destination`, a
// position counted in the list as it was before the move; the moved elements
// keep their relative order. Offsets outside the list are ignored and the
// destination is clamped to 0...size.
template <class T>
std::vector<T> movedElements(const std::vector<T>& items, const std::set<std::int64_t>& offsets,
                             std::int64_t destination) {
    const auto size = static_cast<std::int64_t>(items.size());
    destination = std::clamp<std::int64_t>(destination, 0, size);
    std::vector<T> kept, moved;
    std::int64_t before = 0;  // moved elements in front of the destination
    for (std::int64_t i = 0; i < size; ++i) {
        if (offsets.count(i)) {
            moved.push_back(items[static_cast<std::size_t>(i)]);
            if (i < destination) ++before;
        } else {
            kept.push_back(items[static_cast<std::size_t>(i)]);
        }
    }
    const auto at = static_cast<std::size_t>(destination - before);
    kept.insert(kept.begin() + static_cast<std::ptrdiff_t>(at), moved.begin(), moved.end());
    return kept;
}

// The project with the documents of section `section` moved by the list
// move above; the project unchanged when the section does not exist.
BundleProject movingDocuments(const BundleProject& project, std::int64_t section,
                              const std::set<std::int64_t>& offsets, std::int64_t destination);

// A document as it was when removed, with everything needed to put it back.
struct RemovedDocument {
    BundleDocument document;
    Uuid section;                // the section it stood in
    std::int64_t sectionIndex = 0;
    std::int64_t index = 0;      // its place in that section
    std::shared_ptr<const std::string> bytes;
    bool missing = false;
    std::optional<TitleSuggestion> suggestion;
};

// Records the listed documents that the project holds, in bundle order.
std::vector<RemovedDocument> recordDocuments(const BundleProject& project, const Sources& sources,
                                             const std::set<Uuid>& missing,
                                             const std::map<Uuid, TitleSuggestion>& suggestions,
                                             const std::set<Uuid>& ids);

// Puts back the recorded documents that the project no longer holds, each
// into its own section when that still exists (else the section now at its
// old position, else the last one), at its old place in its own section
// and at the end of any other.
BundleProject restoringDocuments(BundleProject project, const std::vector<RemovedDocument>& removed);

// A section as it was when removed: its place, its title and divider, and
// the identifiers of its documents in order.
struct RemovedSection {
    Uuid id;
    std::string title;
    bool divider = false;
    std::int64_t index = 0;
    std::vector<Uuid> documents;
    // The untitled section the removal had to make because none was left.
    std::optional<Uuid> made;
};

// What removing section `id` from `before` (giving `after`) took away; none
// when `before` has no such section.
std::optional<RemovedSection> recordSection(const BundleProject& before, const BundleProject& after, const Uuid& id);

// Puts the section back at its place with its documents taken from wherever
// they stand now (keeping their current titles and dates); drops the section
// the removal made when it is left empty and untitled.
BundleProject restoringSection(BundleProject project, const RemovedSection& removed);

}  // namespace plenwick::app
