#pragma once
// Suggested index titles kept with the document title they were made for, so
// that a suggestion stops applying as soon as the document is renamed, and is
// never offered when the document already carries it. Pure operations on the
// dictionary from document identifier to suggestion against a project.
#include <map>
#include <string>
#include <vector>

#include "model/Model.h"
#include "model/Uuid.h"

namespace plenwick::app {

struct TitleSuggestion {
    std::string title;     // the suggested index title
    std::string forTitle;  // the document's title when the suggestion was asked for
    auto operator<=>(const TitleSuggestion&) const = default;
};

using TitleSuggestionMap = std::map<Uuid, TitleSuggestion>;

namespace TitleSuggestions {

// Whether the suggestion applies: the document exists (the first with that
// identifier, sections in order), its title equals forTitle exactly and
// differs from the suggested title.
bool applies(const Uuid& id, const TitleSuggestion& suggestion, const BundleProject& project);

// The entries that apply, unchanged.
TitleSuggestionMap pruned(const TitleSuggestionMap& suggestions, const BundleProject& project);

// The suggested title of every entry that applies.
std::map<Uuid, std::string> pending(const TitleSuggestionMap& suggestions, const BundleProject& project);

// The project with each listed document, in the order given, retitled to its
// applying suggestion; identifiers without one are skipped.
BundleProject use(const std::vector<Uuid>& ids, const TitleSuggestionMap& suggestions, BundleProject project);

}  // namespace TitleSuggestions

}  // namespace plenwick::app
