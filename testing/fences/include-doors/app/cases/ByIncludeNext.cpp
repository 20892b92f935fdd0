// The planner through #include_next.
#include_next "../../core/plan/Planner.h"

int byIncludeNext() { return probe::solve(); }
