/*
 * Computes sidebar edits as new project values, leaving the caller's project untouched. For undo,
 * recordDocuments and recordSection note what is removed and where it stood, and
 * restoringDocuments and restoringSection put it back into a project that may have changed since.
 * Items are therefore found again by id, and recorded indexes are clamped to what the project now
 * holds.
 */
#include "app/model/SidebarRules.h"

#include <algorithm>

#include "model/Text.h"

namespace plenwick::app {

BundleProject movingDocuments(const BundleProject& project, std::int64_t section,
                              const std::set<std::int64_t>& offsets, std::int64_t destination) {
    // A section index out of range gives the project back unchanged.
    if (section < 0 || section >= static_cast<std::int64_t>(project.sections.size())) return project;
    BundleProject p = project;
    auto& docs = p.sections[static_cast<std::size_t>(section)].documents;
    docs = movedElements(docs, offsets, destination);
    return p;
}

std::vector<RemovedDocument> recordDocuments(const BundleProject& project, const Sources& sources,
                                             const std::set<Uuid>& missing,
                                             const std::map<Uuid, TitleSuggestion>& suggestions,
                                             const std::set<Uuid>& ids) {
    std::vector<RemovedDocument> out;
    std::set<Uuid> seen;
    for (std::size_t s = 0; s < project.sections.size(); ++s) {
        const BundleSection& section = project.sections[s];
        for (std::size_t d = 0; d < section.documents.size(); ++d) {
            const BundleDocument& doc = section.documents[d];
            // A document id that occurs twice is recorded only at its first place; ids not in the
            // project leave no record.
            if (!ids.count(doc.id) || !seen.insert(doc.id).second) continue;
            RemovedDocument r;
            r.document = doc;
            r.section = section.id;
            r.sectionIndex = static_cast<std::int64_t>(s);
            r.index = static_cast<std::int64_t>(d);
            if (auto it = sources.find(doc.id); it != sources.end()) r.bytes = it->second;
            r.missing = missing.count(doc.id) > 0;
            if (auto it = suggestions.find(doc.id); it != suggestions.end()) r.suggestion = it->second;
            out.push_back(std::move(r));
        }
    }
    return out;
}

BundleProject restoringDocuments(BundleProject project, const std::vector<RemovedDocument>& removed) {
    std::vector<const RemovedDocument*> order;
    for (const RemovedDocument& r : removed) order.push_back(&r);
    // Lowest position first, so each index is right when it is used. With B and C taken from A B C
    // D, inserting B at 1 and then C at 2 restores the order; C first would give A B D C.
    std::stable_sort(order.begin(), order.end(), [](const RemovedDocument* a, const RemovedDocument* b) {
        return std::pair(a->sectionIndex, a->index) < std::pair(b->sectionIndex, b->index);
    });
    for (const RemovedDocument* r : order) {
        // A document already in the project is left where it is, so restoring twice adds no
        // duplicate.
        if (project.locate(r->document.id)) continue;
        if (project.sections.empty()) project.sections.push_back(BundleSection{Uuid::random(), "", false, {}});
        auto it = std::find_if(project.sections.begin(), project.sections.end(),
                               [&](const BundleSection& s) { return s.id == r->section; });
        const bool own = it != project.sections.end();
        if (!own) {
            const auto last = static_cast<std::int64_t>(project.sections.size()) - 1;
            // The document's own section is gone, so the one now at its old position takes it, or
            // the last one if there are fewer. The recorded index means nothing there, and the
            // document goes to the end.
            it = project.sections.begin() + std::clamp<std::int64_t>(r->sectionIndex, 0, last);
        }
        auto& docs = it->documents;
        const auto size = static_cast<std::int64_t>(docs.size());
        const auto at = own ? std::clamp<std::int64_t>(r->index, 0, size) : size;
        docs.insert(docs.begin() + at, r->document);
    }
    return project;
}

// Needs the project from both sides of the removal: the section's contents come from `before`, and
// a section found only in `after` is noted as made by the removal. None when `before` has no such
// section.
std::optional<RemovedSection> recordSection(const BundleProject& before, const BundleProject& after, const Uuid& id) {
    for (std::size_t i = 0; i < before.sections.size(); ++i) {
        const BundleSection& s = before.sections[i];
        if (s.id != id) continue;
        RemovedSection r;
        r.id = s.id;
        r.title = s.title;
        r.divider = s.divider;
        r.index = static_cast<std::int64_t>(i);
        for (const BundleDocument& d : s.documents) r.documents.push_back(d.id);
        for (const BundleSection& a : after.sections) {
            const bool existed = std::any_of(before.sections.begin(), before.sections.end(),
                                             [&](const BundleSection& b) { return b.id == a.id; });
            if (!existed) r.made = a.id;
        }
        return r;
    }
    return std::nullopt;
}

BundleProject restoringSection(BundleProject project, const RemovedSection& removed) {
    const bool present = std::any_of(project.sections.begin(), project.sections.end(),
                                     [&](const BundleSection& s) { return s.id == removed.id; });
    if (present) return project;
    BundleSection section{removed.id, removed.title, removed.divider, {}};
    // Documents are moved back from wherever they are now, in their recorded order; those since
    // deleted are skipped. Each is located afresh because every erase shifts the positions behind
    // it.
    for (const Uuid& id : removed.documents) {
        const auto at = project.locate(id);
        if (!at) continue;
        auto& docs = project.sections[static_cast<std::size_t>(at->section)].documents;
        section.documents.push_back(std::move(docs[static_cast<std::size_t>(at->document)]));
        docs.erase(docs.begin() + at->document);
    }
    if (removed.made) {
        auto it = std::find_if(project.sections.begin(), project.sections.end(),
                               [&](const BundleSection& s) { return s.id == *removed.made; });
        // Checked after the documents have moved out. The section made by the removal goes only if
        // it is empty and untitled, so one the user has since filled or named stays.
        if (it != project.sections.end() && it->documents.empty() && text::isBlank(it->title))
            project.sections.erase(it);
    }
    // Clamped after that erase, which may have shortened the list. If the only section was
    // replaced by a made one, the list is empty here and the restored section goes in at 0.
    const auto at = std::clamp<std::int64_t>(removed.index, 0, static_cast<std::int64_t>(project.sections.size()));
    project.sections.insert(project.sections.begin() + at, std::move(section));
    return project;
}

}  // namespace plenwick::app
