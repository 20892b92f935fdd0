// The warning texts of a render and the order of one document's warnings.
#include "render/Warnings.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include "image/ImagePages.h"
#include "model/SourceRefusal.h"
#include "model/Text.h"
#include "pdf/Findings.h"

namespace plenwick::BundleRenderer {

namespace {

// text::quoted: a using-declaration would lose to std::quoted, which
// <filesystem> (through image/ImagePages.h) brings in for lookup by argument.
std::string quoted(const std::string& s) { return text::quoted(s); }

// Takes its list by value, so the caller's keeps the order in which pages were noted. std::unique
// drops only equal neighbours, hence the sort before it: {9, 2, 9} becomes {2, 9}.
std::vector<std::int64_t> distinct(std::vector<std::int64_t> pages) {
    std::sort(pages.begin(), pages.end());
    pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
    return pages;
}

// Decides between "page" and "pages" in pagesPhrase. A page noted twice counts once, so {3, 3}
// reads as one page.
std::size_t distinctCount(const std::vector<std::int64_t>& pages) { return distinct(pages).size(); }

// Entry i of the warning's bundlePages belongs to entry i of its sourcePages, so the two lists
// must stay equally long and in the same order.
Warning listWarning(Warning::Kind kind, const Uuid& document, const BundlePages& bundlePages,
                    const std::vector<std::int64_t>& pages, std::string text) {
    Warning warning{kind, document, distinct(pages), {}, std::move(text)};
    warning.bundlePages.reserve(warning.sourcePages.size());
    for (std::int64_t page : warning.sourcePages) {
        auto at = bundlePages.find(page);
        // A source page without a bundle page gets 0, which cannot be mistaken for a real one
        // because bundle pages count from 1. Skipping it instead would shift every later pair.
        warning.bundlePages.push_back(at == bundlePages.end() ? 0 : at->second);
    }
    return warning;
}

// Here p counts from 0, unlike the pages in DocumentNotes, which count from 1: p = 4 reads "Page 5
// of" and the title.
std::string pageOf(std::int64_t p, const std::string& title) {
    return "Page " + text::decimal(p + 1) + " of " + quoted(title);
}

// Worded in lower case to stand in the middle of a sentence. When PDFFindings::names gives no
// text, the general wording keeps the sentence whole.
std::string fieldPart(const std::vector<std::string>& fieldNames) {
    std::string names = PDFFindings::names(fieldNames);
    if (names.empty()) return "a filled-in field";
    return (fieldNames.size() == 1 ? "the filled-in field " : "the filled-in fields ") + names;
}

}  // namespace

// Each reason is a clause without a capital or a full stop, because notReproducedPage and
// documentWarnings put it after a colon and close the sentence themselves. The text also serves as
// the key by which DocumentNotes::leaveOut groups pages, so a changed wording changes the grouping
// too.
std::optional<std::string> leaveOutReason(const PageFindings& f, bool allowHidden) {
    if (f.pendingRedaction) return "redactions are marked on it but not applied";
    if (f.losesContent) return "content that shows on screen would be missing";
    if (f.secretField) return "a password field would print what was typed in it, in plain text";
    // The field names are part of the reason, so pages whose fields are named differently end up
    // in separate groups, each with a warning of its own.
    if (f.unsureFields >= 1)
        return fieldPart(f.fieldNames) +
               " can\u2019t be drawn the way readers show it (print the document to PDF from Acrobat or your PDF "
               "viewer and add that copy)";
    if (f.showsHidden && !allowHidden) return "hidden layers would show";
    return std::nullopt;
}

std::string couldNotDrawReason() { return "it couldn\u2019t be drawn"; }

std::string notDecodedReason() { return "its frame of the image file couldn\u2019t be decoded"; }

// Ends without a full stop, as the other reasons do; refusalWarning asks for the remedy with true
// instead and carries its sentence on from there.
std::string frameTooLargeReason() {
    return "its frame of the image file is " + imageTooLargeText() + ": " + imageTooLargeRemedy(false);
}

std::string couldNotDrawPage(std::int64_t p, const std::string& title) {
    return pageOf(p, title) + " couldn\u2019t be drawn here. See the original document.";
}

// Closes the sentence after `reason`. With p = 2 and couldNotDrawReason() it says that page 3
// isn't reproduced here: it couldn't be drawn, and then points to the original.
std::string notReproducedPage(std::int64_t p, const std::string& title, const std::string& reason) {
    return pageOf(p, title) + " isn\u2019t reproduced here: " + reason + ". See the original document.";
}

std::string missingPage(std::int64_t p, const std::string& title) { return pageOf(p, title) + " is missing."; }

std::string preparedBy(const std::string& name) { return "Prepared by " + name; }
std::string sectionHeading(const std::string& number) { return "SECTION " + number; }
std::string untitledSection(const std::string& number) { return "Section " + number; }
std::string blankPageText() { return "This page is intentionally left blank."; }

std::string unprintableWarning(const std::string& shown) {
    return "Some characters of " + quoted(shown) + " can\u2019t be printed.";
}

std::string cancelledText() { return "Cancelled."; }

std::string cannotCreateText() { return "Couldn\u2019t create the PDF file."; }

// Searches the groups one by one instead of using a sorted map, which keeps them in the order in
// which their reasons first came up. The same page may be noted twice; listWarning and pagesPhrase
// drop the repeat later.
void DocumentNotes::leaveOut(std::string_view reason, std::int64_t page) {
    auto group = std::find_if(leftOut.begin(), leftOut.end(), [&](const LeftOutGroup& g) { return g.reason == reason; });
    if (group == leftOut.end()) {
        leftOut.push_back(LeftOutGroup{std::string(reason), {}});
        // push_back may move the groups to new memory, which makes the old iterator invalid, so it
        // is taken again from the end.
        group = leftOut.end() - 1;
    }
    group->pages.push_back(page);
}

// A list added to DocumentNotes must be named here as well, or notes that hold only that list
// would count as empty.
bool DocumentNotes::empty() const {
    return leftOut.empty() && hidden.empty() && covered.empty() && marks.empty() && links.empty() && label.empty() &&
           stamp.empty();
}

// Assigning a fresh value resets every member, so a list added later is emptied without a change
// here.
void DocumentNotes::clear() { *this = DocumentNotes{}; }

std::string pagesPhrase(const std::vector<std::int64_t>& pages) {
    return (distinctCount(pages) == 1 ? "page " : "pages ") + PDFFindings::list(pages);
}

// Call it once the document's last page is done: the bundle pages are looked up during the call,
// and a page entered in `bundlePages` afterwards would stay 0 in its warning. Since the notes come
// back empty, the same object can collect for the next document.
void documentWarnings(const Uuid& document, const std::string& title, const BundlePages& bundlePages,
                      DocumentNotes& notes, std::vector<Warning>& warnings) {
    using Kind = Warning::Kind;
    const std::string lead = quoted(title) + ", ";
    for (const LeftOutGroup& group : notes.leftOut) {
        // leaveOut gives each group it opens a page, but the members are public; a group filled in
        // another way may have none, and its warning would name no page.
        if (group.pages.empty()) continue;
        warnings.push_back(listWarning(Kind::leftOut, document, bundlePages, group.pages,
                                       lead + pagesPhrase(group.pages) + ", left out: " + group.reason + "."));
    }
    // The rows stand in the order in which their warnings are added. Each points to a list inside
    // `notes`, so the notes may be cleared only after the loop below. Each tail starts with a
    // colon because it follows the page numbers directly.
    const std::tuple<Kind, const std::vector<std::int64_t>*, const char*> lists[] = {
        {Kind::hiddenLayers, &notes.hidden, ": content on layers that are off may show."},
        {Kind::coveredWords, &notes.covered,
         ": something added on top covers words. The words under it can still be copied from the bundle."},
        {Kind::marks, &notes.marks, ": some marks can\u2019t be drawn and are missing."},
        {Kind::links, &notes.links, ": links to other pages of the document don\u2019t work in the bundle."},
        {Kind::labelOnWords, &notes.label,
         ": the page label sits on words of the page and hides or overlaps them (hidden words can still be copied from "
         "the bundle). Turn on \u201CFit every page to the paper\u201D and \u201CLeave room for the page label\u201D, "
         "or move the label."},
        {Kind::stampOnWords, &notes.stamp,
         ": the exhibit stamp in the top right corner sits on words of the page and hides them (they can still be "
         "copied from the bundle). Turn off \u201CStamp the label on each first page\u201D for this bundle, or check "
         "that page in the preview."},
    };
    for (const auto& [kind, pages, tail] : lists) {
        if (!pages->empty())
            warnings.push_back(listWarning(kind, document, bundlePages, *pages, lead + pagesPhrase(*pages) + tail));
    }
    notes.clear();
}

// Runs the full version into a list of its own and takes over only the texts, so both versions
// share wording and order. The empty page map makes all bundle pages 0, but those are discarded
// with the values. Texts already in `warnings` stay in front.
void documentWarnings(const std::string& title, DocumentNotes& notes, std::vector<std::string>& warnings) {
    std::vector<Warning> values;
    documentWarnings(Uuid{}, title, {}, notes, values);
    for (Warning& warning : values) warnings.push_back(std::move(warning.text));
}


// The switch has no default label, so a compiler that checks switches over enums can point out a
// refusal added later without a case. Until it has one, such a refusal gets the general sentence
// at the end.
std::string refusalWarning(FaithfulPDF::Refusal refusal, const std::string& title) {
    switch (refusal) {
    case FaithfulPDF::Refusal::restricted:
        return quoted(title) +
               " is protected by its owner against printing, changes, copying or comments; its pages are marked "
               "missing.";
    case FaithfulPDF::Refusal::dynamicForm:
        return quoted(title) +
               " is a dynamic form that only Adobe Acrobat and Reader can draw; its pages are marked missing. "
               "Open it in Adobe Reader, print it to PDF, and add that copy.";
    case FaithfulPDF::Refusal::imageTooLarge:
        return quoted(title) + " is an image " + imageTooLargeText() + "; its pages are marked missing. " +
               imageTooLargeRemedy(true) + " and add that copy.";
    case FaithfulPDF::Refusal::pageTreeTooDeep:
        return quoted(title) + " has a page tree nested too deeply to read; its pages are marked missing.";
    case FaithfulPDF::Refusal::pageTreeTooLarge:
        return quoted(title) + " lists its pages more times than can be read; its pages are marked missing.";
    case FaithfulPDF::Refusal::unreadable:
    case FaithfulPDF::Refusal::locked:
    case FaithfulPDF::Refusal::empty: break;
    }
    return quoted(title) + " couldn\u2019t be read; its pages are marked missing.";
}

std::string xfaWarning(const std::string& title) {
    return quoted(title) +
           " holds an XFA form with no fields to fall back on: what Adobe Reader shows may differ from its pages in "
           "the bundle. If it does, print it to PDF from Adobe Reader and add that copy.";
}

// Only `now` is followed by a noun and needs a singular: 1 against a planned 3 reads "now has 1
// page (the plan has 3)".
std::string pageCountWarning(const std::string& title, std::int64_t now, std::int64_t planned) {
    return quoted(title) + " now has " + text::decimal(now) + (now == 1 ? " page" : " pages") + " (the plan has " +
           text::decimal(planned) + "). Rebuild to update it.";
}

std::string bookmarksWarning(const std::string& title, std::size_t kept, std::size_t leftOut) {
    // The counts are unsigned, so they are converted to the signed type used for the other numbers
    // here.
    const auto count = [](std::size_t n) { return text::decimal(static_cast<std::int64_t>(n)); };
    return quoted(title) + " has more bookmarks than a bundle keeps: the first " + count(kept) +
           " are in the bundle, and " + count(leftOut) + (leftOut == 1 ? " was" : " were") + " left out.";
}

// Expects `frames` to be greater than `pages`; with equal numbers the range of left-out frames
// would run backwards.
std::string framesLeftOutWarning(const std::string& title, std::int64_t frames, std::int64_t pages,
                                 ImagePages::FramesBound bound) {
    // With 10 pages, 11 frames give "frame 11 is left out" and 12 give "frames 11–12 are left
    // out". The first one left out is pages + 1, as frames count from 1 here.
    const std::string left = frames == pages + 1
                                 ? "frame " + text::decimal(frames) + " is left out"
                                 : "frames " + text::decimal(pages + 1) + "\u2013" + text::decimal(frames) +
                                       " are left out";
    const std::string lead = quoted(title) + " holds " + text::decimal(frames) + " frames; ";
    // The bounds on what is decoded or stored are per file: smaller files of
    // the same pages each have their own.
    const auto reached = [&](const std::string& bound) {
        // `bound` has to be a verb phrase that follows "a document", as in the two calls below.
        return lead + "a document " + bound + ", which its first " + text::decimal(pages) + " frames reach, so " +
               left + ": split the file into smaller files of pages to add them.";
    };
    switch (bound) {
    case ImagePages::FramesBound::pixels:
        // Integer division rounds down to whole gigapixels: a limit of 2,500,000,000 would read as
        // 2.
        return reached("decodes at most " + text::decimal(ImagePages::kMaxPixelsAcrossFrames / 1'000'000'000) +
                       " gigapixels of its frames");
    case ImagePages::FramesBound::imageBytes:
        // Shifting by 30 bits divides by 1,073,741,824 and drops the remainder, so a limit that is
        // no whole multiple reads lower than it is.
        return reached("holds at most " + text::decimal(static_cast<std::int64_t>(ImagePages::kMaxImageBytes >> 30)) +
                       " GB of pictures");
    case ImagePages::FramesBound::count: break;
    }
    // Reached for the bound on the count. Here `pages` is itself the limit, so the sentence needs
    // no constant.
    return lead + "a document takes its first " + text::decimal(pages) + " frames as pages, so " + left +
           ". Split the file to add them.";
}

// `others` leaves out the main picture, so the total is one more: 1 reads "holds 2 pictures" and
// "the other one is", 3 reads "holds 4 pictures" and "the other 3 are".
std::string picturesLeftOutWarning(const std::string& title, std::int64_t others) {
    return quoted(title) + " holds " + text::decimal(others + 1) +
           " pictures; only its main picture is in the bundle, so " +
           (others == 1 ? std::string("the other one is") : "the other " + text::decimal(others) + " are") +
           " left out.";
}

std::optional<std::string> textLostWarning(const std::vector<std::int64_t>& bundlePages) {
    // Without this return, an empty list would give a sentence with "pages" and no number after
    // it.
    if (bundlePages.empty()) return std::nullopt;
    return "Bundle " + pagesPhrase(bundlePages) +
           ": some words look right but can\u2019t be searched or copied, because of the document\u2019s fonts.";
}

}  // namespace plenwick::BundleRenderer
