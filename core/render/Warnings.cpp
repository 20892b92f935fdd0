// The warning texts of a render and the order of one document's warnings.
#include "render/Warnings.h"

#include <algorithm>

#include "model/Text.h"
#include "pdf/Findings.h"

namespace plenwick::BundleRenderer {

namespace {

std::string quoted(const std::string& title) { return "\u201C" + title + "\u201D"; }

std::size_t distinctCount(std::vector<std::int64_t> pages) {
    std::sort(pages.begin(), pages.end());
    return static_cast<std::size_t>(std::unique(pages.begin(), pages.end()) - pages.begin());
}

}  // namespace

void DocumentNotes::leaveOut(std::string_view reason, std::int64_t page) {
    auto group = std::find_if(leftOut.begin(), leftOut.end(), [&](const LeftOutGroup& g) { return g.reason == reason; });
    if (group == leftOut.end()) {
        leftOut.push_back(LeftOutGroup{std::string(reason), {}});
        group = leftOut.end() - 1;
    }
    group->pages.push_back(page);
}

bool DocumentNotes::empty() const {
    return leftOut.empty() && hidden.empty() && covered.empty() && marks.empty() && links.empty() && label.empty() &&
           stamp.empty();
}

void DocumentNotes::clear() { *this = DocumentNotes{}; }

std::string pagesPhrase(const std::vector<std::int64_t>& pages) {
    return (distinctCount(pages) == 1 ? "page " : "pages ") + PDFFindings::list(pages);
}

void documentWarnings(const std::string& title, DocumentNotes& notes, std::vector<std::string>& warnings) {
    const std::string lead = quoted(title) + ", ";
    for (const LeftOutGroup& group : notes.leftOut) {
        if (group.pages.empty()) continue;
        warnings.push_back(lead + pagesPhrase(group.pages) + ", left out: " + group.reason + ".");
    }
    const std::pair<const std::vector<std::int64_t>*, const char*> lists[] = {
        {&notes.hidden, ": content on layers that are off may show."},
        {&notes.covered, ": something added on top covers words. The words under it can still be copied from the bundle."},
        {&notes.marks, ": some marks can\u2019t be drawn and are missing."},
        {&notes.links, ": links to other pages of the document don\u2019t work in the bundle."},
        {&notes.label,
         ": the page label sits on words of the page and hides or overlaps them (hidden words can still be copied from "
         "the bundle). Turn on \u201CFit every page to the paper\u201D and \u201CLeave room for the page label\u201D, "
         "or move the label."},
        {&notes.stamp,
         ": the exhibit stamp in the top right corner sits on words of the page and hides them (they can still be "
         "copied from the bundle). Turn off \u201CStamp the label on each first page\u201D for this bundle, or check "
         "that page in the preview."},
    };
    for (const auto& [pages, tail] : lists) {
        if (!pages->empty()) warnings.push_back(lead + pagesPhrase(*pages) + tail);
    }
    notes.clear();
}

std::string refusalWarning(FaithfulPDF::Refusal refusal, const std::string& title) {
    switch (refusal) {
    case FaithfulPDF::Refusal::restricted:
        return "\u201C" + title +
               "\u201D is protected by its owner against printing, changes, copying or comments; its pages are marked "
               "missing.";
    case FaithfulPDF::Refusal::dynamicForm:
        return "\u201C" + title +
               "\u201D is a dynamic form that only Adobe Acrobat and Reader can draw; its pages are marked missing. "
               "Open it in Adobe Reader, print it to PDF, and add that copy.";
    case FaithfulPDF::Refusal::unreadable:
    case FaithfulPDF::Refusal::locked:
    case FaithfulPDF::Refusal::empty: break;
    }
    return "\u201C" + title + "\u201D couldn't be read; its pages are marked missing.";
}

std::string xfaWarning(const std::string& title) {
    return quoted(title) +
           " holds an XFA form with no fields to fall back on: what Adobe Reader shows may differ from its pages in "
           "the bundle. If it does, print it to PDF from Adobe Reader and add that copy.";
}

std::string pageCountWarning(const std::string& title, std::int64_t now, std::int64_t planned) {
    return quoted(title) + " now has " + text::decimal(now) + " pages (the plan has " + text::decimal(planned) +
           "). Rebuild to update it.";
}

std::optional<std::string> textLostWarning(const std::vector<std::int64_t>& bundlePages) {
    if (bundlePages.empty()) return std::nullopt;
    return "Bundle " + pagesPhrase(bundlePages) +
           ": some words look right but can\u2019t be searched or copied, because of the document\u2019s fonts.";
}

}  // namespace plenwick::BundleRenderer
