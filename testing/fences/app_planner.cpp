// Must not compile: the planner is the core's, not the facade's.
#include "plan/Planner.h"
