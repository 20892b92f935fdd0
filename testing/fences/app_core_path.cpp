// Must not compile: the core's sources are not reachable by path.
#include "core/render/BundleRenderer.h"
