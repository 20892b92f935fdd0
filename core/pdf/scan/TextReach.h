#pragma once
// Where a page's text can lie, found cheaply from its content streams.
//
// Poppler's page text gives each character a box; the word tests ask whether
// a character's centre lies under a rectangle. Extracting that text costs a
// whole run of poppler over the page (every font of the page is built), so a
// word test first asks this scan: it follows the text state through the
// page's content (BT/ET, Tm, Td, TD, T*, ', ", TL, Tc, Tw, Tz, Ts, Tf, TJ
// offsets, cm, q/Q, form XObjects) and gives boxes, in the page's user space,
// that hold the centre of every character poppler could report for the page.
//
// The boxes are generous, never tight: glyph advances are taken as ranges
// (the smallest and largest width the font can give, with character and word
// spacing), the cross-baseline extent as two font sizes each way (poppler's
// ascent and descent are each below three, so a character's centre lies
// within 1.5 of the baseline; the rest covers words of one line merged)
// plus a point and a half, and a marked-content
// span with a replacement text (/ActualText) as the hull of what it draws.
// When a bound cannot be told for sure the page's reach is unknown: Type 3
// and vertical fonts, a font that cannot be found, a font set through an
// ExtGState, inline images, a stream that cannot be decoded or whose syntax
// is anything but plain (the scan reads streams with a small reader of its
// own, far cheaper than qpdf's objects, that gives up wherever poppler's
// reader could read otherwise), forms nested too deep or drawn in a cycle,
// work beyond the budget, and any annotation with an appearance stream.
//
// No file makes anything here throw (base/Faults.h).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "model/Geometry.h"
#include "platform/pdf/PdfAccess.h"

namespace plenwick {

namespace textreach {

// Boxes kept for one page; beyond it neighbouring boxes are merged.
inline constexpr std::size_t kMaxBoxes = 1024;
// Work of one page: decoded bytes, streams run, operators read.
inline constexpr std::size_t kMaxBytes = 16u << 20;
inline constexpr std::size_t kMaxStreams = 512;
inline constexpr std::size_t kMaxOperators = 1u << 21;
// Form XObjects nested deeper than this make the reach unknown.
inline constexpr int kMaxDepth = 15;

// What the scan needs of a font: the range of its glyph widths (in text
// space units of one font size), and how its strings split into glyphs.
struct FontReach {
    bool usable = false;       // false: Type 3, vertical, unknown
    double minWidth = 0;       // ≤ 0
    double maxWidth = 1.5;     // ≥ 1.5
    int minBytes = 1;          // bytes of one glyph's code
    int maxBytes = 1;
};
// Font dictionaries already weighed, by identity; shared by the pages of one
// document.
using FontMemo = pdf::ObjectMap<FontReach>;

FontReach fontReach(const pdf::Object& font);

// The boxes of page (a page dictionary); none when its reach is unknown.
// fonts: a memo of the document's fonts, or null.
std::optional<std::vector<Rect>> pageReach(const pdf::Object& page, FontMemo* fonts = nullptr);

// Whether some box reaches rect (edges touching count).
bool reaches(const std::vector<Rect>& boxes, const Rect& rect);

}  // namespace textreach
}  // namespace plenwick
