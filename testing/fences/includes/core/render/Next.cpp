// The next header of the name in the search.
#include_next <render/Outline.h>
