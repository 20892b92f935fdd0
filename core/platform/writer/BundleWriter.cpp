#include "platform/writer/BundleWriter.h"

#include <cairo-pdf.h>
#include <fcntl.h>
#include <unistd.h>

#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <new>
#include <string_view>

#include "base/Memory.h"
#include "base/Unicode.h"

namespace plenwick::platform {

namespace {

// Entries per node of the destinations' name tree.
constexpr std::size_t kNamesPerNode = 64;
// Bookmarks nested deeper than this are left out.
constexpr int kMaxOutlineDepth = 32;
// The drawing's values nested deeper than this are refused.
constexpr int kMaxImportDepth = 32;

cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
    try {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
    } catch (...) {
        return CAIRO_STATUS_NO_MEMORY;
    }
}

// A cairo status other than success as our failure: cairo running out of
// memory (in its own allocations, or ours in appendBytes) is memory running
// out, noted as such (base/Memory.h) for the facade to say so, never a file
// that couldn't be made.
void checkDrawing(cairo_status_t status, const char* what) {
    if (status == CAIRO_STATUS_NO_MEMORY) base::memory::outOfMemory();
    if (status != CAIRO_STATUS_SUCCESS) throw WriterError(what);
}

QPDFObjectHandle rectangleArray(double x1, double y1, double x2, double y2) {
    return QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(x1, y1, x2, y2));
}

QPDFObjectHandle real(double value) { return QPDFObjectHandle::newReal(pdfNumber(value)); }

// Chains outline items as siblings (/Prev, /Next) under `parent` (/First, /Last).
void linkSiblings(QPDFObjectHandle parent, std::vector<QPDFObjectHandle>& nodes) {
    if (nodes.empty()) return;
    for (std::size_t i = 1; i < nodes.size(); ++i) {
        nodes[i - 1].replaceKey("/Next", nodes[i]);
        nodes[i].replaceKey("/Prev", nodes[i - 1]);
    }
    parent.replaceKey("/First", nodes.front());
    parent.replaceKey("/Last", nodes.back());
}

// The end of QPDFWriter's output: buffered writes into the AtomicFile. A
// failed write throws (qpdf's own stdio pipeline lets some write errors pass).
// A stop requested meanwhile ends the write at the next chunk; what qpdf
// still writes while it unwinds is dropped (a throw there would end the
// process).
class FilePipeline final : public Pipeline {
public:
    FilePipeline(base::AtomicFile& file, std::stop_token stop)
        : Pipeline("bundle file", nullptr), file_(file), stop_(std::move(stop)) {}
    void write(const unsigned char* data, size_t len) override {
        if (stopped_) return;
        if (failed_) throw FileError(file_.error());
        if (buffer_.size() + len > kChunk) flush();
        if (len >= kChunk) {
            stopIfAsked();
            put(std::string_view(reinterpret_cast<const char*>(data), len));
            return;
        }
        buffer_.append(reinterpret_cast<const char*>(data), len);
    }
    // qpdf calls this from destructors too (also while unwinding from a
    // failed write): it never throws, and the caller's flush() writes what
    // is left.
    void finish() override {}
    void flush() {
        if (failed_) throw FileError(file_.error());
        stopIfAsked();
        if (buffer_.empty()) return;
        put(buffer_);
        buffer_.clear();
    }

    // Throws WriteStopped once when a stop was requested; every write
    // after it is dropped.
    void stopIfAsked() {
        if (stopped_ || !stop_.stop_requested()) return;
        stopped_ = true;
        buffer_.clear();
        throw WriteStopped();
    }

private:
    static constexpr std::size_t kChunk = 1 << 16;
    void put(std::string_view bytes) {
        if (auto error = file_.write(bytes)) {
            failed_ = true;
            buffer_.clear();
            throw FileError(*error);
        }
    }
    base::AtomicFile& file_;
    std::stop_token stop_;
    std::string buffer_;
    bool failed_ = false;
    bool stopped_ = false;
};

// qpdf reports each percent of the objects it has written: a stop requested
// meanwhile ends the write there (through the pipeline, which then drops
// what qpdf writes while it unwinds).
class StopReporter final : public QPDFWriter::ProgressReporter {
public:
    explicit StopReporter(FilePipeline& out) : out_(out) {}
    void reportProgress(int) override { out_.stopIfAsked(); }

private:
    FilePipeline& out_;
};

// A page's content stream, made as it is written: the placements' text kept
// for it, then the page's own layer (all that most pages of a large bundle
// draw), with no buffer or length held per page until then.
class PageContent final : public QPDFObjectHandle::StreamDataProvider {
public:
    explicit PageContent(std::string placements) : placements_(std::move(placements)) {}
    void provideStreamData(QPDFObjGen const&, Pipeline* pipeline) override {
        static constexpr std::string_view own = "q /Own Do Q\n";
        pipeline->writeString(placements_);
        pipeline->write(reinterpret_cast<const unsigned char*>(own.data()), own.size());
        pipeline->finish();
    }

private:
    std::string placements_;
};

}  // namespace

std::string pdfNumber(double value) {
    if (!std::isfinite(value)) return "0";
    // Beyond the PDF integer range a number is written as a real (a reader
    // takes a longer integer for an overflow, or for nothing), and never
    // beyond the range of a PDF real.
    constexpr double kLargestInteger = 2147483647.0, kLargestReal = 3.4028234e38;
    if (std::fabs(value) > kLargestInteger) {
        value = std::clamp(value, -kLargestReal, kLargestReal);
        char buffer[400];
        auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
        if (result.ec != std::errc()) return "0";
        std::string text(buffer, result.ptr);
        if (text.find('.') == std::string::npos) text += ".0";
        return text;
    }
    // Rounded to nine decimal places, far below a printer's dot however large
    // the page (four places put a fitted page up to hundredths of a point
    // off); the rounding drops the binary noise of sums such as 0.1 + 0.2.
    if (std::fabs(value) < 1e6) value = std::round(value * 1e9) / 1e9;
    if (value == 0) return "0";  // no "-0"
    // The shortest plain decimal that reads back as this value.
    char buffer[400];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (result.ec != std::errc()) return "0";
    return std::string(buffer, result.ptr);
}

BundleWriter::BundleWriter(std::string target, DocumentInfo info, Packing packing, Flushing flushing)
    : target_(std::move(target)), info_(std::move(info)), packing_(packing), flushing_(flushing) {
    // Made first, so that a folder we cannot write to, a name that names no
    // file or a target that is no regular file fails before any page is drawn.
    file_ = std::make_unique<base::AtomicFile>(target_);
    if (!file_->ok()) throw FileError(file_->error());

    surface_ = cairo_pdf_surface_create_for_stream(appendBytes, &overlayBytes_, 612, 792);
    cr_ = cairo_create(surface_);
    cairo_status_t status = cairo_surface_status(surface_);
    if (status == CAIRO_STATUS_SUCCESS) status = cairo_status(cr_);
    if (status != CAIRO_STATUS_SUCCESS) {
        cairo_destroy(cr_);
        cairo_surface_destroy(surface_);
        cr_ = nullptr;
        surface_ = nullptr;
        checkDrawing(status, "cannot make the drawing surface");
    }

    pdf_ = std::make_unique<QPDF>();
    pdf_->setSuppressWarnings(true);
    pdf_->emptyPDF();
}

BundleWriter::~BundleWriter() {
    if (cr_) cairo_destroy(cr_);
    if (surface_) cairo_surface_destroy(surface_);
    // An unfinished writer's AtomicFile removes the temporary file.
}

QPDF& BundleWriter::document() { return *pdf_; }

Size BundleWriter::pageSize(std::int64_t index) const {
    if (index < 0 || index >= pageCount()) throw std::out_of_range("BundleWriter: no such page");
    const Page& page = pages_[static_cast<std::size_t>(index)];
    return {page.width, page.height};
}

DrawingContext BundleWriter::beginPage(double width, double height) {
    if (pageOpen_) throw std::logic_error("BundleWriter: a page is already open");
    if (finished_) throw std::logic_error("BundleWriter: already finished");
    if (!(width > 0) || !(height > 0) || !std::isfinite(width) || !std::isfinite(height))
        throw std::invalid_argument("BundleWriter: page size must be positive");

    auto dict = QPDFObjectHandle::newDictionary();
    dict.replaceKey("/Type", shared(QPDFObjectHandle::newName("/Page")));
    dict.replaceKey("/MediaBox", pageBox(width, height));
    dict.replaceKey("/Resources", QPDFObjectHandle::newDictionary());
    auto page = pdf_->makeIndirectObject(dict);
    QPDFPageDocumentHelper(*pdf_).addPage(QPDFPageObjectHelper(page), false);
    pages_.push_back(Page{page, width, height, {}});

    cairo_pdf_surface_set_size(surface_, width, height);
    cairo_save(cr_);
    pageOpen_ = true;
    return DrawingContext{cr_, height, width};
}

void BundleWriter::endPage() {
    if (!pageOpen_) throw std::logic_error("BundleWriter: no page is open");
    cairo_restore(cr_);
    cairo_show_page(cr_);
    pageOpen_ = false;
}

void BundleWriter::placeForm(QPDFObjectHandle form, const Matrix& matrix, const Rect& clip) {
    if (!pageOpen_) throw std::logic_error("BundleWriter: no page is open");
    pages_.back().placements.push_back(Placement{form, matrix, clip});
}

void BundleWriter::addDestination(const std::string& name, Point at) {
    if (!pageOpen_) throw std::logic_error("BundleWriter: no page is open");
    // Made into a value when the names are written, after the drawing is let
    // go: until then a destination is its name, its page and its point.
    destinations_.push_back({name, pageCount() - 1, at});
}

void BundleWriter::addLink(const Rect& rect, const std::string& destination) {
    if (!pageOpen_) throw std::logic_error("BundleWriter: no page is open");
    auto border = QPDFObjectHandle::newArray();
    for (int i = 0; i < 3; ++i) border.appendItem(QPDFObjectHandle::newInteger(0));
    auto annot = QPDFObjectHandle::newDictionary();
    annot.replaceKey("/Type", QPDFObjectHandle::newName("/Annot"));
    annot.replaceKey("/Subtype", QPDFObjectHandle::newName("/Link"));
    annot.replaceKey("/Rect", rectangleArray(rect.minX(), rect.minY(), rect.maxX(), rect.maxY()));
    annot.replaceKey("/Border", border);
    annot.replaceKey("/Dest", QPDFObjectHandle::newString(destination));
    auto page = pages_.back().dict;
    auto annots = page.getKey("/Annots");
    if (!annots.isArray()) {
        annots = QPDFObjectHandle::newArray();
        page.replaceKey("/Annots", annots);
    }
    annots.appendItem(pdf_->makeIndirectObject(annot));
}

void BundleWriter::setOutline(std::vector<OutlineEntry> outline) { outline_ = std::move(outline); }

namespace {

// A text string a reader shows (a bookmark, the document information), as
// the window shows it, whatever the text's origin: no control character, no
// bidirectional control or zero-width character (base::unicode::withoutHidden),
// and every line break a line feed, as readers break bookmark titles at CR and
// LF only.
QPDFObjectHandle shownText(std::string_view text) {
    return QPDFObjectHandle::newUnicodeString(base::unicode::withLineFeeds(base::unicode::withoutHidden(text)));
}

}  // namespace

void BundleWriter::writeInfo() {
    auto info = QPDFObjectHandle::newDictionary();
    info.replaceKey("/Title", shownText(info_.title));
    info.replaceKey("/Creator", shownText(info_.creator));
    if (info_.author) info.replaceKey("/Author", shownText(*info_.author));
    pdf_->getTrailer().replaceKey("/Info", pdf_->makeIndirectObject(info));
}

void BundleWriter::writeNames() {
    if (destinations_.empty()) return;
    // Sorted by byte order; a name given twice keeps its last destination.
    std::stable_sort(destinations_.begin(), destinations_.end(),
                     [](const auto& a, const auto& b) { return a.name < b.name; });
    std::vector<Destination> sorted;
    sorted.reserve(destinations_.size());
    for (auto& entry : destinations_) {
        if (!sorted.empty() && sorted.back().name == entry.name)
            sorted.back() = std::move(entry);
        else
            sorted.push_back(std::move(entry));
    }
    destinations_ = {};

    struct Node {
        QPDFObjectHandle dict;
        std::string first, last;
    };
    std::vector<Node> level;
    auto it = sorted.begin();
    while (it != sorted.end()) {
        auto names = QPDFObjectHandle::newArray();
        Node node;
        node.first = it->name;
        for (std::size_t n = 0; n < kNamesPerNode && it != sorted.end(); ++n, ++it) {
            names.appendItem(QPDFObjectHandle::newString(it->name));
            names.appendItem(xyzDestination(pages_[static_cast<std::size_t>(it->page)].dict, it->at.x, it->at.y));
            node.last = it->name;
        }
        node.dict = QPDFObjectHandle::newDictionary();
        node.dict.replaceKey("/Names", names);
        level.push_back(node);
    }
    // Group nodes under parents until one node is left; every node but the
    // root carries its /Limits.
    while (level.size() > 1) {
        std::vector<Node> parents;
        for (std::size_t start = 0; start < level.size(); start += kNamesPerNode) {
            auto kids = QPDFObjectHandle::newArray();
            Node parent;
            std::size_t end = std::min(level.size(), start + kNamesPerNode);
            parent.first = level[start].first;
            parent.last = level[end - 1].last;
            for (std::size_t k = start; k < end; ++k) {
                auto limits = QPDFObjectHandle::newArray();
                limits.appendItem(QPDFObjectHandle::newString(level[k].first));
                limits.appendItem(QPDFObjectHandle::newString(level[k].last));
                level[k].dict.replaceKey("/Limits", limits);
                kids.appendItem(pdf_->makeIndirectObject(level[k].dict));
            }
            parent.dict = QPDFObjectHandle::newDictionary();
            parent.dict.replaceKey("/Kids", kids);
            parents.push_back(parent);
        }
        level = std::move(parents);
    }
    auto names = QPDFObjectHandle::newDictionary();
    names.replaceKey("/Dests", pdf_->makeIndirectObject(level.front().dict));
    pdf_->getRoot().replaceKey("/Names", names);
}

QPDFObjectHandle BundleWriter::outlineItem(const OutlineEntry& entry, QPDFObjectHandle parent, int depth, bool open,
                                           std::int64_t& visible,
                                           std::map<std::int64_t, QPDFObjectHandle>& destinations) {
    auto item = pdf_->makeIndirectObject(QPDFObjectHandle::newDictionary());
    item.replaceKey("/Title", shownText(entry.title));
    item.replaceKey("/Parent", parent);
    const std::int64_t index = std::clamp<std::int64_t>(entry.page, 0, static_cast<std::int64_t>(pages_.size()) - 1);
    // Bookmarks of one page share its destination, a direct value written
    // out in full in each.
    auto [dest, added] = destinations.try_emplace(index);
    if (added) {
        const Page& page = pages_[static_cast<std::size_t>(index)];
        dest->second = xyzDestination(page.dict, 0, page.height);
    }
    item.replaceKey("/Dest", dest->second);
    ++visible;
    if (depth + 1 < kMaxOutlineDepth && !entry.children.empty()) {
        // Open items show their children; closed ones count them negatively.
        bool childrenOpen = false;
        std::int64_t below = 0;
        std::vector<QPDFObjectHandle> nodes;
        nodes.reserve(entry.children.size());
        for (const auto& child : entry.children)
            nodes.push_back(outlineItem(child, item, depth + 1, childrenOpen, below, destinations));
        linkSiblings(item, nodes);
        item.replaceKey("/Count", QPDFObjectHandle::newInteger(open ? below : -below));
        if (open) visible += below;
    }
    return item;
}

void BundleWriter::writeOutline() {
    if (outline_.empty() || pages_.empty()) return;
    auto root = pdf_->makeIndirectObject(QPDFObjectHandle::newDictionary());
    root.replaceKey("/Type", QPDFObjectHandle::newName("/Outlines"));
    std::int64_t visible = 0;
    std::map<std::int64_t, QPDFObjectHandle> destinations;
    std::vector<QPDFObjectHandle> nodes;
    nodes.reserve(outline_.size());
    for (const auto& entry : outline_) {
        // Top-level bookmarks show their children (a section its documents);
        // deeper ones start closed.
        std::int64_t shown = 0;
        nodes.push_back(outlineItem(entry, root, 0, true, shown, destinations));
        visible += shown;
    }
    outline_ = {};
    linkSiblings(root, nodes);
    root.replaceKey("/Count", QPDFObjectHandle::newInteger(visible));
    pdf_->getRoot().replaceKey("/Outlines", root);
}

QPDFObjectHandle BundleWriter::shared(QPDFObjectHandle value) {
    auto [at, added] = shared_.try_emplace(value.unparse(), value);
    return at->second;
}

QPDFObjectHandle BundleWriter::pageBox(double width, double height) {
    // Made and read once per size: pages of a bundle come in a few sizes.
    auto [at, added] = boxes_.try_emplace({width, height});
    if (added) at->second = shared(rectangleArray(0, 0, width, height));
    return at->second;
}

QPDFObjectHandle BundleWriter::xyzDestination(QPDFObjectHandle page, double left, double top) {
    auto dest = QPDFObjectHandle::newArray();
    dest.appendItem(page);
    dest.appendItem(shared(QPDFObjectHandle::newName("/XYZ")));
    dest.appendItem(shared(real(left)));
    dest.appendItem(shared(real(top)));
    dest.appendItem(shared(QPDFObjectHandle::newNull()));
    return dest;
}

// A value of the drawing brought into the output document. Indirect objects
// (fonts, images, graphic states) are copied once each, their streams as
// cairo compressed them, and shared by every page that uses them. Direct
// dictionaries and arrays are rebuilt, and one that reads the same as one
// built before is that same value (the resources, group and box of our own
// pages repeat from page to page).
//
// qpdf's own copyForeignObject would do for the indirect objects, but it
// reads the drawing's whole page tree first, which the page-by-page import
// is there to avoid.
QPDFObjectHandle BundleWriter::importValue(QPDFObjectHandle value, int depth) {
    if (depth > kMaxImportDepth) throw WriterError("drawing nested too deeply");
    if (value.isIndirect()) {
        const QPDFObjGen og = value.getObjGen();
        if (auto it = imported_.find(og); it != imported_.end()) return it->second;
        QPDFObjectHandle local;
        if (value.isStream()) {
            // Registered before its entries are copied, so that a loop of
            // references ends at the copy.
            local = pdf_->newStream();
            imported_.emplace(og, local);
            auto dict = local.getDict();
            for (auto& [key, item] : value.getDict().ditems())
                if (!item.isNull()) dict.replaceKey(key, importValue(item, depth + 1));
            local.replaceStreamData(value.getRawStreamData(), dict.getKey("/Filter"), dict.getKey("/DecodeParms"));
        } else if (value.isDictionary()) {
            local = pdf_->makeIndirectObject(QPDFObjectHandle::newDictionary());
            imported_.emplace(og, local);
            for (auto& [key, item] : value.ditems())
                if (!item.isNull()) local.replaceKey(key, importValue(item, depth + 1));
        } else if (value.isArray()) {
            local = pdf_->makeIndirectObject(QPDFObjectHandle::newArray());
            imported_.emplace(og, local);
            for (auto& item : value.aitems()) local.appendItem(importValue(item, depth + 1));
        } else {
            local = pdf_->makeIndirectObject(value.shallowCopy());
            imported_.emplace(og, local);
        }
        return local;
    }
    QPDFObjectHandle copy;
    if (value.isDictionary()) {
        copy = QPDFObjectHandle::newDictionary();
        for (auto& [key, item] : value.ditems())
            if (!item.isNull()) copy.replaceKey(key, importValue(item, depth + 1));
    } else if (value.isArray()) {
        copy = QPDFObjectHandle::newArray();
        for (auto& item : value.aitems()) copy.appendItem(importValue(item, depth + 1));
    } else {
        return value.shallowCopy();
    }
    return shared(copy);
}

void BundleWriter::assemblePages(const std::stop_token& stop) {
    checkDrawing(cairo_status(cr_), "drawing failed");
    cairo_destroy(cr_);
    cr_ = nullptr;
    cairo_surface_finish(surface_);
    cairo_status_t status = cairo_surface_status(surface_);
    cairo_surface_destroy(surface_);
    surface_ = nullptr;
    checkDrawing(status, "drawing failed");
    // A cairo surface finished without pages still writes a blank page:
    // nothing is imported then.
    if (pages_.empty()) return;

    auto overlay = std::make_unique<QPDF>();
    overlay->setSuppressWarnings(true);
    overlay->processMemoryFile("drawing", overlayBytes_.data(), overlayBytes_.size());
    // cairo writes one flat page tree; its pages are read one at a time and
    // let go once copied, so that the drawing is never held whole twice. A
    // tree of another shape is read whole.
    auto kids = overlay->getRoot().getKey("/Pages").getKey("/Kids");
    std::vector<QPDFPageObjectHelper> tree;
    if (!kids.isArray() || kids.getArrayNItems() != static_cast<int>(pages_.size()) ||
        !kids.getArrayItem(0).isDictionaryOfType("/Page")) {
        tree = QPDFPageDocumentHelper(*overlay).getAllPages();
        if (tree.size() != pages_.size()) throw WriterError("drawing has the wrong number of pages");
    }

    // The drawing's objects let go, by number: a bit each (cairo numbers
    // them from 1 up, without gaps).
    std::vector<bool> released;
    auto wasReleased = [&](QPDFObjGen og) {
        const auto n = static_cast<std::size_t>(std::max(og.getObj(), 0));
        return n != 0 && n < released.size() && released[n];
    };
    const auto formType = shared(QPDFObjectHandle::newName("/XObject"));
    const auto formSubtype = shared(QPDFObjectHandle::newName("/Form"));
    for (std::size_t i = 0; i < pages_.size(); ++i) {
        if (stop.stop_requested()) throw WriteStopped();
        Page& page = pages_[i];
        auto drawn = tree.empty() ? kids.getArrayItem(static_cast<int>(i)) : tree[i].getObjectHandle();
        if (!drawn.isDictionaryOfType("/Page")) throw WriterError("drawing has the wrong number of pages");
        auto contents = drawn.getKey("/Contents");
        // Its content stream's length, when that is an object of its own
        // (cairo's are), is let go with it.
        QPDFObjectHandle length =
            contents.isStream() ? contents.getDict().getKey("/Length") : QPDFObjectHandle::newNull();
        // A page of the drawing that shared what an earlier page let go of
        // would lose it: cairo never shares them, and the file is refused if
        // it ever did.
        for (const auto& part : {contents, drawn.getKey("/Resources"), length})
            if (wasReleased(part.getObjGen())) throw WriterError("drawing pages share their contents");

        auto xobjects = QPDFObjectHandle::newDictionary();
        std::string content;
        int n = 0;
        for (const auto& placement : page.placements) {
            std::string name = "/Fx" + std::to_string(n++);
            xobjects.replaceKey(name, placement.form);
            const Rect& c = placement.clip;
            const Matrix& m = placement.matrix;
            content += "q " + pdfNumber(c.minX()) + " " + pdfNumber(c.minY()) + " " +
                       pdfNumber(std::fabs(c.width)) + " " + pdfNumber(std::fabs(c.height)) + " re W n " +
                       pdfNumber(m.a) + " " + pdfNumber(m.b) + " " + pdfNumber(m.c) + " " + pdfNumber(m.d) + " " +
                       pdfNumber(m.e) + " " + pdfNumber(m.f) + " cm " + name + " Do Q\n";
        }
        page.placements = {};

        // The page's drawing as a form: its stream as cairo compressed it,
        // its resources and transparency group, and the page as its box.
        auto form = pdf_->newStream();
        auto dict = form.getDict();
        dict.replaceKey("/Type", formType);
        dict.replaceKey("/Subtype", formSubtype);
        for (const char* key : {"/Resources", "/Group"})
            if (auto value = QPDFPageObjectHelper(drawn).getAttribute(key, false); !value.isNull())
                dict.replaceKey(key, importValue(value.isIndirect() ? value.shallowCopy() : value, 0));
        dict.replaceKey("/BBox", pageBox(page.width, page.height));
        // Written as cairo compressed it (the writer does not compress a
        // deflated stream again).
        const bool deflated = [&] {
            if (!contents.isStream() || !contents.getDict().getKey("/DecodeParms").isNull()) return false;
            auto filter = contents.getDict().getKey("/Filter");
            if (filter.isArray() && filter.getArrayNItems() == 1) filter = filter.getArrayItem(0);
            return filter.isNameAndEquals("/FlateDecode");
        }();
        if (deflated) {
            form.replaceStreamData(contents.getRawStreamData(), QPDFObjectHandle::newName("/FlateDecode"),
                                   QPDFObjectHandle::newNull());
        } else {
            // Anything else (no stream, several, other filters) is decoded now.
            Pl_Buffer decoded("drawn page");
            QPDFPageObjectHelper(drawn).pipeContents(&decoded);
            form.replaceStreamData(decoded.getBufferSharedPointer(), QPDFObjectHandle::newNull(),
                                   QPDFObjectHandle::newNull());
        }

        xobjects.replaceKey("/Own", form);
        auto resources = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/XObject", xobjects);
        page.dict.replaceKey("/Resources", resources);
        auto stream = pdf_->newStream();
        stream.replaceStreamData(std::make_shared<PageContent>(std::move(content)), QPDFObjectHandle::newNull(),
                                 QPDFObjectHandle::newNull());
        page.dict.replaceKey("/Contents", stream);

        // What only this page used is let go.
        for (auto og : {contents.isStream() ? contents.getObjGen() : QPDFObjGen(),
                        drawn.getKey("/Resources").getObjGen(), drawn.getObjGen(),
                        length.isInteger() ? length.getObjGen() : QPDFObjGen()})
            if (og.getObj() > 0) {
                overlay->replaceObject(og, QPDFObjectHandle::newNull());
                const auto n = static_cast<std::size_t>(og.getObj());
                if (n >= released.size()) released.resize(std::max(n + 1, 2 * released.size()));
                released[n] = true;
            }
    }
    imported_.clear();
    kids = QPDFObjectHandle();
    overlay.reset();
    std::string().swap(overlayBytes_);  // a moved-in empty string would keep the buffer
}

void BundleWriter::finish(std::stop_token stop) {
    if (finished_) throw std::logic_error("BundleWriter: already finished");
    if (!file_ || !file_->ok()) throw WriterError("the file is gone");
    try {
        if (pageOpen_) endPage();
        assemblePages(stop);
        writeInfo();
        writeNames();
        writeOutline();

        // QPDFWriter writes through our own pipeline into the temporary
        // file, which checks every write (a full disk fails the build); the
        // AtomicFile then syncs and renames.
        FilePipeline out(*file_, stop);
        QPDFWriter writer(*pdf_);
        writer.setOutputPipeline(&out);
        if (stop.stop_possible()) writer.registerProgressReporter(std::make_shared<StopReporter>(out));
        writer.setDeterministicID(true);
        writer.setMinimumPDFVersion("1.7");
        writer.setObjectStreamMode(packing_ == Packing::objectStreams ? qpdf_o_generate : qpdf_o_disable);
        // Streams without a filter (our own, a source's unfiltered ones) are
        // compressed; the older general filters are decoded and compressed
        // again; streams already in Flate (source content carried with its
        // encoded bytes, fonts, images) are written as they are.
        writer.setCompressStreams(true);
        writer.setDecodeLevel(qpdf_dl_generalized);
        writer.setRecompressFlate(false);
        writer.write();
        out.flush();
    } catch (const WriteStopped&) {
        file_.reset();  // the temporary file goes with it
        throw;
    } catch (...) {
        file_.reset();
        // Memory ran out while the bundle was made: whatever a library made
        // of it (qpdf reads an object it could not allocate as null, and
        // wraps a failed stream read in an exception of its own), it is
        // said as memory by the caller, never as a file that couldn't be
        // written.
        if (base::memory::ranOut()) throw std::bad_alloc();
        try {
            throw;
        } catch (const WriterError&) {
            throw;
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception& e) {
            throw WriterError(std::string("cannot write the file: ") + e.what());
        }
    }
    // A bundle made while memory ran out may lack what a reader's fallback
    // left out for it (a page read as missing, a stream as unreadable): it
    // never replaces the target.
    if (base::memory::ranOut()) {
        file_.reset();
        throw std::bad_alloc();
    }
    if (auto error = file_->commit(flushing_ == Flushing::none ? base::AtomicFile::Flush::no
                                                               : base::AtomicFile::Flush::toDisk)) {
        file_.reset();
        throw FileError(*error);
    }
    file_.reset();
    finished_ = true;
}

}  // namespace plenwick::platform
