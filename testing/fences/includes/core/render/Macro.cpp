// A header named by a macro.
#define OUTLINE "render/Outline.h"
#include OUTLINE
