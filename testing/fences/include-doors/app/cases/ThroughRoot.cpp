// The planner out of the facade's include root through its folder's link.
#include "api/../plan/Planner.h"

int throughRoot() { return probe::solve(); }
