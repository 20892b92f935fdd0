#pragma once
// Finding a document's file again, and telling whether it changed.
//
// A bookmark is our own small record of a file: a magic prefix, then the
// file's device and inode, its size and modification time, and the path it
// had. Resolving one looks for the file where it was and, failing that, for
// the same file (same device and inode, same size and modification time)
// renamed inside the same folder. A file moved to another folder is
// not found: the user points the document at it with Locate….
//
// Bookmark bytes that are not our record (such as those of a project saved
// on a Mac) fail to resolve and are kept as they are; callers then try the
// document's stored path.
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "model/Model.h"

namespace plenwick::app {

// Access to a file the user chose, held while it is read. Nothing confines
// this application to chosen files, so there is nothing to start or stop;
// reads keep the guard so a confined build has one place to add it.
class FileAccess {
public:
    explicit FileAccess(const QString&) {}
    FileAccess(const FileAccess&) = delete;
    FileAccess& operator=(const FileAccess&) = delete;
};

// The record of the regular file at `path`; none when there is no regular
// file there.
std::optional<std::vector<std::uint8_t>> makeBookmark(const QString& path);

// Whether `bytes` are one of our records (well formed, our prefix).
bool isOurBookmark(const std::vector<std::uint8_t>& bytes);

struct ResolvedBookmark {
    QString path;
    // The record no longer describes the file as found (another file
    // replaced it at its path, or it was renamed): make a new one.
    bool stale = false;
};

// Resolves bookmarks, scanning each folder at most once. Folder scans are
// bounded in total, so a hostile project naming many large folders cannot
// make a walk run for long.
class BookmarkResolver {
public:
    static constexpr std::size_t maxScannedEntries = 1'000'000;

    std::optional<ResolvedBookmark> resolve(const std::vector<std::uint8_t>& bytes);

private:
    using FileId = std::pair<std::uint64_t, std::uint64_t>;  // device, inode
    const std::map<FileId, QString>& scan(const QString& folder);

    std::map<QString, std::map<FileId, QString>> folders_;
    std::size_t scanned_ = 0;
};

// The file's content modification date as seconds since 2001-01-01 UTC,
// exact to the nanosecond the file system keeps; none when it cannot be read.
std::optional<ReferenceDate> modificationDate(const QString& path);

// Whether a regular file we may read is at `path` (never a folder, a device
// or a pipe, which could block or never end).
bool isReadableFile(const QString& path);

}  // namespace plenwick::app
