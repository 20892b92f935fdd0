/*
 * Implements the facade's build() by forwarding to the planner's solve(), which its header leaves
 * out.
 */
#include "api/Build.h"
#include "plan/Planner.h"

int probe::build() { return solve(); }
