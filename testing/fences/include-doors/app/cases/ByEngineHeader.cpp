// poppler-glib through the system folder every compile searches.
#include <poppler/glib/poppler.h>
