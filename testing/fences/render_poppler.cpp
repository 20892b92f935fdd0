// Must not compile: poppler is the marks' and the source reader's own
// engine; the renderer's headers need none of it.
#include <poppler.h>
