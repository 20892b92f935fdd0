#pragma once
// The layer drawing probe: two small PDF files, each page testing one way of
// hiding content behind a layer, drawn through our own page drawing path into
// a bundle, whose pages a PDF renderer rasterises so that five cells of each
// page can be read. LayerDrawing::measured() runs it once per process.
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pdf/LayerDrawing.h"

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

}  // namespace plenwick::layerprobe
