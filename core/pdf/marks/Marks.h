#pragma once
// Annotation marks: what a reader would show of a source page's annotations
// and what the bundle can reproduce of it.
//
// Each annotation of a page is drawn as a mark, ignored because a reader
// would not show it either, or left out and counted. A mark is either
//  - a `kit` mark, drawn the way a PDF viewer draws the annotation: from its
//    normal appearance stream, placed with `matrix` (which holds the form's
//    own /Matrix; its group left out, as viewers leave it out), or,
//    when the viewer makes the look itself (no appearance stream, a form
//    field whose look is built from its value, a highlight whose appearance
//    poppler replaces), by poppler from the marks copy of the document; or
//  - a `shape` mark: a simple shape without appearance stream (square,
//    circle, polygon, polyline, caret, squiggly) that we draw ourselves.
//
// The marks copy is a copy of the source, made once per document, whose pages
// hold only their kit marks (retyped where a widget must show its stored
// appearance) and no content. It keeps the source's page order; a page of
// more than kCopyPageMarks kit marks keeps the first of them, the rest go in
// turn to pages added after the source's, each a copy of it (its boxes,
// rotation and resources) holding as many: poppler walks every annotation of
// a page each time it draws it (and reads none of a page that lists more than
// 10,000), so a drawing costs at most that many, however many marks the
// source page has. Each annotation of the copy is an object of its own,
// named (/NM) after it; poppler's annotation for a mark is the one of that
// name on the mark's page of the copy (poppler leaves out of its list the
// annotations it cannot read), and a mark is then drawn by its page there
// and its position among poppler's annotations of that page.
//
// Whether marks cover words is measured by drawing them into two small
// bitmaps (one white, one black beneath) and comparing, under the word boxes
// of poppler's page text.
//
// Every operation taking a Source runs with its document's lock held by the
// caller (a page drawing or a page's findings); none of them takes it.
//
// Defined in Annotations.cpp (which annotations count, the dictionary
// readers), MarksCopy.cpp (collecting pages, the marks copy and the looks
// drawn from it), Shapes.cpp (shapes drawn with cairo, drawMark) and
// Coverage.cpp (coverage, coversWords, wordsUnder).
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include <cairo.h>

#include "model/Geometry.h"
#include "pdf/scan/LayerStates.h"
#include "platform/pdf/PdfAccess.h"
#include "platform/pdf/PdfDocument.h"

typedef struct _PopplerPage PopplerPage;

namespace plenwick {
namespace marks {

// One annotation drawn over a source page.
struct Mark {
    enum class Kind { kit, shape };
    Kind kind = Kind::kit;
    pdf::Object annotation;  // the annotation dictionary (in the source document)
    std::string subtype;     // its /Subtype
    // Where it shows, in page space: its normalised /Rect, or for a mark that
    // keeps upright on a turned page (uprightTurn) that rectangle turned.
    Rect rect;

    // Kit marks only.
    std::string kitType;                    // the type it is drawn as: the subtype, or "Stamp" when retyped
    std::optional<pdf::Object> appearance;  // the normal appearance stream
    // The appearance's form space → page space (/Matrix, then /BBox fitted
    // onto /Rect, then the upright turn where there is one), as
    // [a b c d e f].
    std::array<double, 6> matrix{1, 0, 0, 1, 0, 0};
    std::optional<pdf::Object> oc;  // the annotation's /OC dictionary
    // The look is made by the viewer (poppler draws it from the marks copy)
    // rather than placed from `appearance`.
    bool synthesised = false;
    // The page of the marks copy that holds it, and its position among that
    // page's annotations.
    std::int64_t copyPage = -1;
    std::int64_t copyIndex = -1;
};

// What the annotation reader keeps per document (collected pages, the page
// text and marks renderings); defined with the reader.
struct Cache;

// One opened source as the mark readers see it: its parsed document, its
// layer states (null without optional content) and the cache kept for it.
class Source {
public:
    Source(pdf::Document& document, const LayerStates* layers, std::shared_ptr<Cache>& cache)
        : document_(document), layers_(layers), cache_(cache) {}
    pdf::Document& document() const { return document_; }
    std::int64_t pageCount() const { return document_.pageCount(); }
    const LayerStates* layers() const { return layers_; }
    std::shared_ptr<Cache>& cache() const { return cache_; }

private:
    pdf::Document& document_;
    const LayerStates* layers_;
    std::shared_ptr<Cache>& cache_;
};

enum class AnnotationClass {
    drawn,       // a reader shows and prints it
    notShown,    // a reader shows nothing of it in print
    leftOut,     // it prints but cannot be reproduced
    screenOnly,  // shown on screen, not printed
};

enum class KitDrawing { drawable, invisible, leftOut };

// Everything collected from one page's annotations.
struct Collected {
    std::vector<Mark> list;            // the marks to draw, in /Annots order
    std::int64_t leftOut = 0;          // shown by readers, left out here (unsure fields included)
    bool uncovers = false;             // a left-out annotation with an appearance lies over words
    bool secret = false;               // a printable password field would print what was typed
    std::int64_t links = 0;            // internal links
    std::vector<std::string> unsure;   // full names of unsure filled-in fields, in /Annots order
};

struct Coverage {
    double fraction = 0;     // 0...1
    std::int64_t pixels = 0;
};

// ---- Page operations (the document's lock held)

// The marks of a page, collecting the page first when it has not been.
const std::vector<Mark>& pageMarks(const Source& pdf, std::int64_t page);
// The whole collection of a page (cached with its marks).
const Collected& collected(const Source& pdf, std::int64_t page);
// Text-field appearance scans run so far for the document (each appearance
// stream is read once).
std::size_t appearanceScans(const Source& pdf);
// Annotation flags set in the marks copy so far for the document (drawing
// the looks poppler makes shows and hides annotations through them).
std::size_t flagChanges(const Source& pdf);
// Annotations of the marks copy that poppler's drawings went through so far
// for the document (each drawing walks every annotation of the copy's page).
std::size_t annotationsWalked(const Source& pdf);
// Some mark of the list covers at least 70 % of a word box of the page.
bool coversWords(const Source& pdf, const std::vector<Mark>& marks, std::int64_t page);
// Word boxes of the page's text under rect (page space).
std::vector<Rect> wordsUnder(const Source& pdf, std::int64_t page, const Rect& rect, bool numbers);
// How much of box the mark covers opaquely.
Coverage coverage(const Source& pdf, std::int64_t page, const Mark& mark, const Rect& box);
// Draws one mark into a context whose space is the page's user space.
void drawMark(const Source& pdf, std::int64_t page, const Mark& mark, cairo_t* cr);
// Draws the synthesised looks among marks (kit marks of this page) with
// poppler, in one pass, into a context whose space is the page's user space.
void drawSynthesised(const Source& pdf, std::int64_t page, const std::vector<const Mark*>& marks, cairo_t* cr);
// The catalog's /AcroForm has /NeedAppearances true.
bool needsAppearances(const Source& pdf);
// An XFA form with no AcroForm fields to fall back on.
bool isXFAForm(const Source& pdf);

// ---- Annotation dictionaries

// Subtypes that never count as hiding words (thin marks, icons, links).
const std::unordered_set<std::string>& nonCoveringSubtypes();

AnnotationClass annotationClass(const pdf::Object& annotation, const std::string& subtype, const LayerStates* layers);
// needsAppearances: the form asks readers to build field looks; a widget
// without appearance whose built look shows something (builtLookShows) is
// then drawable.
KitDrawing kitDrawing(const pdf::Object& annotation, const std::string& subtype,
                      const std::optional<pdf::Object>& appearance, bool needsAppearances = false);
// Whether the look a reader builds for a widget shows something whatever its
// value: a border or background colour, or a caption (/MK /BC, /BG, /CA).
bool builtLookShows(const pdf::Object& widget);
// Whether poppler draws a highlight of its own in place of the annotation's
// appearance stream (from /QuadPoints, /C and /CA, multiplying with the page
// beneath): it does for a Highlight whose appearance has no graphics states
// (/Resources /ExtGState), where a blend mode or opacity would be set.
bool readerDrawsOwnHighlight(const std::string& subtype, const pdf::Object& appearance);
// For annotations without appearance: whether the shape we draw shows
// anything; none when the subtype is not one we draw.
std::optional<bool> shapeMark(const pdf::Object& annotation, const std::string& subtype);

// From the first four numbers of /Rect; none with fewer.
std::optional<Rect> normalizedRect(const pdf::Object& annotation);
// The normal appearance stream (/AP /N, or its /AS state).
std::optional<pdf::Object> appearance(const pdf::Object& annotation);
bool hasAppearanceEntry(const pdf::Object& annotation);
double borderWidth(const pdf::Object& annotation);
std::optional<Color> color(const pdf::Object& annotation, std::string_view key);
bool isFilled(const pdf::Object& annotation, const std::string& subtype);
// The box of an appearance stream as viewers draw it: its /BBox when that is
// an array whose first four entries are numbers. Without one poppler draws
// nothing of the appearance (whatever its /Subtype: it draws an image, say,
// only when it has such a box, and then as a form).
std::optional<Rect> formBox(const pdf::Object& stream);
// Form space of an appearance stream → page space for an annotation at rect.
std::array<double, 6> appearanceMatrix(const pdf::Object& stream, const Rect& rect);
// A mark that keeps upright (flag NoRotate, and every note: poppler keeps a
// Text annotation upright whatever its flags) on a page turned by `rotate`
// (0, 90, 180 or 270) is drawn by viewers turned back by the page's angle
// about the upper-left corner of its box (rect: its /Rect, or for a shape we
// draw shapePivotBox), so that it shows upright: that turn, in page space;
// none for other marks and unturned pages. (NoZoom asks viewers to keep a
// mark's size at other zooms than 100 %; poppler draws such a mark as any
// other at every scale, and so does the bundle.)
std::optional<AffineTransform> uprightTurn(const pdf::Object& annotation, const Rect& rect, int rotate);
// The box about whose upper-left corner a shape without appearance (rect:
// its normalised /Rect) keeps upright: poppler turns a polygon's or
// polyline's look about the box of its /Rect and /Vertices grown by its
// border width (at least 1), a square's or circle's about its /Rect.
Rect shapePivotBox(const pdf::Object& annotation, const Rect& rect);
// The bounding box of rect as t maps it.
Rect mapped(const AffineTransform& t, const Rect& rect);

// Draws a shape mark into a context whose space is page space; visible: the
// part of the page that can show (loops driven by the file's numbers are
// bounded by it).
void drawShape(const pdf::Object& annotation, cairo_t* cr, const Rect& visible);

// Coverage limits: a dash pattern whose period is shorter than this draws a
// solid line, and so does one that would make more dashes than kMaxDashes.
inline constexpr double kMinDashPeriod = 0.5;
inline constexpr double kMaxDashes = 20000;
// Squiggly steps drawn for one annotation, at most.
inline constexpr std::int64_t kMaxSquigglySteps = 200000;
// Annotations read on one page; the rest are counted as left out.
inline constexpr std::size_t kMaxAnnotations = 20000;
// Kit marks on one page of the marks copy, at most.
inline constexpr std::size_t kCopyPageMarks = 64;
// Screen-only marks measured for covered words on one page.
inline constexpr std::size_t kMaxScreenOnlyTests = 256;
// Polygon and polyline points read, at most.
inline constexpr std::size_t kMaxVertices = 65536;

}  // namespace marks
}  // namespace plenwick
