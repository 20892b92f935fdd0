#pragma once
// Label texts of a bundle: page labels, Bates numbers, page references, tab
// labels, the title case of titles typed in capitals, and the rectangle in
// which a label or stamp stands. Pure functions without state.
//
// Every number is written as plain decimal digits with a leading "-" for
// negative values and no grouping separators, whatever the locale. Every
// function accepts the whole 64-bit range without overflowing.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/Enums.h"
#include "model/Geometry.h"
#include "model/Model.h"

namespace plenwick::Labels {

// The widest Bates padding that takes effect.
inline constexpr std::int64_t maxBatesDigits = 12;

// The label of page number `n`; `total` is the whole that "Page n of total"
// prints. No text at all (not an empty text) for the format `none`.
std::optional<std::string> label(std::int64_t n, std::int64_t total, const PageLabelOptions& options);

// `prefix`, then `n` (0 when below 1) padded with leading zeros to
// `digits` (at most 12; none for 0 or negative). The number is never cut.
std::string bates(std::int64_t n, std::string_view prefix, std::int64_t digits);

// The reference of pages `first` to `last`: Bates numbers for the Bates
// format, plain decimal otherwise; one number when both are equal, else
// both joined by an en dash.
std::string reference(std::int64_t first, std::int64_t last, const PageLabelOptions& options);

// Tab label `n`: decimal for `numbers`; bijective base 26 (A...Z, AA...)
// for `letters`, where numbers below 1 count as 1.
std::string tab(std::int64_t n, TabStyle style);

// Mixed case for a title typed entirely in capitals ("STATEMENT OF CASE"
// becomes "Statement of Case"); any other title comes back trimmed of
// horizontal white space and otherwise unchanged.
std::string titleCase(std::string_view title);

// Where a label of `size` stands on `page` at `position`, `margin` points
// from the page edges (PDF user space, y up).
Rect stampRect(Size size, Rect page, StampPosition position, double margin);

}  // namespace plenwick::Labels
