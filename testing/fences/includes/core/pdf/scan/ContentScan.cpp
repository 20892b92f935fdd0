// The scan reaching the probe above it by a relative path.
#include <string>
#include "../LayerProbe.h"
