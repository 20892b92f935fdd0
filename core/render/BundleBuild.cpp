// Planning and rendering in one call.
#include "render/BundleBuild.h"

#include "pdf/LayerProbe.h"
#include "plan/Planner.h"

namespace plenwick::BundleBuilder {

BundleRenderer::RenderResult build(const BundleProject& project, const Sources& sources,
                                   const std::string& to, bool allowHidden,
                                   const std::function<void(double)>& progress,
                                   std::stop_token stop) {
    BundlePlan plan = Planner::solve(project);
    // A build begins here: the layer drawing is measured (once per process)
    // before any source is opened.
    return BundleRenderer::render(project, std::move(plan), sources, to, allowHidden, progress, stop, nullptr,
                                  &layerprobe::measured());
}

}  // namespace plenwick::BundleBuilder
