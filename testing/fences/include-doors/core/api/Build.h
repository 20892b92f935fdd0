/*
 * Declares the facade's one call without including the planner's header.
 */
#pragma once

namespace probe {
int build();
}
