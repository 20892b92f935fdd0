#include "api/PageText.h"

#include "base/Faults.h"
#include "pdf/PageCost.h"
#include "pdf/marks/PageText.h"
#include "pdf/marks/Poppler.h"
#include "platform/pdf/PdfDocument.h"

namespace plenwick::api {

namespace {

std::optional<std::string> read(const SourceBytes& bytes) {
    try {
        if (!bytes || bytes->empty()) return std::nullopt;
        const auto document = pdf::Document::open(bytes);
        if (!document) return std::nullopt;
        const auto page = document->page(0);
        if (!page || !pagecost::withinBudget(*page)) return std::nullopt;
        // poppler must see the page weighed: the same pages, as the marks
        // reader asks of its poppler copy.
        const auto file = marks::PopplerFile::open(bytes);
        if (!file || file->pageCount() != document->pageCount() || document->pagesNumberedAlike() < 1)
            return std::nullopt;
        std::string text = marks::PageText(file->page(0), marks::PageFrame::of(*page)).text();
        file->release(0);
        if (text.size() > kMaxFirstPageTextBytes) {
            std::size_t cut = kMaxFirstPageTextBytes;
            while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
            text.resize(cut);
        }
        return text;
    } catch (...) {
        base::passOnFaults();
        return std::nullopt;  // the file's answer
    }
}

}  // namespace

Result<std::optional<std::string>, Failure> firstPageText(const SourceBytes& bytes) noexcept {
    std::optional<std::string> text;
    auto done = detail::guardedCall([&] { text = read(bytes); },
                                "There wasn\u2019t enough memory to read the document\u2019s first page.");
    if (!done) return done.error();
    return text;
}

}  // namespace plenwick::api
