// Must not link: the planner's header reached by a path relative to the
// application's folder (app/model sits as deep as this file) compiles, but
// the core's library (plenwick_core) keeps the facade's symbols alone
// global, not Planner::solve, and the linker names the export list.
#include "../../core/plan/Planner.h"

int main() {
    const plenwick::BundleProject project;
    return static_cast<int>(plenwick::Planner::solve(project).pageCount());
}
