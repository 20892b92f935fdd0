#pragma once
// Writes a planned bundle into a PDF file: the cover, index, divider, tab and
// blank pages drawn here, the document pages handed to their own drawer, a
// named destination on every page, links on the index lines, the page labels
// and the outline. Also the index-only PDF.
//
// Coordinates are PDF user space in points (origin bottom-left, y up); a
// rectangle is (x, y, width, height) with (x, y) its bottom-left corner.
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <stop_token>
#include <vector>

#include "model/Model.h"
#include "model/Uuid.h"
#include "platform/writer/Packing.h"
#include "plan/BuiltBundle.h"
#include "plan/BundlePlan.h"
#include "plan/Warning.h"
#include "platform/text/TextEngine.h"

namespace plenwick {
struct LayerDrawing;
}
namespace plenwick::platform {
class BundleWriter;
}

namespace plenwick::BundleRenderer {

// What a render answers: the plan rendered (moved in from the call), the
// outline and warnings as written, `seconds` the whole call's.
using RenderResult = BuiltBundle;

class RenderError : public std::exception {
public:
    enum class Case { noContext, cancelled };

    // `reason`: why the file system refused the file, a sentence of its own
    // ("“b.pdf” can’t be written (no space left on device)."), or empty when
    // there is nothing to add.
    static RenderError noContext(std::string reason = {}) { return RenderError(Case::noContext, std::move(reason)); }
    static RenderError cancelled() { return RenderError(Case::cancelled, {}); }

    Case value() const { return value_; }
    const std::string& reason() const { return reason_; }
    // The reason when there is one, said once; else "Couldn’t create the
    // PDF file." or "Cancelled.".
    std::string errorDescription() const { return what(); }
    const char* what() const noexcept override { return description_.c_str(); }

    // The same case, whatever the reason.
    bool operator==(const RenderError& other) const { return value_ == other.value_; }

private:
    RenderError(Case value, std::string reason);
    Case value_;
    std::string reason_;
    std::string description_;
};

// Writes `plan` (made from `project`) to the file `to`. `progress` gets
// fractions from 0 to 1 after pages 0, 10, 20, ... and 1.0 at the end;
// it is called on the calling thread. `stop` is looked at before pages 0, 8,
// 16, ..., while the writer waits for a document being prepared, and
// between the objects of the file's final write.
//
// A text of our own pages with a character that no installed font can print
// gets the warning "Some characters of “…” can’t be printed." (after the
// other warnings), once per text.
//
// The file is replaced only when it is complete: after a failure or a
// cancellation an existing file at `to` is untouched and nothing else is
// left in its folder.
//
// Throws RenderError::noContext when the file cannot be made or written
// (with the system's reason when it gave one),
// RenderError::cancelled when a stop was requested, and
// std::invalid_argument (before touching any file) for a plan that names a
// section or document the project does not have, or a project in which two
// documents have the same id.
//
// With `readers`, the sources are opened through it: what earlier builds (or
// the checks made when documents were added) parsed is reused, and what this
// one parses is kept for the next (render/SourceReaders.h). The bundle is the
// same either way.
//
// `layerDrawing`: how the drawing path treats layers, measured once per
// process by whoever begins the build (layerprobe::measured) and handed to
// every source opened here; null: the cautious value.
//
// `packing`: how the file keeps its objects (platform::Packing): packed for
// a bundle, plain for the preview's file; the pages are the same either way.
// `flushing`: whether the file reaches the disk before it is named
// (platform::Flushing): a bundle's does, the preview's need not.
class SourceReaders;
RenderResult render(const BundleProject& project, BundlePlan plan, const Sources& sources,
                    const std::string& to, bool allowHidden, const std::function<void(double)>& progress = {},
                    std::stop_token stop = {}, SourceReaders* readers = nullptr,
                    const LayerDrawing* layerDrawing = nullptr,
                    platform::Packing packing = platform::Packing::objectStreams,
                    platform::Flushing flushing = platform::Flushing::toDisk);

// How many threads besides the caller's prepare the source documents of a
// render ahead of the writer (0: all on the caller's thread, at most seven;
// negative: one less than the cores, at least one, at most three). The
// bundle is the same either way.
void setPrepareWorkers(int workers);

// The index pages of the plan alone, at the index layout's page size, titled
// with the bundle title, " – " and the index title as stored; no
// destinations, links, labels or outline. Throws RenderError::noContext.
void renderIndex(const BundleProject& project, const BundlePlan& plan, const std::string& to);

// The named destination of plan page `i` (from 0): "pw-page-" and i + 1.
std::string destination(std::int64_t i);

// The drawers of the pages of our own, on a page begun at W x H.
void drawCover(const BundleProject& project, const platform::DrawingContext& context, double W, double H);
void drawDivider(const BundleProject& project, const BundlePlan& plan, std::int64_t section,
                 const platform::DrawingContext& context, double W, double H);
void drawTabSheet(const BundleProject& project, const BundlePlan& plan, std::int64_t section, std::int64_t document,
                  const platform::DrawingContext& context, double W, double H);
void drawBlankPage(const BundleProject& project, const platform::DrawingContext& context, double W, double H);

// Paints the lines of one index page: shading, cells, dot leaders, rules.
void drawIndexPage(const IndexPage& page, const platform::DrawingContext& context);
// Makes every line of `page` that shows a row of `plan` a link to the
// destination of the row's target page.
void addIndexLinks(const BundlePlan& plan, const IndexPage& page, platform::BundleWriter& writer);

// The first dot's centre of leaders that start after a text ending at x:
// with g = ceil(x + 6), the next multiple of 4 above g.
double firstLeaderDot(double textEnd);

}  // namespace plenwick::BundleRenderer

template <> struct std::hash<plenwick::BundleRenderer::RenderError> {
    std::size_t operator()(const plenwick::BundleRenderer::RenderError& e) const noexcept {
        return static_cast<std::size_t>(e.value());
    }
};
