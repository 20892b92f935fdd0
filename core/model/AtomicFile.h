#pragma once
// Atomic replacement of a file: the new contents go to a temporary file in
// the target's own folder (unnamed until it is complete, where the file
// system allows), which is flushed to disk and then renamed over the
// target. Readers see either the old file whole or the new file whole; a
// failure at any step leaves the old file untouched and removes the temporary
// file. Errors are returned as values (a message fit to show the user after
// "Couldn't save …: "), never thrown.
//
// A target that is a symbolic link is resolved first, so the link stays and
// the file it points to is replaced. A file that is replaced keeps its
// permission bits; a new file gets the usual 0666 less the umask.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace plenwick {

// Writes `bytes` to `path` atomically. None when the file was written, else
// the reason it was not.
std::optional<std::string> writeFileAtomically(const std::filesystem::path& path, std::string_view bytes);

// For writers that fill a file themselves (by descriptor or by file name):
// make one, write to temporaryPath() or fd(), then commit(). Destroying it
// without a successful commit removes the temporary file.
class AtomicFile {
public:
    explicit AtomicFile(const std::filesystem::path& target);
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
    // Flushes the temporary file to disk and renames it over the target.
    // None on success, else the reason (the temporary file is then removed
    // and the target left as it was). Only the first call does anything.
    std::optional<std::string> commit();

private:
    std::optional<std::string> fail(std::string_view step, int err);
    std::optional<std::string> linkAnonymous();
    void discard();

    std::filesystem::path target_;
    std::filesystem::path temp_;
    std::string error_;
    int fd_ = -1;
    bool done_ = false;
    bool anonymous_ = false;  // made with O_TMPFILE and not yet linked
};

}  // namespace plenwick
