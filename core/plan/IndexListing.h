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

// One cell escaped: empty for a text that shows nothing
// (base::unicode::showsNothing); otherwise without the characters the window does not show
// (base::unicode::withoutHidden) and with every line break but CR and LF as
// LF (base::unicode::withLineFeeds), an apostrophe before a text that then
// starts with = + - @, a tab or a carriage return and is not a number as a
// whole, then double quotes around a text containing a comma, a double quote
// or a line break (CR, LF), its double quotes doubled.
std::string csvCell(std::string_view text);

}  // namespace plenwick::IndexListing
