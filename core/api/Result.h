#pragma once
// A value or the reason there is none, for the facade's calls: nothing at the
// facade throws; every failure comes back as a value with a sentence for the
// user. The one result shape of the whole program (base/Result.h).
#include "base/Result.h"

namespace plenwick::api {

template <class T, class E>
using Result = base::Result<T, E>;

}  // namespace plenwick::api
