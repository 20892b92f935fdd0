// Reading documents' files: regular files only, bounded in size, opened once.
#include "api/SourceLoader.h"

#include <cerrno>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "api/BuildSession.h"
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
            if (error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG || error == ELOOP)
                return refusal(Kind::notFound, path, image);
            return refusal(Kind::cannotRead, path, image);
        }
        case Problem::notRegular:
            return refusal(Kind::notAFile, path, image);
        case Problem::tooLarge:
            return refusal(Kind::tooLarge, path, image, maxBytes);
        case Problem::cannotRead:
            break;
    }
    return refusal(Kind::cannotRead, path, image);
}

}  // namespace

BytesResult readFile(const std::filesystem::path& path, std::uint64_t maxBytes) {
    return readRegular(path, maxBytes, false);
}

SourceResult checkPDF(SourceBytes bytes, std::string_view name, BuildSession* session) {
    auto refused = [&](Kind kind) { return SourceRefusal::of(kind, name); };
    if (!bytes) return refused(Kind::unreadable);
    std::int64_t pages = 0;
    try {
        // A reader kept for the session's builds reads layers as they do: the
        // drawing is measured (once per process) here, where the check begins.
        FaithfulPDF::Opened opened = FaithfulPDF::open(bytes, false, session ? &layerprobe::measured() : nullptr);
        if (!opened) {
            switch (opened.error()) {
            case FaithfulPDF::Refusal::unreadable: return refused(Kind::unreadable);
            case FaithfulPDF::Refusal::locked: return refused(Kind::locked);
            case FaithfulPDF::Refusal::restricted: return refused(Kind::restricted);
            case FaithfulPDF::Refusal::empty: return refused(Kind::empty);
            case FaithfulPDF::Refusal::dynamicForm: return refused(Kind::dynamicForm);
            case FaithfulPDF::Refusal::imageTooLarge: return refused(Kind::imageTooLarge);
            }
            return refused(Kind::unreadable);
        }
        pages = (*opened)->pageCount();
        if (session) session->keep(bytes, std::move(opened).value());
    } catch (const std::exception&) {
        return refused(Kind::unreadable);
    }
    return LoadedSource{std::move(bytes), SourceKind::pdf, pages};
}

bool isImage(const std::filesystem::path& path) { return ImagePages::isImage(path); }

namespace {

// Whether an XML file (an SVG drawing) declares entities, in UTF-8 or
// UTF-16 either way round. Entity expansion is how a few bytes of XML become
// gigabytes inside the parser, and no drawing needs one: such a file is
// refused before any parser reads it.
bool declaresEntities(std::string_view bytes) {
    std::string_view rest = bytes;
    if (rest.substr(0, 3) == "\xEF\xBB\xBF") rest.remove_prefix(3);
    const std::string_view first = rest.substr(0, 2);
    const bool wide = first == "\xFF\xFE" || first == "\xFE\xFF" ||
                      (first.size() == 2 && ((first[0] == '\0') != (first[1] == '\0')));
    if (!wide) {
        while (!rest.empty() && (rest[0] == ' ' || rest[0] == '\t' || rest[0] == '\r' || rest[0] == '\n'))
            rest.remove_prefix(1);
        if (rest.empty() || rest[0] != '<') return false;
        return rest.find("<!ENTITY") != std::string_view::npos;
    }
    std::string little, big;
    for (char c : std::string_view("<!ENTITY")) {
        little += c, little += '\0';
        big += '\0', big += c;
    }
    return bytes.find(little) != std::string_view::npos || bytes.find(big) != std::string_view::npos;
}

}  // namespace

SourceResult imagePDF(const std::filesystem::path& path, Paper paper) {
    BytesResult read = readRegular(path, ImagePages::kMaxFileBytes, true);
    if (!read) return read.error();
    if (declaresEntities(**read)) return refusal(Kind::notAnImage, path, true);
    try {
        ImagePages::Made made = ImagePages::make(**read, paper, path.stem().string());
        if (!made.pdf && made.tooLarge) {
            SourceRefusal refused = refusal(Kind::imageTooLarge, path, true);
            refused.standIn = std::make_shared<const std::string>(ImagePages::tooLargeStandIn());
            return refused;
        }
        if (!made.pdf) return refusal(Kind::notAnImage, path, true);
        return LoadedSource{std::make_shared<const std::string>(std::move(*made.pdf)), SourceKind::image,
                            made.pageCount};
    } catch (const std::exception&) {
        return refusal(Kind::notAnImage, path, true);
    }
}

}  // namespace plenwick::api
