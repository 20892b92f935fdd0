// Must compile: the facade and the value types it hands out.
#include "api/Build.h"
#include "api/BuildSession.h"
#include "api/SourceLoader.h"
#include "model/Model.h"
#include "plan/BundlePlan.h"
#include "plan/Warning.h"
