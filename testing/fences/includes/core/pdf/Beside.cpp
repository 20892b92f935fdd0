// Another library's header, beside the file.
#include "scan/ContentScan.h"
