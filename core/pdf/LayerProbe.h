#pragma once
// The layer drawing probe: two small PDF files, each page testing one way of
// hiding content behind a layer, drawn through our own page drawing path into
// a bundle, whose pages a PDF renderer rasterises so that five cells of each
// page can be read. measured() runs it once per process; the readers of the
// drawing (layer states, content scan) are handed its answer.
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pdf/scan/LayerDrawing.h"

namespace plenwick::layerprobe {

// Each probe page is 40 × 8 points: five cells of 8 × 8, cell 4 the control
// square that every page paints.
using Cells = std::array<bool, 5>;

// Reads the five cells of each of the first `pages` pages of a PDF (its
// bytes), one entry per page: true for an inked cell; absent for a page that
// cannot be drawn.
using CellReader = std::function<std::vector<std::optional<Cells>>(const std::string& pdf, int pages)>;

// The pages of one probe file: 16 targets × 6 places of test pages, then four
// quirk pages.
inline constexpr int kTestPages = 96;
inline constexpr int kQuirkPages = 4;

// The probe file for a default configuration with base state OFF
// (allOffExcept) or not. ASCII text with an exact cross-reference table.
std::string probeFile(bool allOffExcept);

// The cells as poppler rasterises each page at one pixel per point onto white.
std::vector<std::optional<Cells>> popplerCells(const std::string& pdf, int pages);

// The measurement, with `cells` reading the bundle's pages.
LayerDrawing measure(const CellReader& cells);

// The process-wide value, made on the first read (on the reading thread;
// other first readers wait) and never changed afterwards: the measurement
// with poppler reading the cells, or the unmeasured value when anything of it
// fails. A failed measurement is not tried again. The probe documents are
// opened with the cautious value, so measuring never reads its own answer.
const LayerDrawing& measured();
// Whether measured() has made its value in this process (it is not made
// here).
bool isMeasured();

}  // namespace plenwick::layerprobe
