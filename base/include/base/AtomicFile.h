#pragma once
// Atomic replacement of a file: the new contents go to a temporary file in
// the target's own folder (unnamed until it is complete, where the file
// system allows), which is flushed to disk and then renamed over the
// target. Readers see either the old file whole or the new file whole; a
// failure at any step leaves the old file untouched and removes the temporary
// file. Errors are returned as values, never thrown: a sentence that names
// the file and says why ("“a.pdf” can’t be written (permission denied)."),
// fit to show alone or after "Couldn’t save …: ".
//
// A target that is a symbolic link is resolved first, so the link stays and
// the file it points to is replaced; a link to a file not there yet is
// followed too, and that file is made. A loop of links is refused. A target that exists and is not a
// regular file (a named pipe, a device, a folder) is refused before
// anything is written: it is never replaced. A file that is replaced keeps its
// permission bits; a new file gets the creation mode (0666 unless the writer
// says otherwise: the update installer's program file takes 0755) less the
// umask.
//
// The target's identity (device, inode, size, modification time, or its
// absence) is noted when the writer starts: a file that another program put
// or changed there in the meantime is kept, and the commit fails.
//
// Where the temporary file must have a name from the start (a file system
// without O_TMPFILE), it is ".<name>.plenwick-tmp-<pid>" beside the target,
// and the next writer of that target removes those whose process no longer
// runs (left by a process that was killed).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/Result.h"

namespace base {

// What `path` is when it exists and is neither a regular file nor a
// symbolic link to one ("a named pipe", "a device", "a socket", "a folder",
// "a special file", or for a path the system will not follow to its end,
// linksText()): such a target is never replaced by a written file.
// None when it is absent or a regular file.
std::optional<std::string> notAFile(const std::filesystem::path& path);

// For a path the system refuses to follow for its symbolic links (ELOOP):
// whether following them never ends (a loop), as against a chain that ends
// only after more links than the system follows (40). The links are read,
// never followed by opening anything.
bool linksLoop(const std::filesystem::path& path);
// The words for such a path: "a symbolic link that leads back to itself"
// for a loop, "a chain of more than 40 symbolic links" for a chain.
std::string linksText(bool loop);

// Whether the file at `path` (a symbolic link followed) is read-only: no one
// may write to it (mode 0444), or this process may not. A writer could still
// replace it through its folder; a read-only file is taken as its owner's
// decision to keep it, and is refused as a target. False when it is absent.
bool readOnly(const std::filesystem::path& path);

// Whether `a` and `b` are one file: the same device and inode when both
// exist, else the same absolute, clean path (symbolic links resolved where
// they can be).
bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b);

// Writes `bytes` to `path` atomically; if it cannot, the reason. A new file
// is created with `createMode` less the umask.
Result<void, std::string> writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                                              unsigned createMode = 0666);

// For writers that fill a file themselves (by descriptor or by file name):
// make one, write to temporaryPath() or fd(), then commit(). Destroying it
// without a successful commit removes the temporary file.
class AtomicFile {
public:
    // How the temporary file is made: unnamed where the file system allows,
    // else named; `named` always names it (the fallback, chosen by tests).
    enum class Temporary { unnamedWhereAllowed, named };

    explicit AtomicFile(const std::filesystem::path& target, Temporary temporary = Temporary::unnamedWhereAllowed,
                        unsigned createMode = 0666);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // False when the temporary file could not be made (see error()).
    bool ok() const { return fd_ >= 0; }
    const std::string& error() const { return error_; }

    // The file that commit() will put in place of the target.
    const std::filesystem::path& target() const { return target_; }
    // Where the file system allows, the temporary file has no name in the
    // target's folder until commit() (a killed process leaves nothing
    // behind); this path then reaches it through /proc/self/fd, and opening
    // it by name works as for any file.
    const std::filesystem::path& temporaryPath() const { return temp_; }
    // Open for writing, positioned at the start; -1 when not ok().
    int fd() const { return fd_; }

    // Appends bytes through fd(). None on success, else the reason.
    std::optional<std::string> write(std::string_view bytes);
    // Whether commit() waits for the file and its name to reach the disk:
    // every file the user keeps does; a scratch copy that a crash may lose
    // (a preview made again by the next build) need not.
    enum class Flush { toDisk, no };

    // Flushes the temporary file to disk (unless told not to) and renames it
    // over the target. None on success, else the reason (the temporary file
    // is then removed and the target left as it was). Only the first call
    // does anything.
    std::optional<std::string> commit(Flush flush = Flush::toDisk);

private:
    // What a file at the target looked like; absent when there was none.
    struct Identity {
        unsigned long long device = 0, inode = 0;
        long long size = 0, seconds = 0, nanoseconds = 0;
        bool operator==(const Identity&) const = default;
    };
    static std::optional<Identity> identityOf(const std::filesystem::path& path);

    std::optional<std::string> fail(std::string_view step, int err);
    std::optional<std::string> linkAnonymous();
    int makeNamed(unsigned createMode);
    void discard();

    std::filesystem::path target_;
    std::filesystem::path temp_;
    std::string error_;
    int fd_ = -1;
    bool done_ = false;
    bool anonymous_ = false;  // made with O_TMPFILE and not yet linked
    std::optional<Identity> original_;  // the target when the writer started
};

}  // namespace base
