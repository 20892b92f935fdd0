/*
 * Supplies the planner's result, a constant 1 that build() passes on.
 */
#include "Planner.h"

int probe::solve() { return 1; }
