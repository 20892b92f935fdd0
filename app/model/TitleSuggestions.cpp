#include "augurine/TitleSuggestions.h"

namespace augurine::TitleSuggestions {

namespace {

const plenwick::BundleDocument* find(const plenwick::BundleProject& project, const plenwick::Uuid& id) {
    const auto position = project.locate(id);
    if (!position) return nullptr;
    return &project.sections.at(static_cast<std::size_t>(position->section))
                .documents.at(static_cast<std::size_t>(position->document));
}

}  // namespace

bool applies(const plenwick::Uuid& id, const TitleSuggestion& suggestion, const plenwick::BundleProject& project) {
    const plenwick::BundleDocument* document = find(project, id);
    return document != nullptr && document->title == suggestion.forTitle && document->title != suggestion.title;
}

TitleSuggestionMap pruned(const TitleSuggestionMap& suggestions, const plenwick::BundleProject& project) {
    TitleSuggestionMap out;
    for (const auto& [id, suggestion] : suggestions) {
        if (applies(id, suggestion, project)) out.emplace(id, suggestion);
    }
    return out;
}

std::map<plenwick::Uuid, std::string> pending(const TitleSuggestionMap& suggestions,
                                              const plenwick::BundleProject& project) {
    std::map<plenwick::Uuid, std::string> out;
    for (const auto& [id, suggestion] : suggestions) {
        if (applies(id, suggestion, project)) out.emplace(id, suggestion.title);
    }
    return out;
}

plenwick::BundleProject use(const std::vector<plenwick::Uuid>& ids, const TitleSuggestionMap& suggestions,
                            plenwick::BundleProject project) {
    // Which entries apply is decided once, against the project as given.
    const TitleSuggestionMap applying = pruned(suggestions, project);
    for (const plenwick::Uuid& id : ids) {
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

}  // namespace augurine::TitleSuggestions
