#pragma once
// Reading a document's file as the application adds it: the bytes of a
// regular file, a photo or scan made into a one-page PDF at the project's
// paper, and the PDF checked as a build will read it. Every refusal carries
// the file's name and the reason in parentheses, ready to be put into a
// message. Nothing here throws.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "api/Build.h"
#include "api/Result.h"
#include "model/Enums.h"

namespace plenwick::api {

// Files larger than this are not read as documents.
inline constexpr std::uint64_t kMaxSourceFileBytes = 2ull << 30;

struct SourceRefusal {
    enum class Kind {
        notFound,     // no file at the path
        notAFile,     // a folder, device, pipe or socket
        tooLarge,     // over the size limit
        cannotRead,   // the file exists but reading it failed (permissions, I/O)
        notAnImage,   // an image file that cannot be decoded (or is too large to decode)
        unreadable,   // not a PDF that can be parsed
        locked,       // a password is needed to open it
        restricted,   // its owner forbids printing, changes, copying or comments
        empty,        // no pages
        dynamicForm,  // a form only Adobe's readers can draw
    };
    Kind kind = Kind::unreadable;
    // The file's name followed by the reason in parentheses, e.g.
    // "Lease.pdf (no pages)".
    std::string message;

    bool operator==(const SourceRefusal&) const = default;
};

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

// The image file made into a one-page PDF at `paper`, titled with the file's
// name without its extension.
SourceResult imagePDF(const std::filesystem::path& path, Paper paper);

// A document's file as the application adds it: an image (by its name)
// becomes its one-page PDF at `paper`; anything else is read and checked as
// a PDF.
SourceResult readSource(const std::filesystem::path& path, Paper paper, BuildSession* session = nullptr);

}  // namespace plenwick::api
