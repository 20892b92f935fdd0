#pragma once
// Turns a project into a plan: the order of every page (cover, index pages,
// per section its divider, per document its tab sheet and its pages), blank
// pages for two-sided output, numbers and labels, the document and section
// entries with their references, the index rows, the bookmarks and the
// warnings. Pure: reads only the project (trusting each document's page
// count), opens no file and keeps nothing between calls.
//
// The number of index pages moves every later page and the index prints
// those pages' numbers, so `solve` plans, lays the index out, and plans again
// with the number of index pages the layout needs until it fits.
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "model/Model.h"
#include "plan/BundlePlan.h"

namespace plenwick::Planner {

// The most pages a bundle may have. Page counts come from files and project
// files; a project beyond this (or whose page numbers or tab numbers would
// not fit in 64 bits) is refused before anything is allocated for it.
inline constexpr std::int64_t maxPages = 1'000'000;

// Planning refused: the project's numbers are beyond what a bundle can hold.
// `what()` is a sentence that can be shown to the user as it stands.
struct Refusal : std::runtime_error {
    using std::runtime_error::runtime_error;
};

using LayoutFunction = std::function<IndexLayout(const BundlePlan&)>;

// The plan with its index laid out by IndexLayout::make (the settle loop).
// Throws Refusal for a project beyond the limits above.
BundlePlan solve(const BundleProject& project);

// The settle loop with the given layout in place of IndexLayout::make.
BundlePlan solve(const BundleProject& project, const LayoutFunction& layout);

// The plan for a fixed number of index pages; its `index` stays the default
// layout without pages. Throws Refusal for a project beyond the limits above
// (an absurd `indexPages` included).
BundlePlan plan(const BundleProject& project, std::int64_t indexPages);

}  // namespace plenwick::Planner
