#pragma once
// The work a page would give poppler, bounded before the page reaches it.
//
// Poppler extracts a page's text and draws its annotations' looks for us,
// and cannot be interrupted while it does. A hostile page can make that work
// endless: form XObjects that draw one another many times over (each level
// multiplies the number of drawings), or streams that inflate to gigabytes.
// This walk counts what poppler would run, with the multiplicity of every
// form drawing, and decodes each stream it would touch within a budget; a
// page over budget is never given to poppler (it becomes a could-not-be-drawn
// placeholder).
#include <cstddef>
#include <cstdint>

#include "platform/pdf/PdfAccess.h"

namespace plenwick::pagecost {

// Form and image drawings of one page, each form counted as often as it is
// drawn (through the forms that draw it), its annotations' looks included,
// and one for each entry of its annotation list.
inline constexpr std::uint64_t kMaxDrawings = 100'000;
// Decoded bytes of the distinct streams the page reaches: its content, its
// forms, its annotations' looks, the glyph procedures of Type 3 fonts.
inline constexpr std::size_t kMaxDecodedBytes = 64u << 20;
// Decoded bytes of one font's /ToUnicode map.
inline constexpr std::size_t kMaxToUnicodeBytes = 8u << 20;
// Forms nested deeper than this are over budget.
inline constexpr int kMaxDepth = 64;

// Whether page (a page dictionary) stays within every budget above. A stream
// that cannot be decoded at all is skipped (drawing the page finds it). No
// file makes it throw (base/Faults.h). `mapsWithin`, when given, holds the /ToUnicode maps of the same
// document measured within their bound by earlier calls (one font serves
// many pages): they are not decoded again, and the maps this call measures
// within it are added.
bool withinBudget(const pdf::Object& page, pdf::ObjectSet* mapsWithin = nullptr);

}  // namespace plenwick::pagecost
