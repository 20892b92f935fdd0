/*
 * Opens PDF bytes in poppler and hands out page objects on demand. PopplerFile::open first runs
 * preparePoppler, then creates the document and a table with one empty slot per page. page fills a
 * slot on first use and release empties it again. Freeing pages or the document happens under the
 * process-wide drawing lock.
 */
#include "pdf/marks/Poppler.h"

#include "pdf/marks/PopplerLock.h"

#include <glib-object.h>
#include <poppler.h>

namespace plenwick::marks {

// Recursive, so a thread that already holds it for drawing can still release a page or destroy a
// PopplerFile.
std::recursive_mutex& popplerDrawingLock() {
    static std::recursive_mutex lock;
    return lock;
}

void preparePoppler() {
    static std::once_flag once;
    std::call_once(once, [] {
        static const char kPage[] =
            "%PDF-1.4\n"
            "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
            "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
            "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 20 20] /Contents 4 0 R "
            "/Resources << /Font << /F1 5 0 R >> >> >> endobj\n"
            "4 0 obj << /Length 28 >> stream\nBT /F1 9 Tf 2 5 Td (a) Tj ET\nendstream endobj\n"
            "5 0 obj << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> endobj\n"
            "trailer << /Root 1 0 R >>\n%%EOF\n";
        std::lock_guard<std::recursive_mutex> guard(popplerDrawingLock());
        GBytes* data = g_bytes_new_static(kPage, sizeof kPage - 1);
        PopplerDocument* document = poppler_document_new_from_bytes(data, nullptr, nullptr);
        g_bytes_unref(data);
        // A plain return counts as done for call_once, so a failure here is not tried again.
        if (!document) return;
        if (PopplerPage* page = poppler_document_get_page(document, 0)) {
            // The text itself is thrown away; extracting it is what makes poppler read the page.
            g_free(poppler_page_get_text(page));
            g_object_unref(page);
        }
        // Kept for the life of the process: poppler tears its global
        // settings down whenever its last document is freed and builds
        // them again for the next one.
        static PopplerDocument* kept = document;
        (void)kept;
    });
}

std::unique_ptr<PopplerFile> PopplerFile::open(std::string bytes) {
    return open(std::make_shared<const std::string>(std::move(bytes)));
}

std::unique_ptr<PopplerFile> PopplerFile::open(std::shared_ptr<const std::string> bytes) {
    if (!bytes) return nullptr;
    preparePoppler();
    std::unique_ptr<PopplerFile> file(new PopplerFile());
    file->bytes_ = std::move(bytes);
    // The bytes outlive the document: GBytes borrows them.
    GBytes* data = g_bytes_new_static(file->bytes_->data(), file->bytes_->size());
    GError* error = nullptr;
    file->document_ = poppler_document_new_from_bytes(data, nullptr, &error);
    g_bytes_unref(data);
    if (error) g_error_free(error);
    // The destructor then runs with no pages and a null document, and frees neither.
    if (!file->document_) return nullptr;
    const int n = poppler_document_get_n_pages(file->document_);
    file->pages_.assign(static_cast<std::size_t>(n > 0 ? n : 0), nullptr);
    return file;
}

// The body runs before the members are destroyed, so bytes_ is still alive while the document that
// reads from it is let go.
PopplerFile::~PopplerFile() {
    std::lock_guard<std::recursive_mutex> guard(popplerDrawingLock());
    for (PopplerPage* p : pages_)
        if (p) g_object_unref(p);
    if (document_) g_object_unref(document_);
}

int PopplerFile::pageCount() const { return static_cast<int>(pages_.size()); }

PopplerPage* PopplerFile::page(std::int64_t index) {
    if (index < 0 || index >= static_cast<std::int64_t>(pages_.size())) return nullptr;
    auto& p = pages_[static_cast<std::size_t>(index)];
    // If poppler returns null the slot stays empty, and the next call tries again.
    if (!p) p = poppler_document_get_page(document_, static_cast<int>(index));
    return p;
}

}  // namespace plenwick::marks

namespace plenwick::marks {

// A pointer obtained earlier from page for this index must not be used afterwards, unless the
// caller holds its own reference.
void PopplerFile::release(std::int64_t index) {
    if (index < 0 || index >= static_cast<std::int64_t>(pages_.size())) return;
    auto& p = pages_[static_cast<std::size_t>(index)];
    if (!p) return;
    // Freed as the whole file is freed: under the lock.
    std::lock_guard<std::recursive_mutex> guard(popplerDrawingLock());
    g_object_unref(p);
    // The empty slot lets page make a new object and keeps the destructor from dropping the same
    // reference twice.
    p = nullptr;
}

}  // namespace plenwick::marks
