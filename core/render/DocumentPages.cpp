// The pages of the source documents, the page label every planned page may
// carry, and the exhibit stamp on each document's first page.
//
// A document is opened once for its run of pages, ahead of the writer
// (render/Prepare: findings, fit and word tests too). Each of its pages is
// drawn as its reader shows it, or replaced by a placeholder that says why it is
// left out (the first reason of leaveOutReason), or by a notice that it is
// missing (a refused document, or a page beyond the document's end), or by a
// notice that it could not be drawn. What the pages showed is noted for the
// document's warnings, which are given after its last planned page.
#include "render/DocumentPages.h"

#include "model/Text.h"
#include "plan/IndexLayout.h"
#include "render/RenderState.h"

namespace plenwick::BundleRenderer {

bool hiddenLayersAlone(const PageFindings& f) { return f.showsHidden && !leaveOutReason(f, true); }

std::string stampText(std::string_view word, std::string_view tabLabel) {
    // The word is trimmed before it is upper-cased, so that spaces around it
    // never reach the stamp.
    std::string shown = text::toUpper(text::trimSpaceAndNewlines(text::shown(word)));
    if (text::isBlank(shown)) return std::string(tabLabel);
    return shown + " " + std::string(tabLabel);
}

Rect exhibitStampRect(double textWidth, double pw, double ph) {
    const double w = textWidth + 2 * kExhibitStampPadding;
    return {pw - kEdgeMargin - w, ph - kEdgeMargin - kExhibitStampHeight, w, kExhibitStampHeight};
}

namespace detail {

namespace {

// The exhibit stamp's box for `text` on a page of pw x ph.
Rect exhibitStampBox(const std::string& text, double pw, double ph) {
    return exhibitStampRect(IndexLayout::textWidth(text, true, kExhibitStampFontSize), pw, ph);
}

void drawExhibitStamp(const platform::DrawingContext& context, const std::string& text, const Rect& box) {
    fillRect(context, box, 1);
    strokeRect(context, box, 0, 1.2);
    drawLine(context, text, true, 0, {box.x + kExhibitStampPadding, box.y + 8.5}, kExhibitStampFontSize);
}

// Takes the prepared run of plan page i when another document's pages came
// before, and gives the warnings of opening it.
void openDocument(RenderState& state, std::int64_t i, const BundleDocument& doc) {
    if (state.currentDocument == doc.id) return;
    // A plan that leaves a document before its last page still reports what
    // that document's pages showed, under its own title.
    if (state.currentDocument && !state.notes.empty())
        if (auto at = state.project.locate(*state.currentDocument))
            documentWarnings(*state.currentDocument,
                             state.project.sections[static_cast<std::size_t>(at->section)]
                                 .documents[static_cast<std::size_t>(at->document)]
                                 .title,
                             state.bundlePages, state.notes, state.warnings);
    state.currentDocument.reset();
    state.reader = nullptr;
    state.image = nullptr;
    state.bundlePages.clear();

    const PreparedRun& run = state.preparer->take(i);
    state.currentDocument = doc.id;
    if (!run.reader) {
        // Its pages all become missing-page notices: the warning is given once.
        state.warnings.push_back({Warning::Kind::refused, doc.id, {}, {}, refusalWarning(run.reader.error(), doc.title)});
        return;
    }
    state.reader = run.reader->get();
    if (run.bookmarks && !run.bookmarks->nodes.empty()) state.bookmarks[doc.id] = run.bookmarks->nodes;
    if (run.xfaForm) state.warnings.push_back({Warning::Kind::xfaForm, doc.id, {}, {}, xfaWarning(doc.title)});
    if (state.reader->pageCount() != doc.pageCount)
        state.warnings.push_back({Warning::Kind::pageCount, doc.id, {}, {},
                                  pageCountWarning(doc.title, state.reader->pageCount(), doc.pageCount)});
    if (!run.image.empty()) state.image = &run.image;
    if (run.image.frames > 0)
        state.warnings.push_back({Warning::Kind::picturesLeftOut, doc.id, {}, {},
                                  framesLeftOutWarning(doc.title, run.image.frames, state.reader->pageCount(),
                                                       run.image.framesBound)});
    if (run.image.otherPictures > 0)
        state.warnings.push_back({Warning::Kind::picturesLeftOut, doc.id, {}, {},
                                  picturesLeftOutWarning(doc.title, run.image.otherPictures)});
    if (run.bookmarks && run.bookmarks->leftOut > 0)
        state.warnings.push_back({Warning::Kind::bookmarks, doc.id, {}, {},
                                  bookmarksWarning(doc.title, kMaxBookmarks, run.bookmarks->leftOut)});
}

// A page of the bundle begun for a document page: its context, its size and,
// on a document's first page with stamps on, the exhibit stamp it gets.
struct BegunPage {
    platform::DrawingContext context;
    Size size;
    std::optional<std::string> stamp;  // the stamp's text
    Rect stampBox;                     // where it goes, when there is one
};

BegunPage beginPage(RenderState& state, double pw, double ph, const std::optional<std::string>& stamp) {
    const platform::DrawingContext context = state.writer.beginPage(pw, ph);
    BegunPage page{context, {context.pageWidth, context.pageHeight}, stamp, {}};
    if (stamp) page.stampBox = exhibitStampBox(*stamp, pw, ph);
    return page;
}

// A page in place of source page p at the paper size, with a notice in the
// middle, `height` points high.
BegunPage drawNotice(RenderState& state, const std::optional<std::string>& stamp, const std::string& notice,
                     double height) {
    const Size paper = paperSize(state.project.options.paper);
    BegunPage page = beginPage(state, paper.width, paper.height, stamp);
    drawBlock(page.context, notice, true, false, 0.4,
              {72, 0.5 * paper.height - height / 2, paper.width - 144, height}, 14);
    return page;
}

// Source page p of the open reader, fitted and drawn as prepared (or, when it
// cannot be drawn, the could-not-be-drawn notice on a page of the size it
// would have had); what it shows and the prepared word tests are noted for
// the document's warnings.
BegunPage drawSourcePage(RenderState& state, FaithfulPDF& reader, std::int64_t p, const BundleDocument& doc,
                         const PreparedPage& prepared, const std::optional<std::string>& stamp) {
    const PageFindings& f = prepared.findings;
    if (f.showsHidden) state.notes.hidden.push_back(p + 1);
    if (f.coveredWords) state.notes.covered.push_back(p + 1);
    if (f.leftOut > 0) state.notes.marks.push_back(p + 1);
    if (f.links > 0) state.notes.links.push_back(p + 1);

    const SourceFit& fit = prepared.fit;
    const double pw = fit.placement.page.width;
    const double ph = fit.placement.page.height;
    BegunPage page = beginPage(state, pw, ph, stamp);
    bool losesText = false;
    if (fit.drawable && reader.draw(p, state.writer, fit.transform, fit.placement.frame, &losesText)) {
        if (losesText) state.textLost.push_back(state.writer.pageCount());
    } else {
        state.pagesLeftOut += 1;
        state.notes.leaveOut(couldNotDrawReason(), p + 1);
        fillRect(page.context, {0, 0, pw, ph}, 1);
        drawBlock(page.context, couldNotDrawPage(p, doc.title), true, false, 0.4, {72, 0.5 * ph - 40, pw - 144, 80},
                  14);
    }
    if (prepared.labelOnWords) state.notes.label.push_back(p + 1);
    if (prepared.stampOnWords) state.notes.stamp.push_back(p + 1);
    return page;
}

}  // namespace

platform::DrawingContext drawDocumentPage(RenderState& state, std::int64_t i, const PageKind& kind) {
    const auto& section = state.project.sections.at(static_cast<std::size_t>(kind.sectionIndex));
    const BundleDocument& doc = section.documents.at(static_cast<std::size_t>(kind.documentIndex));
    const std::int64_t p = kind.pageIndex;

    openDocument(state, i, doc);
    FaithfulPDF* reader = state.reader;
    state.bundlePages[p + 1] = i + 1;

    static const PreparedPage unprepared;
    const PreparedPage* prepared = reader ? &state.preparer->page(i) : &unprepared;
    const PageFindings& f = prepared->findings;
    state.labelWidth = prepared->labelWidth;
    // Only pages that putting hidden layers in would bring into the bundle
    // count: a page also left out for another reason stays out either way.
    if (hiddenLayersAlone(f)) state.hiddenLayers = true;

    const std::optional<std::string> stamp = exhibitStampOf(state.project.options, state.entryByFirstPage, i);
    BegunPage page;
    std::optional<std::string> reason = leaveOutReason(f, state.allowHidden);
    if (state.image && state.image->frameUndecoded(p + 1))
        reason = state.image->frameTooLarge(p + 1) ? frameTooLargeReason() : notDecodedReason();
    if (reason) {
        state.unsureFields += f.unsureFields;
        state.pagesLeftOut += 1;
        state.notes.leaveOut(*reason, p + 1);
        page = drawNotice(state, stamp, notReproducedPage(p, doc.title, *reason), 80);
    } else if (!reader || p < 0 || p >= reader->pageCount()) {
        state.pagesLeftOut += 1;
        page = drawNotice(state, stamp, missingPage(p, doc.title), 40);
    } else {
        page = drawSourcePage(state, *reader, p, doc, *prepared, stamp);
    }

    if (p + 1 >= doc.pageCount) documentWarnings(doc.id, doc.title, state.bundlePages, state.notes, state.warnings);

    // On whatever the page became: drawn, placeholder or notice.
    if (page.stamp) drawExhibitStamp(page.context, *page.stamp, page.stampBox);
    return page.context;
}

void drawPageLabel(const BundleOptions& options, const std::string& label, const platform::DrawingContext& context,
                   double pw, double ph, std::optional<double> width) {
    const PageLabelOptions& labels = options.labels;
    const double fs = labels.fontSize;
    Rect box = labelRect(options, width ? *width : labelWidth(options, label), pw, ph);
    if (labels.whiteBox) fillRect(context, {box.x - 4, box.y - 3, box.width + 8, box.height + 6}, 1);
    drawLine(context, label, labels.bold, 0, {box.x, box.y + 0.25 * fs}, fs);
}

}  // namespace detail
}  // namespace plenwick::BundleRenderer
