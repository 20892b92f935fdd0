// The renderer reaching a module by a relative path.
#include "render/Outline.h"
#include "../../modules/Augurine/include/augurine/Model.h"
