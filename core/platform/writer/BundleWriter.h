#pragma once
// Writes one PDF file page by page over a qpdf document.
//
// Our own drawings (cover, index, dividers, notes, labels, stamps) go onto an
// in-memory cairo PDF surface, one cairo page per written page; when the file
// is finished, each cairo page becomes a form XObject drawn on its page above
// whatever was placed beneath it with placeForm (source pages).
//
// The file is written to a temporary file in the target's folder and renamed
// over the target only when it is complete: a writer destroyed before
// finish() succeeds leaves the target untouched and no temporary file behind.
//
// One writer belongs to one thread.
#include <cairo.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "base/AtomicFile.h"
#include "model/Enums.h"
#include "model/Geometry.h"
#include "platform/text/TextEngine.h"
#include "platform/writer/Packing.h"

namespace plenwick::platform {

// The document information dictionary.
struct DocumentInfo {
    std::string title;
    std::string creator;
    std::optional<std::string> author;
};

// One bookmark: its title, the page it opens (a written page's index, from
// 0) and its children.
struct OutlineEntry {
    std::string title;
    std::int64_t page = 0;
    std::vector<OutlineEntry> children;
};

// An affine transform [a b c d e f] as a PDF "cm" operator takes it.
struct Matrix {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};

// The file could not be created, written or moved into place.
class WriterError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The file system refused the file: what() is a sentence fit to show the
// user, with the system's reason ("“b.pdf” can’t be written (no space left
// on device).").
class FileError : public WriterError {
public:
    using WriterError::WriterError;
};

// finish() was told to stop: the file was not written and the target is
// untouched. No WriterError: a stop is no failure.
class WriteStopped : public std::exception {
public:
    const char* what() const noexcept override { return "the write was stopped"; }
};

class BundleWriter {
public:
    // Makes the temporary file next to `target` and the drawing surface.
    // Throws WriterError when either cannot be made.
    BundleWriter(std::string target, DocumentInfo info, Packing packing = Packing::objectStreams,
                 Flushing flushing = Flushing::toDisk);
    ~BundleWriter();
    BundleWriter(const BundleWriter&) = delete;
    BundleWriter& operator=(const BundleWriter&) = delete;

    // Begins a page with the media box (0, 0, width, height) and returns the
    // context that draws the page's own layer (y down, cairo's own; the
    // context carries the page's height and width).
    // Throws std::logic_error when a page is already open.
    DrawingContext beginPage(double width, double height);

    // Ends the open page.
    void endPage();

    // The output document, for copying objects of other documents into it
    // (QPDF::copyForeignObject) before placing them.
    QPDF& document();

    // Places a form XObject of document() on the open page, beneath the
    // page's own layer and above earlier placements: clipped to `clip`
    // (page space), then drawn through `matrix`.
    void placeForm(QPDFObjectHandle form, const Matrix& matrix, const Rect& clip);

    // A named destination at the point `at` of the open page (a /XYZ view
    // whose top-left corner is that point).
    void addDestination(const std::string& name, Point at);

    // A borderless link annotation on the open page whose rectangle jumps to
    // the named destination `destination`.
    void addLink(const Rect& rect, const std::string& destination);

    // The bookmarks of the file; an empty list writes no outline. Pages
    // outside the written pages are brought to the nearest page.
    void setOutline(std::vector<OutlineEntry> outline);

    // The forms made of a source page for this file (the page's own and its
    // marks'), by the source document's unique id (QPDF::getUniqueId) and
    // the page: a page drawn again places the same forms. Kept with the
    // file, so what another file drew meanwhile from the same source does
    // not change this one.
    struct SourcePageForms {
        QPDFObjGen page;
        std::optional<QPDFObjGen> marks;
    };
    std::map<std::pair<unsigned long long, std::int64_t>, SourcePageForms>& sourcePageForms() {
        return sourcePageForms_;
    }

    // Forms of this file placed through a copy of their own (a source
    // annotation's appearance, placed without the entries that viewers leave
    // out when they draw it), by the object copied: each is copied once,
    // however many pages and annotations place it.
    std::map<QPDFObjGen, QPDFObjGen>& formCopies() { return formCopies_; }

    std::int64_t pageCount() const { return static_cast<std::int64_t>(pages_.size()); }
    // The size of page `index` (from 0); throws std::out_of_range.
    Size pageSize(std::int64_t index) const;

    // Writes the file and moves it over the target. Throws WriterError when
    // writing fails, WriteStopped when a stop of `stop` is requested before
    // the file is complete (looked at for every page as the pages are put
    // together, at each percent of the objects qpdf writes and every 64 KiB
    // written); either way the target is untouched and the temporary file
    // removed. Closes an open page.
    void finish(std::stop_token stop = {});

private:
    struct Placement {
        QPDFObjectHandle form;
        Matrix matrix;
        Rect clip;
    };
    struct Page {
        QPDFObjectHandle dict;
        double width = 0;
        double height = 0;
        std::vector<Placement> placements;
    };

    void writeNames();
    void writeOutline();
    void writeInfo();
    void assemblePages(const std::stop_token& stop);
    QPDFObjectHandle importValue(QPDFObjectHandle value, int depth);
    QPDFObjectHandle shared(QPDFObjectHandle value);
    QPDFObjectHandle pageBox(double width, double height);  // [0 0 width height], shared
    QPDFObjectHandle xyzDestination(QPDFObjectHandle page, double left, double top);
    QPDFObjectHandle outlineItem(const OutlineEntry& entry, QPDFObjectHandle parent, int depth, bool open,
                                 std::int64_t& visible, std::map<std::int64_t, QPDFObjectHandle>& destinations);

    std::string target_;
    std::unique_ptr<base::AtomicFile> file_;  // the temporary file that replaces the target
    DocumentInfo info_;
    Packing packing_ = Packing::objectStreams;
    Flushing flushing_ = Flushing::toDisk;
    std::string overlayBytes_;
    cairo_surface_t* surface_ = nullptr;
    cairo_t* cr_ = nullptr;
    std::unique_ptr<QPDF> pdf_;
    std::vector<Page> pages_;
    bool pageOpen_ = false;
    bool finished_ = false;
    struct Destination {
        std::string name;
        std::int64_t page = 0;  // in pages_
        Point at;
    };
    std::vector<Destination> destinations_;
    std::vector<OutlineEntry> outline_;
    // Direct values that repeat from page to page (boxes, names, the
    // drawing's resources), by how they read: one value stands in each
    // place and is written out in full there.
    std::map<std::string, QPDFObjectHandle> shared_;
    std::map<std::pair<double, double>, QPDFObjectHandle> boxes_;
    std::map<QPDFObjGen, QPDFObjectHandle> imported_;  // the drawing's indirect objects, copied
    std::map<std::pair<unsigned long long, std::int64_t>, SourcePageForms> sourcePageForms_;
    std::map<QPDFObjGen, QPDFObjGen> formCopies_;
};

// Numbers written into content streams: plain decimal, rounded to nine
// decimal places (exact at any print resolution), no exponent, never
// locale-formatted.
std::string pdfNumber(double value);

}  // namespace plenwick::platform
