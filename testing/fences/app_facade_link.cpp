// Must link: the facade's calls, as the application makes them.
#include "api/Build.h"

int main() {
    const plenwick::BundleProject project;
    const auto plan = plenwick::api::plan(project);
    return plan ? static_cast<int>(plenwick::api::indexCSV(project, *plan).size() % 2) : 1;
}
