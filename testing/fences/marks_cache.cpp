// Must not compile: the marks cache (with poppler) is the marks' own,
// private to their sources, even for the renderer, which links them.
#include "pdf/marks/MarksCache.h"
