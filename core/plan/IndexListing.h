#pragma once
// The index as a listing for spreadsheets: the CSV text of a plan's
// documents.
#include <string>
#include <string_view>

#include "model/Model.h"
#include "plan/BundlePlan.h"

namespace plenwick::IndexListing {

// The CSV listing: a header row, then one row per document entry of `plan`
// (bundle order), ten cells each, every row ended by CR LF. `plan` must have
// been made from `project`; a document entry whose section or document does
// not exist in `project` gets empty project cells (section, title, date,
// source file) rather than reading out of bounds.
std::string csv(const BundleProject& project, const BundlePlan& plan);

// One cell escaped: an apostrophe before a text that starts with = + - @ and
// is not a number as a whole, then double quotes around a text containing a
// comma, a double quote, CR or LF (with its double quotes doubled).
std::string csvCell(std::string_view text);

}  // namespace plenwick::IndexListing
