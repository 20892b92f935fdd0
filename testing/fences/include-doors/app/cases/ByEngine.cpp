// poppler-glib by its own folder.
#include <poppler.h>
