// Must not compile: the renderer is reached through the facade only.
#include <render/BundleRenderer.h>
