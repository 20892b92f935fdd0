#include "model/FileRead.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>

namespace plenwick {

namespace {

// Closes a file descriptor when it goes out of scope.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

FileReadProblem problem(FileReadProblem::Kind kind, int error = 0, bool folder = false) {
    return FileReadProblem{kind, error, folder};
}

}  // namespace

base::Result<std::string, FileReadProblem> readRegularFile(const std::filesystem::path& path, std::uint64_t maxBytes) {
    using Kind = FileReadProblem::Kind;
    // Non-blocking, so that opening a FIFO without a writer returns at once
    // (it is then refused as not a regular file).
    Descriptor file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    if (file.fd < 0) {
        const int error = errno;
        return base::unexpected(problem(Kind::cannotOpen, error, error == EISDIR));
    }
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) return base::unexpected(problem(Kind::cannotRead, errno));
    if (!S_ISREG(info.st_mode)) return base::unexpected(problem(Kind::notRegular, 0, S_ISDIR(info.st_mode)));
    if (info.st_size < 0 || static_cast<std::uint64_t>(info.st_size) > maxBytes)
        return base::unexpected(problem(Kind::tooLarge));

    try {
        // One byte more than the file's size, to see its end (it may have
        // grown since fstat; it is read up to the limit and no further).
        std::string bytes(static_cast<std::size_t>(info.st_size) + 1, '\0');
        std::size_t used = 0;
        for (;;) {
            if (used == bytes.size())
                bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(2 * bytes.size(), maxBytes + 1)));
            const ssize_t n = ::read(file.fd, bytes.data() + used, bytes.size() - used);
            if (n < 0) {
                if (errno == EINTR) continue;
                return base::unexpected(problem(Kind::cannotRead, errno));
            }
            if (n == 0) break;
            used += static_cast<std::size_t>(n);
            if (used > maxBytes) return base::unexpected(problem(Kind::tooLarge));
        }
        bytes.resize(used);
        return bytes;
    } catch (const std::bad_alloc&) {
        // The file is within the limit: what ran out is memory, whatever its size.
        return base::unexpected(problem(Kind::noMemory));
    }
}

}  // namespace plenwick
