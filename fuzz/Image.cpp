// An image: read as a photo or scan is read when it is added, and made into
// its page.
#include <cstdint>
#include <fstream>
#include <system_error>

#include "Scratch.h"
#include "api/SourceLoader.h"

using namespace plenwick;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The loader reads a named file; the type comes from the bytes, the
    // extension only admits the file.
    const std::filesystem::path file = fuzzing::scratchFolder() / "scan.png";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    (void)api::imagePDF(file, Paper::a4);
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    return 0;
}
