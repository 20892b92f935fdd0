// Must not compile: the content scan lies below the source reader.
#include "pdf/FaithfulPDF.h"
