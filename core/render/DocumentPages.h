#pragma once
// The pages of the source documents in a bundle: each drawn as its reader
// shows it, or replaced by a placeholder that says why it is left out, or by
// a notice that it is missing; the page label every planned page may carry;
// the exhibit stamp on each document's first page; and the tests whether a
// label or stamp lies on words of the source page beneath it.
#include <optional>
#include <string>
#include <string_view>

#include "model/Geometry.h"
#include "pdf/Findings.h"
#include "render/Warnings.h"  // leaveOutReason and the notices' texts

namespace plenwick::BundleRenderer {

// The exhibit stamp's text: the tab word, trimmed and upper-cased, a space
// and the tab label; the tab label alone when the word is blank.
std::string stampText(std::string_view word, std::string_view tabLabel);

// Whether a page with these findings shows hidden layers and would be drawn
// if hidden layers were allowed: the pages that putting hidden layers in
// would bring into the bundle.
bool hiddenLayersAlone(const PageFindings& findings);

// The exhibit stamp: the tab label boxed in the top right corner of each
// document's first page (stampText, exhibitStampRect). Not to be confused
// with the page label, which every page may carry where the label options
// put it (its rectangle is Labels::stampRect).
inline constexpr double kExhibitStampHeight = 26;
inline constexpr double kExhibitStampFontSize = 12;  // bold
inline constexpr double kExhibitStampPadding = 8;    // left and right of the text
// The distance of the page label and of the exhibit stamp from the page's edges.
inline constexpr double kEdgeMargin = 22;

// The exhibit stamp's box on a page of pw x ph (PDF user space) for a stamp
// text `textWidth` points wide: kExhibitStampHeight high, kEdgeMargin from
// the top and right edges, whatever the page label's position.
Rect exhibitStampRect(double textWidth, double pw, double ph);

}  // namespace plenwick::BundleRenderer
