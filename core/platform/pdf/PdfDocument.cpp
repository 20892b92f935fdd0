#include "platform/pdf/PdfDocument.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <map>
#include <string_view>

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
    if (!doc->readPageTree()) return fail(OpenError::unreadable);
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
// further up, as pdf::inherited does).
struct Inheritable {
    const char* key;
    bool (*accepts)(const Object&);
};
bool isBox(const Object& v) { return numbers(v).size() >= 4; }
constexpr Inheritable kInheritable[] = {
    {"Resources", [](const Object& v) { return isDictionary(v); }},
    {"MediaBox", isBox},
    {"CropBox", isBox},
    {"Rotate", [](const Object& v) { return asInteger(v).has_value(); }},
};
constexpr std::size_t kInheritables = std::size(kInheritable);
using Inherited = std::array<std::optional<Object>, kInheritables>;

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
//    own /Parent says.
// Beyond the bounds (depth, pages, entries looked at) the file is refused
// rather than read in part.
//
// qpdf walks the tree its own way whenever it copies an object (its page
// walk: it throws on a loop, makes direct entries indirect, gives a font
// among the kids /Type /Page so that it is no longer copied, and follows a
// root's /Parent). A tree that is not tidy (every node /Type /Pages with an
// array of references, every page /Type /Page, every /Parent the node that
// lists it, nothing met twice or skipped, pages within pdf::kMaxParentChain of
// the root) is therefore made tidy in memory, the way qpdf flattens a tree
// itself: the pages listed in order under the root, each with what it
// inherits written on it. The file's bytes are never changed; the pages and
// what each shows stay as read here. Where qpdf's walk counts otherwise (a
// font, a stream, a number or a missing object among the kids) or fails (a
// loop, null among the kids, a node listed twice), this walk is the one that
// counts; pdfinfo and `qpdf --show-npages` answer the root's /Count.
bool Document::readPageTree() {
    try {
        pages_.clear();
        auto root = catalog();
        if (!root) return true;
        auto top = dictionary(*root, "Pages");
        if (!top) return true;
        bool tidy = true;
        if (!walkPageTree(*top, false, tidy)) return false;
        if (!tidy && !pages_.empty() && !walkPageTree(*top, true, tidy)) return false;
        return true;
    } catch (...) {
        base::passOnFaults();
        pages_.clear();
        return false;
    }
}

bool Document::walkPageTree(const Object& top, bool repair, bool& tidy) {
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

    struct Frame {
        Object node;
        Object kids;  // an array, a lone dictionary, or null
        int count = 0;
        int next = 0;
        Inherited inherited;
    };
    std::vector<Frame> stack;
    ObjectSet above;      // the nodes on the stack
    ObjectSet nodesSeen;  // every node entered
    ObjectSet pagesSeen;
    bool otherBefore = false;  // a dictionary of another kind was listed
    numberedAlike_ = 0;
    Object newKids = Object::newArray();
    std::size_t looked = 0;

    auto enter = [&](const Object& node, const Inherited* from) -> bool {
        if (stack.size() >= static_cast<std::size_t>(kMaxPageTreeDepth)) return false;
        Frame f{node, Object::newNull(), 0, 0, from ? *from : Inherited{}};
        for (std::size_t k = 0; k < kInheritables; ++k)
            if (auto v = entry(node, kInheritable[k].key); v && kInheritable[k].accepts(*v)) f.inherited[k] = v;
        if (auto kids = entry(node, "Kids")) {
            if (kids->isArray()) {
                f.kids = *kids;
                f.count = kids->getArrayNItems();
            } else if (kids->isDictionary()) {
                f.kids = *kids;
                f.count = 1;
                tidy = false;
            } else {
                tidy = false;
            }
        } else {
            tidy = false;
        }
        if (name(node, "Type") != pagesType) tidy = false;
        if (!nodesSeen.insert(identity(node)).second) tidy = false;
        above.insert(identity(node));
        stack.push_back(std::move(f));
        return true;
    };
    auto page = [&](Object p, const Frame& parent) -> bool {
        if (pages_.size() >= kMaxPages) return false;
        pages_.push_back(p);
        // Each in its place under the root when the tree is made tidy (qpdf
        // makes a page listed twice, or written into /Kids, an object of its
        // own, as it always did).
        if (repair) newKids.appendItem(p);
        if (!p.isDictionary()) return true;
        if (name(p, "Type") != std::optional<std::string>("Page") || has(p, "Kids")) tidy = false;
        if (stack.size() >= static_cast<std::size_t>(kMaxParentChain)) tidy = false;
        const bool first = pagesSeen.insert(identity(p)).second;
        if (!first) tidy = false;
        if (!repair || !first) return true;
        // Written on the page: what it inherits through the nodes that list it.
        for (std::size_t k = 0; k < kInheritables; ++k) {
            const std::string key = std::string("/") + kInheritable[k].key;
            auto own = entry(p, kInheritable[k].key);
            if ((!own || !kInheritable[k].accepts(*own)) && parent.inherited[k])
                p.replaceKey(key, *parent.inherited[k]);
        }
        p.replaceKey("/Parent", stack.front().node);
        p.replaceKey("/Type", Object::newName("/Page"));
        p.removeKey("/Kids");
        return true;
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
        return true;
    }
    if (has(top, "Parent")) tidy = false;
    if (!enter(top, nullptr)) return false;
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next >= f.count) {
            above.erase(identity(f.node));
            stack.pop_back();
            continue;
        }
        if (++looked > 4 * kMaxPages) return false;
        Object kid = f.kids.isArray() ? f.kids.getArrayItem(f.next) : f.kids;
        ++f.next;
        if (!kid.isIndirect()) tidy = false;
        const Kid k = kind(kid);
        if (k == Kid::none) {
            tidy = false;
            if (kid.isDictionary() && !otherBefore) {
                otherBefore = true;
                numberedAlike_ = static_cast<std::int64_t>(pages_.size());
            }
            continue;
        }
        if (k == Kid::unreadable) {
            tidy = false;
            if (!page(kid, f)) return false;
            continue;
        }
        if (auto parent = entry(kid, "Parent"); !parent || !sameObject(*parent, f.node)) tidy = false;
        if (k == Kid::page) {
            if (!page(kid, f)) return false;
            continue;
        }
        if (above.count(identity(kid))) {
            tidy = false;
            continue;
        }
        const Inherited inherited = f.inherited;  // f goes when the stack grows
        if (!enter(kid, &inherited)) return false;
    }
    if (!otherBefore) numberedAlike_ = pageCount();
    if (repair) {
        Object node = top;
        node.replaceKey("/Kids", newKids);
        node.replaceKey("/Count", Object::newInteger(pageCount()));
        node.replaceKey("/Type", Object::newName("/Pages"));
        node.removeKey("/Parent");
    }
    return true;
}

}  // namespace plenwick::pdf
