#pragma once
// The bundle's bookmarks: the plan's outline, with each source document's own
// bookmarks hung below that document's bookmark when the options keep them.
//
// A source's bookmarks are read from its /Outlines tree, four levels deep (the
// top level and three below it). A bookmark's page is found through its /Dest
// or its /A GoTo action: an explicit destination array, or a name looked up in
// the catalog's /Dests dictionary or /Names /Dests tree; the page is matched
// among the document's pages by object identity. A bookmark whose page cannot
// be found opens the document's first page.
//
// The outline is read once: each item is let go in the source's document once
// read or counted (emptied), so that its parsed objects are not held as long
// as the document. Only an item whose /Parent is the node it was reached from
// is emptied, and never a page or an object with a /Type: what a damaged
// outline's /Next or /First leads to outside the outline is read but left as
// it is. Nothing else of the document is changed.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "model/Uuid.h"
#include "plan/BundlePlan.h"
#include "platform/pdf/PdfDocument.h"

namespace plenwick::BundleRenderer {

// Levels of a source's bookmarks that are kept: depth 0 to 3.
inline constexpr int kBookmarkLevels = 4;
// Bookmarks read from one source at most; the rest are dropped.
inline constexpr std::size_t kMaxBookmarks = 100000;
// Named destinations collected from one source at most.
inline constexpr std::size_t kMaxNamedDestinations = 1u << 20;

// A document's own bookmarks as a build keeps them: the first kMaxBookmarks,
// and how many more the outline holds (within its four levels), which were
// left out.
struct SourceBookmarks {
    std::vector<OutlineNode> nodes;
    std::size_t leftOut = 0;
};

// The document's own bookmarks with `page` the index of a page of the
// document (from 0); none when its catalog has no /Outlines dictionary or the
// outline has no bookmarks. `leftOut`, when given, gets the number of
// bookmarks beyond kMaxBookmarks, which are not read. A damaged outline
// gives what could be read; only memory running out and our own faults
// throw (base/Faults.h). Reads the document's objects: call with
// its owner's lock held, and once a document (its items are emptied as they
// are read: a second call finds none).
std::optional<std::vector<OutlineNode>> documentBookmarks(pdf::Document& document,
                                                          std::size_t* leftOut = nullptr);

// Each node moved into plan pages: first + page, but never beyond last. A
// node whose title shows nothing (text::isBlank) is replaced by its children.
std::vector<OutlineNode> shiftBookmarks(const std::vector<OutlineNode>& nodes, std::int64_t first,
                                        std::int64_t last);

// Hangs each document's bookmarks (by document id, source pages from 0) below
// the outline node of that document: a node without children that points at
// the first page of a planned document with bookmarks.
void spliceBookmarks(std::vector<OutlineNode>& outline, const BundlePlan& plan,
                     const std::map<Uuid, std::vector<OutlineNode>>& bookmarks);

}  // namespace plenwick::BundleRenderer
