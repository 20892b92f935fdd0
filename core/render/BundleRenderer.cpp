// The render driver: walks the plan's pages in order, draws each by its kind,
// gives it its destination and label, and writes the file with its outline.
#include "render/BundleRenderer.h"

#include <chrono>
#include <set>
#include <stdexcept>

#include "model/Text.h"
#include "platform/writer/BundleWriter.h"
#include "render/Outline.h"
#include "render/Warnings.h"
#include "render/RenderState.h"
#include "render/SourceReaders.h"

namespace plenwick::BundleRenderer {

using platform::BundleWriter;
using platform::DrawingContext;

namespace {

constexpr const char* kCreator = "Plenwick";
// Bookmarks nested deeper than this are not written.
constexpr int kMaxOutlineDepth = 32;

bool validSection(const BundleProject& project, std::int64_t s) {
    return s >= 0 && s < static_cast<std::int64_t>(project.sections.size());
}

bool validDocument(const BundleProject& project, std::int64_t s, std::int64_t d) {
    return validSection(project, s) && d >= 0 &&
           d < static_cast<std::int64_t>(project.sections[static_cast<std::size_t>(s)].documents.size());
}

// A plan made from another project cannot be drawn: refuse it before any
// file is touched.
void checkPlanBelongsToProject(const BundleProject& project, const BundlePlan& plan) {
    for (const PlannedPage& page : plan.pages) {
        const PageKind& k = page.kind;
        bool ok = true;
        switch (k.tag) {
        case PageKind::Case::divider: ok = validSection(project, k.sectionIndex); break;
        case PageKind::Case::tab: ok = validDocument(project, k.sectionIndex, k.documentIndex); break;
        case PageKind::Case::document:
            ok = validDocument(project, k.sectionIndex, k.documentIndex) && k.pageIndex >= 0 &&
                 k.pageIndex < project.sections[static_cast<std::size_t>(k.sectionIndex)]
                                   .documents[static_cast<std::size_t>(k.documentIndex)]
                                   .pageCount;
            break;
        default: break;
        }
        if (!ok) throw std::invalid_argument("the plan names a section or document the project does not have");
    }
    // Sources are found by document id: two documents with one id would
    // print one's pages in place of the other's.
    std::set<Uuid> ids;
    for (const BundleSection& section : project.sections)
        for (const BundleDocument& document : section.documents)
            if (!ids.insert(document.id).second)
                throw std::invalid_argument("two documents of the project have the same id");
}

std::vector<platform::OutlineEntry> outlineEntries(const std::vector<OutlineNode>& nodes, int depth = 0) {
    std::vector<platform::OutlineEntry> entries;
    if (depth >= kMaxOutlineDepth) return entries;
    entries.reserve(nodes.size());
    for (const OutlineNode& node : nodes)
        entries.push_back({node.title, node.page, outlineEntries(node.children, depth + 1)});
    return entries;
}

// The title of the document with this identifier, or an empty text.
std::string titleOf(const BundleProject& project, const Uuid& id) {
    for (const BundleSection& section : project.sections)
        for (const BundleDocument& document : section.documents)
            if (document.id == id) return document.title;
    return {};
}

std::unique_ptr<BundleWriter> openWriter(const std::string& to, platform::DocumentInfo info,
                                         platform::Packing packing = platform::Packing::objectStreams,
                                         platform::Flushing flushing = platform::Flushing::toDisk) {
    try {
        return std::make_unique<BundleWriter>(to, std::move(info), packing, flushing);
    } catch (const platform::FileError& e) {
        throw RenderError::noContext(e.what());
    } catch (const platform::WriterError&) {
        throw RenderError::noContext();
    }
}

void finishWriter(BundleWriter& writer, std::stop_token stop = {}) {
    try {
        writer.finish(std::move(stop));
    } catch (const platform::WriteStopped&) {
        throw RenderError::cancelled();
    } catch (const platform::FileError& e) {
        throw RenderError::noContext(e.what());
    } catch (const platform::WriterError&) {
        throw RenderError::noContext();
    }
}

}  // namespace

RenderError::RenderError(Case value, std::string reason) : value_(value), reason_(std::move(reason)) {
    description_ = !reason_.empty()              ? reason_
                   : value_ == Case::cancelled ? cancelledText()
                                               : cannotCreateText();
}

std::string destination(std::int64_t i) { return "pw-page-" + text::decimal(i + 1); }

// A warning for each text of our own pages with a character that no font
// can print (it would show as a box), each text once, in page order.
void unprintableWarnings(const BundleProject& project, std::vector<Warning>& warnings) {
    const BundleOptions& o = project.options;
    std::vector<const std::string*> texts;
    if (project.cover.include)
        for (const std::string* t : {&project.cover.title, &project.cover.subtitle, &project.cover.details,
                                     &project.cover.preparedBy, &project.cover.date})
            texts.push_back(t);
    if (o.includeIndex) texts.push_back(&o.indexTitle);
    if (o.tabs.tabSheets || o.tabs.stampFirstPage) texts.push_back(&o.tabs.word);
    texts.push_back(&o.labels.prefix);
    for (const BundleSection& section : project.sections) {
        texts.push_back(&section.title);
        for (const BundleDocument& document : section.documents) {
            texts.push_back(&document.title);
            texts.push_back(&document.date);
        }
    }
    std::set<std::string_view> seen;
    for (const std::string* t : texts) {
        if (t->empty() || !seen.insert(*t).second || platform::printable(*t)) continue;
        // At most 60 characters of the text are quoted.
        std::string shown = *t;
        std::size_t chars = 0, at = 0;
        while (at < shown.size() && chars < 60) {
            at += 1;
            while (at < shown.size() && (static_cast<unsigned char>(shown[at]) & 0xC0) == 0x80) ++at;
            ++chars;
        }
        if (at < shown.size()) shown = shown.substr(0, at) + "\u2026";
        warnings.push_back({Warning::Kind::unprintable, std::nullopt, {}, {},
                            unprintableWarning(shown)});
    }
}

RenderResult render(const BundleProject& project, BundlePlan plan, const Sources& sources,
                    const std::string& to, bool allowHidden, const std::function<void(double)>& progress,
                    std::stop_token stop, SourceReaders* readers,
                    const LayerDrawing* layerDrawing, platform::Packing packing, platform::Flushing flushing) {
    const auto start = std::chrono::steady_clock::now();
    checkPlanBelongsToProject(project, plan);
    // The last build's document is freed before this one holds anything.
    if (readers) readers->letGo().wait();

    platform::DocumentInfo info{project.title(), kCreator, std::nullopt};
    if (!text::isBlank(project.cover.preparedBy)) info.author = project.cover.preparedBy;
    auto writer = openWriter(to, std::move(info), packing, flushing);

    auto preparer = std::make_unique<detail::Preparer>(project, plan, sources, allowHidden, detail::prepareWorkers(), stop,
                                                       readers, layerDrawing);
    detail::RenderState state{project, plan, allowHidden, *writer, plan.warnings,
                              detail::entriesByFirstPage(plan), {}, 0, 0, false, preparer.get(), std::nullopt,
                              nullptr, {}, {}, {}, std::nullopt, {}};

    const Size paper = paperSize(project.options.paper);
    const double W = paper.width;
    const double H = paper.height;
    const std::int64_t count = plan.pageCount();

    for (std::int64_t i = 0; i < count; ++i) {
        // The writer is dropped unfinished: the target stays as it was.
        if (i % 8 == 0 && stop.stop_requested()) throw RenderError::cancelled();

        const PlannedPage& page = plan.pages[static_cast<std::size_t>(i)];
        const PageKind& kind = page.kind;
        DrawingContext context;
        state.labelWidth = std::nullopt;
        switch (kind.tag) {
        case PageKind::Case::cover:
            context = writer->beginPage(W, H);
            drawCover(project, context, W, H);
            break;
        case PageKind::Case::index:
            context = writer->beginPage(W, H);
            if (kind.indexNumber >= 0 && kind.indexNumber < static_cast<std::int64_t>(plan.index.pages.size())) {
                const IndexPage& indexPage = plan.index.pages[static_cast<std::size_t>(kind.indexNumber)];
                drawIndexPage(indexPage, context);
                addIndexLinks(plan, indexPage, *writer);
            }
            break;
        case PageKind::Case::divider:
            context = writer->beginPage(W, H);
            drawDivider(project, plan, kind.sectionIndex, context, W, H);
            break;
        case PageKind::Case::tab:
            context = writer->beginPage(W, H);
            drawTabSheet(project, plan, kind.sectionIndex, kind.documentIndex, context, W, H);
            break;
        case PageKind::Case::document: context = detail::drawDocumentPage(state, i, kind); break;
        case PageKind::Case::blank:
            context = writer->beginPage(W, H);
            drawBlankPage(project, context, W, H);
            break;
        }

        // The page's own size: a document page may differ from the paper.
        const Size own{context.pageWidth, context.pageHeight};
        writer->addDestination(destination(i), {0, own.height});
        if (page.label)
            detail::drawPageLabel(project.options, *page.label, context, own.width, own.height, state.labelWidth);
        writer->endPage();

        if (progress && i % 10 == 0) progress(static_cast<double>(i) / static_cast<double>(count));
    }

    // A plan that stops before a document's last page still reports what
    // its pages showed.
    if (!state.notes.empty() && state.currentDocument)
        documentWarnings(*state.currentDocument, titleOf(project, *state.currentDocument), state.bundlePages,
                         state.notes, state.warnings);

    std::vector<OutlineNode> outline = plan.outline;
    if (project.options.keepDocumentBookmarks) spliceBookmarks(outline, plan, state.bookmarks);
    state.bookmarks = {};  // copied into the outline; not held while the file is written
    writer->setOutline(outlineEntries(outline));
    // The last warnings are made before the file takes its name: once it
    // has, nothing that could fail for want of memory is left to do.
    const std::vector<std::int64_t> lost = std::move(state.textLost);
    if (auto warning = textLostWarning(lost))
        state.warnings.push_back({Warning::Kind::textLost, std::nullopt, {}, lost, std::move(*warning)});
    unprintableWarnings(project, state.warnings);
    // The final write looks at the stop too: a large bundle's takes seconds.
    finishWriter(*writer, stop);
    state.reader = nullptr;
    preparer.reset();
    // The file is complete: the bundle's document (every page's objects) is
    // freed off this thread where a session keeps readers, so that the
    // result comes now (here, when there is no memory to hand it over).
    if (readers) {
        try {
            readers->letGo().add(std::shared_ptr<void>(std::move(writer)));
        } catch (const std::bad_alloc&) {
        }
    }
    writer.reset();

    if (progress) progress(1.0);

    RenderResult result;
    result.plan = std::move(plan);
    result.outline = std::move(outline);
    result.warnings = std::move(state.warnings);
    result.hiddenLayers = state.hiddenLayers;
    result.unsureFields = state.unsureFields;
    result.pagesLeftOut = state.pagesLeftOut;
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return result;
}

void renderIndex(const BundleProject& project, const BundlePlan& plan, const std::string& to) {
    const Size size = plan.index.pageSize;
    // The heading as the index's first page prints it: a heading that shows
    // nothing is "INDEX" there, and here too.
    const std::string& heading = project.options.indexTitle;
    platform::DocumentInfo info{
        project.title() + " \u2013 " + (text::isBlank(heading) ? planText::untitledIndex() : heading), kCreator,
        std::nullopt};
    auto writer = openWriter(to, std::move(info));
    for (const IndexPage& page : plan.index.pages) {
        auto context = writer->beginPage(size.width, size.height);
        drawIndexPage(page, context);
        writer->endPage();
    }
    finishWriter(*writer);
}

}  // namespace plenwick::BundleRenderer
