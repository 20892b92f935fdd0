#pragma once
// The pieces of carrying a source page into a bundle, shared by
// FaithfulPDF::draw and the layer drawing probe: the box a reader shows, the
// page made into a form XObject of the bundle, the layers joined to the
// bundle's own, and the check that everything copied can be read.
//
// All of it works on qpdf documents directly; callers hold the source's lock.
#include <cstdint>
#include <optional>
#include <set>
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

// The page as a form XObject of `bundle`: its content as it stands, its own
// or inherited resources and its transparency group, copied from `source`
// (once per source and bundle: qpdf keeps the map of copied objects), with
// /BBox `visible`. A page whose content is one stream in filters we read
// keeps that stream's encoded bytes with its /Filter and /DecodeParms (the
// bytes are decoded once to check them, never re-encoded); content in
// several streams is decoded and joined. Before anything is copied, every
// stream the form reaches is checked readable (streamsReadable, with
// `readable` as its record for this source). The source's streams are copied
// into memory at once. Absent when the content or a stream the form reaches
// cannot be read; throws (qpdf's exceptions) when the page cannot be copied.
// `decoded` records the content streams found to decode in full; one found
// there is not decoded again.
std::optional<QPDFObjectHandle> pageForm(QPDF& source, const pdf::Object& page, const Rect& visible,
                                         QPDF& bundle, std::set<QPDFObjGen>& readable,
                                         std::set<QPDFObjGen>& decoded);

// What pageForm's form of the page will hold, read on the source without
// copying anything: its resources (the page's own or inherited, else an
// empty dictionary), and the content its stream decodes to (the one stream's
// own, or the streams' joined), absent when that cannot be read within
// maxBytes.
pdf::Object formResources(const pdf::Object& page);
std::optional<std::string> formContent(const pdf::Object& page, std::size_t maxBytes);

// `foreign`, an indirect object of a source, copied into `bundle` with its
// whole reach (QPDF::copyForeignObject). qpdf copies no node of the source's
// page tree (nor an object that its repair of the tree made one) and answers
// an empty handle for one; the bundle must never hold that (destroying the
// bundle would follow it), so this throws std::runtime_error instead.
QPDFObjectHandle copyObject(QPDF& bundle, QPDFObjectHandle foreign);

// Makes ahead of pageForm the checks it makes on the source's objects (the
// content carried encoded, and every stream the page's resources and group
// reach), with the same records, so that pageForm finds them made. Copies
// nothing; answers whether the checks passed.
bool checkPage(const pdf::Object& page, std::set<QPDFObjGen>& readable, std::set<QPDFObjGen>& decoded);

// Whether every stream reachable from `object` can be read and, for the
// general filters, decoded. Page objects and /Parent links are not followed
// (pages are never copied into a bundle). Indirect objects in `checked` were
// found readable before and are not read again; the walk adds those it finds
// readable (nothing when it answers false).
bool streamsReadable(QPDFObjectHandle object, std::set<QPDFObjGen>& checked);

// The same for an object of `bundle`: streams found readable before in the
// same bundle on the same thread are not read again.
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
