#include "platform/pdf/PdfDocument.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <map>
#include <string_view>
#include <unordered_map>

#include <qpdf/Constants.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFXRefEntry.hh>

#include "base/Faults.h"

namespace plenwick::pdf {

Document::~Document() {
    // qpdf_ reads from bytes_ until it is gone.
    qpdf_.reset();
}

std::unique_ptr<Document> Document::open(std::string bytes, OpenError* error) {
    try {
        return open(std::make_shared<const std::string>(std::move(bytes)), error);
    } catch (...) {
        base::passOnFaults();
        if (error) *error = OpenError::unreadable;
        return nullptr;
    }
}

std::unique_ptr<Document> Document::open(std::shared_ptr<const std::string> bytes, OpenError* error) {
    auto fail = [&](OpenError e) -> std::unique_ptr<Document> {
        if (error) *error = e;
        return nullptr;
    };
    if (!bytes) return fail(OpenError::unreadable);
    std::unique_ptr<Document> doc(new (std::nothrow) Document());
    if (!doc) return fail(OpenError::unreadable);
    doc->bytes_ = std::move(bytes);
    try {
        doc->qpdf_ = std::make_unique<QPDF>();
        doc->qpdf_->setSuppressWarnings(true);
        // A null password makes qpdf try the empty password, as user and as owner.
        doc->qpdf_->processMemoryFile("source.pdf", doc->bytes_->data(), doc->bytes_->size(), nullptr);
        if (auto size = integer(doc->qpdf_->getTrailer(), "Size"); size && *size > 0)
            doc->declaredObjects_ =
                static_cast<std::size_t>(std::min<unsigned long long>(*size, doc->bytes_->size()));
        int R = 0, P = 0, V = 0;
        QPDF::encryption_method_e stream = QPDF::e_none, string = QPDF::e_none, file = QPDF::e_none;
        if (doc->qpdf_->isEncrypted(R, P, V, stream, string, file)) {
            // qpdf reads /P as a 64-bit integer and narrows it; writers store the
            // same 32 bits as a signed or an unsigned number. Read the low 32 bits
            // of the trailer's value ourselves where we can.
            std::int32_t p32 = static_cast<std::int32_t>(static_cast<std::uint32_t>(P));
            if (auto enc = dictionary(doc->qpdf_->getTrailer(), "Encrypt"))
                if (auto raw = integer(*enc, "P"))
                    p32 = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<unsigned long long>(*raw)));
            doc->encryption_ = Encryption{R, p32, V};
        }
    } catch (const QPDFExc& e) {
        if (e.getErrorCode() == qpdf_e_password) return fail(OpenError::locked);
        // A security handler qpdf does not know (certificates, a newer
        // revision): encrypted, and no empty password opens it.
        if (e.getErrorCode() == qpdf_e_unsupported) {
            bool encrypted = false;
            try {
                encrypted = has(doc->qpdf_->getTrailer(), "Encrypt");
            } catch (...) {
                base::passOnFaults();
            }
            if (encrypted) return fail(OpenError::locked);
        }
        return fail(OpenError::unreadable);
    } catch (...) {
        base::passOnFaults();
        return fail(OpenError::unreadable);
    }
    if (auto beyond = doc->readPageTree()) return fail(*beyond);
    return doc;
}

std::optional<Object> Document::catalog() {
    try {
        return dictionary(qpdf_->getTrailer(), "Root");
    } catch (...) {
        base::passOnFaults();
        return std::nullopt;
    }
}

std::optional<Object> Document::page(std::int64_t index) const {
    if (index < 0 || index >= pageCount()) return std::nullopt;
    const Object& page = pages_[static_cast<std::size_t>(index)];
    if (!isDictionary(page)) return std::nullopt;
    return page;
}

namespace {

// The attributes a page takes from the nodes above it when it has none of its
// own, each with the values readers take for one (others are looked for
// further up, as pdf::inherited does) and when two values read alike
// (besides being one object).
struct Inheritable {
    const char* key;
    bool (*accepts)(const Object&);
    bool (*alike)(const Object&, const Object&);
};
bool isBox(const Object& v) { return numbers(v).size() >= 4; }
// Boxes of a few numbers compared by them; longer arrays (a file's) are
// taken as different, which costs a copy, never a wrong page.
bool sameBox(const Object& a, const Object& b) {
    constexpr std::size_t kFew = 16;
    return elementCount(a) <= kFew && elementCount(b) <= kFew && numbers(a) == numbers(b);
}
constexpr Inheritable kInheritable[] = {
    {"Resources", [](const Object& v) { return isDictionary(v); }, [](const Object&, const Object&) { return false; }},
    {"MediaBox", isBox, sameBox},
    {"CropBox", isBox, sameBox},
    {"Rotate", [](const Object& v) { return asInteger(v).has_value(); },
     [](const Object& a, const Object& b) { return asInteger(a) == asInteger(b); }},
};
constexpr std::size_t kInheritables = std::size(kInheritable);
using Inherited = std::array<std::optional<Object>, kInheritables>;

bool alike(std::size_t k, const std::optional<Object>& a, const std::optional<Object>& b) {
    if (!a || !b) return !a && !b;
    return sameObject(*a, *b) || kInheritable[k].alike(*a, *b);
}

// A page as one listing shows it: the page and what that listing gives it,
// by identity.
struct Shown {
    ObjectKey page;
    std::array<ObjectKey, kInheritables> values;
    bool operator==(const Shown&) const = default;
};
struct ShownHash {
    std::size_t operator()(const Shown& s) const noexcept {
        ObjectKeyHash hash;
        std::size_t h = hash(s.page);
        for (const ObjectKey& v : s.values) h = h * 1000003u ^ hash(v);
        return h;
    }
};

// What an entry of /Kids is.
enum class Kid {
    page,
    node,
    // An object the file holds as a dictionary that qpdf could not parse (an
    // integer beyond 64 bits makes it read the whole object as null).
    unreadable,
    // Anything else: no page (a number, null, a missing object, a stream, a
    // font or another dictionary of a kind of its own).
    none,
};

// Whether the bytes at `offset` begin an object "N G obj" whose value is a
// dictionary.
bool dictionaryAt(const std::string& bytes, qpdf_offset_t offset) {
    if (offset < 0 || static_cast<std::size_t>(offset) >= bytes.size()) return false;
    // "N G obj" and what follows, within a few bytes of where the file says.
    const std::string_view near = std::string_view(bytes).substr(static_cast<std::size_t>(offset), 256);
    const std::size_t obj = near.find("obj");
    if (obj == std::string_view::npos) return false;
    std::size_t at = obj + 3;
    const std::size_t end = near.size();
    auto white = [](char c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; };
    while (at < end && white(near[at])) ++at;
    return near.substr(at).starts_with("<<");
}

}  // namespace

// The page tree as readers walk it, depth first without recursion:
//  - An entry of /Kids that is a dictionary is a page when it says /Type
//    /Page; otherwise a node when it has /Kids; otherwise a page when it says
//    /Type /Pages (a node without kids holds no pages, so it is the page it
//    stands for) or no type at all. A dictionary of another type (a font, an
//    annotation) is no page, nor is a stream, a number, null or a reference
//    to an object the file doesn't hold.
//  - A reference to an object the file holds as a dictionary that qpdf
//    cannot parse keeps its place as an unreadable page: the count agrees
//    with other readers', and the page is left out with a warning where it
//    would have been drawn, never dropped in silence.
//  - /Kids that is a lone dictionary reads as a list of one; /Kids of
//    another kind as an empty list.
//  - A node met again below itself (a loop) is passed over; a node that two
//    nodes list gives its pages in both places, as readers show them.
//  - A page takes what it inherits from the nodes that list it, whatever its
//    own /Parent says; a page listed twice shows in each place what that
//    listing passes down.
// Beyond the bounds (depth, pages, entries looked at, copies) the file is
// refused, saying which, rather than read in part. A node met again whose
// pages were counted without meeting a loop is counted, not walked again,
// until the tree is made tidy: a tree of shared nodes that list a page in
// 2^40 ways is refused after looking at each node once.
//
// qpdf walks the tree its own way whenever it copies an object (its page
// walk: it throws on a loop, makes direct entries indirect, gives a font
// among the kids /Type /Page so that it is no longer copied, and follows a
// root's /Parent). A tree that is not tidy (every node /Type /Pages with an
// array of references, every page /Type /Page, every /Parent the node that
// lists it, nothing met twice or skipped, pages within pdf::kMaxParentChain of
// the root) is therefore made tidy in memory, the way qpdf flattens a tree
// itself: the pages listed in order under the root, each with what it
// inherits written on it. A page listed again where it inherits otherwise is
// listed as a copy of it (the same entries, its content shared) with what
// that listing passes down written on it, one copy for each way it is
// passed down. The file's bytes are never changed; the pages and what each
// shows stay as read here. Where qpdf's walk counts otherwise (a font, a
// stream, a number or a missing object among the kids) or fails (a loop,
// null among the kids, a node listed twice), this walk is the one that
// counts; pdfinfo and `qpdf --show-npages` answer the root's /Count.
std::optional<Document::OpenError> Document::readPageTree() {
    try {
        pages_.clear();
        auto root = catalog();
        if (!root) return std::nullopt;
        auto top = dictionary(*root, "Pages");
        if (!top) return std::nullopt;
        bool tidy = true;
        if (auto beyond = walkPageTree(*top, false, tidy)) return beyond;
        if (!tidy && !pages_.empty()) return walkPageTree(*top, true, tidy);
        return std::nullopt;
    } catch (...) {
        base::passOnFaults();
        pages_.clear();
        return OpenError::unreadable;
    }
}

std::optional<Document::OpenError> Document::walkPageTree(const Object& top, bool repair, bool& tidy) {
    pages_.clear();
    // The cross-reference table, read when an entry of /Kids reads as null.
    std::optional<std::map<QPDFObjGen, QPDFXRefEntry>> xref;
    auto kind = [&](Object kid) {
        if (kid.isDictionary()) {
            const auto type = name(kid, "Type");
            if (type == std::optional<std::string>("Page")) return Kid::page;
            if (has(kid, "Kids")) return Kid::node;
            return !type || type == std::optional<std::string>("Pages") ? Kid::page : Kid::none;
        }
        if (!kid.isIndirect() || !kid.isNull()) return Kid::none;
        if (!xref) xref = qpdf_->getXRefTable();
        auto it = xref->find(kid.getObjGen());
        if (it == xref->end()) return Kid::none;
        // An object in an object stream is taken for what it was meant to be.
        return it->second.getType() != 1 || dictionaryAt(*bytes_, it->second.getOffset()) ? Kid::unreadable
                                                                                            : Kid::none;
    };
    const auto pagesType = std::optional<std::string>("Pages");
    constexpr auto tooLarge = OpenError::pageTreeTooLarge;

    struct Frame {
        Object node;
        Object kids;  // an array, a lone dictionary, or null
        int count = 0;
        int next = 0;
        Inherited inherited;
        std::size_t pagesBefore = 0;  // pages counted when it was entered
        bool loopFree = true;         // no loop met below it
    };
    std::vector<Frame> stack;
    ObjectSet above;  // the nodes on the stack
    // What the walk learnt of each entry of /Kids when it was first listed:
    // listed again, the tree is not tidy, and nothing of it is read again.
    struct Known {
        Kid kind = Kid::none;
        Inherited own;  // a node's own inheritable entries
        Object kids;    // a node's /Kids: an array, a lone dictionary, or null
        int count = 0;
    };
    ObjectMap<Known> known;
    // Without repair: the pages below each node walked without meeting a loop.
    ObjectMap<std::size_t> pagesBelow;
    // With repair: what each page's first listing shows, whether its own
    // entries stand, and the copies made of it.
    struct FirstListing {
        Inherited shown;
        std::array<bool, kInheritables> own{};
    };
    ObjectMap<FirstListing> firstListings;
    std::unordered_map<Shown, Object, ShownHash> copies;
    bool otherBefore = false;  // a dictionary of another kind was listed
    numberedAlike_ = 0;
    Object newKids = Object::newArray();
    std::size_t looked = 0;
    std::size_t pages = 0;  // counted, pages_ being short of them where nodes were counted

    auto learnNode = [&](const Object& node, Known& info) {
        info.kids = Object::newNull();
        for (std::size_t k = 0; k < kInheritables; ++k)
            if (auto v = entry(node, kInheritable[k].key); v && kInheritable[k].accepts(*v)) info.own[k] = v;
        if (auto kids = entry(node, "Kids")) {
            if (kids->isArray()) {
                info.kids = *kids;
                info.count = kids->getArrayNItems();
            } else if (kids->isDictionary()) {
                info.kids = *kids;
                info.count = 1;
                tidy = false;
            } else {
                tidy = false;
            }
        } else {
            tidy = false;
        }
        if (name(node, "Type") != pagesType) tidy = false;
    };
    auto enter = [&](const Object& node, const Known& info, const Inherited* from) -> std::optional<OpenError> {
        if (stack.size() >= static_cast<std::size_t>(kMaxPageTreeDepth)) return OpenError::pageTreeTooDeep;
        Frame f{node, info.kids, info.count, 0, from ? *from : Inherited{}, pages, true};
        for (std::size_t k = 0; k < kInheritables; ++k)
            if (info.own[k]) f.inherited[k] = info.own[k];
        above.insert(identity(node));
        stack.push_back(std::move(f));
        return std::nullopt;
    };
    // With repair: page p (a dictionary) as listed under `parent`, with what
    // it inherits written on it; a copy where an earlier listing inherits
    // otherwise.
    auto listed = [&](Object p, const ObjectKey& id, const Frame& parent, bool first) -> std::optional<Object> {
        if (first) {
            FirstListing& listing = firstListings[id];
            for (std::size_t k = 0; k < kInheritables; ++k) {
                auto own = entry(p, kInheritable[k].key);
                listing.own[k] = own && kInheritable[k].accepts(*own);
                listing.shown[k] = listing.own[k] ? own : parent.inherited[k];
                if (!listing.own[k] && parent.inherited[k])
                    p.replaceKey(std::string("/") + kInheritable[k].key, *parent.inherited[k]);
            }
            p.replaceKey("/Parent", stack.front().node);
            p.replaceKey("/Type", Object::newName("/Page"));
            p.removeKey("/Kids");
            return p;
        }
        const FirstListing& listing = firstListings.at(id);
        Inherited shown;
        Shown key{id, {}};
        bool same = true;
        for (std::size_t k = 0; k < kInheritables; ++k) {
            shown[k] = listing.own[k] ? listing.shown[k] : parent.inherited[k];
            if (shown[k]) key.values[k] = identity(*shown[k]);
            same = same && alike(k, shown[k], listing.shown[k]);
        }
        if (same) return p;
        auto [at, made] = copies.try_emplace(key);
        if (made) {
            if (copies.size() > kMaxPageCopies) return std::nullopt;
            // The first listing's entries (its own, and what it was given
            // where its own are not), then what this one passes down.
            Object copy = qpdf_->makeIndirectObject(p.shallowCopy());
            for (std::size_t k = 0; k < kInheritables; ++k) {
                if (listing.own[k]) continue;
                const std::string name = std::string("/") + kInheritable[k].key;
                if (shown[k])
                    copy.replaceKey(name, *shown[k]);
                else
                    copy.removeKey(name);
            }
            at->second = copy;
        }
        return at->second;
    };
    // Page p, its identity `id`, listed under `parent` (`first`: for the
    // first time).
    auto page = [&](Object p, const ObjectKey& id, const Frame& parent, bool first) -> std::optional<OpenError> {
        if (pages >= kMaxPages) return tooLarge;
        ++pages;
        if (p.isDictionary()) {
            if (first && (name(p, "Type") != std::optional<std::string>("Page") || has(p, "Kids"))) tidy = false;
            if (stack.size() >= static_cast<std::size_t>(kMaxParentChain)) tidy = false;
            if (repair) {
                // Each in its place under the root (qpdf makes a page listed
                // twice, or written into /Kids, an object of its own, as it
                // always did).
                auto shown = listed(p, id, parent, first);
                if (!shown) return tooLarge;
                p = *shown;
            }
        }
        pages_.push_back(p);
        if (repair) newKids.appendItem(p);
        return std::nullopt;
    };

    // The catalog's /Pages may itself be a page; when it says /Type /Pages,
    // it is the root node, without kids or not.
    const auto topType = name(top, "Type");
    const bool topIsNode = Object(top).isDictionary() && topType != std::optional<std::string>("Page") &&
                           (has(top, "Kids") || topType == pagesType);
    if (!topIsNode) {
        if (kind(top) == Kid::page) pages_.push_back(top);
        numberedAlike_ = pageCount();
        // qpdf would look for the tree above a root that names a parent.
        if (has(top, "Parent")) tidy = false;
        if (repair) Object(top).removeKey("/Parent");
        return std::nullopt;
    }
    if (has(top, "Parent")) tidy = false;
    Known root;
    learnNode(top, root);
    if (auto beyond = enter(top, root, nullptr)) return beyond;
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next >= f.count) {
            if (!repair && f.loopFree) pagesBelow.emplace(identity(f.node), pages - f.pagesBefore);
            const bool loopFree = f.loopFree;
            above.erase(identity(f.node));
            stack.pop_back();
            if (!stack.empty() && !loopFree) stack.back().loopFree = false;
            continue;
        }
        if (++looked > 4 * kMaxPages) return tooLarge;
        Object kid = f.kids.isArray() ? f.kids.getArrayItem(f.next) : f.kids;
        ++f.next;
        auto [at, first] = known.try_emplace(identity(kid));
        const ObjectKey& id = at->first;
        Known& info = at->second;
        if (first) {
            if (!kid.isIndirect()) tidy = false;
            info.kind = kind(kid);
            if (info.kind == Kid::none && kid.isDictionary() && !otherBefore) {
                otherBefore = true;
                numberedAlike_ = static_cast<std::int64_t>(pages_.size());
            }
            if (info.kind == Kid::page || info.kind == Kid::node)
                if (auto parent = entry(kid, "Parent"); !parent || !sameObject(*parent, f.node)) tidy = false;
            if (info.kind == Kid::node) learnNode(kid, info);
        } else {
            tidy = false;
        }
        if (info.kind == Kid::none) {
            tidy = false;
            continue;
        }
        if (info.kind == Kid::unreadable) tidy = false;
        if (info.kind != Kid::node) {
            if (auto beyond = page(kid, id, f, first)) return beyond;
            continue;
        }
        if (above.count(id)) {
            tidy = false;
            f.loopFree = false;
            continue;
        }
        // A node met again: the tree is made tidy and walked again, so its
        // pages are only counted here. Below a node that met a loop, what it
        // lists depends on the nodes above it: such a node is walked.
        if (!repair) {
            if (auto counted = pagesBelow.find(id); counted != pagesBelow.end()) {
                if (counted->second > kMaxPages - pages) return tooLarge;
                pages += counted->second;
                continue;
            }
        }
        const Inherited inherited = f.inherited;  // f goes when the stack grows
        if (auto beyond = enter(kid, info, &inherited)) return beyond;
    }
    if (!otherBefore) numberedAlike_ = pageCount();
    if (repair) {
        Object node = top;
        node.replaceKey("/Kids", newKids);
        node.replaceKey("/Count", Object::newInteger(pageCount()));
        node.replaceKey("/Type", Object::newName("/Pages"));
        node.removeKey("/Parent");
    }
    return std::nullopt;
}

}  // namespace plenwick::pdf
