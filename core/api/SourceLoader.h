#pragma once
// Reading a document's file as the application adds it: the bytes of a
// regular file, a photo or scan made into a PDF (a page a frame) at the project's
// paper, and the PDF checked as a build will read it. Every refusal carries
// its kind and the file's name with the reason (model/SourceRefusal.h).
// A file read while memory ran out, whatever the readers made of it, is
// refused as such ("Lease.pdf (not enough memory to read it)"), never as
// damaged or too large. Nothing here throws.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "api/Build.h"
#include "api/Result.h"
#include "model/Enums.h"
#include "model/SourceRefusal.h"

namespace plenwick::api {

// Files larger than this are not read as documents.
inline constexpr std::uint64_t kMaxSourceFileBytes = 2ull << 30;

// Why a file was refused, worded with the application's texts.
using SourceRefusal = plenwick::SourceRefusal;

// A document's bytes as a build reads them.
struct LoadedSource {
    SourceBytes bytes;                  // PDF bytes: the file as read, or the image's page
    SourceKind kind = SourceKind::pdf;  // image when made from a photo or scan
    std::int64_t pageCount = 0;
};

using BytesResult = Result<SourceBytes, SourceRefusal>;
using SourceResult = Result<LoadedSource, SourceRefusal>;

// The bytes of the regular file at `path`, read whole. Refuses what is not a
// regular file (a FIFO or a device would block or never end), files over
// `maxBytes`, and read errors. The file is opened once, so a file swapped
// for something else between the check and the read is not read.
BytesResult readFile(const std::filesystem::path& path, std::uint64_t maxBytes = kMaxSourceFileBytes);

// PDF bytes opened as a build opens them, every restriction refused. `name`
// starts the refusal message (a file's name).
// With `session`, the parsed file is handed to its builds.
class BuildSession;
SourceResult checkPDF(SourceBytes bytes, std::string_view name, BuildSession* session = nullptr);

// Whether the file's extension names an image type imagePDF reads.
bool isImage(const std::filesystem::path& path);

// What a file is by its first bytes, for one whose name says neither PDF nor
// image: reading a document goes by its content. `unknown` when the file is
// not a regular file or cannot be read (reading it whole then says why).
// `word`: a word processor's file, which is exported to PDF first: a Word
// document (an OLE2 compound file, or a zip holding word/document.xml or
// whose [Content_Types].xml names wordprocessingml) or RTF. A zip is looked
// into no further than its first entry and its central directory, each
// within a small bound.
enum class SourceContent { unknown, empty, pdf, image, word, other };
SourceContent contentOf(const std::filesystem::path& path);
// The same from the file's first bytes (a kilobyte): a PDF has "%PDF-" in
// them, where PDF readers look for it; a zip is judged by its first entry
// alone.
SourceContent contentOf(std::string_view head);

// The image file made into a PDF at `paper`, a page for each of its pictures
// (the frames of a multi-page TIFF), titled with the file's name without its
// extension.
SourceResult imagePDF(const std::filesystem::path& path, Paper paper);

// Whether image bytes are XML (an SVG drawing) that no parser may read, and
// imagePDF refuses unread: XML that declares entities (how a few bytes become
// gigabytes inside the parser; no drawing needs one), and XML in an encoding
// this check cannot read (UCS-4, EBCDIC, UTF-7, or any encoding declared
// that is not UTF-8, UTF-16 or one whose ASCII bytes are always ASCII).
// Gzip bytes (a packed drawing, which the decoders inflate) are inflated
// and checked so, a piece at a time; a damaged or cut stream, and one that
// inflates to more than ImagePages::kMaxFileBytes, are unsafe too.
bool unsafeXml(std::string_view bytes);

}  // namespace plenwick::api
