// Drawing source pages into a bundle: the page carried over verbatim as a
// form XObject of the bundle, its layers joined to the bundle's, its marks
// drawn over it; or, for a file that allows only low-quality printing, a
// raster of it.
#include <exception>

#include "pdf/FaithfulPDF.h"
#include "pdf/SourcePages.h"
#include "platform/writer/BundleWriter.h"

namespace plenwick {

namespace {

bool hasRedactAnnotation(const pdf::Object& page) {
    for (const pdf::Object& annotation : pdf::dictionaries(page, "Annots"))
        if (pdf::name(annotation, "Subtype") == std::optional<std::string>("Redact")) return true;
    return false;
}

platform::Matrix matrixOf(const AffineTransform& t) { return {t.a, t.b, t.c, t.d, t.tx, t.ty}; }

}  // namespace

bool FaithfulPDF::draw(std::int64_t page, platform::BundleWriter& writer, const AffineTransform& transform,
                       const Rect& frame) {
    try {
        std::lock_guard<std::mutex> guard(lock_);
        auto dict = document_->page(page);
        if (!dict) return false;
        if (hasRedactAnnotation(*dict)) return false;
        auto visible = sourcepages::visibleBox(*dict);
        if (!visible) return false;

        QPDF& bundle = writer.document();
        auto form = sourcepages::pageForm(document_->qpdf(), *dict, *visible, bundle);
        if (!form || !sourcepages::streamsReadable(bundle, *form)) return false;
        if (layers_) sourcepages::carryLayers(bundle, *document_, layers_->off());

        writer.placeForm(*form, matrixOf(transform), frame);
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace plenwick
