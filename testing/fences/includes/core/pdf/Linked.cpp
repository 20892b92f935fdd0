// The renderer's header through a file link beside this file (Outline.h).
#include "Outline.h"
