// Must not build: the planner's header reached by a path relative to the
// application's folder (app/model sits as deep as this file) compiles, and
// the core's library holds the planner, but the symbol fence reads this
// object's call of Planner::solve, which is not the facade's, and stops the
// build before the program links, naming where the facade is listed.
#include "../../core/plan/Planner.h"

int main() {
    const plenwick::BundleProject project;
    return static_cast<int>(plenwick::Planner::solve(project).pageCount());
}
