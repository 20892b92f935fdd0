// The pages of the source documents, and the page label every planned page
// may carry.
//
// Source pages are not drawn yet: each document page becomes the notice that
// it could not be drawn, at the paper size, and counts as left out. Nothing
// of a source is imitated.
#include "model/Labels.h"
#include "model/Text.h"
#include "plan/IndexLayout.h"
#include "render/RenderState.h"

namespace plenwick::BundleRenderer::detail {

namespace {

// The curly quotes around a document's title in page texts.
constexpr const char* kOpenQuote = "\u201C";
constexpr const char* kCloseQuote = "\u201D";

}  // namespace

platform::DrawingContext drawDocumentPage(RenderState& state, std::int64_t /*i*/, const PageKind& kind) {
    const auto& section = state.project.sections.at(static_cast<std::size_t>(kind.sectionIndex));
    const BundleDocument& doc = section.documents.at(static_cast<std::size_t>(kind.documentIndex));
    Size paper = paperSize(state.project.options.paper);
    const double W = paper.width;
    const double H = paper.height;

    auto context = state.writer.beginPage(W, H);
    state.pagesLeftOut += 1;
    fillRect(context, {0, 0, W, H}, 1);
    std::string text = "Page " + text::decimal(kind.pageIndex + 1) + " of " + kOpenQuote + doc.title + kCloseQuote +
                       " couldn\u2019t be drawn here. See the original document.";
    drawBlock(context, text, true, false, 0.4, {72, 0.5 * H - 40, W - 144, 80}, 14);
    return context;
}

void drawPageLabel(const BundleOptions& options, const std::string& label, const platform::DrawingContext& context,
                   double pw, double ph) {
    const PageLabelOptions& labels = options.labels;
    const bool bold = labels.bold;
    const double fs = labels.fontSize;
    const double w = IndexLayout::textWidth(label, bold, fs);
    const double h = 1.2 * fs;
    Rect box = Labels::stampRect({w, h}, {0, 0, pw, ph}, labels.position, 22);
    if (labels.whiteBox) fillRect(context, {box.x - 4, box.y - 3, w + 8, h + 6}, 1);
    drawLine(context, label, bold, 0, {box.x, box.y + 0.25 * fs}, fs);
}

}  // namespace plenwick::BundleRenderer::detail
