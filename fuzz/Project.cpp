// A project file: decoded, then the bundle it describes planned. No file is
// read: every document is planned as the file says, as a missing one is.
#include <cstdint>
#include <string_view>

#include "api/Build.h"
#include "model/ProjectFile.h"

using namespace plenwick;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto decoded = ProjectFile::decode(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!decoded) return 0;
    api::PlanResult planned = api::plan(*decoded);
    if (planned) (void)api::indexCSV(*decoded, *planned);
    return 0;
}
