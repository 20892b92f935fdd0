// Allowed: relative includes that stay in their library's folder, root paths, system headers.
#include <vector>
#include "LayerStates.h"
#include "../scan/LayerStates.h"
#include "pdf/scan/ContentScan.h"
