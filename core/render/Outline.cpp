// Reading a source's bookmarks and splicing them into the bundle's outline.
#include "render/Outline.h"

#include <qpdf/QPDF.hh>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "base/Faults.h"
#include "model/Text.h"

namespace plenwick::BundleRenderer {

namespace {

using pdf::Object;

// Nesting of a name tree that is followed at most.
constexpr int kMaxNameTreeDepth = 32;

class BookmarkReader {
public:
    // Reads at most `limit` bookmarks. With `release`, each bookmark's object
    // is emptied in the document once it is read or counted, so that the
    // parsed outline is not held until the document is freed (see release():
    // what a damaged outline leads to outside itself is left as it is).
    // With `countRest`, the bookmarks beyond the limit are counted (leftOut()).
    BookmarkReader(pdf::Document& document, std::size_t limit, bool release, bool countRest = false)
        : document_(document), limit_(limit), release_(release), countRest_(countRest) {
        const auto& pages = document.pages();
        for (std::size_t i = 0; i < pages.size(); ++i)
            pageIndex_.emplace(pdf::identity(pages[i]), static_cast<std::int64_t>(i));
    }

    // The children of `item` (the outline root or a bookmark) at `depth`.
    std::vector<OutlineNode> read(const Object& item, int depth) {
        std::vector<OutlineNode> nodes;
        if (depth >= kBookmarkLevels) return nodes;
        std::optional<Object> child = pdf::dictionary(item, "First");
        while (child) {
            // Each bookmark is read once: a /Next or /First that leads back
            // to one already read ends the walk there.
            if (!seen_.insert(pdf::identity(*child)).second) break;
            if (count_ == limit_) {
                cut_ = true;
                if (countRest_) leftOut_ += countFrom(*child, item, depth);
                break;
            }
            ++count_;
            OutlineNode node;
            node.title = title(*child);
            node.page = page(*child);
            node.children = read(*child, depth + 1);
            std::optional<Object> next = pdf::dictionary(*child, "Next");
            release(*child, item);
            nodes.push_back(std::move(node));
            child = std::move(next);
        }
        return nodes;
    }

    // The walk stopped at the limit with bookmarks left.
    bool cut() const { return cut_; }
    // How many bookmarks the walk left out (counted only with countRest).
    std::size_t leftOut() const { return leftOut_; }

private:
    // Empties `item`, found below `parent` (the outline root or a bookmark),
    // in the document when it is surely a bookmark of this outline: indirect,
    // its /Parent that very node, neither a page nor a page-tree node nor any
    // object with a /Type. A damaged outline's /Next or /First may lead to
    // anything in the file (a page, its resources, an annotation); such an
    // object is still read as a bookmark but left as it is.
    void release(const Object& item, const Object& parent) {
        if (!release_ || !item.isIndirect() || !parent.isIndirect()) return;
        if (pageIndex_.count(pdf::identity(item)) || pdf::entry(item, "Type")) return;
        std::optional<Object> owner = pdf::entry(item, "Parent");
        if (!owner || !owner->isIndirect() || !pdf::sameObject(*owner, parent)) return;
        document_.qpdf().replaceObject(item.getObjGen(), QPDFObjectHandle::newNull());
    }

    // Counts `item` (below `parent`; `marked`: already noted as seen), the
    // bookmarks after it and their children within the levels kept, without
    // reading them; each is let go as read() lets go of its own. Bounded by
    // the file's objects: each is counted once.
    std::size_t countFrom(const Object& item, const Object& parent, int depth, bool marked = true) {
        std::size_t n = 0;
        std::optional<Object> child = item;
        while (child) {
            if (!marked && !seen_.insert(pdf::identity(*child)).second) break;
            marked = false;
            ++n;
            if (depth + 1 < kBookmarkLevels)
                if (std::optional<Object> first = pdf::dictionary(*child, "First"))
                    n += countFrom(*first, *child, depth + 1, false);
            std::optional<Object> next = pdf::dictionary(*child, "Next");
            release(*child, parent);
            child = std::move(next);
        }
        return n;
    }

    static std::string title(const Object& item) {
        auto value = pdf::entry(item, "Title");
        if (!value) return {};
        try {
            if (value->isString()) return value->getUTF8Value();
        } catch (...) {
            base::passOnFaults();
        }
        return {};
    }

    // The page the bookmark opens, from 0; 0 when it has no destination in
    // this document or the destination's page cannot be found.
    std::int64_t page(const Object& item) {
        std::optional<Object> target = pdf::entry(item, "Dest");
        if (!target) {
            auto action = pdf::dictionary(item, "A");
            if (action && pdf::name(*action, "S") == "GoTo") target = pdf::entry(*action, "D");
        }
        if (!target) return 0;
        return pageOfDestination(*target).value_or(0);
    }

    std::optional<std::int64_t> pageOfDestination(const Object& target) {
        std::optional<Object> explicitDest;
        if (auto array = pdf::asArray(target)) {
            explicitDest = array;
        } else if (auto name = pdf::asName(target)) {
            explicitDest = named(*name, true);
        } else if (auto string = pdf::asString(target)) {
            explicitDest = named(*string, false);
        } else if (pdf::isDictionary(target)) {
            // Some writers give the dictionary that a named destination
            // stands for.
            explicitDest = pdf::array(target, "D");
        }
        if (!explicitDest) return std::nullopt;
        std::vector<Object> parts = pdf::elements(*explicitDest);
        if (parts.empty()) return std::nullopt;
        auto found = pageIndex_.find(pdf::identity(parts.front()));
        if (found != pageIndex_.end()) return found->second;
        // Some writers give the page as its index, as a link into another
        // file would.
        if (auto n = pdf::asInteger(parts.front()); n && *n >= 0 && *n < document_.pageCount()) return *n;
        return std::nullopt;
    }

    // A named destination's array: the name as a /Dests key or as a /Names
    // /Dests string, the key's own kind first.
    std::optional<Object> named(const std::string& key, bool isName) {
        if (!namesRead_) readNames();
        const auto& first = isName ? dests_ : tree_;
        const auto& second = isName ? tree_ : dests_;
        for (const auto* map : {&first, &second}) {
            auto found = map->find(key);
            if (found == map->end()) continue;
            // A destination, or a dictionary that holds it under /D.
            if (pdf::isArray(found->second)) return found->second;
            if (auto d = pdf::array(found->second, "D")) return d;
        }
        return std::nullopt;
    }

    void readNames() {
        namesRead_ = true;
        auto catalog = document_.catalog();
        if (!catalog) return;
        if (auto dests = pdf::dictionary(*catalog, "Dests")) {
            for (auto& [key, value] : pdf::entries(*dests)) {
                if (dests_.size() >= kMaxNamedDestinations) break;
                dests_.emplace(key, value);
            }
        }
        if (auto names = pdf::dictionary(*catalog, "Names")) {
            if (auto tree = pdf::dictionary(*names, "Dests")) {
                pdf::ObjectSet visited;
                readTree(*tree, 0, visited);
            }
        }
    }

    void readTree(const Object& node, int depth, pdf::ObjectSet& visited) {
        if (depth > kMaxNameTreeDepth || tree_.size() >= kMaxNamedDestinations) return;
        if (!visited.insert(pdf::identity(node)).second) return;
        if (auto names = pdf::array(node, "Names")) {
            std::vector<Object> items = pdf::elements(*names);
            for (std::size_t i = 0; i + 1 < items.size() && tree_.size() < kMaxNamedDestinations; i += 2) {
                if (auto key = pdf::asString(items[i])) tree_.emplace(*key, items[i + 1]);
            }
        }
        for (const Object& kid : pdf::dictionaries(node, "Kids")) readTree(kid, depth + 1, visited);
    }

    pdf::Document& document_;
    const std::size_t limit_;
    const bool release_;
    const bool countRest_;
    std::size_t leftOut_ = 0;
    pdf::ObjectMap<std::int64_t> pageIndex_;
    pdf::ObjectSet seen_;
    std::size_t count_ = 0;
    bool cut_ = false;
    bool namesRead_ = false;
    std::unordered_map<std::string, Object> dests_;  // catalog /Dests, by name
    std::unordered_map<std::string, Object> tree_;   // /Names /Dests, by string
};

}  // namespace

std::optional<std::vector<OutlineNode>> documentBookmarks(pdf::Document& document, std::size_t* leftOut) {
    if (leftOut) *leftOut = 0;
    try {
        auto catalog = document.catalog();
        if (!catalog) return std::nullopt;
        auto root = pdf::dictionary(*catalog, "Outlines");
        if (!root) return std::nullopt;
        // Every object qpdf parses stays in its document, a few kilobytes a
        // bookmark, and the source's document lives as long as the build (or
        // the application's kept sources): each bookmark is let go once read.
        BookmarkReader reader(document, kMaxBookmarks, true, leftOut != nullptr);
        std::vector<OutlineNode> nodes = reader.read(*root, 0);
        if (leftOut) *leftOut = reader.leftOut();
        if (nodes.empty()) return std::nullopt;
        return nodes;
    } catch (...) {
        base::passOnFaults();
        return std::nullopt;
    }
}

std::vector<OutlineNode> shiftBookmarks(const std::vector<OutlineNode>& nodes, std::int64_t first,
                                        std::int64_t last) {
    std::vector<OutlineNode> out;
    out.reserve(nodes.size());
    const std::int64_t span = std::max<std::int64_t>(last - first, 0);
    for (const OutlineNode& node : nodes) {
        // A bookmark whose title shows nothing would be an empty entry: its
        // own bookmarks take its place, as a section without a heading
        // leaves its documents at the level above.
        if (text::isBlank(node.title)) {
            for (OutlineNode& child : shiftBookmarks(node.children, first, last)) out.push_back(std::move(child));
            continue;
        }
        // Compared before adding, so that no page number can overflow.
        const std::int64_t page = std::max<std::int64_t>(node.page, 0);
        out.push_back(OutlineNode{node.title, page >= span ? first + span : first + page,
                                  shiftBookmarks(node.children, first, last)});
    }
    return out;
}

void spliceBookmarks(std::vector<OutlineNode>& outline, const BundlePlan& plan,
                     const std::map<Uuid, std::vector<OutlineNode>>& bookmarks) {
    if (bookmarks.empty()) return;
    std::map<std::int64_t, const DocumentEntry*> byFirstPage;
    for (const DocumentEntry& entry : plan.documents) byFirstPage.emplace(entry.firstPage, &entry);
    std::function<void(std::vector<OutlineNode>&)> splice = [&](std::vector<OutlineNode>& nodes) {
        for (OutlineNode& node : nodes) {
            if (node.children.empty()) {
                auto entry = byFirstPage.find(node.page);
                if (entry == byFirstPage.end()) continue;
                auto own = bookmarks.find(entry->second->id);
                if (own != bookmarks.end())
                    node.children = shiftBookmarks(own->second, entry->second->firstPage, entry->second->lastPage);
            } else {
                splice(node.children);
            }
        }
    };
    splice(outline);
}

}  // namespace plenwick::BundleRenderer
