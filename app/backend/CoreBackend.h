#pragma once
// The application's backends on the bundle library: planning, rendering and
// reading sources. The only application code that includes the core's
// rendering and source reading.
#include <memory>

#include "app/model/Services.h"

namespace plenwick::app {

std::shared_ptr<BuildBackend> makeCoreBuildBackend();
std::shared_ptr<SourceBackend> makeCoreSourceBackend();

}  // namespace plenwick::app
