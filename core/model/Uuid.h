#pragma once
// The model's identifiers: the shared base's Uuid (base/Uuid.h), which the
// modules use without the core.
#include "base/Uuid.h"

namespace plenwick {

using base::Uuid;

}  // namespace plenwick
