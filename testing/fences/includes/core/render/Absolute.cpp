// Absolute paths.
#include "/usr/include/qpdf/QPDF.hh"
