#include "model/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <system_error>

#include "model/Text.h"

namespace plenwick {

namespace fs = std::filesystem;

namespace {

std::string quoted(const fs::path& p) { return text::quoted(p.filename().string()); }

std::string reason(int err) { return std::system_category().message(err); }

std::string randomSuffix() {
    thread_local std::mt19937_64 engine{std::random_device{}()};
    static const char* hex = "0123456789abcdef";
    std::uint64_t v = engine();
    std::string out;
    for (int i = 0; i < 12; ++i, v >>= 4) out.push_back(hex[v & 15]);
    return out;
}

// The file that is really replaced: a symbolic link is followed so that the
// link itself survives the rename.
fs::path resolveTarget(const fs::path& path) {
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(path, ec))) {
        fs::path resolved = fs::weakly_canonical(path, ec);
        if (!ec) return resolved;
    }
    return path;
}

}  // namespace

AtomicFile::AtomicFile(const fs::path& target) : target_(resolveTarget(target)) {
    if (target_.filename().empty()) {
        error_ = "The file " + text::quoted(target.string()) + " couldn't be written: it names no file.";
        return;
    }
    const fs::path folder = target_.has_parent_path() ? target_.parent_path() : fs::path(".");
    // Hidden, in the same folder (so the rename stays on one file system),
    // short enough for any file-name limit.
    std::string base = target_.filename().string();
    if (base.size() > 180) base.resize(180);
    int err = 0;
    // Where the file system allows, the file has no name until commit(): a
    // process killed while writing leaves nothing behind. It is reached by
    // name through /proc while it is written, so /proc must be there too.
    int anonymous = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (anonymous >= 0) {
        fs::path byName = "/proc/self/fd/" + std::to_string(anonymous);
        if (::access(byName.c_str(), W_OK) == 0) {
            fd_ = anonymous;
            temp_ = std::move(byName);
            anonymous_ = true;
        } else {
            ::close(anonymous);
        }
    }
    for (int attempt = 0; fd_ < 0 && attempt < 100; ++attempt) {
        fs::path candidate = folder / ("." + base + ".tmp-" + randomSuffix());
        int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            fd_ = fd;
            temp_ = std::move(candidate);
            break;
        }
        err = errno;
        if (err != EEXIST) break;
    }
    if (fd_ < 0) {
        error_ = "The file " + quoted(target_) + " couldn't be written: " + reason(err) + ".";
        return;
    }
    // A replaced file keeps its permissions.
    struct stat st {};
    if (::stat(target_.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::fchmod(fd_, st.st_mode & 07777);
}

AtomicFile::~AtomicFile() {
    if (!done_) discard();
}

void AtomicFile::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty() && !anonymous_) ::unlink(temp_.c_str());
    done_ = true;
}

// Gives the anonymous file a hidden name beside the target, so that it can
// be renamed over it.
std::optional<std::string> AtomicFile::linkAnonymous() {
    const fs::path folder = target_.has_parent_path() ? target_.parent_path() : fs::path(".");
    std::string base = target_.filename().string();
    if (base.size() > 180) base.resize(180);
    int err = EEXIST;
    for (int attempt = 0; attempt < 100 && err == EEXIST; ++attempt) {
        fs::path candidate = folder / ("." + base + ".tmp-" + randomSuffix());
        if (::linkat(AT_FDCWD, temp_.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            temp_ = std::move(candidate);
            anonymous_ = false;
            return std::nullopt;
        }
        err = errno;
    }
    return fail("saved", err);
}

std::optional<std::string> AtomicFile::fail(std::string_view step, int err) {
    discard();
    error_ = "The file " + quoted(target_) + " couldn't be " + std::string(step) + ": " + reason(err) + ".";
    return error_;
}

std::optional<std::string> AtomicFile::write(std::string_view bytes) {
    if (done_ || fd_ < 0) return error_.empty() ? std::string("The file was already closed.") : error_;
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd_, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail("written", errno);
        }
        if (n == 0) return fail("written", EIO);
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return std::nullopt;
}

std::optional<std::string> AtomicFile::commit() {
    if (done_ || fd_ < 0) return error_.empty() ? std::string("The file was already closed.") : error_;
    if (::fsync(fd_) != 0) return fail("written", errno);
    if (anonymous_)
        if (auto err = linkAnonymous()) return err;
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return fail("written", errno);
    if (::rename(temp_.c_str(), target_.c_str()) != 0) return fail("saved", errno);
    done_ = true;
    // Make the rename itself durable; a failure here changes nothing for the
    // caller, the new file is already in place.
    const fs::path folder = target_.has_parent_path() ? target_.parent_path() : fs::path(".");
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return std::nullopt;
}

std::optional<std::string> writeFileAtomically(const fs::path& path, std::string_view bytes) {
    AtomicFile file(path);
    if (!file.ok()) return file.error();
    if (auto err = file.write(bytes)) return err;
    return file.commit();
}

}  // namespace plenwick
