// Allowed: the tests' shared helpers, within the tests' folder.
#include "../b/Helper.h"
