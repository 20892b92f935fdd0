#pragma once
// Plans a project and renders it into a PDF file in one call, for callers
// outside the application (which plans and renders on its own).
#include <functional>
#include <string>

#include "model/Model.h"
#include "render/BundleRenderer.h"

namespace plenwick::BundleBuilder {

// Plans `project` as Planner::solve does and renders that plan to the file
// `to` with the document bytes in `sources`. `allowHidden`, `progress` (called on the
// calling thread) and `stop` go to the renderer unchanged. Returns the renderer's result; throws what the
// planner (Planner::Refusal) or the renderer (BundleRenderer::RenderError)
// throws.
BundleRenderer::RenderResult build(const BundleProject& project, const Sources& sources,
                                   const std::string& to, bool allowHidden,
                                   const std::function<void(double)>& progress = {},
                                   std::stop_token stop = {});

}  // namespace plenwick::BundleBuilder
