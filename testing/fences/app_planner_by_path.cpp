// Must not link: the planner's header reached by a path relative to the
// application's folder (app/model sits as deep as this file) compiles, but
// libplenwick_core.so exports the facade alone, not Planner::solve.
#include "../../core/plan/Planner.h"

int main() {
    const plenwick::BundleProject project;
    return static_cast<int>(plenwick::Planner::solve(project).pageCount());
}
