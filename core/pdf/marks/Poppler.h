#pragma once
// A poppler-glib document over bytes held in memory, for looking at pages:
// their text and rasters, and the looks of marks. Used by one thread at a
// time (its owner's lock).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

typedef struct _PopplerDocument PopplerDocument;
typedef struct _PopplerPage PopplerPage;

namespace plenwick::marks {

class PopplerFile {
public:
    // None when poppler cannot open the bytes.
    static std::unique_ptr<PopplerFile> open(std::string bytes);
    // The same over shared bytes, read where they are.
    static std::unique_ptr<PopplerFile> open(std::shared_ptr<const std::string> bytes);
    ~PopplerFile();
    PopplerFile(const PopplerFile&) = delete;
    PopplerFile& operator=(const PopplerFile&) = delete;

    int pageCount() const;
    // The page at index (from 0), owned by this file; null when out of range.
    PopplerPage* page(std::int64_t index);
    // Lets go of the page at index: poppler keeps a page's whole text (and
    // its layout) on the page object once extracted, until the object goes.
    // page() makes a fresh one when asked again.
    void release(std::int64_t index);

private:
    PopplerFile() = default;
    std::shared_ptr<const std::string> bytes_;
    PopplerDocument* document_ = nullptr;
    std::vector<PopplerPage*> pages_;
};

}  // namespace plenwick::marks
