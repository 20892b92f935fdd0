/*
 * Keeps a record of what an image's PDF leaves out as one small dictionary in the document
 * catalog, and reads it back with its values checked. Writing and reading share the key and the
 * table of bound names, so a new bound needs a row there to survive the round trip. Fields at zero
 * or empty are not written, and the reader leaves their defaults in place.
 */
#include "image/ImageNotes.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <utility>

#include "image/ImagePages.h"

namespace plenwick::ImagePages {

namespace {

constexpr const char* kKey = "PlenwickImage";

// The bound that left frames out, as a name of the notes (/LeftOutBy).
constexpr std::pair<FramesBound, const char*> kBounds[] = {
    {FramesBound::count, "Count"},
    {FramesBound::imageBytes, "ImageBytes"},
    {FramesBound::pixels, "Pixels"},
};

}  // namespace

void writeNotes(QPDF& pdf, const Notes& notes) {
    // A document that left nothing out gets no key at all, which readNotes turns back into default
    // Notes.
    if (notes.empty()) return;
    QPDFObjectHandle d = QPDFObjectHandle::newDictionary();
    if (notes.frames > 0) {
        d.replaceKey("/Frames", QPDFObjectHandle::newInteger(notes.frames));
        for (const auto& [bound, name] : kBounds)
            if (bound == notes.framesBound) d.replaceKey("/LeftOutBy", QPDFObjectHandle::newName(std::string("/") + name));
    }
    if (!notes.undecoded.empty()) {
        QPDFObjectHandle pages = QPDFObjectHandle::newArray();
        for (std::int64_t p : notes.undecoded) pages.appendItem(QPDFObjectHandle::newInteger(p));
        d.replaceKey("/Undecoded", pages);
    }
    if (!notes.tooLarge.empty()) {
        QPDFObjectHandle pages = QPDFObjectHandle::newArray();
        for (std::int64_t p : notes.tooLarge) pages.appendItem(QPDFObjectHandle::newInteger(p));
        d.replaceKey("/TooLarge", pages);
    }
    if (notes.otherPictures > 0) d.replaceKey("/OtherPictures", QPDFObjectHandle::newInteger(notes.otherPictures));
    pdf.getRoot().replaceKey(std::string("/") + kKey, d);
}

bool Notes::frameTooLarge(std::int64_t page) const {
    // A binary search, so the list has to be ascending: readNotes drops whatever breaks that
    // order.
    return std::binary_search(tooLarge.begin(), tooLarge.end(), page);
}

bool Notes::frameUndecoded(std::int64_t page) const {
    return std::binary_search(undecoded.begin(), undecoded.end(), page);
}

namespace {

std::string standInBytes() {
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.emptyPDF();
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    writer.setDeterministicID(true);
    writer.write();
    auto buffer = writer.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

}  // namespace

const std::shared_ptr<const std::string>& tooLargeStandIn() {
    // Built on the first call and kept for the process; returning a reference to the one pointer
    // keeps the identity that marks it.
    static const auto standIn = std::make_shared<const std::string>(standInBytes());
    return standIn;
}

Notes readNotes(const pdf::Object& catalog, std::int64_t pageCount) {
    Notes notes;
    const std::optional<pdf::Object> d = pdf::dictionary(catalog, kKey);
    if (!d) return notes;
    // At most a count a TIFF's directories can reach.
    constexpr std::int64_t kMostFrames = 1 << 16;
    // Out of 3 pages, a count of 3 is dropped, as nothing would be left out; 5 is kept, and 70000
    // is over the 65536 allowed.
    if (auto frames = pdf::integer(*d, "Frames"); frames && *frames > pageCount && *frames <= kMostFrames)
        notes.frames = *frames;
    // Notes written without it left frames out by their count.
    if (const std::optional<std::string> by = pdf::name(*d, "LeftOutBy"); by && notes.frames > 0)
        for (const auto& [bound, name] : kBounds)
            if (*by == name) notes.framesBound = bound;
    if (auto pages = pdf::array(*d, "Undecoded")) {
        for (const pdf::Object& item : pdf::elements(*pages)) {
            const std::optional<long long> p = pdf::asInteger(item);
            // Strictly ascending and within the document: with 4 pages, 2 2 5 3 is read as 2 3.
            if (p && *p >= 1 && *p <= pageCount && (notes.undecoded.empty() || *p > notes.undecoded.back()))
                notes.undecoded.push_back(*p);
        }
    }
    // Only pages noted as undecoded, ascending.
    if (auto pages = pdf::array(*d, "TooLarge")) {
        for (const pdf::Object& item : pdf::elements(*pages)) {
            const std::optional<long long> p = pdf::asInteger(item);
            // Looks pages up in the undecoded list, so that one must be read first: with 2 3
            // undecoded, 3 4 here leaves 3.
            if (p && std::binary_search(notes.undecoded.begin(), notes.undecoded.end(), *p) &&
                (notes.tooLarge.empty() || *p > notes.tooLarge.back()))
                notes.tooLarge.push_back(*p);
        }
    }
    // Read through value_or: the optimiser tested an absent value's bytes
    // beside its flag (memcheck's report of an uninitialised read).
    if (const long long others = pdf::integer(*d, "OtherPictures").value_or(0); others > 0 && others <= kMostFrames)
        notes.otherPictures = others;
    return notes;
}

}  // namespace plenwick::ImagePages
