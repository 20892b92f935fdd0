#include "base/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>
#include <signal.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <vector>

namespace base {

namespace fs = std::filesystem;

namespace {

// A name as the messages quote it.
std::string quotedText(std::string_view s) { return "\u201C" + std::string(s) + "\u201D"; }
std::string quoted(const fs::path& p) { return quotedText(p.filename().string()); }

// The system's words for err, as a clause: "operation not permitted".
std::string reason(int err) {
    std::string text = std::system_category().message(err);
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

// Temporary files are ".<name>.plenwick-tmp-<pid>", with "-<n>" after the
// pid when one process writes the same target twice at once.
constexpr std::string_view kTemporaryMark = ".plenwick-tmp-";

// The target's name as temporary names carry it: short enough for any
// file-name limit.
std::string baseOf(const fs::path& target) {
    std::string base = target.filename().string();
    if (base.size() > 180) base.resize(180);
    return base;
}

fs::path folderOf(const fs::path& target) {
    return target.has_parent_path() ? target.parent_path() : fs::path(".");
}

std::string temporaryName(const std::string& base, int attempt) {
    std::string name = "." + base + std::string(kTemporaryMark) + std::to_string(::getpid());
    if (attempt > 0) name += "-" + std::to_string(attempt);
    return name;
}

// Tries the hidden names beside `target` in turn until `claim` takes one
// (it returns true, or false with errno set) or fails for another reason than
// the name being taken. 0 with the name in `claimed`, or the last error.
template <class Claim>
int claimHiddenName(const fs::path& target, fs::path& claimed, Claim&& claim) {
    const fs::path folder = folderOf(target);
    const std::string base = baseOf(target);
    int err = EEXIST;
    for (int attempt = 0; attempt < 100 && err == EEXIST; ++attempt) {
        fs::path candidate = folder / temporaryName(base, attempt);
        if (claim(candidate)) {
            claimed = std::move(candidate);
            return 0;
        }
        err = errno;
    }
    return err;
}

// Removes the temporary files of `base` in `folder` left by processes that
// no longer run. Another process's file whose pid is still in use stays.
void removeLeftovers(const fs::path& folder, const std::string& base) {
    const std::string prefix = "." + base + std::string(kTemporaryMark);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) continue;
        const std::string_view rest = name.substr(prefix.size());
        long long pid = 0;
        std::size_t digits = 0;
        while (digits < rest.size() && digits < 10 && rest[digits] >= '0' && rest[digits] <= '9')
            pid = pid * 10 + (rest[digits++] - '0');
        if (digits == 0 || (digits < rest.size() && rest[digits] != '-') || pid <= 0 || pid > 0x3fffffff) continue;
        if (pid == ::getpid() || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

// Links followed from one name at most, as the kernel follows them.
constexpr int kMaxLinkHops = 40;

// The file that is really replaced: a symbolic link is followed, link by
// link, so that the link itself survives the rename; one that names a file
// not there yet is followed all the same, and that file is made. A loop is
// left as it is (notAFile() refuses it).
fs::path resolveTarget(const fs::path& path) {
    fs::path at = path;
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        std::error_code ec;
        // Kept as the kernel reads it: "a/../b" is not "b" when a is a link.
        if (!fs::is_symlink(fs::symlink_status(at, ec))) return at;
        fs::path to = fs::read_symlink(at, ec);
        if (ec) return path;
        at = to.is_absolute() ? to : at.parent_path() / to;
    }
    return path;
}

}  // namespace

AtomicFile::AtomicFile(const fs::path& target, Temporary temporary, unsigned createMode) : target_(resolveTarget(target)) {
    if (target.empty()) {
        error_ = "No file name was given.";
        return;
    }
    if (target_.filename().empty()) {
        error_ = quotedText(target.string()) + " names a folder, not a file.";
        return;
    }
    if (auto what = notAFile(target_)) {
        error_ = quoted(target) + " is " + *what + ", not a regular file.";
        return;
    }
    original_ = identityOf(target_);
    const fs::path folder = folderOf(target_);
    removeLeftovers(folder, baseOf(target_));
    // Where the file system allows, the file has no name until commit(): a
    // process killed while writing leaves nothing behind. It is reached by
    // name through /proc while it is written, so /proc must be there too.
    int anonymous = temporary == Temporary::named ? -1 : ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, createMode & 07777);
    int err = anonymous >= 0 ? 0 : errno;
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
    if (fd_ < 0) err = makeNamed(createMode);
    if (fd_ < 0) {
        // A link followed to a name whose folder is not there: said of the
        // name the writer was given, which is what the user knows.
        if ((err == ENOENT || err == ENOTDIR) && target_ != target)
            error_ = quoted(target) + " is a symbolic link into a folder that doesn\u2019t exist, not a regular file.";
        else
            error_ = quoted(target_) + " can\u2019t be written (" + reason(err) + ").";
        return;
    }
    // A replaced file keeps its permissions.
    struct stat st {};
    if (::stat(target_.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::fchmod(fd_, st.st_mode & 07777);
}

// Makes the named temporary file; 0, or the error that stopped it.
int AtomicFile::makeNamed(unsigned createMode) {
    return claimHiddenName(target_, temp_, [this, createMode](const fs::path& candidate) {
        fd_ = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, createMode & 07777);
        return fd_ >= 0;
    });
}

std::optional<AtomicFile::Identity> AtomicFile::identityOf(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return Identity{static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino),
                    static_cast<long long>(st.st_size), static_cast<long long>(st.st_mtim.tv_sec),
                    static_cast<long long>(st.st_mtim.tv_nsec)};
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
    const int err = claimHiddenName(target_, temp_, [this](const fs::path& candidate) {
        return ::linkat(AT_FDCWD, temp_.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0;
    });
    if (err != 0) return fail("saved", err);
    anonymous_ = false;
    return std::nullopt;
}

std::optional<std::string> AtomicFile::fail(std::string_view step, int err) {
    discard();
    error_ = quoted(target_) + " can\u2019t be " + std::string(step) + " (" + reason(err) + ").";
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

std::optional<std::string> AtomicFile::commit(Flush flush) {
    if (done_ || fd_ < 0) return error_.empty() ? std::string("The file was already closed.") : error_;
    if (flush == Flush::toDisk && ::fsync(fd_) != 0) return fail("written", errno);
    if (anonymous_)
        if (auto err = linkAnonymous()) return err;
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return fail("written", errno);
    // A file another program put or changed at the target since the start is
    // kept, and the new file goes nowhere. A target that was absent is only
    // ever created, never replaced, where the file system can say so.
    const std::optional<Identity> now = identityOf(target_);
    bool replaced = now != original_;
    const bool removed = original_ && !now;
    if (!replaced) {
        int moved = -1;
        if (!original_) {
            moved = static_cast<int>(
                ::syscall(SYS_renameat2, AT_FDCWD, temp_.c_str(), AT_FDCWD, target_.c_str(), 1 /* RENAME_NOREPLACE */));
            if (moved != 0 && errno == EEXIST) replaced = true;
            else if (moved != 0 && errno != EINVAL && errno != ENOSYS) return fail("saved", errno);
        }
        if (!replaced && moved != 0 && ::rename(temp_.c_str(), target_.c_str()) != 0) return fail("saved", errno);
    }
    if (replaced) {
        discard();
        error_ = removed ? quoted(target_) +
                               " was removed while the new file was being made. Nothing was written in its place."
                         : quoted(target_) +
                               " was written by another program while the new file was being made. That "
                               "program\u2019s file was left as it is.";
        return error_;
    }
    done_ = true;
    if (flush == Flush::no) return std::nullopt;
    // Make the rename itself durable; a failure here changes nothing for the
    // caller, the new file is already in place.
    const fs::path folder = folderOf(target_);
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return std::nullopt;
}

bool linksLoop(const fs::path& path) {
    // The path resolved a name at a time as the kernel resolves it, each
    // link's text put in the place of its name; a chain ends within any
    // number of links a system allows, a loop never does.
    constexpr int kMaxLinks = 1000;
    std::error_code ec;
    std::vector<std::string> names;  // still to resolve, the next one last
    auto push = [&](const fs::path& p) {
        std::vector<std::string> parts;
        for (const fs::path& part : p.relative_path()) parts.push_back(part.string());
        names.insert(names.end(), parts.rbegin(), parts.rend());
    };
    fs::path at = path.is_absolute() ? fs::path("/") : fs::current_path(ec);
    if (ec) return true;
    push(path);
    int links = 0;
    while (!names.empty()) {
        const std::string name = std::move(names.back());
        names.pop_back();
        if (name.empty() || name == ".") continue;
        if (name == "..") {
            at = at.has_relative_path() ? at.parent_path() : at;
            continue;
        }
        const fs::path next = at / name;
        struct stat st {};
        if (::lstat(next.c_str(), &st) != 0) return false;  // the way ends here
        if (!S_ISLNK(st.st_mode)) {
            at = next;
            continue;
        }
        if (++links > kMaxLinks) return true;
        const fs::path to = fs::read_symlink(next, ec);
        if (ec) return false;
        if (to.is_absolute()) at = "/";
        push(to);
    }
    return false;
}

std::string linksText(bool loop) {
    return loop ? "a symbolic link that leads back to itself" : "a chain of more than 40 symbolic links";
}

std::optional<std::string> notAFile(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ELOOP) return linksText(linksLoop(path));
        // A symbolic link to nothing is written through, as to a new file.
        return std::nullopt;
    }
    switch (st.st_mode & S_IFMT) {
    case S_IFREG: return std::nullopt;
    case S_IFIFO: return std::string("a named pipe");
    case S_IFCHR:
    case S_IFBLK: return std::string("a device");
    case S_IFSOCK: return std::string("a socket");
    case S_IFDIR: return std::string("a folder");
    default: return std::string("a special file");
    }
}

bool readOnly(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    return (st.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0;
}

bool sameFile(const fs::path& a, const fs::path& b) {
    struct stat sa {}, sb {};
    if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    auto canonical = [](const fs::path& p) {
        std::error_code ec;
        fs::path resolved = fs::weakly_canonical(fs::absolute(p, ec), ec);
        return ec ? p.lexically_normal() : resolved.lexically_normal();
    };
    return canonical(a) == canonical(b);
}

Result<void, std::string> writeFileAtomically(const fs::path& path, std::string_view bytes, unsigned createMode) {
    AtomicFile file(path, AtomicFile::Temporary::unnamedWhereAllowed, createMode);
    if (!file.ok()) return file.error();
    if (auto err = file.write(bytes)) return *err;
    if (auto err = file.commit()) return *err;
    return {};
}

}  // namespace base
