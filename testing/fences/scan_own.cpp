// Must compile: the scan's own headers and those of the layers below it.
#include "pdf/scan/ContentScan.h"
#include "platform/pdf/PdfAccess.h"
