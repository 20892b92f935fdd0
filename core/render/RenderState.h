#pragma once
// Inside the renderer: the state of one render and the drawing helpers the
// page drawers share.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "model/Geometry.h"
#include "model/Model.h"
#include "plan/BundlePlan.h"
#include "platform/text/TextEngine.h"
#include "platform/writer/BundleWriter.h"
#include "pdf/FaithfulPDF.h"
#include "render/BundleRenderer.h"
#include "render/Prepare.h"
#include "render/Warnings.h"

namespace plenwick::BundleRenderer::detail {

// One render, made afresh by every call.
struct RenderState {
    const BundleProject& project;
    const BundlePlan& plan;
    bool allowHidden = false;
    platform::BundleWriter& writer;

    std::vector<Warning> warnings;
    EntriesByFirstPage entryByFirstPage;
    std::map<Uuid, std::vector<OutlineNode>> bookmarks;

    std::int64_t pagesLeftOut = 0;
    std::int64_t unsureFields = 0;
    bool hiddenLayers = false;

    // The documents, prepared ahead.
    Preparer* preparer = nullptr;
    // The document whose pages are being drawn: its identifier and its
    // reader, which is null when the document was refused.
    std::optional<Uuid> currentDocument;
    FaithfulPDF* reader = nullptr;
    // What the current image document's PDF leaves out of its file; null
    // for a PDF or a refused document.
    const ImagePages::Notes* image = nullptr;
    // What the current document's pages showed, for its warnings, and where
    // its pages went in the bundle.
    DocumentNotes notes;
    BundlePages bundlePages;
    // The label width of the document page just begun, as prepared.
    std::optional<double> labelWidth;
    // The bundle pages (from 1) whose words cannot be searched or copied.
    std::vector<std::int64_t> textLost;
};

// Begins and draws the page of plan page `i`, of kind document; returns the
// context of the page begun (its own size may differ from the paper).
platform::DrawingContext drawDocumentPage(RenderState& state, std::int64_t i, const PageKind& kind);

// The page label of a plan page, on a page of pw x ph; its width measured
// here unless given.
void drawPageLabel(const BundleOptions& options, const std::string& label, const platform::DrawingContext& context,
                   double pw, double ph, std::optional<double> width = std::nullopt);

// Drawing in PDF user space on a context whose cairo space is y down.
void fillRect(const platform::DrawingContext& context, Rect rect, double grey);
void strokeRect(const platform::DrawingContext& context, Rect rect, double grey, double lineWidth);
void strokeLine(const platform::DrawingContext& context, Point from, Point to, double grey, double lineWidth);
void fillCircle(const platform::DrawingContext& context, Rect square, double grey);

// A text block as the index layout draws it, centred, in a grey.
Point drawBlock(const platform::DrawingContext& context, std::string_view text, bool bold, bool italic, double grey,
                Rect rect, double size, platform::TextAlignment alignment = platform::TextAlignment::center);
// One unwrapped line whose baseline starts at `origin`.
void drawLine(const platform::DrawingContext& context, std::string_view text, bool bold, double grey, Point origin,
              double size);

}  // namespace plenwick::BundleRenderer::detail
