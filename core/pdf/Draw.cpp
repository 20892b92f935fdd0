// Drawing source pages into a bundle: the page carried over verbatim as a
// form XObject of the bundle, its layers joined to the bundle's, its marks
// drawn over it; or, for a file that allows only low-quality printing, a
// raster of it.
#include <cairo-pdf.h>
#include <cairo.h>

#include <glib.h>
#include <poppler.h>

#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <set>

#include "base/Faults.h"
#include "pdf/FaithfulPDF.h"
#include "pdf/SourcePages.h"
#include "pdf/marks/Marks.h"
#include "pdf/marks/PageText.h"
#include "pdf/marks/PopplerLock.h"
#include "pagefit/PageFit.h"
#include "platform/writer/BundleWriter.h"

namespace plenwick {

namespace {

bool hasRedactAnnotation(const pdf::Object& page) {
    for (const pdf::Object& annotation : pdf::dictionaries(page, "Annots"))
        if (pdf::name(annotation, "Subtype") == std::optional<std::string>("Redact")) return true;
    return false;
}

platform::Matrix matrixOf(const AffineTransform& t) { return {t.a, t.b, t.c, t.d, t.tx, t.ty}; }

QPDFObjectHandle boxArray(const Rect& r) {
    QPDFObjectHandle a = QPDFObjectHandle::newArray();
    for (double v : {r.minX(), r.minY(), r.maxX(), r.maxY()}) a.appendItem(QPDFObjectHandle::newReal(platform::pdfNumber(v)));
    return a;
}

cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// A source object in the bundle; a direct one is made indirect in the source
// first, as only indirect objects can be copied.
QPDFObjectHandle copied(QPDF& source, QPDF& bundle, QPDFObjectHandle object) {
    if (!object.isIndirect()) object = source.makeIndirectObject(object.shallowCopy());
    return sourcepages::copyObject(bundle, object);
}

// cairo writes every group it draws as an isolated one; a look drawn with an
// opacity (a highlight with /CA below 1) is such a group, holding its look
// drawn with a blend mode. Inside an isolated group Multiply blends with
// nothing, and outside it only the opacity applies: the words under the
// highlight turn grey. The looks that poppler makes from an annotation are
// groups that are not isolated, and so are these forms' groups once this has
// run: their blend modes reach the page beneath. (With the Normal blend mode
// isolation changes nothing.) The forms reached through /XObject resources
// are walked, each once, at most kMaxGroupDepth deep.
constexpr int kMaxGroupDepth = 32;

void unisolateGroups(QPDFObjectHandle form, std::set<QPDFObjGen>& seen, int depth) {
    if (depth > kMaxGroupDepth || !form.isStream()) return;
    if (form.isIndirect() && !seen.insert(form.getObjGen()).second) return;
    QPDFObjectHandle dict = form.getDict();
    if (QPDFObjectHandle group = dict.getKey("/Group"); group.isDictionary()) group.removeKey("/I");
    QPDFObjectHandle xobjects = dict.getKey("/Resources").getKey("/XObject");
    if (!xobjects.isDictionary()) return;
    for (auto& [name, inner] : xobjects.getDictAsMap())
        if (inner.isStream() && inner.getDict().getKey("/Subtype").isNameAndEquals("/Form"))
            unisolateGroups(inner, seen, depth + 1);
}

bool isIdentity(QPDFObjectHandle matrix) {
    return pdf::elementCount(matrix) == 6 && pdf::numbers(matrix) == std::vector<double>{1, 0, 0, 1, 0, 0};
}

// An appearance stream of the bundle as viewers draw an annotation: they draw
// its form without the form's transparency group, so that its blend modes
// reach the page beneath (a highlight's Multiply darkens the words under it;
// inside an isolated group it blends with nothing and paints over them, and
// poppler's cairo drawing makes every group it draws isolated). The form's
// /Matrix is part of the mark's matrix already, and a form placed with Do
// would apply it once more. Viewers draw an appearance as a form whatever
// its /Subtype says (or without one), and Do needs /Subtype /Form. An
// appearance that is not a form without group and matrix is placed through a
// copy that is (data and resources shared with the object copied), made once
// per bundle: the object copied is never changed, as the page itself or
// other annotations may draw it (a stamp's appearance can be the very image
// the page shows).
QPDFObjectHandle placedAppearance(QPDFObjectHandle appearance, platform::BundleWriter& writer) {
    QPDFObjectHandle dict = appearance.getDict();
    if (dict.getKey("/Subtype").isNameAndEquals("/Form") && !dict.hasKey("/Group") &&
        (!dict.hasKey("/Matrix") || isIdentity(dict.getKey("/Matrix"))))
        return appearance;
    auto& copies = writer.formCopies();
    if (auto it = copies.find(appearance.getObjGen()); it != copies.end()) return writer.document().getObject(it->second);
    QPDFObjectHandle copy = appearance.copyStream();
    QPDFObjectHandle copyDict = copy.getDict();
    copyDict.removeKey("/Group");
    copyDict.removeKey("/Matrix");
    if (!copyDict.getKey("/Subtype").isNameAndEquals("/Form")) {
        copyDict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
        copyDict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    }
    copies.emplace(appearance.getObjGen(), copy.getObjGen());
    return copy;
}

// The marks of a page as one form XObject of the bundle in the page's space,
// clipped to the visible box, marks in list order: appearance streams placed
// as placedAppearance gives them with their matrix (and their /OC), the
// looks we or poppler draw (shapes, looks that viewers make themselves) made
// on a cairo PDF surface, one surface page for each run of them, imported as
// forms. None without marks.
std::optional<QPDFObjectHandle> marksForm(FaithfulPDF& pdf, std::int64_t page, const Rect& visible,
                                          platform::BundleWriter& writer) {
    const std::vector<marks::Mark>& list = marks::pageMarks(pdf.markSource(), page);
    if (list.empty()) return std::nullopt;
    QPDF& bundle = writer.document();
    QPDF& source = pdf.document().qpdf();
    source.setImmediateCopyFrom(true);

    QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
    QPDFObjectHandle properties = QPDFObjectHandle::newDictionary();
    std::string content;
    const std::string place = "1 0 0 1 " + platform::pdfNumber(visible.minX()) + " " +
                              platform::pdfNumber(visible.minY()) + " cm";

    // Runs of marks drawn on the cairo surface, each a page of it.
    std::string drawnBytes;
    cairo_surface_t* surface = nullptr;
    int runs = 0;
    std::vector<const marks::Mark*> run;
    auto flush = [&] {
        if (run.empty()) return;
        if (!surface)
            surface = cairo_pdf_surface_create_for_stream(appendBytes, &drawnBytes, visible.width, visible.height);
        cairo_t* cr = cairo_create(surface);
        // Page space, with the visible box's corner at the surface's origin.
        cairo_translate(cr, 0, visible.height);
        cairo_scale(cr, 1, -1);
        cairo_translate(cr, -visible.minX(), -visible.minY());
        // Looks that poppler draws, next to each other in the list, are drawn
        // in one rendering of the page (in the list's order, as it draws them).
        for (std::size_t k = 0; k < run.size();) {
            if (run[k]->kind != marks::Mark::Kind::kit) {
                marks::drawMark(pdf.markSource(), page, *run[k++], cr);
                continue;
            }
            std::vector<const marks::Mark*> looks;
            while (k < run.size() && run[k]->kind == marks::Mark::Kind::kit) looks.push_back(run[k++]);
            cairo_save(cr);
            marks::drawSynthesised(pdf.markSource(), page, looks, cr);
            cairo_restore(cr);
        }
        cairo_show_page(cr);
        cairo_destroy(cr);
        content += "q " + place + " /R" + std::to_string(runs++) + " Do Q\n";
        run.clear();
    };

    // A highlight's look (drawn by poppler) multiplies with what lies
    // beneath. cairo sets that blend mode once per surface page and, after
    // the clip it restores for the next look, thinks it still set: a second
    // highlight on the page would paint opaquely. So no run holds two.
    auto isHighlight = [](const marks::Mark* m) {
        return m->kind == marks::Mark::Kind::kit && m->synthesised && m->subtype == "Highlight";
    };
    int placed = 0;
    for (const marks::Mark& mark : list) {
        bool fromAppearance = mark.kind == marks::Mark::Kind::kit && !mark.synthesised && mark.appearance &&
                              pdf::isStream(*mark.appearance);
        if (!fromAppearance) {
            if (isHighlight(&mark) && std::any_of(run.begin(), run.end(), isHighlight)) flush();
            run.push_back(&mark);
            continue;
        }
        flush();
        QPDFObjectHandle appearance = placedAppearance(copied(source, bundle, *mark.appearance), writer);
        std::string name = std::to_string(placed++);
        xobjects.replaceKey("/A" + name, appearance);
        const auto& m = mark.matrix;
        std::string draw = "q " + platform::pdfNumber(m[0]) + " " + platform::pdfNumber(m[1]) + " " +
                           platform::pdfNumber(m[2]) + " " + platform::pdfNumber(m[3]) + " " +
                           platform::pdfNumber(m[4]) + " " + platform::pdfNumber(m[5]) + " cm /A" + name + " Do Q";
        if (mark.oc && pdf::isDictionary(*mark.oc)) {
            properties.replaceKey("/O" + name, copied(source, bundle, *mark.oc));
            draw = "/OC /O" + name + " BDC " + draw + " EMC";
        }
        content += draw + "\n";
    }
    flush();

    std::unique_ptr<QPDF> drawn;
    if (surface) {
        cairo_surface_finish(surface);
        cairo_status_t status = cairo_surface_status(surface);
        cairo_surface_destroy(surface);
        if (status != CAIRO_STATUS_SUCCESS) throw std::runtime_error("marks could not be drawn");
        drawn = std::make_unique<QPDF>();
        drawn->setSuppressWarnings(true);
        drawn->processMemoryFile("marks", drawnBytes.data(), drawnBytes.size());
        drawn->setImmediateCopyFrom(true);
        auto pages = QPDFPageDocumentHelper(*drawn).getAllPages();
        if (static_cast<int>(pages.size()) != runs) throw std::runtime_error("marks drawing lost a page");
        std::set<QPDFObjGen> seen;
        for (int k = 0; k < runs; ++k) {
            QPDFObjectHandle form = pages[static_cast<std::size_t>(k)].getFormXObjectForPage(false);
            form.getDict().replaceKey("/BBox", boxArray({0, 0, visible.width, visible.height}));
            // cairo gives its pages an isolated transparency group: blend
            // modes inside it (a highlight's Multiply) would blend with
            // nothing and paint opaquely. Without the group they reach the
            // page beneath, as they do when a reader draws the marks.
            form.getDict().removeKey("/Group");
            unisolateGroups(form, seen, 0);
            xobjects.replaceKey("/R" + std::to_string(k), sourcepages::copyObject(bundle, form));
        }
    }

    QPDFObjectHandle form = QPDFObjectHandle::newStream(&bundle, content);
    QPDFObjectHandle dict = form.getDict();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    dict.replaceKey("/BBox", boxArray(visible));
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/XObject", xobjects);
    if (properties.getDictAsMap().size()) resources.replaceKey("/Properties", properties);
    dict.replaceKey("/Resources", resources);
    return form;
}

struct Unref {
    void operator()(void* p) const {
        if (p) g_object_unref(p);
    }
};

AffineTransform inverse(const AffineTransform& t) {
    double det = t.a * t.d - t.b * t.c;
    if (det == 0 || !std::isfinite(det)) throw std::runtime_error("singular transform");
    AffineTransform r{t.d / det, -t.b / det, -t.c / det, t.a / det, 0, 0};
    r.tx = -(r.a * t.tx + r.c * t.ty);
    r.ty = -(r.b * t.tx + r.d * t.ty);
    return r;
}

// The page rasterised by poppler as a reader prints it (content and
// printable annotations, layers as the file opens), at most lowDPI, in tiles,
// as a form XObject of the bundle in the space of the page as shown (turned
// by its rotation, the visible box's corner at the origin). None when a tile
// cannot be made.
std::optional<QPDFObjectHandle> rasterForm(const std::string& bytes, std::int64_t page, Size shown, double scale,
                                           QPDF& bundle) {
    marks::preparePoppler();
    std::lock_guard<std::recursive_mutex> guard(marks::popplerDrawingLock());
    GBytes* data = g_bytes_new_static(bytes.data(), bytes.size());
    std::unique_ptr<PopplerDocument, Unref> document(poppler_document_new_from_bytes(data, nullptr, nullptr));
    g_bytes_unref(data);
    if (!document || page > INT32_MAX) return std::nullopt;
    std::unique_ptr<PopplerPage, Unref> p(poppler_document_get_page(document.get(), static_cast<int>(page)));
    if (!p) return std::nullopt;

    const auto size = sourcepages::rasterSize(shown.width, shown.height, scale);
    const double cw = shown.width / static_cast<double>(size.width);
    const double ch = shown.height / static_cast<double>(size.height);
    QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
    std::string content;
    int n = 0;
    for (std::int64_t y = 0; y < size.height; y += sourcepages::kTileSide)
        for (std::int64_t x = 0; x < size.width; x += sourcepages::kTileSide) {
            const int w = static_cast<int>(std::min(size.width - x, sourcepages::kTileSide));
            const int h = static_cast<int>(std::min(size.height - y, sourcepages::kTileSide));
            cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
            cairo_t* cr = cairo_create(surface);
            std::string pixels;
            if (cairo_status(cr) == CAIRO_STATUS_SUCCESS) {
                cairo_set_source_rgb(cr, 1, 1, 1);
                cairo_paint(cr);
                cairo_translate(cr, -static_cast<double>(x), -static_cast<double>(y));
                cairo_scale(cr, 1 / cw, 1 / ch);
                poppler_page_render_for_printing(p.get(), cr);
                cairo_surface_flush(surface);
                const unsigned char* row0 = cairo_image_surface_get_data(surface);
                const int stride = cairo_image_surface_get_stride(surface);
                if (row0 && cairo_status(cr) == CAIRO_STATUS_SUCCESS) {
                    pixels.reserve(static_cast<std::size_t>(w) * h * 3);
                    for (int row = 0; row < h; ++row) {
                        const auto* px = reinterpret_cast<const std::uint32_t*>(row0 + row * stride);
                        for (int col = 0; col < w; ++col) {
                            pixels += static_cast<char>((px[col] >> 16) & 255);
                            pixels += static_cast<char>((px[col] >> 8) & 255);
                            pixels += static_cast<char>(px[col] & 255);
                        }
                    }
                }
            }
            cairo_destroy(cr);
            cairo_surface_destroy(surface);
            if (pixels.empty()) return std::nullopt;

            Pl_Buffer buffer("tile");
            Pl_Flate flate("tile flate", &buffer, Pl_Flate::a_deflate);
            flate.write(reinterpret_cast<const unsigned char*>(pixels.data()), pixels.size());
            flate.finish();
            auto compressed = buffer.getBufferSharedPointer();
            QPDFObjectHandle image = QPDFObjectHandle::newStream(
                &bundle, std::string(reinterpret_cast<const char*>(compressed->getBuffer()), compressed->getSize()));
            QPDFObjectHandle dict = image.getDict();
            dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
            dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
            dict.replaceKey("/Width", QPDFObjectHandle::newInteger(w));
            dict.replaceKey("/Height", QPDFObjectHandle::newInteger(h));
            dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceRGB"));
            dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
            dict.replaceKey("/Filter", QPDFObjectHandle::newName("/FlateDecode"));
            const std::string name = "/T" + std::to_string(n++);
            xobjects.replaceKey(name, image);
            // Image space is the unit square, its first row at the top.
            content += "q " + platform::pdfNumber(w * cw) + " 0 0 " + platform::pdfNumber(h * ch) + " " +
                       platform::pdfNumber(static_cast<double>(x) * cw) + " " +
                       platform::pdfNumber(shown.height - static_cast<double>(y + h) * ch) + " cm " + name + " Do Q\n";
        }

    QPDFObjectHandle form = QPDFObjectHandle::newStream(&bundle, content);
    QPDFObjectHandle dict = form.getDict();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    dict.replaceKey("/BBox", boxArray({0, 0, shown.width, shown.height}));
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/XObject", xobjects);
    dict.replaceKey("/Resources", resources);
    return form;
}

}  // namespace

void FaithfulPDF::prepareDraw(std::int64_t page) {
    try {
        std::lock_guard<std::mutex> guard(lock_);
        if (printing_ == Printing::low) return;
        auto dict = document_->page(page);
        // The page's weight first: it is had without reading each annotation.
        if (!dict || overBudget(page) || redactPending(page, *dict) || !sourcepages::visibleBox(*dict)) return;
        // The text-lost answer of a page placed without marks is worked out
        // here too, off the writer's thread, where it was the longest check.
        if (sourcepages::checkPage(*dict, readable_, decoded_)) pageLosesText(page, *dict);
    } catch (...) {
        base::passOnFaults();
        // draw() meets the same fault and answers it.
    }
}

bool FaithfulPDF::redactPending(std::int64_t page, const pdf::Object& dict) {
    auto known = redacts_.find(page);
    if (known == redacts_.end()) known = redacts_.emplace(page, hasRedactAnnotation(dict)).first;
    return known->second;
}

bool FaithfulPDF::draw(std::int64_t page, platform::BundleWriter& writer, const AffineTransform& transform,
                       const Rect& frame, bool* losesText) {
    if (losesText) *losesText = false;
    try {
        std::lock_guard<std::mutex> guard(lock_);
        auto dict = document_->page(page);
        if (!dict) return false;
        if (overBudget(page)) return false;
        if (redactPending(page, *dict)) return false;
        auto visible = sourcepages::visibleBox(*dict);
        if (!visible) return false;

        QPDF& bundle = writer.document();
        if (printing_ == Printing::low) {
            // Poppler makes the raster of the page that it numbers so.
            if (page >= document_->pagesNumberedAlike()) return false;
            // The raster is made in the page's shown space: map that back to
            // the page's own space before the caller's transform.
            const std::int64_t angle = marks::PageFrame::of(*dict).rotate;
            const Size shown = PageFit::shownSize(*visible, angle);
            const AffineTransform toShown =
                PageFit::transform(*visible, angle, Rect{0, 0, shown.width, shown.height}, 1);
            const double scale = std::sqrt(std::fabs(transform.a * transform.d - transform.b * transform.c));
            auto raster = rasterForm(document_->bytes(), page, shown, scale, bundle);
            if (!raster) return false;
            writer.placeForm(*raster, matrixOf(transform.concatenating(inverse(toShown))), frame);
            return true;
        }
        // A page drawn again into this bundle (a file that several documents
        // name) places the forms made the first time.
        auto& made = writer.sourcePageForms();
        const std::pair<unsigned long long, std::int64_t> key{document_->qpdf().getUniqueId(), page};
        std::optional<QPDFObjectHandle> form, marks;
        if (auto it = made.find(key); it != made.end()) {
            form = bundle.getObject(it->second.page);
            if (it->second.marks) marks = bundle.getObject(*it->second.marks);
        } else {
            form = sourcepages::pageForm(document_->qpdf(), *dict, *visible, bundle, readable_, decoded_);
            if (!form) return false;
            marks = marksForm(*this, page, *visible, writer);
            if (marks && !sourcepages::streamsReadable(bundle, *marks)) return false;
            if (layers_) sourcepages::carryLayers(bundle, *document_, layers_->off());
            made[key] = {form->getObjGen(), marks ? std::optional<QPDFObjGen>(marks->getObjGen()) : std::nullopt};
        }

        writer.placeForm(*form, matrixOf(transform), frame);
        if (marks) writer.placeForm(*marks, matrixOf(transform), frame);
        if (losesText && !marks) {
            // The form is a copy of the source page: the answer worked out on
            // the source (by prepareDraw, as a rule) is the placed form's.
            *losesText = pageLosesText(page, *dict);
        } else if (losesText) {
            // The forms are copies of the source page and its marks, the same
            // in every bundle: the answer is kept for the next build.
            auto known = placedLoses_.find(page);
            if (known == placedLoses_.end())
                known = placedLoses_.emplace(page, placedLosesText(bundle, *form, marks)).first;
            *losesText = known->second;
        }
        return true;
    } catch (...) {
        base::passOnFaults();
        return false;
    }
}

}  // namespace plenwick
