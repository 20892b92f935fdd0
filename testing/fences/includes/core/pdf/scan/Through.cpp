// Out of an include root through its folder's link.
#include "pdf/scan/../LayerProbe.h"
