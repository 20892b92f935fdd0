// The planner through a file link beside this file (Planner.h).
#include "Planner.h"

int byLink() { return probe::solve(); }
