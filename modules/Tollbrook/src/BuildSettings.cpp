// The update settings a build was made with (TollbrookBuildSettings.h, made
// by CMake): the one source that reads them. It is compiled once with the
// release's options, for the application, and once with the test suite's
// feed and key, for the tests of a self-updating release (CMakeLists.txt).
#include "tollbrook/SoftwareUpdate.h"

#include "TollbrookBuildSettings.h"

namespace tollbrook {

UpdateBuildSettings builtInUpdateSettings() {
    return {QStringLiteral(TOLLBROOK_FEED_URL), QStringLiteral(TOLLBROOK_PUBLIC_KEYS), TOLLBROOK_SELF_UPDATING != 0};
}

}  // namespace tollbrook
