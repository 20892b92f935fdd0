#pragma once
// A bundle built: the one value the renderer answers, the facade hands on
// and the application keeps, moved from one to the next, never copied.
#include <cstdint>
#include <vector>

#include "plan/BundlePlan.h"
#include "plan/Warning.h"

namespace plenwick {

struct BuiltBundle {
    BundlePlan plan;                    // the plan built
    std::vector<OutlineNode> outline;   // the bookmarks as written (plan pages from 0)
    std::vector<Warning> warnings;      // the plan's warnings, then the render's, in order
    double seconds = 0;                 // wall-clock time: the renderer's, or the facade's planning and rendering
    std::int64_t pagesLeftOut = 0;      // document pages replaced by a placeholder or notice
    std::int64_t unsureFields = 0;      // form fields that could not be drawn as readers show them
    bool hiddenLayers = false;          // some page was left out for hidden layers alone
};

}  // namespace plenwick
