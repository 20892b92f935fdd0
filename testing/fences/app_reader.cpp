// Must not compile: the PDF readers are the core's own.
 #include "pdf/FaithfulPDF.h"
