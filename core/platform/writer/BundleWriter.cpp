#include "platform/writer/BundleWriter.h"

#include <cairo-pdf.h>
#include <fcntl.h>
#include <unistd.h>

#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>

namespace plenwick::platform {

namespace {

// Entries per node of the destinations' name tree.
constexpr std::size_t kNamesPerNode = 64;
// Bookmarks nested deeper than this are left out.
constexpr int kMaxOutlineDepth = 32;

cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
    try {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
    } catch (...) {
        return CAIRO_STATUS_NO_MEMORY;
    }
}

std::string baseName(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

QPDFObjectHandle rectangleArray(double x1, double y1, double x2, double y2) {
    return QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(x1, y1, x2, y2));
}

QPDFObjectHandle real(double value) { return QPDFObjectHandle::newReal(pdfNumber(value)); }

QPDFObjectHandle xyzDestination(QPDFObjectHandle page, double left, double top) {
    auto dest = QPDFObjectHandle::newArray();
    dest.appendItem(page);
    dest.appendItem(QPDFObjectHandle::newName("/XYZ"));
    dest.appendItem(real(left));
    dest.appendItem(real(top));
    dest.appendItem(QPDFObjectHandle::newNull());
    return dest;
}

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
class FilePipeline final : public Pipeline {
public:
    explicit FilePipeline(AtomicFile& file) : Pipeline("bundle file", nullptr), file_(file) {}
    void write(const unsigned char* data, size_t len) override {
        if (failed_) throw WriterError(file_.error());
        if (buffer_.size() + len > kChunk) flush();
        if (len >= kChunk) {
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
        if (failed_) throw WriterError(file_.error());
        if (buffer_.empty()) return;
        put(buffer_);
        buffer_.clear();
    }

private:
    static constexpr std::size_t kChunk = 1 << 16;
    void put(std::string_view bytes) {
        if (auto error = file_.write(bytes)) {
            failed_ = true;
            buffer_.clear();
            throw WriterError(*error);
        }
    }
    AtomicFile& file_;
    std::string buffer_;
    bool failed_ = false;
};

}  // namespace

std::string pdfNumber(double value) {
    if (!std::isfinite(value)) return "0";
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

BundleWriter::BundleWriter(std::string target, DocumentInfo info) : target_(std::move(target)), info_(std::move(info)) {
    if (baseName(target_).empty()) throw WriterError("no file name: " + target_);
    // Made first, so that a folder we cannot write to fails before any page is drawn.
    file_ = std::make_unique<AtomicFile>(target_);
    if (!file_->ok()) throw WriterError(file_->error());

    surface_ = cairo_pdf_surface_create_for_stream(appendBytes, &overlayBytes_, 612, 792);
    cr_ = cairo_create(surface_);
    if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS || cairo_status(cr_) != CAIRO_STATUS_SUCCESS) {
        cairo_destroy(cr_);
        cairo_surface_destroy(surface_);
        cr_ = nullptr;
        surface_ = nullptr;
        throw WriterError("cannot make the drawing surface");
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
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
    dict.replaceKey("/MediaBox", rectangleArray(0, 0, width, height));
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
    destinations_.emplace_back(name, xyzDestination(pages_.back().dict, at.x, at.y));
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

void BundleWriter::writeInfo() {
    auto info = QPDFObjectHandle::newDictionary();
    info.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(info_.title));
    info.replaceKey("/Creator", QPDFObjectHandle::newUnicodeString(info_.creator));
    if (info_.author) info.replaceKey("/Author", QPDFObjectHandle::newUnicodeString(*info_.author));
    pdf_->getTrailer().replaceKey("/Info", pdf_->makeIndirectObject(info));
}

void BundleWriter::writeNames() {
    if (destinations_.empty()) return;
    // Sorted by byte order; a name given twice keeps its last destination.
    std::map<std::string, QPDFObjectHandle> sorted;
    for (auto& [name, dest] : destinations_) sorted[name] = dest;

    struct Node {
        QPDFObjectHandle dict;
        std::string first, last;
    };
    std::vector<Node> level;
    auto it = sorted.begin();
    while (it != sorted.end()) {
        auto names = QPDFObjectHandle::newArray();
        Node node;
        node.first = it->first;
        for (std::size_t n = 0; n < kNamesPerNode && it != sorted.end(); ++n, ++it) {
            names.appendItem(QPDFObjectHandle::newString(it->first));
            names.appendItem(it->second);
            node.last = it->first;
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
                                           std::int64_t& visible) {
    auto item = pdf_->makeIndirectObject(QPDFObjectHandle::newDictionary());
    item.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(entry.title));
    item.replaceKey("/Parent", parent);
    std::int64_t last = static_cast<std::int64_t>(pages_.size()) - 1;
    const Page& page = pages_[static_cast<std::size_t>(std::clamp<std::int64_t>(entry.page, 0, last))];
    item.replaceKey("/Dest", xyzDestination(page.dict, 0, page.height));
    ++visible;
    if (depth + 1 < kMaxOutlineDepth && !entry.children.empty()) {
        // Open items show their children; closed ones count them negatively.
        bool childrenOpen = false;
        std::int64_t below = 0;
        std::vector<QPDFObjectHandle> nodes;
        for (const auto& child : entry.children) nodes.push_back(outlineItem(child, item, depth + 1, childrenOpen, below));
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
    std::vector<QPDFObjectHandle> nodes;
    for (const auto& entry : outline_) {
        // Top-level bookmarks show their children (a section its documents);
        // deeper ones start closed.
        std::int64_t shown = 0;
        nodes.push_back(outlineItem(entry, root, 0, true, shown));
        visible += shown;
    }
    linkSiblings(root, nodes);
    root.replaceKey("/Count", QPDFObjectHandle::newInteger(visible));
    pdf_->getRoot().replaceKey("/Outlines", root);
}

void BundleWriter::assemblePages() {
    if (cairo_status(cr_) != CAIRO_STATUS_SUCCESS) throw WriterError("drawing failed");
    cairo_destroy(cr_);
    cr_ = nullptr;
    cairo_surface_finish(surface_);
    cairo_status_t status = cairo_surface_status(surface_);
    cairo_surface_destroy(surface_);
    surface_ = nullptr;
    if (status != CAIRO_STATUS_SUCCESS) throw WriterError("drawing failed");
    // A cairo surface finished without pages still writes a blank page:
    // nothing is imported then.
    if (pages_.empty()) return;

    overlay_ = std::make_unique<QPDF>();
    overlay_->setSuppressWarnings(true);
    overlay_->processMemoryFile("drawing", overlayBytes_.data(), overlayBytes_.size());
    auto drawn = QPDFPageDocumentHelper(*overlay_).getAllPages();
    if (drawn.size() != pages_.size()) throw WriterError("drawing has the wrong number of pages");

    for (std::size_t i = 0; i < pages_.size(); ++i) {
        Page& page = pages_[i];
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
        auto form = pdf_->copyForeignObject(drawn[i].getFormXObjectForPage(false));
        form.getDict().replaceKey("/BBox", rectangleArray(0, 0, page.width, page.height));
        xobjects.replaceKey("/Own", form);
        content += "q /Own Do Q\n";
        auto resources = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/XObject", xobjects);
        page.dict.replaceKey("/Resources", resources);
        page.dict.replaceKey("/Contents", QPDFObjectHandle::newStream(pdf_.get(), content));
    }
}

void BundleWriter::finish() {
    if (finished_) throw std::logic_error("BundleWriter: already finished");
    if (!file_ || !file_->ok()) throw WriterError("the file is gone");
    try {
        if (pageOpen_) endPage();
        assemblePages();
        writeInfo();
        writeNames();
        writeOutline();

        // QPDFWriter writes through our own pipeline into the temporary
        // file, which checks every write (a full disk fails the build); the
        // AtomicFile then syncs and renames.
        FilePipeline out(*file_);
        QPDFWriter writer(*pdf_);
        writer.setOutputPipeline(&out);
        writer.setDeterministicID(true);
        writer.setMinimumPDFVersion("1.7");
        writer.setObjectStreamMode(qpdf_o_generate);
        // Streams without a filter (our own, a source's unfiltered ones) are
        // compressed; the older general filters are decoded and compressed
        // again; streams already in Flate (source content carried with its
        // encoded bytes, fonts, images) are written as they are.
        writer.setCompressStreams(true);
        writer.setDecodeLevel(qpdf_dl_generalized);
        writer.setRecompressFlate(false);
        writer.write();
        out.flush();
    } catch (const WriterError&) {
        file_.reset();
        throw;
    } catch (const std::exception& e) {
        file_.reset();
        throw WriterError(std::string("cannot write the file: ") + e.what());
    }
    if (auto error = file_->commit()) {
        file_.reset();
        throw WriterError(*error);
    }
    file_.reset();
    finished_ = true;
    overlay_.reset();
}

}  // namespace plenwick::platform
