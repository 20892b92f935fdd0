// Must not compile: qpdf is the core's engine, not the application's.
#include <qpdf/QPDF.hh>
