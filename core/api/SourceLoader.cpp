// Reading documents' files: regular files only, bounded in size, opened once.
#include "api/SourceLoader.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <set>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "api/BuildSession.h"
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
        // A reader kept for the session's builds reads layers as they do: for
        // a file with layers the drawing is measured (once per process) here,
        // where the check learns of them, before any page is looked at.
        FaithfulPDF::Opened opened = FaithfulPDF::open(bytes, false, nullptr);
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
        if (session) {
            const bool layers = (*opened)->hasLayers();
            if (layers) (*opened)->useLayerDrawing(&layerprobe::measured());
            session->noteLayers(bytes, layers);
            session->keep(bytes, std::move(opened).value());
        }
    } catch (const std::exception&) {
        return refused(Kind::unreadable);
    }
    return LoadedSource{std::move(bytes), SourceKind::pdf, pages};
}

bool isImage(const std::filesystem::path& path) { return ImagePages::isImage(path); }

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

}  // namespace

bool unsafeXml(std::string_view bytes) {
    // UCS-4 and EBCDIC ("<?xm" in EBCDIC): no drawing is written so, and the
    // check does not read them.
    if (ucs4Xml(bytes) || bytes.substr(0, 4) == "\x4C\x6F\xA7\x94") return true;
    std::string_view rest = bytes;
    if (rest.substr(0, 3) == "\xEF\xBB\xBF") rest.remove_prefix(3);
    const std::string_view first = rest.substr(0, 2);
    const bool wide = first == "\xFF\xFE" || first == "\xFE\xFF" ||
                      (first.size() == 2 && ((first[0] == '\0') != (first[1] == '\0')));
    if (!wide) {
        skipXmlSpace(rest);
        if (rest.empty() || rest[0] != '<') return false;
        if (!readableEncoding(declaredEncoding(rest.substr(0, 256)), false)) return true;
        return rest.find("<!ENTITY") != std::string_view::npos;
    }
    // UTF-16 either way round: its declaration read as ASCII (the zero
    // bytes dropped), then "<!ENTITY" looked for in both orders.
    std::string narrow;
    for (char c : rest.substr(0, 512))
        if (c != '\0' && c != '\xFF' && c != '\xFE') narrow += c;
    if (!readableEncoding(declaredEncoding(narrow), true)) return true;
    std::string little, big;
    for (char c : std::string_view("<!ENTITY")) {
        little += c, little += '\0';
        big += '\0', big += c;
    }
    return bytes.find(little) != std::string_view::npos || bytes.find(big) != std::string_view::npos;
}

SourceResult imagePDF(const std::filesystem::path& path, Paper paper) {
    BytesResult read = readRegular(path, ImagePages::kMaxFileBytes, true);
    if (!read) return read.error();
    if (unsafeXml(**read)) return refusal(Kind::notAnImage, path, true);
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
