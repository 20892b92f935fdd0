// The planner through a macro.
#define PLANNER "../../core/plan/Planner.h"
#include PLANNER

int byMacro() { return probe::solve(); }
