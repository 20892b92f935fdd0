#pragma once
// The title model on this platform: the local model runtime at the address
// the Settings window keeps under "modelServer" (http://127.0.0.1:8080 when
// unset), reached on loopback only. Its availability is a cached value that a
// background probe refreshes; a check probes afresh. The change handler and a
// check's answer run on the main thread.
#include <memory>

#include "app/model/Services.h"

namespace plenwick::app {

// Made and used on the main thread.
std::shared_ptr<TitleService> makeLocalTitleService(std::shared_ptr<SettingsStore> settings);

}  // namespace plenwick::app
