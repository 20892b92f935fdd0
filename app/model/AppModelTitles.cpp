// Using and dismissing title suggestions, with undo.
#include "app/model/AppModel.h"

namespace plenwick::app {

// A stored suggestion that no longer applies to the project gives nothing here, yet it stays in
// the map: reading a title never changes the model's state.
std::optional<QString> AppModel::suggestedTitle(const Uuid& id) const {
    auto it = titleSuggestions_.find(id);
    if (it == titleSuggestions_.end() || !TitleSuggestions::applies(id, it->second, project_))
        return std::nullopt;
    return QString::fromStdString(it->second.title);
}

void AppModel::useSuggestedTitle(const Uuid& id, UndoStack* undo) {
    const auto title = suggestedTitle(id);
    if (!title) return;
    const auto at = project_.locate(id);
    BundleProject p = project_;
    BundleDocument& d = p.sections[at->section].documents[at->document];
    // Registered before the assignment below, while d still holds the title that undo has to put
    // back.
    registerTitleUndo({{id, d.title}}, undo);
    d.title = title->toStdString();
    setProject(std::move(p));
    // Undo restores the title alone; a suggestion erased here does not come back with it.
    auto suggestions = titleSuggestions_;
    suggestions.erase(id);
    setTitleSuggestions(std::move(suggestions));
    announce(QStringLiteral("Title set to ") + *title);
}

void AppModel::useAllSuggestedTitles(UndoStack* undo) {
    const auto pending = TitleSuggestions::pending(titleSuggestions_, project_);
    if (pending.empty()) return;
    std::map<Uuid, std::string> putBack;
    BundleProject p = project_;
    for (const auto& [id, title] : pending) {
        const auto at = p.locate(id);
        if (!at) continue;
        BundleDocument& d = p.sections[at->section].documents[at->document];
        putBack.emplace(id, d.title);
        d.title = title;
    }
    // One map for the whole batch, so a single undo puts back every title changed above.
    registerTitleUndo(putBack, undo);
    setProject(std::move(p));
    for (const auto& [id, title] : pending) {
        auto suggestions = titleSuggestions_;
        suggestions.erase(id);
        setTitleSuggestions(std::move(suggestions));
    }
    const auto n = pending.size();
    announce(QStringLiteral("Used ") + QString::number(n) + QStringLiteral(" suggested title") +
             (n == 1 ? QString() : QStringLiteral("s")));
}

void AppModel::dismissSuggestedTitle(const Uuid& id) {
    auto suggestions = titleSuggestions_;
    // With no suggestion for this document the setter is not called.
    if (suggestions.erase(id) == 0) return;
    setTitleSuggestions(std::move(suggestions));
}

// Without an undo stack the callers still change the titles, only with no way back.
void AppModel::registerTitleUndo(const std::map<Uuid, std::string>& titles, UndoStack* undo) {
    if (!undo || titles.empty()) return;
    // The redo puts back what the undo found, so both are worked out when
    // they run, from the titles in force then.
    auto reverse = std::make_shared<std::map<Uuid, std::string>>();
    // The stack keeps these closures, so they hold the model weakly and do nothing once it has
    // gone.
    QPointer<AppModel> self(this);
    const QString name =
        titles.size() == 1 ? QStringLiteral("Use Suggested Title") : QStringLiteral("Use Suggested Titles");
    undo->push(
        name,
        [self, titles, reverse] {
            // If "A" became "B" and was then edited to "C", undo notes "C" and sets "A"; redo then
            // sets "C", not "B".
            if (!self) return;
            *reverse = self->swapTitles(titles);
        },
        [self, reverse] {
            if (!self) return;
            self->swapTitles(*reverse);
        });
}

// Sets the given titles and returns those they replaced, which is what reverses the call. A
// document no longer in the project is skipped and left out of the result.
std::map<Uuid, std::string> AppModel::swapTitles(const std::map<Uuid, std::string>& titles) {
    std::map<Uuid, std::string> noted;
    BundleProject p = project_;
    for (const auto& [id, title] : titles) {
        const auto at = p.locate(id);
        if (!at) continue;
        BundleDocument& d = p.sections[at->section].documents[at->document];
        noted.emplace(id, d.title);
        d.title = title;
    }
    setProject(std::move(p));
    return noted;
}

}  // namespace plenwick::app
