#pragma once
// Reading a file the user named, whole: regular files only (a FIFO, a
// device or a folder named as a file could block or never end), bounded in
// size, checked on the opened file so that a file swapped between the check
// and the read is not read.
#include <cstdint>
#include <filesystem>
#include <string>

#include "base/Result.h"

namespace plenwick {

// Why a file was not read. Each caller words it for what the file was to be.
struct FileReadProblem {
    enum class Kind {
        cannotOpen,  // open() failed: `error` holds errno
        notRegular,  // a folder (`folder`), a FIFO, a device, a socket
        tooLarge,    // larger than the limit (before or while it was read)
        cannotRead,  // fstat() or read() failed
        noMemory,    // within the limit, but there was no memory to hold it
    };
    Kind kind = Kind::cannotRead;
    int error = 0;
    bool folder = false;
};

// The bytes of the regular file at `path`, at most `maxBytes` of them.
base::Result<std::string, FileReadProblem> readRegularFile(const std::filesystem::path& path, std::uint64_t maxBytes);

}  // namespace plenwick
