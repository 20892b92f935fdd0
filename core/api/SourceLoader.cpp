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
#include "model/Text.h"
#include "pdf/FaithfulPDF.h"

namespace plenwick::api {

namespace {

using Kind = SourceRefusal::Kind;

SourceRefusal refusal(Kind kind, const std::filesystem::path& path, std::string_view reason) {
    return {kind, path.filename().string() + " (" + std::string(reason) + ")"};
}

// "2 GB", "512 MB" or a number of bytes.
std::string sizeText(std::uint64_t bytes) {
    constexpr std::uint64_t MB = 1ull << 20;
    constexpr std::uint64_t GB = 1ull << 30;
    if (bytes >= GB && bytes % GB == 0) return text::decimal(static_cast<std::int64_t>(bytes / GB)) + " GB";
    if (bytes >= MB && bytes % MB == 0) return text::decimal(static_cast<std::int64_t>(bytes / MB)) + " MB";
    return text::decimal(static_cast<std::int64_t>(bytes)) + " bytes";
}

// Closes a file descriptor when it goes out of scope.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// Reads the regular file at `path` whole; `unreadable` words the refusals of
// a file that is gone or fails to read.
BytesResult readRegular(const std::filesystem::path& path, std::uint64_t maxBytes, std::string_view unreadable) {
    // Non-blocking, so that opening a FIFO without a writer returns at once
    // (it is then refused as not a regular file).
    Descriptor file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    if (file.fd < 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG || error == ELOOP)
            return refusal(Kind::notFound, path, unreadable);
        return refusal(Kind::cannotRead, path, unreadable);
    }
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) return refusal(Kind::cannotRead, path, unreadable);
    if (!S_ISREG(info.st_mode)) return refusal(Kind::notAFile, path, "not a regular file");
    const std::string tooLarge = "larger than " + sizeText(maxBytes);
    if (info.st_size < 0 || static_cast<std::uint64_t>(info.st_size) > maxBytes)
        return refusal(Kind::tooLarge, path, tooLarge);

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
                return refusal(Kind::cannotRead, path, unreadable);
            }
            if (n == 0) break;
            used += static_cast<std::size_t>(n);
            if (used > maxBytes) return refusal(Kind::tooLarge, path, tooLarge);
        }
        bytes.resize(used);
        return std::make_shared<const std::string>(std::move(bytes));
    } catch (const std::bad_alloc&) {
        return refusal(Kind::tooLarge, path, tooLarge);
    }
}

constexpr std::string_view kNotPDF = "not a readable PDF";
constexpr std::string_view kNotImage = "not a readable image";

}  // namespace

BytesResult readFile(const std::filesystem::path& path, std::uint64_t maxBytes) {
    return readRegular(path, maxBytes, kNotPDF);
}

SourceResult checkPDF(SourceBytes bytes, std::string_view name, BuildSession* session) {
    const std::filesystem::path path{std::string(name)};
    if (!bytes) return refusal(Kind::unreadable, path, kNotPDF);
    std::int64_t pages = 0;
    try {
        std::shared_ptr<FaithfulPDF> reader = FaithfulPDF::open(bytes, false);
        pages = reader->pageCount();
        if (session) session->keep(bytes, std::move(reader));
    } catch (FaithfulPDF::Refusal why) {
        switch (why) {
        case FaithfulPDF::Refusal::unreadable: return refusal(Kind::unreadable, path, kNotPDF);
        case FaithfulPDF::Refusal::locked:
            return refusal(Kind::locked, path,
                           "password-protected: open it in your PDF viewer and export an unlocked copy");
        case FaithfulPDF::Refusal::restricted:
            return refusal(Kind::restricted, path,
                           "protected by its owner against printing, changes, copying or comments");
        case FaithfulPDF::Refusal::empty: return refusal(Kind::empty, path, "no pages");
        case FaithfulPDF::Refusal::dynamicForm:
            return refusal(Kind::dynamicForm, path,
                           "a dynamic form only Adobe Acrobat and Reader can draw: open it in Adobe Reader, print "
                           "it to PDF, and add that copy");
        }
        return refusal(Kind::unreadable, path, kNotPDF);
    } catch (const std::exception&) {
        return refusal(Kind::unreadable, path, kNotPDF);
    }
    return LoadedSource{std::move(bytes), SourceKind::pdf, pages};
}

SourceResult imagePDF(const std::filesystem::path& path, Paper paper) {
    BytesResult read = readRegular(path, ImagePages::kMaxFileBytes, kNotImage);
    if (!read) return read.error();
    try {
        std::optional<std::string> pdf = ImagePages::pdf(**read, paper, path.stem().string());
        if (!pdf) return refusal(Kind::notAnImage, path, kNotImage);
        return LoadedSource{std::make_shared<const std::string>(std::move(*pdf)), SourceKind::image, 1};
    } catch (const std::exception&) {
        return refusal(Kind::notAnImage, path, kNotImage);
    }
}

SourceResult readSource(const std::filesystem::path& path, Paper paper, BuildSession* session) {
    if (ImagePages::isImage(path)) return imagePDF(path, paper);
    BytesResult read = readFile(path);
    if (!read) return read.error();
    return checkPDF(std::move(*read), path.filename().string(), session);
}

}  // namespace plenwick::api
