#pragma once
// The application's backends on the bundle library: planning, rendering and
// reading sources. The only application code that includes the core's
// rendering and source reading.
#include <memory>

#include "app/model/Services.h"

namespace plenwick::app {

std::shared_ptr<BuildBackend> makeCoreBuildBackend();
std::shared_ptr<SourceBackend> makeCoreSourceBackend();

// The largest source file read into memory.
inline constexpr std::int64_t maxSourceBytes = 2LL * 1024 * 1024 * 1024;

// Called once on the main thread before any build starts: sets up the
// libraries that must not be initialised from two threads at once.
void initialiseCore();

}  // namespace plenwick::app
