// The planner by its root path, through an include folder a side door adds.
#include "plan/Planner.h"

int byFolder() { return probe::solve(); }
