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
// losing pages silently. Depth counts the nodes from the root down to a
// page, the root included. poppler reads a chain of any depth, with work
// that grows with its square (a chain of 10,000 nodes takes it a quarter of
// a second, 100,000 five seconds, each time it opens the file, and it cannot
// be interrupted); no writer nests pages more than a few levels deep.
inline constexpr int kMaxPageTreeDepth = 4096;
// Pages, counting a page as often as the tree lists it; entries of /Kids
// looked at, four times that; copies of pages listed more than once that
// each show what their own listing passes down (PdfDocument.cpp).
inline constexpr std::size_t kMaxPages = 1u << 20;
inline constexpr std::size_t kMaxPageCopies = 1u << 16;

class Document {
public:
    enum class OpenError {
        unreadable,
        locked,
        pageTreeTooDeep,   // a page deeper than kMaxPageTreeDepth
        pageTreeTooLarge,  // more pages, entries or copies than the bounds above
    };

    // Parses bytes and unlocks an encrypted file with the empty password.
    // Absent on failure, with the reason in *error when given: locked when a
    // password is needed or the security handler is one qpdf cannot open
    // (certificates, unknown revisions); a page tree beyond the bounds above
    // by the bound; unreadable for everything else (not a PDF, damage qpdf
    // cannot recover from).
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
    // Absent when the tree was read; why not otherwise.
    std::optional<OpenError> readPageTree();
    // One walk of the tree from `top`, filling pages_; `tidy` turns false
    // when the tree is not as qpdf's own walk needs it. With `repair`, the
    // tree is made so in memory. Without it, pages_ may be left short once
    // `tidy` is false (the repair walks again). Why not beyond the bounds.
    std::optional<OpenError> walkPageTree(const Object& top, bool repair, bool& tidy);

    std::shared_ptr<const std::string> bytes_;  // outlives qpdf_ (declared first)
    std::unique_ptr<QPDF> qpdf_;
    std::optional<Encryption> encryption_;
    std::vector<Object> pages_;
    std::int64_t numberedAlike_ = 0;
    std::size_t declaredObjects_ = 0;
};

}  // namespace plenwick::pdf
