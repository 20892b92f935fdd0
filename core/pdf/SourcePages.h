#pragma once
// The pieces of carrying a source page into a bundle, shared by
// FaithfulPDF::draw and the layer drawing probe: the box a reader shows, the
// page made into a form XObject of the bundle, the layers joined to the
// bundle's own, and the check that everything copied can be read.
//
// All of it works on qpdf documents directly; callers hold the source's lock.
#include <cstdint>
#include <optional>
#include <string>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "model/Geometry.h"
#include "platform/pdf/PdfAccess.h"

namespace plenwick {

namespace pdf {
class Document;
}

namespace sourcepages {

// What a reader shows of the page: the crop box intersected with the media
// box (the media box when they do not overlap), as the page's frame for the
// page text and the renderer's fitting has it. Absent when it has no area.
std::optional<Rect> visibleBox(const pdf::Object& page);

// The decoded content of the page: its content streams joined by line feeds.
// Absent when a content stream cannot be decoded or is too large.
std::optional<std::string> pageContent(const pdf::Object& page);

// The page as a form XObject of `bundle`: its content as it stands, its own
// or inherited resources and its transparency group, copied from `source`
// (once per source and bundle: qpdf keeps the map of copied objects), with
// /BBox `visible`. The source's streams are copied into memory at once.
// Throws (qpdf's exceptions) when the page cannot be copied; absent when its
// content cannot be decoded.
std::optional<QPDFObjectHandle> pageForm(QPDF& source, const pdf::Object& page, const Rect& visible,
                                         QPDF& bundle);

// Whether every stream reachable from `object` (a copied object of `bundle`)
// can be read and, for the general filters, decoded. Streams found readable
// before in the same bundle on the same thread are not read again.
bool streamsReadable(QPDF& bundle, QPDFObjectHandle object);

// Joins the source's optional-content groups to the bundle's
// /OCProperties: every group that the source lists (/OCGs, /D /ON, /D /OFF)
// is copied and listed in the bundle's /OCGs, and the groups in `off` (those
// off when the source opens, a base state of OFF already expanded) are listed
// in the bundle's /D /OFF. Does nothing for a source without /OCProperties.
// Adding a source twice adds nothing the second time.
void carryLayers(QPDF& bundle, pdf::Document& source, const pdf::ObjectSet& off);

// The pixel size of the raster of a region of `width` × `height` points drawn
// at `scale` (the placement's scale): FaithfulPDF::lowDPI at most, fewer dots
// when the page is shrunk, 100,000,000 pixels at most; each side at least 1.
struct PixelSize {
    std::int64_t width = 1;
    std::int64_t height = 1;
    bool operator==(const PixelSize&) const = default;
};
PixelSize rasterSize(double width, double height, double scale);

// Raster tiles are at most this many pixels on a side.
inline constexpr std::int64_t kTileSide = 4096;

}  // namespace sourcepages
}  // namespace plenwick
