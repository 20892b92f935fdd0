/*
 * Packs a file's identity and path into a byte record and later finds the file again from it.
 * makeBookmark writes the layout that decodeRecord reads, so the two must change together;
 * isOurBookmark and resolve both go through decodeRecord. Resolving tries the recorded path first
 * and falls back on scan, which keeps each folder's listing for the life of the resolver. A
 * listing may therefore be out of date, and resolve checks whatever it finds there with a fresh
 * stat.
 */
#include "app/model/Bookmark.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <cmath>
#include <optional>
#include <string_view>

#include "model/ProjectFile.h"

namespace plenwick::app {

namespace {

constexpr std::string_view magic = "PWBOOKMARK";
// Version 1: device, inode, path. Version 2 adds the file's size and
// modification time, which a rename keeps: an inode is reused as soon as its
// file is deleted, so device and inode alone can name a newer, unrelated file
// in the folder (the project file saved next, say).
constexpr std::uint8_t recordVersion = 2;
// 10 + 1 + 8 + 8 + 4 = 31 bytes, shared by both versions. The path starts at byte 31 in version 1
// and at byte 51 in version 2, after the stamp.
constexpr std::size_t headerSize = magic.size() + 1 + 8 + 8 + 4;
constexpr std::size_t stampSize = 8 + 8 + 4;  // size, seconds, nanoseconds (version 2)
constexpr std::size_t maxPathBytes = 4096;

// Seconds from the Unix epoch to 2001-01-01 00:00:00 UTC.
constexpr std::int64_t referenceEpoch = 978307200;

// Lowest byte first whatever the machine's own order: 0x0102 is written as 02 01 and six zero
// bytes.
void putU64(std::vector<std::uint8_t>& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void putU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// Reads from the highest byte down, undoing putU64. The caller must have checked that eight bytes
// are there.
std::uint64_t getU64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}
std::uint32_t getU32(const std::uint8_t* p) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

struct Stamp {
    std::uint64_t size = 0;
    std::int64_t seconds = 0;
    std::uint32_t nanoseconds = 0;
    bool operator==(const Stamp&) const = default;
};

Stamp stampOf(const struct stat& st) {
    return {static_cast<std::uint64_t>(st.st_size), static_cast<std::int64_t>(st.st_mtim.tv_sec),
            static_cast<std::uint32_t>(st.st_mtim.tv_nsec)};
}

struct Record {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    // Empty for a version 1 record; resolve then matches a renamed file by device and inode alone.
    std::optional<Stamp> stamp;  // version 2
    QByteArray path;  // in the file system's encoding
};

std::optional<Record> decodeRecord(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() < headerSize) return std::nullopt;
    if (std::memcmp(bytes.data(), magic.data(), magic.size()) != 0) return std::nullopt;
    const std::uint8_t* p = bytes.data() + magic.size();
    const std::uint8_t version = *p++;
    if (version != 1 && version != 2) return std::nullopt;
    const std::size_t fixed = headerSize + (version == 2 ? stampSize : 0);
    // A version 2 record of 40 bytes passes the first size check, but reading its stamp would run
    // to byte 51.
    if (bytes.size() < fixed) return std::nullopt;
    Record r;
    r.device = getU64(p);
    r.inode = getU64(p + 8);
    const std::uint32_t length = getU32(p + 16);
    if (version == 2) {
        // Skips device, inode and path length: 8 + 8 + 4 bytes.
        const std::uint8_t* s = p + 20;
        r.stamp = Stamp{getU64(s), static_cast<std::int64_t>(getU64(s + 8)), getU32(s + 16)};
    }
    // The path must fill the rest exactly, so cut-off records and trailing bytes are both refused.
    // The subtraction cannot wrap, because the size is already known to be at least `fixed`.
    if (length == 0 || length > maxPathBytes || bytes.size() - fixed != length) return std::nullopt;
    r.path = QByteArray(reinterpret_cast<const char*>(bytes.data() + fixed), static_cast<qsizetype>(length));
    // An embedded zero byte would make stat see a shorter path than the one recorded.
    if (r.path.front() != '/' || r.path.contains('\0')) return std::nullopt;
    return r;
}

// Follows symbolic links, so a link to a regular file passes and `st` describes its target.
bool statRegular(const QByteArray& path, struct stat& st) {
    return ::stat(path.constData(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::optional<std::vector<std::uint8_t>> makeBookmark(const QString& path) {
    const QByteArray local = QFile::encodeName(path);
    struct stat st {};
    // Refuses what decodeRecord would refuse, so that each record made can be read back. The stat
    // comes last and fills `st` for the lines below.
    if (local.isEmpty() || local.front() != '/' || local.size() > static_cast<qsizetype>(maxPathBytes) ||
        !statRegular(local, st))
        return std::nullopt;
    std::vector<std::uint8_t> out(magic.begin(), magic.end());
    out.push_back(recordVersion);
    putU64(out, static_cast<std::uint64_t>(st.st_dev));
    putU64(out, static_cast<std::uint64_t>(st.st_ino));
    putU32(out, static_cast<std::uint32_t>(local.size()));
    const Stamp stamp = stampOf(st);
    putU64(out, stamp.size);
    putU64(out, static_cast<std::uint64_t>(stamp.seconds));
    putU32(out, stamp.nanoseconds);
    out.insert(out.end(), local.begin(), local.end());
    return out;
}

bool isOurBookmark(const std::vector<std::uint8_t>& bytes) { return decodeRecord(bytes).has_value(); }

std::optional<ResolvedBookmark> BookmarkResolver::resolve(const std::vector<std::uint8_t>& bytes) {
    const auto record = decodeRecord(bytes);
    if (!record) return std::nullopt;
    const FileId wanted{record->device, record->inode};
    struct stat st {};
    if (statRegular(record->path, st)) {
        // The stamp is not compared here: a file edited in place keeps its bookmark fresh. A
        // different file at the same path is still returned, marked stale.
        const bool same = static_cast<std::uint64_t>(st.st_dev) == record->device &&
                          static_cast<std::uint64_t>(st.st_ino) == record->inode;
        return ResolvedBookmark{QFile::decodeName(record->path), !same};
    }
    // Renamed in its folder?
    const qsizetype slash = record->path.lastIndexOf('/');
    // "/docs/a.pdf" gives "/docs"; "/a.pdf" has its only slash at 0, where left(0) would give an
    // empty name instead of the root.
    const QByteArray folder = slash == 0 ? QByteArray("/") : record->path.left(slash);
    const auto& entries = scan(QFile::decodeName(folder));
    auto it = entries.find(wanted);
    if (it == entries.end()) return std::nullopt;
    const QByteArray found = QFile::encodeName(it->second);
    // The listing may predate a later rename or deletion, so the entry must still be a regular
    // file with the wanted identity.
    if (!statRegular(found, st) || static_cast<std::uint64_t>(st.st_dev) != record->device ||
        static_cast<std::uint64_t>(st.st_ino) != record->inode)
        return std::nullopt;
    // A renamed file keeps its size and modification time; another file that
    // was given the inode of a deleted one does not.
    if (record->stamp && !(*record->stamp == stampOf(st))) return std::nullopt;
    return ResolvedBookmark{it->second, true};
}

const std::map<BookmarkResolver::FileId, QString>& BookmarkResolver::scan(const QString& folder) {
    // The entry is made before the folder is opened, so a folder that cannot be read is remembered
    // as empty and not tried again. References to it stay valid as other folders are added, since
    // std::map does not move its elements.
    auto [it, fresh] = folders_.try_emplace(folder);
    if (!fresh) return it->second;
    const QByteArray local = QFile::encodeName(folder);
    const int fd = ::open(local.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return it->second;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return it->second;
    }
    // On success the stream owns the descriptor and closedir closes it; only the failure path
    // closes it directly.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return it->second;
    }
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    // The count runs across all folders of this resolver and includes skipped entries. Once the
    // limit is reached, the current listing stays partial and folders scanned later stay empty.
    while (scanned_ < maxScannedEntries) {
        const dirent* e = ::readdir(dir);
        if (!e) break;
        ++scanned_;
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        // Some file systems do not report a type; those entries are kept and resolve's stat
        // decides.
        if (e->d_type != DT_REG && e->d_type != DT_UNKNOWN) continue;
        // Entries on this folder's device; a file on another device (a
        // mount point) is checked by the caller's stat and simply not found.
        it->second.emplace(FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(e->d_ino)},
                           prefix + QFile::decodeName(e->d_name));
    }
    ::closedir(dir);
    return it->second;
}

std::optional<ReferenceDate> modificationDate(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return std::nullopt;
    // The whole seconds are subtracted as integers before the fraction is added: 978307201 s and
    // 500000000 ns give 1.5.
    const double seconds = static_cast<double>(static_cast<std::int64_t>(st.st_mtim.tv_sec) - referenceEpoch) +
                           static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
    // A date a project file could not hold counts as unknown.
    if (!(std::fabs(seconds) <= ProjectFile::maxModifiedSeconds)) return std::nullopt;
    return ReferenceDate{seconds};
}

bool isReadableFile(const QString& path) {
    const QByteArray local = QFile::encodeName(path);
    struct stat st {};
    return !local.isEmpty() && statRegular(local, st) && ::access(local.constData(), R_OK) == 0;
}

}  // namespace plenwick::app
