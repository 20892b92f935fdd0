// Planning and rendering in one call.
#include "render/BundleBuild.h"

#include "plan/Planner.h"

namespace plenwick::BundleBuilder {

BundleRenderer::RenderResult build(const BundleProject& project, const Sources& sources,
                                   const std::string& to, bool allowHidden,
                                   const std::function<void(double)>& progress,
                                   const std::function<bool()>& isCancelled) {
    const BundlePlan plan = Planner::solve(project);
    return BundleRenderer::render(project, plan, sources, to, allowHidden, progress, isCancelled);
}

}  // namespace plenwick::BundleBuilder
