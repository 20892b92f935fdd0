#pragma once
// The sentences a render adds to its warnings, one for every way in which the
// bundle differs from its sources, and the other sentences of the renderer
// (the pages that stand in for a source page, the words of its own pages,
// its errors): all worded here.
//
// Order of a render's warnings: the plan's own, unchanged; then document by
// document in plan order, when its reader is opened either its refusal or its
// XFA and page-count warnings, and after its last planned page the warnings of
// its page lists (documentWarnings); last, the text-lost warning of the
// written file.
//
// Titles are quoted with curly double quotes as stored. Source page numbers
// count from 1 within their document; the text-lost warning lists bundle
// pages, also from 1.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "image/ImageNotes.h"
#include "model/Uuid.h"
#include "pdf/FaithfulPDF.h"
#include "pdf/Findings.h"
#include "plan/Warning.h"

namespace plenwick::BundleRenderer {

// Source pages left out for one reason.
struct LeftOutGroup {
    std::string reason;
    std::vector<std::int64_t> pages;

    bool operator==(const LeftOutGroup&) const = default;
};

// What the drawn and left-out pages of one document showed, collected while
// its pages are rendered and emptied by documentWarnings after its last one.
struct DocumentNotes {
    std::vector<LeftOutGroup> leftOut;  // in order of each reason's first page
    std::vector<std::int64_t> hidden;   // drawn pages showing content on layers that are off
    std::vector<std::int64_t> covered;  // words covered by something added on top
    std::vector<std::int64_t> marks;    // marks that cannot be drawn
    std::vector<std::int64_t> links;    // links to other pages of the document
    std::vector<std::int64_t> label;    // the page label lies on words
    std::vector<std::int64_t> stamp;    // the exhibit stamp lies on words

    // Notes `page` under `reason`, opening a new group for a reason not seen
    // before (reasons are the same when their texts are equal).
    void leaveOut(std::string_view reason, std::int64_t page);
    bool empty() const;
    void clear();

    bool operator==(const DocumentNotes&) const = default;
};

// "page 3" or "pages 2–4, 9": the word, then the list with duplicates dropped,
// sorted, runs of three or more joined by an en dash.
std::string pagesPhrase(const std::vector<std::int64_t>& pages);

// The bundle page (from 1) of each source page (from 1) of one document drawn
// so far.
using BundlePages = std::map<std::int64_t, std::int64_t>;

// Appends the warnings of one document's notes to `warnings` (its left-out
// groups in order, then hidden, covered, marks, links, label and stamp) and
// empties the notes. Notes without pages add nothing. Each warning names
// `document` and lists its source pages (distinct, ascending) with their
// bundle pages from `bundlePages`.
void documentWarnings(const Uuid& document, const std::string& title, const BundlePages& bundlePages,
                      DocumentNotes& notes, std::vector<Warning>& warnings);
// The same as texts alone.
void documentWarnings(const std::string& title, DocumentNotes& notes, std::vector<std::string>& warnings);

// Why a page with these findings is left out of the bundle, as its notice
// page and its warning word it, or none when it is drawn. The first reason
// that applies wins: a pending redaction, content that would be missing, a
// password field, unsure filled-in fields, and — only when allowHidden is
// off — hidden layers that would show.
std::optional<std::string> leaveOutReason(const PageFindings& findings, bool allowHidden);
// The reason of a page that was to be drawn but could not be.
std::string couldNotDrawReason();
// The reason of an image document's page whose frame could not be decoded.
std::string notDecodedReason();
// The reason of an image document's page whose frame is too large to draw
// (in the words of a whole image refused as too large).
std::string frameTooLargeReason();

// The texts of the pages that stand in for a source page (p from 0).
std::string couldNotDrawPage(std::int64_t p, const std::string& title);
std::string notReproducedPage(std::int64_t p, const std::string& title, const std::string& reason);
std::string missingPage(std::int64_t p, const std::string& title);

// The words of the bundle's own pages: the cover's "Prepared by" line, a
// divider's heading over its section number and the title of a section
// without one, and the text of a blank page.
std::string preparedBy(const std::string& name);
std::string sectionHeading(const std::string& number);
std::string untitledSection(const std::string& number);
std::string blankPageText();

// A text of the project (at most 60 characters of it shown) with
// characters no installed font can print.
std::string unprintableWarning(const std::string& shown);

// What a render that wrote nothing says (RenderError), and the facade for a
// file it could not make.
std::string cancelledText();
std::string cannotCreateText();

// A document whose reader refused it. Locked and empty files read as
// unreadable ones.
std::string refusalWarning(FaithfulPDF::Refusal refusal, const std::string& title);

// A document whose first page's findings hold an XFA form with no fields to
// fall back on.
std::string xfaWarning(const std::string& title);

// A document that now has `now` pages where the plan has `planned`.
std::string pageCountWarning(const std::string& title, std::int64_t now, std::int64_t planned);

// An image file of `frames` frames whose first `pages` are the document's
// pages: the rest are left out by `bound`, which the warning names.
std::string framesLeftOutWarning(const std::string& title, std::int64_t frames, std::int64_t pages,
                                 ImagePages::FramesBound bound);

// An image file (a HEIF collection) whose main picture alone is the
// document: `others` pictures are left out.
std::string picturesLeftOutWarning(const std::string& title, std::int64_t others);

// A document whose own bookmarks are more than a bundle keeps: the first
// `kept` are in the bundle, `leftOut` more are not.
std::string bookmarksWarning(const std::string& title, std::size_t kept, std::size_t leftOut);

// The written bundle's pages (from 1) whose words cannot be searched or
// copied; none when the list is empty.
std::optional<std::string> textLostWarning(const std::vector<std::int64_t>& bundlePages);


}  // namespace plenwick::BundleRenderer
