// The application through the facade: allowed.
#include "api/Build.h"

int appModel() { return probe::build(); }
