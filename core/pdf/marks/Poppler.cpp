#include "pdf/marks/Poppler.h"

#include <glib-object.h>
#include <poppler.h>

namespace plenwick::marks {

std::unique_ptr<PopplerFile> PopplerFile::open(std::string bytes) {
    return open(std::make_shared<const std::string>(std::move(bytes)));
}

std::unique_ptr<PopplerFile> PopplerFile::open(std::shared_ptr<const std::string> bytes) {
    if (!bytes) return nullptr;
    std::unique_ptr<PopplerFile> file(new PopplerFile());
    file->bytes_ = std::move(bytes);
    // The bytes outlive the document: GBytes borrows them.
    GBytes* data = g_bytes_new_static(file->bytes_->data(), file->bytes_->size());
    GError* error = nullptr;
    file->document_ = poppler_document_new_from_bytes(data, nullptr, &error);
    g_bytes_unref(data);
    if (error) g_error_free(error);
    if (!file->document_) return nullptr;
    const int n = poppler_document_get_n_pages(file->document_);
    file->pages_.assign(static_cast<std::size_t>(n > 0 ? n : 0), nullptr);
    return file;
}

PopplerFile::~PopplerFile() {
    for (PopplerPage* p : pages_)
        if (p) g_object_unref(p);
    if (document_) g_object_unref(document_);
}

int PopplerFile::pageCount() const { return static_cast<int>(pages_.size()); }

PopplerPage* PopplerFile::page(std::int64_t index) {
    if (index < 0 || index >= static_cast<std::int64_t>(pages_.size())) return nullptr;
    auto& p = pages_[static_cast<std::size_t>(index)];
    if (!p) p = poppler_document_get_page(document_, static_cast<int>(index));
    return p;
}

}  // namespace plenwick::marks

namespace plenwick::marks {

void PopplerFile::release(std::int64_t index) {
    if (index < 0 || index >= static_cast<std::int64_t>(pages_.size())) return;
    auto& p = pages_[static_cast<std::size_t>(index)];
    if (p) g_object_unref(p);
    p = nullptr;
}

}  // namespace plenwick::marks
