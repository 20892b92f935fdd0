/*
 * Declares the planner call that the facade's source forwards to.
 */
#pragma once

namespace probe {
int solve();
}
