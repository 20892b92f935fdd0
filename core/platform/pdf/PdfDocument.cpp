#include "platform/pdf/PdfDocument.h"

#include <algorithm>

#include <qpdf/Constants.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>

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

// Depth-first over /Kids, without recursion. A node marked /Type /Pages, or
// one with a /Kids array that is not marked /Type /Page, is an inner node;
// any other dictionary is a page. A reference among the /Kids to an object
// that is no dictionary (one qpdf could not parse, such as a page holding an
// integer beyond 64 bits, reads as null) keeps its place as an unreadable
// page: the count agrees with other readers', and the page is left out with
// a warning where it would have been drawn, never dropped in silence.
// Nodes met again (cycles) are passed over; beyond the bounds the file is
// refused rather than read in part.
bool Document::readPageTree() {
    try {
        pages_.clear();
        auto root = catalog();
        if (!root) return true;
        auto top = dictionary(*root, "Pages");
        if (!top) return true;
        struct Item {
            Object node;
            int depth;
        };
        std::vector<Item> stack{{*top, 0}};
        ObjectSet inner;
        std::size_t visits = 0;
        while (!stack.empty()) {
            Item item = std::move(stack.back());
            stack.pop_back();
            if (++visits > 4 * kMaxPages) return false;
            auto kids = array(item.node, "Kids");
            auto type = name(item.node, "Type");
            bool isInner = type == std::optional<std::string>("Pages") ||
                           (kids && type != std::optional<std::string>("Page"));
            if (!isInner) {
                if (pages_.size() >= kMaxPages) return false;
                pages_.push_back(item.node);
                continue;
            }
            if (!inner.insert(identity(item.node)).second) continue;
            if (item.depth >= kMaxPageTreeDepth) return false;
            std::vector<Object> children = kids ? elements(*kids) : std::vector<Object>{};
            for (auto it = children.rbegin(); it != children.rend(); ++it) {
                if (auto d = asDictionary(*it))
                    stack.push_back({*d, item.depth + 1});
                else if (it->isIndirect())
                    stack.push_back({*it, item.depth + 1});
            }
        }
        return true;
    } catch (...) {
        base::passOnFaults();
        pages_.clear();
        return false;
    }
}

}  // namespace plenwick::pdf
