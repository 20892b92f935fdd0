// Reading documents' files: regular files only, bounded in size, opened once.
#include "api/SourceLoader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include "api/BuildSession.h"
#include "image/ImagePages.h"
#include "pdf/FaithfulPDF.h"

namespace plenwick::api {

namespace {

using Kind = SourceRefusal::Kind;

SourceRefusal refusal(Kind kind, const std::filesystem::path& path, bool image, std::uint64_t limit = 0) {
    return SourceRefusal::of(kind, path.filename().string(), image, limit);
}

// Closes a file descriptor when it goes out of scope.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// Reads the regular file at `path` whole; `image`: it is to be read as a
// photo or scan (which words the refusals).
BytesResult readRegular(const std::filesystem::path& path, std::uint64_t maxBytes, bool image) {
    // Non-blocking, so that opening a FIFO without a writer returns at once
    // (it is then refused as not a regular file).
    Descriptor file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    if (file.fd < 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG || error == ELOOP)
            return refusal(Kind::notFound, path, image);
        return refusal(Kind::cannotRead, path, image);
    }
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) return refusal(Kind::cannotRead, path, image);
    if (!S_ISREG(info.st_mode)) return refusal(Kind::notAFile, path, image);
    if (info.st_size < 0 || static_cast<std::uint64_t>(info.st_size) > maxBytes)
        return refusal(Kind::tooLarge, path, image, maxBytes);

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
                return refusal(Kind::cannotRead, path, image);
            }
            if (n == 0) break;
            used += static_cast<std::size_t>(n);
            if (used > maxBytes) return refusal(Kind::tooLarge, path, image, maxBytes);
        }
        bytes.resize(used);
        return std::make_shared<const std::string>(std::move(bytes));
    } catch (const std::bad_alloc&) {
        return refusal(Kind::tooLarge, path, image, maxBytes);
    }
}

}  // namespace

BytesResult readFile(const std::filesystem::path& path, std::uint64_t maxBytes) {
    return readRegular(path, maxBytes, false);
}

SourceResult checkPDF(SourceBytes bytes, std::string_view name, BuildSession* session) {
    auto refused = [&](Kind kind) { return SourceRefusal::of(kind, name); };
    if (!bytes) return refused(Kind::unreadable);
    std::int64_t pages = 0;
    try {
        FaithfulPDF::Opened opened = FaithfulPDF::open(bytes, false);
        if (!opened) {
            switch (opened.error()) {
            case FaithfulPDF::Refusal::unreadable: return refused(Kind::unreadable);
            case FaithfulPDF::Refusal::locked: return refused(Kind::locked);
            case FaithfulPDF::Refusal::restricted: return refused(Kind::restricted);
            case FaithfulPDF::Refusal::empty: return refused(Kind::empty);
            case FaithfulPDF::Refusal::dynamicForm: return refused(Kind::dynamicForm);
            }
            return refused(Kind::unreadable);
        }
        pages = (*opened)->pageCount();
        if (session) session->keep(bytes, std::move(opened).value());
    } catch (const std::exception&) {
        return refused(Kind::unreadable);
    }
    return LoadedSource{std::move(bytes), SourceKind::pdf, pages};
}

bool isImage(const std::filesystem::path& path) { return ImagePages::isImage(path); }

SourceResult imagePDF(const std::filesystem::path& path, Paper paper) {
    BytesResult read = readRegular(path, ImagePages::kMaxFileBytes, true);
    if (!read) return read.error();
    try {
        std::optional<std::string> pdf = ImagePages::pdf(**read, paper, path.stem().string());
        if (!pdf) return refusal(Kind::notAnImage, path, true);
        return LoadedSource{std::make_shared<const std::string>(std::move(*pdf)), SourceKind::image, 1};
    } catch (const std::exception&) {
        return refusal(Kind::notAnImage, path, true);
    }
}

}  // namespace plenwick::api
