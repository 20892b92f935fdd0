/*
 * Tests stored suggestions against a project: pruned and pending filter the map through applies,
 * and use writes the titles that pass into its own copy of the project, leaving the caller's as it
 * was.
 */
#include "app/model/TitleSuggestions.h"

namespace plenwick::app::TitleSuggestions {

namespace {

// The pointer leads into the given project, so it holds only while that project lives and its
// lists stay unaltered; null when the identifier isn't found.
const BundleDocument* find(const BundleProject& project, const Uuid& id) {
    const auto position = project.locate(id);
    if (!position) return nullptr;
    return &project.sections.at(static_cast<std::size_t>(position->section))
                .documents.at(static_cast<std::size_t>(position->document));
}

}  // namespace

bool applies(const Uuid& id, const TitleSuggestion& suggestion, const BundleProject& project) {
    const BundleDocument* document = find(project, id);
    // With forTitle "Scan 1" and title "Lease", this holds while the document is called "Scan 1"
    // and fails once it is called "Lease" or anything else.
    return document != nullptr && document->title == suggestion.forTitle && document->title != suggestion.title;
}

TitleSuggestionMap pruned(const TitleSuggestionMap& suggestions, const BundleProject& project) {
    TitleSuggestionMap out;
    for (const auto& [id, suggestion] : suggestions) {
        if (applies(id, suggestion, project)) out.emplace(id, suggestion);
    }
    return out;
}

std::map<Uuid, std::string> pending(const TitleSuggestionMap& suggestions, const BundleProject& project) {
    std::map<Uuid, std::string> out;
    for (const auto& [id, suggestion] : suggestions) {
        if (applies(id, suggestion, project)) out.emplace(id, suggestion.title);
    }
    return out;
}

BundleProject use(const std::vector<Uuid>& ids, const TitleSuggestionMap& suggestions, BundleProject project) {
    // Which entries apply is decided once, against the project as given.
    const TitleSuggestionMap applying = pruned(suggestions, project);
    for (const Uuid& id : ids) {
        // A repeated identifier finds the same entry again and just rewrites the same title.
        const auto found = applying.find(id);
        if (found == applying.end()) continue;
        const auto position = project.locate(id);
        if (!position) continue;
        project.sections.at(static_cast<std::size_t>(position->section))
            .documents.at(static_cast<std::size_t>(position->document))
            .title = found->second.title;
    }
    return project;
}

}  // namespace plenwick::app::TitleSuggestions
