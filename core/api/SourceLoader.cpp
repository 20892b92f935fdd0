// Reading documents' files: regular files only, bounded in size, opened once.
#include "api/SourceLoader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <set>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <zlib.h>

#include "api/BuildSession.h"
#include "base/AtomicFile.h"
#include "base/Memory.h"
#include "base/Unicode.h"
#include "image/ImageNotes.h"
#include "image/ImagePages.h"
#include "model/FileRead.h"
#include "pdf/FaithfulPDF.h"
#include "pdf/LayerProbe.h"

namespace plenwick::api {

namespace {

using Kind = SourceRefusal::Kind;

SourceRefusal refusal(Kind kind, const std::filesystem::path& path, bool image, std::uint64_t limit = 0) {
    return SourceRefusal::of(kind, path.filename().string(), image, limit);
}

// Reads the regular file at `path` whole; `image`: it is to be read as a
// photo or scan (which words the refusals).
BytesResult readRegular(const std::filesystem::path& path, std::uint64_t maxBytes, bool image) {
    auto bytes = readRegularFile(path, maxBytes);
    if (bytes) return std::make_shared<const std::string>(std::move(bytes).value());
    using Problem = FileReadProblem::Kind;
    const FileReadProblem& problem = bytes.error();
    switch (problem.kind) {
        case Problem::cannotOpen: {
            const int error = problem.error;
            // Links that never end, or more of them than the system follows.
            if (error == ELOOP) return refusal(base::linksLoop(path) ? Kind::linkLoop : Kind::linkChain, path, image);
            if (error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG)
                return refusal(Kind::notFound, path, image);
            return refusal(Kind::cannotRead, path, image);
        }
        case Problem::notRegular:
            return refusal(Kind::notAFile, path, image);
        case Problem::tooLarge:
            return refusal(Kind::tooLarge, path, image, maxBytes);
        case Problem::noMemory:
            return refusal(Kind::outOfMemory, path, image);
        case Problem::cannotRead:
            break;
    }
    return refusal(Kind::cannotRead, path, image);
}

// Runs `read(ranOut)`: a read of a file during which memory ran out
// (base/Memory.h), whatever a library made of it (a file read as damaged, a
// part of it as absent), is no verdict on the file, nor one to keep: the
// file is refused as `outOfMemory`, made before the read so that saying it
// needs no memory (its kind alone when not even that could be made).
// `ranOut` tells `read` whether memory has run out so far.
template <class T, class Read>
Result<T, SourceRefusal> readingMemory(const std::string& name, bool image, Read&& read) {
    base::memory::FailureScope scope;
    SourceRefusal outOfMemory{Kind::outOfMemory, {}};
    try {
        outOfMemory = SourceRefusal::of(Kind::outOfMemory, name, image);
        Result<T, SourceRefusal> result = read([&] { return scope.ranOut(); });
        if (!scope.ranOut()) return result;
    } catch (const std::bad_alloc&) {
    }
    return outOfMemory;
}

// What permissions `allowed` (FaithfulPDF::Permission bits) forbid, as a
// refusal names them.
SourceRefusal::Forbidden forbiddenBy(std::uint8_t allowed) {
    const auto lacks = [&](std::uint8_t permission) { return (allowed & permission) == 0; };
    SourceRefusal::Forbidden forbidden;
    forbidden.printing = lacks(FaithfulPDF::printLow);
    forbidden.highQualityPrinting = lacks(FaithfulPDF::printHigh);
    forbidden.changes = lacks(FaithfulPDF::changes) || lacks(FaithfulPDF::assembly);
    forbidden.copying = lacks(FaithfulPDF::copying) || lacks(FaithfulPDF::accessibility);
    forbidden.comments = lacks(FaithfulPDF::commenting) || lacks(FaithfulPDF::formEntry);
    return forbidden;
}

}  // namespace

BytesResult readFile(const std::filesystem::path& path, std::uint64_t maxBytes) {
    return readingMemory<SourceBytes>(path.filename().string(), false,
                                      [&](auto) { return readRegular(path, maxBytes, false); });
}

SourceResult checkPDF(SourceBytes bytes, std::string_view name, BuildSession* session) {
    return readingMemory<LoadedSource>(std::string(name), false, [&](auto ranOut) -> SourceResult {
        auto refused = [&](Kind kind) { return SourceRefusal::of(kind, name); };
        if (!bytes) return refused(Kind::unreadable);
        if (bytes->empty()) return refused(Kind::emptyFile);
        std::int64_t pages = 0;
        try {
            // A reader kept for the session's builds reads layers as they do: for
            // a file with layers the drawing is measured (once per process) here,
            // where the check learns of them, before any page is looked at.
            std::uint8_t allowed = FaithfulPDF::allPermissions;
            FaithfulPDF::Opened opened = FaithfulPDF::open(bytes, false, nullptr, &allowed);
            if (!opened) {
                switch (opened.error()) {
                case FaithfulPDF::Refusal::unreadable: return refused(Kind::unreadable);
                case FaithfulPDF::Refusal::locked: return refused(Kind::locked);
                case FaithfulPDF::Refusal::restricted: return SourceRefusal::restricted(name, forbiddenBy(allowed));
                case FaithfulPDF::Refusal::empty: return refused(Kind::empty);
                case FaithfulPDF::Refusal::dynamicForm: return refused(Kind::dynamicForm);
                case FaithfulPDF::Refusal::imageTooLarge: return refused(Kind::imageTooLarge);
                case FaithfulPDF::Refusal::pageTreeTooDeep: return refused(Kind::pageTreeTooDeep);
                case FaithfulPDF::Refusal::pageTreeTooLarge: return refused(Kind::pageTreeTooLarge);
                }
                return refused(Kind::unreadable);
            }
            pages = (*opened)->pageCount();
            if (session) {
                const bool layers = (*opened)->hasLayers();
                if (layers) (*opened)->useLayerDrawing(&layerprobe::measured());
                // A reader made while memory ran out is not handed to builds.
                if (ranOut()) throw std::bad_alloc();
                session->noteLayers(bytes, layers);
                session->keep(bytes, std::move(opened).value());
            }
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception&) {
            return refused(Kind::unreadable);
        }
        return LoadedSource{std::move(bytes), SourceKind::pdf, pages};
    });
}

bool isImage(const std::filesystem::path& path) { return ImagePages::isImage(path); }

namespace {

// ---- Word processors' files, by their bytes -------------------------------------

// How far into a zip the check looks: an entry's packed or unpacked bytes,
// and the central directory.
constexpr std::size_t kZipEntryLimit = 64 << 10;
constexpr std::size_t kZipDirectoryLimit = 1 << 20;

std::uint32_t little(std::string_view bytes, std::size_t at, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

bool isZip(std::string_view head) { return head.substr(0, 4) == std::string_view("PK\x03\x04", 4); }

// The name of the zip's first entry, when the head holds its local header.
struct ZipEntry {
    std::string_view name;
    std::uint32_t flags = 0, method = 0, packed = 0;
    std::size_t data = 0;  // where its bytes start
};
std::optional<ZipEntry> firstEntry(std::string_view head) {
    if (!isZip(head) || head.size() < 30) return std::nullopt;
    const std::size_t nameSize = little(head, 26, 2);
    if (30 + nameSize > head.size()) return std::nullopt;
    return ZipEntry{head.substr(30, nameSize), little(head, 6, 2), little(head, 8, 2), little(head, 18, 4),
                    30 + nameSize + little(head, 28, 2)};
}

bool wordPart(std::string_view name) { return name.substr(0, 5) == "word/"; }

// Whether a stored or deflated entry's bytes, unpacked within the bound,
// name WordprocessingML (a .docx's [Content_Types].xml).
bool namesWordprocessing(std::string_view packed, std::uint32_t method) {
    constexpr std::string_view mark = "wordprocessingml";
    if (method == 0) return packed.find(mark) != std::string_view::npos;
    if (method != 8) return false;
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return false;
    std::string out(kZipEntryLimit, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    stream.avail_in = static_cast<uInt>(packed.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    inflate(&stream, Z_FINISH);  // as far as it goes: a cut stream says what it holds so far
    out.resize(out.size() - stream.avail_out);
    inflateEnd(&stream);
    return out.find(mark) != std::string::npos;
}

// Reads up to `size` bytes at `offset`; what could be read.
std::string readAt(int fd, std::uint64_t offset, std::size_t size) {
    std::string bytes(size, '\0');
    std::size_t used = 0;
    while (used < size) {
        const ssize_t n = ::pread(fd, bytes.data() + used, size - used, static_cast<off_t>(offset + used));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        used += static_cast<std::size_t>(n);
    }
    bytes.resize(used);
    return bytes;
}

// Whether the zip open as `fd` (of `size` bytes) is a Word document: its
// first entry is [Content_Types].xml naming WordprocessingML, or its central
// directory lists word/document.xml.
bool zipIsWord(int fd, std::uint64_t size, std::string_view head) {
    if (const auto first = firstEntry(head)) {
        if (wordPart(first->name)) return true;
        // Sizes known in the header (not deferred to a descriptor), not encrypted.
        if (first->name == "[Content_Types].xml" && !(first->flags & 0x9) && first->packed <= kZipEntryLimit &&
            namesWordprocessing(readAt(fd, first->data, first->packed), first->method))
            return true;
    }
    // The end record: in the last 22 bytes, or before a comment of at most 64 KiB.
    const std::size_t tailSize = static_cast<std::size_t>(std::min<std::uint64_t>(size, 22 + 0xFFFF));
    const std::string tail = readAt(fd, size - tailSize, tailSize);
    if (tail.size() < 22) return false;
    const std::size_t end = tail.rfind(std::string_view("PK\x05\x06", 4), tail.size() - 22);
    if (end == std::string::npos) return false;
    const std::uint32_t directorySize = little(tail, end + 12, 4);
    const std::uint32_t directoryAt = little(tail, end + 16, 4);
    if (directorySize > kZipDirectoryLimit || std::uint64_t(directoryAt) + directorySize > size) return false;
    const std::string directory = readAt(fd, directoryAt, directorySize);
    // Each entry is at least 46 bytes: at most a directory's size / 46 steps.
    for (std::size_t at = 0; at + 46 <= directory.size();) {
        if (std::string_view(directory).substr(at, 4) != std::string_view("PK\x01\x02", 4)) return false;
        const std::size_t nameSize = little(directory, at + 28, 2);
        if (at + 46 + nameSize > directory.size()) return false;
        if (std::string_view(directory).substr(at + 46, nameSize) == "word/document.xml") return true;
        at += 46 + nameSize + little(directory, at + 30, 2) + little(directory, at + 32, 2);
    }
    return false;
}

// A Word or RTF file by its first bytes (a zip by its first entry's name).
bool wordHead(std::string_view head) {
    if (head.substr(0, 8) == std::string_view("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)) return true;
    if (head.substr(0, 5) == "{\\rtf") return true;
    const auto first = firstEntry(head);
    return first && wordPart(first->name);
}

}  // namespace

SourceContent contentOf(std::string_view head) {
    if (head.empty()) return SourceContent::empty;
    if (head.substr(0, 1024).find("%PDF-") != std::string_view::npos) return SourceContent::pdf;
    if (ImagePages::isImageContent(head)) return SourceContent::image;
    if (wordHead(head)) return SourceContent::word;
    return SourceContent::other;
}

SourceContent contentOf(const std::filesystem::path& path) {
    // Non-blocking: a FIFO without a writer is no regular file, and is not waited on.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return SourceContent::unknown;
    std::string head(1024, '\0');
    std::size_t used = 0;
    struct stat info {};
    bool readable = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    while (readable && used < head.size()) {
        const ssize_t n = ::read(fd, head.data() + used, head.size() - used);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) readable = false;
        if (n <= 0) break;
        used += static_cast<std::size_t>(n);
    }
    head.resize(used);
    SourceContent content = readable ? contentOf(std::string_view(head)) : SourceContent::unknown;
    // A zip's first entry may not tell: its directory, at its end, does.
    try {
        if (content == SourceContent::other && isZip(head) &&
            zipIsWord(fd, static_cast<std::uint64_t>(info.st_size), head))
            content = SourceContent::word;
    } catch (const std::bad_alloc&) {
        // Not known to be Word: read as other bytes.
    }
    ::close(fd);
    return content;
}

namespace {

// The first two characters of UCS-4 text whose bytes, most significant
// first, stand at `order` within each character.
std::array<std::uint32_t, 2> ucs4(std::string_view bytes, const std::array<int, 4>& order) {
    std::array<std::uint32_t, 2> chars{};
    for (std::size_t c = 0; c < chars.size(); ++c)
        for (int b = 0; b < 4; ++b)
            chars[c] = chars[c] << 8 | static_cast<unsigned char>(bytes[c * 4 + static_cast<std::size_t>(order[b])]);
    return chars;
}

// Whether the bytes begin as XML in UCS-4, in any of its four byte orders:
// a byte-order mark or "<" followed by "<" or a printable ASCII character.
bool ucs4Xml(std::string_view bytes) {
    if (bytes.size() < 8) return false;
    static constexpr std::array<std::array<int, 4>, 4> orders{
        {{0, 1, 2, 3}, {3, 2, 1, 0}, {1, 0, 3, 2}, {2, 3, 0, 1}}};
    for (const auto& order : orders) {
        const auto [first, second] = ucs4(bytes, order);
        if ((first == 0xFEFF && second == '<') || (first == '<' && second > 0x20 && second < 0x7F)) return true;
    }
    return false;
}

// The encoding an XML declaration names, lower-cased; empty when there is
// no declaration or it names none. `text`: the start of the file as ASCII.
// Skips the white space XML allows between its tokens.
void skipXmlSpace(std::string_view& rest) {
    while (!rest.empty() && (rest[0] == ' ' || rest[0] == '\t' || rest[0] == '\r' || rest[0] == '\n'))
        rest.remove_prefix(1);
}

std::string declaredEncoding(std::string_view text) {
    if (text.substr(0, 5) != "<?xml") return {};
    text = text.substr(0, text.find("?>"));
    const std::size_t at = text.find("encoding");
    if (at == std::string_view::npos) return {};
    std::string_view rest = text.substr(at + 8);
    skipXmlSpace(rest);
    if (rest.empty() || rest[0] != '=') return {};
    rest.remove_prefix(1);
    skipXmlSpace(rest);
    if (rest.empty() || (rest[0] != '"' && rest[0] != '\'')) return {"?"};
    const char quote = rest[0];
    rest.remove_prefix(1);
    const std::size_t close = rest.find(quote);
    if (close == std::string_view::npos) return {"?"};
    const std::string name = base::unicode::lowerAscii(rest.substr(0, close));
    return name.empty() ? std::string("?") : name;
}

// Whether an encoding declared in a file read as `wide` (UTF-16) or not is
// one in which "<!ENTITY" can only be written as the check looks for it: in
// UTF-16 the UTF-16 names, otherwise UTF-8 and the encodings whose bytes
// below 0x80 are always those ASCII characters (single-byte sets, and the
// East Asian multi-byte sets, whose second bytes are never "<" or "!").
bool readableEncoding(const std::string& name, bool wide) {
    if (name.empty()) return true;
    if (wide) return name == "utf-16" || name == "utf-16le" || name == "utf-16be" || name == "ucs-2" ||
                     name == "iso-10646-ucs-2";
    static const std::set<std::string_view> exact{"utf-8", "utf8", "us-ascii", "ascii", "latin1", "latin-1",
                                                  "shift_jis", "sjis", "windows-31j", "euc-jp", "euc-kr",
                                                  "gb2312", "gbk", "gb18030", "big5", "koi8-r", "koi8-u"};
    if (exact.contains(name)) return true;
    for (std::string_view prefix : {"iso-8859-", "iso8859-", "windows-125", "cp125"})
        if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
}

// What the start of XML bytes says: refused unread, or to be searched for
// these spellings of "<!ENTITY" (none: not XML, nothing to look for).
// `start`: the file's first bytes, white space after a byte-order mark
// shortened (XmlScreen): enough to hold the declaration.
struct XmlVerdict {
    bool refused = false;
    std::vector<std::string> entities;
};

XmlVerdict readStart(std::string_view start) {
    // UCS-4 and EBCDIC ("<?xm" in EBCDIC): no drawing is written so, and the
    // check does not read them.
    if (ucs4Xml(start) || start.substr(0, 4) == "\x4C\x6F\xA7\x94") return {true, {}};
    std::string_view rest = start;
    if (rest.substr(0, 3) == "\xEF\xBB\xBF") rest.remove_prefix(3);
    const std::string_view first = rest.substr(0, 2);
    const bool wide = first == "\xFF\xFE" || first == "\xFE\xFF" ||
                      (first.size() == 2 && ((first[0] == '\0') != (first[1] == '\0')));
    if (!wide) {
        skipXmlSpace(rest);
        if (rest.empty() || rest[0] != '<') return {};
        if (!readableEncoding(declaredEncoding(rest.substr(0, 256)), false)) return {true, {}};
        return {false, {"<!ENTITY"}};
    }
    // UTF-16 either way round: its declaration read as ASCII (the zero
    // bytes dropped), then "<!ENTITY" looked for in both orders.
    std::string narrow;
    for (char c : rest.substr(0, 512))
        if (c != '\0' && c != '\xFF' && c != '\xFE') narrow += c;
    if (!readableEncoding(declaredEncoding(narrow), true)) return {true, {}};
    std::string little, big;
    for (char c : std::string_view("<!ENTITY")) {
        little += c, little += '\0';
        big += '\0', big += c;
    }
    return {false, {little, big}};
}

// unsafeXml over bytes given a piece at a time (inflated as they come),
// holding only their start and the last few bytes: the start until it
// holds the declaration, then each piece searched, with the end of the
// one before, for the spellings of "<!ENTITY" the start calls for.
class XmlScreen {
public:
    void feed(std::string_view piece) {
        while (!verdict_ && !piece.empty()) {
            const std::size_t n = std::min(piece.size(), kStart - start_.size());
            start_.append(piece.substr(0, n));
            piece.remove_prefix(n);
            shortenSpace();
            if (start_.size() >= kStart) decide();
        }
        if (verdict_) search(piece);
    }

    // Whether the bytes fed, all of them, are unsafe.
    bool unsafe() {
        if (!verdict_) decide();
        return unsafe_;
    }

private:
    // Bytes past the byte-order mark and the white space after it that the
    // declaration's check reads (readStart reads at most 512), with room.
    static constexpr std::size_t kStart = 4096;
    // White space kept of a longer run before the first "<": as many as
    // the byte-order checks read, so that they read it as before.
    static constexpr std::size_t kSpaceKept = 8;

    void shortenSpace() {
        const std::size_t mark = start_.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
        std::size_t end = mark;
        while (end < start_.size() && (start_[end] == ' ' || start_[end] == '\t' || start_[end] == '\r' ||
                                       start_[end] == '\n'))
            ++end;
        if (end - mark > kSpaceKept) start_.erase(mark + kSpaceKept, end - mark - kSpaceKept);
    }

    void decide() {
        verdict_ = readStart(start_);
        unsafe_ = verdict_->refused;
        for (const std::string& entity : verdict_->entities) overlap_ = std::max(overlap_, entity.size() - 1);
        std::string start = std::move(start_);
        start_.clear();
        search(start);
    }

    // Looks for the entities in `piece` and across its seam with the bytes before.
    void search(std::string_view piece) {
        if (unsafe_ || piece.empty() || verdict_->entities.empty()) return;
        const std::string seam = tail_ + std::string(piece.substr(0, overlap_));
        for (const std::string& entity : verdict_->entities)
            if (seam.find(entity) != std::string::npos || piece.find(entity) != std::string_view::npos) {
                unsafe_ = true;
                return;
            }
        tail_ = piece.size() >= overlap_ ? std::string(piece.substr(piece.size() - overlap_))
                                         : seam.substr(seam.size() - std::min(seam.size(), overlap_));
    }

    std::string start_;
    std::optional<XmlVerdict> verdict_;
    bool unsafe_ = false;
    std::size_t overlap_ = 0;
    std::string tail_;
};

// Whether the bytes are gzip (how an SVG drawing is packed, which the image
// decoders inflate themselves).
bool gzipped(std::string_view bytes) { return bytes.substr(0, 2) == "\x1F\x8B"; }

// Whether gzip bytes are unsafe: XML that unsafeXml refuses once inflated,
// a stream that is damaged or cut short, or one that inflates to more than
// `maxBytes`. Inflated a piece at a time, none held past the check.
bool unsafeGzip(std::string_view bytes, std::uint64_t maxBytes) {
    // zlib counts in 32 bits; files are read only far below that.
    if (bytes.size() > std::numeric_limits<uInt>::max()) return true;
    z_stream stream{};
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return true;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    std::array<unsigned char, 64 << 10> out;
    XmlScreen screen;
    std::uint64_t inflated = 0;
    bool unsafe = false;
    while (!unsafe) {
        const uInt before = stream.avail_in;
        stream.next_out = out.data();
        stream.avail_out = static_cast<uInt>(out.size());
        const int status = inflate(&stream, Z_NO_FLUSH);
        const std::size_t made = out.size() - stream.avail_out;
        inflated += made;
        if (inflated > maxBytes) {
            unsafe = true;
            break;
        }
        screen.feed(std::string_view(reinterpret_cast<const char*>(out.data()), made));
        if (status == Z_STREAM_END) {
            // Members that follow are inflated on as the same text; other
            // bytes after the end are left, as decoders leave them.
            if (!gzipped(std::string_view(reinterpret_cast<const char*>(stream.next_in), stream.avail_in))) break;
            if (inflateReset(&stream) != Z_OK) unsafe = true;
        } else if ((status != Z_OK && status != Z_BUF_ERROR) || (made == 0 && stream.avail_in == before)) {
            // Damaged, or cut short (nothing more to read before the end).
            unsafe = true;
        }
    }
    inflateEnd(&stream);
    return unsafe || screen.unsafe();
}

}  // namespace

bool unsafeXml(std::string_view bytes) {
    if (gzipped(bytes)) return unsafeGzip(bytes, ImagePages::kMaxFileBytes);
    XmlScreen screen;
    screen.feed(bytes);
    return screen.unsafe();
}

SourceResult imagePDF(const std::filesystem::path& path, Paper paper) {
    return readingMemory<LoadedSource>(path.filename().string(), true, [&](auto) -> SourceResult {
        BytesResult read = readRegular(path, ImagePages::kMaxFileBytes, true);
        if (!read) return read.error();
        if ((*read)->empty()) return refusal(Kind::emptyFile, path, true);
        if (unsafeXml(**read)) return refusal(Kind::notAnImage, path, true);
        try {
            ImagePages::Made made = ImagePages::make(**read, paper, path.stem().string());
            if (!made.pdf && made.tooLarge) {
                SourceRefusal refused = refusal(Kind::imageTooLarge, path, true);
                refused.standIn = ImagePages::tooLargeStandIn();
                return refused;
            }
            if (!made.pdf) return refusal(made.layout ? Kind::imageLayout : Kind::notAnImage, path, true);
            return LoadedSource{std::make_shared<const std::string>(std::move(*made.pdf)), SourceKind::image,
                                made.pageCount};
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception&) {
            return refusal(Kind::notAnImage, path, true);
        }
    });
}

}  // namespace plenwick::api
