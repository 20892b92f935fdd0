#pragma once
// A PDF document parsed by qpdf from bytes held in memory.
//
// The document keeps its bytes alive for as long as the QPDF object that
// reads them lazily. qpdf's warnings are suppressed; nothing is logged.
// A Document is not thread-safe: one thread at a time (its owner's lock).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/pdf/PdfAccess.h"

class QPDF;

namespace plenwick::pdf {

// Bounds on the page tree: a file beyond them cannot be opened, rather than
// losing pages silently.
inline constexpr int kMaxPageTreeDepth = 256;
inline constexpr std::size_t kMaxPages = 1u << 20;

class Document {
public:
    enum class OpenError { unreadable, locked };

    // Parses bytes and unlocks an encrypted file with the empty password.
    // Absent on failure, with the reason in *error when given: locked when a
    // password is needed or the security handler is one qpdf cannot open
    // (certificates, unknown revisions); unreadable for everything else (not
    // a PDF, damage qpdf cannot recover from, a page tree beyond the bounds
    // above).
    static std::unique_ptr<Document> open(std::shared_ptr<const std::string> bytes,
                                          OpenError* error = nullptr);
    static std::unique_ptr<Document> open(std::string bytes, OpenError* error = nullptr);

    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    QPDF& qpdf() { return *qpdf_; }
    const std::string& bytes() const { return *bytes_; }
    const std::shared_ptr<const std::string>& sharedBytes() const { return bytes_; }

    // The security handler's revision /R and permission flags /P (as the
    // signed 32-bit value, however the file wrote it); absent when the file
    // is not encrypted.
    struct Encryption {
        int R = 0;
        std::int32_t P = 0;
        int V = 0;
    };
    const std::optional<Encryption>& encryption() const { return encryption_; }
    bool isEncrypted() const { return encryption_.has_value(); }

    // The trailer's /Root dictionary; absent when the file has none.
    std::optional<Object> catalog();

    // The pages in order, read once when the document is opened, as readers
    // walk the page tree (PdfDocument.cpp tells how): each a page dictionary
    // holding, or inheriting through its /Parent, what the nodes that list it
    // give it; or, where /Kids refers to a dictionary that qpdf could not
    // parse, that object, which keeps the page's place and number.
    const std::vector<Object>& pages() const { return pages_; }
    std::int64_t pageCount() const { return static_cast<std::int64_t>(pages_.size()); }
    // How many pages come before the first dictionary that /Kids lists and
    // that is neither a page nor a node (a font, say); pageCount() when there
    // is none. Some readers (poppler) count such a dictionary as a page: from
    // there on, their page numbers are not these.
    std::int64_t pagesNumberedAlike() const { return numberedAlike_; }
    // The objects the trailer declares (/Size), at most one for each byte of
    // the file; 0 when it declares none.
    std::size_t declaredObjects() const { return declaredObjects_; }
    // The page dictionary at index (from 0); absent when out of range or
    // when the page's object can't be read.
    std::optional<Object> page(std::int64_t index) const;

private:
    Document() = default;
    bool readPageTree();
    // One walk of the tree from `top`, filling pages_; `tidy` turns false
    // when the tree is not as qpdf's own walk needs it. With `repair`, the
    // tree is made so in memory. False beyond the bounds.
    bool walkPageTree(const Object& top, bool repair, bool& tidy);

    std::shared_ptr<const std::string> bytes_;  // outlives qpdf_ (declared first)
    std::unique_ptr<QPDF> qpdf_;
    std::optional<Encryption> encryption_;
    std::vector<Object> pages_;
    std::int64_t numberedAlike_ = 0;
    std::size_t declaredObjects_ = 0;
};

}  // namespace plenwick::pdf
