// Reading documents' files through the facade: what is refused, with which
// sentence, and what is accepted.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <zlib.h>

#include "api/SourceLoader.h"
#include "image/ImagePages.h"
#include "tests/api/ApiTestFiles.h"
#include "tests/fixtures/PdfFixtures.h"
#include "tests/image/TiffFixtures.h"

using namespace plenwick;
using Kind = api::SourceRefusal::Kind;
namespace fs = std::filesystem;

namespace {

fs::path scratch(const std::string& name) { return apitest::scratch("api-loader", name); }

fs::path writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// A 4 x 2 grey PNG.
const std::string kPng(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x04\x00\x00\x00\x02\x08\x00\x00"
    "\x00\x00\x5a\xc3\x22\xbf\x00\x00\x00\x0e\x49\x44\x41\x54\x78\x9c\x63\x68\x00\x02\x06\x10\x01\x00\x14\x0a\x04"
    "\x01\xe8\x8e\x83\xe7\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    71);

// A file read as the application reads it: a photo or scan by its name,
// anything else read and checked as a PDF.
api::SourceResult load(const fs::path& path, Paper paper) {
    if (ImagePages::isImage(path)) return api::imagePDF(path, paper);
    api::BytesResult bytes = api::readFile(path);
    if (!bytes) return bytes.error();
    return api::checkPDF(*bytes, path.filename().string());
}

// Bytes deflated at `level`, `windowBits` as zlib takes them: 16 + MAX_WBITS
// for gzip, -MAX_WBITS for raw deflate (a zip's entries).
std::string packed(std::string_view bytes, int level, int windowBits) {
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// The bytes packed as one gzip member, as an .svgz is. Stored unpacked
// (level 0), a drawing's text stays readable to the image decoders'
// sniffing, which takes it for SVG and hands it to the SVG decoder to
// inflate; packed tighter, it is not recognised as an image here.
std::string gzip(std::string_view bytes, int level = Z_NO_COMPRESSION) { return packed(bytes, level, 16 + MAX_WBITS); }

// A well-formed gzip member of `mebibytes` MiB of zero bytes, made small:
// one MiB deflated on its own (a full flush forgets what came before), its
// bytes repeated.
std::string gzippedZeros(int mebibytes) {
    const std::string zeros(1 << 20, '\0');
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    auto deflated = [&](std::string_view in, int flush) {
        std::string out(deflateBound(&stream, static_cast<uLong>(in.size())) + 64, '\0');
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        stream.avail_in = static_cast<uInt>(in.size());
        stream.next_out = reinterpret_cast<Bytef*>(out.data());
        stream.avail_out = static_cast<uInt>(out.size());
        deflate(&stream, flush);
        out.resize(out.size() - stream.avail_out);
        return out;
    };
    const std::string block = deflated(zeros, Z_FULL_FLUSH);
    std::string out("\x1F\x8B\x08\0\0\0\0\0\0\x03", 10);
    const uLong crcOfBlock = crc32(0, reinterpret_cast<const Bytef*>(zeros.data()), static_cast<uInt>(zeros.size()));
    uLong crc = crc32(0, nullptr, 0);
    for (int i = 0; i < mebibytes; ++i) {
        out += block;
        crc = crc32_combine(crc, crcOfBlock, static_cast<z_off_t>(zeros.size()));
    }
    out += deflated({}, Z_FINISH);
    deflateEnd(&stream);
    const std::uint64_t size = static_cast<std::uint64_t>(mebibytes) << 20;
    for (std::uint64_t word : {static_cast<std::uint64_t>(crc), size})
        for (int b = 0; b < 4; ++b) out += static_cast<char>((word >> (8 * b)) & 0xFF);
    return out;
}

std::string encrypted(fixtures::Encryption encryption) {
    fixtures::PdfBuilder builder;
    builder.addPage("0 0 m 10 10 l S");
    return builder.write({encryption});
}

}  // namespace

TEST(SourceLoader, RefusesWhatCannotBeABundleDocument) {
    const fs::path dir = scratch("refusals");
    fs::create_directories(dir / "folder.pdf");
    ASSERT_EQ(::mkfifo((dir / "pipe.pdf").c_str(), 0600), 0);
    fixtures::Encryption locked;
    locked.user = "secret";
    fixtures::Encryption noPrinting;
    noPrinting.print = false;
    noPrinting.printHigh = false;
    fixtures::Encryption noCopying;
    noCopying.extract = false;
    // A link to itself, and a chain of 45 links (more than the system
    // follows) that ends at a PDF and at an image.
    fs::create_symlink("loop.pdf", dir / "loop.pdf");
    fixtures::PdfBuilder onePage;
    onePage.addPage("0 0 m 10 10 l S");
    writeFile(dir / "end.pdf", onePage.write());
    writeFile(dir / "end.png", kPng);
    for (const std::string ext : {".pdf", ".png"}) {
        fs::create_symlink("end" + ext, dir / ("c0" + ext));
        for (int i = 1; i <= 45; ++i)
            fs::create_symlink("c" + std::to_string(i - 1) + ext, dir / ("c" + std::to_string(i) + ext));
    }

    struct Case {
        fs::path path;
        Kind kind;
        std::string message;
    };
    const std::vector<Case> cases = {
        {dir / "gone.pdf", Kind::notFound, "gone.pdf (not a readable PDF)"},
        {dir / "gone.png", Kind::notFound, "gone.png (not a readable image)"},
        {dir / "folder.pdf", Kind::notAFile, "folder.pdf (not a regular file)"},
        // A FIFO without a writer would block a plain read, /dev/zero never ends.
        {dir / "pipe.pdf", Kind::notAFile, "pipe.pdf (not a regular file)"},
        {"/dev/zero", Kind::notAFile, "zero (not a regular file)"},
        {writeFile(dir / "empty.pdf", ""), Kind::emptyFile, "empty.pdf (an empty file)"},
        {writeFile(dir / "empty.png", ""), Kind::emptyFile, "empty.png (an empty file)"},
        {dir / "loop.pdf", Kind::linkLoop, "loop.pdf (a symbolic link that leads back to itself)"},
        {dir / "c45.pdf", Kind::linkChain, "c45.pdf (a chain of more than 40 symbolic links)"},
        {dir / "c45.png", Kind::linkChain, "c45.png (a chain of more than 40 symbolic links)"},
        {writeFile(dir / "tiles.tif", tifftest::tiledCmyk16Tiff()), Kind::imageLayout,
         "tiles.tif (a TIFF laid out in a way that isn\u2019t supported: save a copy as PNG or JPEG)"},
        {writeFile(dir / "text.pdf", "just some words"), Kind::unreadable, "text.pdf (not a readable PDF)"},
        {writeFile(dir / "Locked.pdf", encrypted(locked)), Kind::locked,
         "Locked.pdf (password-protected: open it in your PDF viewer and export an unlocked copy)"},
        {writeFile(dir / "owner.pdf", encrypted(noPrinting)), Kind::restricted,
         "owner.pdf (protected by its owner against printing)"},
        {writeFile(dir / "nocopy.pdf", encrypted(noCopying)), Kind::restricted,
         "nocopy.pdf (protected by its owner against copying)"},
        {writeFile(dir / "blank.pdf", fixtures::PdfBuilder().write()), Kind::empty, "blank.pdf (no pages)"},
        {writeFile(dir / "broken.png", kPng.substr(0, 30)), Kind::notAnImage, "broken.png (not a readable image)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        const api::SourceResult result = load(c.path, Paper::letter);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), (api::SourceRefusal{c.kind, c.message}));
    }
}

// An SVG drawing (or any XML) that declares entities is refused before a
// parser reads it, however harmless its entities look; one without loads.
TEST(SourceLoader, RefusesXmlThatDeclaresEntities) {
    const fs::path dir = scratch("entities");
    const std::string drawing =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"30\"><rect width=\"10\" "
        "height=\"10\"/></svg>";
    std::string laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE svg [\n<!ENTITY a \"lol\">\n";
    for (char name = 'b'; name <= 'j'; ++name) {  // each ten of the one before
        laughs += std::string("<!ENTITY ") + name + " \"";
        for (int n = 0; n < 10; ++n) laughs += std::string("&") + static_cast<char>(name - 1) + ";";
        laughs += "\">\n";
    }
    laughs += "]>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"30\"><text>&j;</text></svg>";
    const std::string small =
        "\xEF\xBB\xBF <?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY w \"40\">]><svg "
        "xmlns=\"http://www.w3.org/2000/svg\" width=\"&w;\" height=\"30\"><rect width=\"10\" height=\"10\"/></svg>";
    std::string wide;  // the small one in UTF-16, little end first
    for (char c : std::string_view(small).substr(4)) wide += c, wide += '\0';
    wide = "\xFF\xFE" + wide;

    // Where the system reads SVG at all. Packed with gzip (.svgz), a drawing
    // with a document type (and no entities) gives the page it gives as it is.
    if (api::isImage(dir / "plain.svg")) {
        const api::SourceResult plain = api::imagePDF(writeFile(dir / "plain.svg", drawing), Paper::letter);
        EXPECT_TRUE(plain.has_value()) << plain.error().message;
        const std::string typed = "<?xml version=\"1.0\"?><!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
                                  "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">" + drawing;
        const api::SourceResult asIs = api::imagePDF(writeFile(dir / "typed.svg", typed), Paper::letter);
        ASSERT_TRUE(asIs.has_value()) << asIs.error().message;
        const api::SourceResult packed = api::imagePDF(writeFile(dir / "typed.svgz", gzip(typed)), Paper::letter);
        ASSERT_TRUE(packed.has_value()) << packed.error().message;
        EXPECT_EQ(packed->pageCount, 1);
        EXPECT_EQ(*packed->bytes, *asIs->bytes);
    }
    for (const auto& [name, bytes] : std::vector<std::pair<std::string, std::string>>{
             {"laughs.svg", laughs}, {"small.svg", small}, {"wide.svg", wide}, {"laughs.svgz", gzip(laughs)},
             {"small.svgz", gzip(small.substr(4))}}) {
        SCOPED_TRACE(name);
        const api::SourceResult result = api::imagePDF(writeFile(dir / name, bytes), Paper::letter);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), (api::SourceRefusal{Kind::notAnImage, name + " (not a readable image)"}));
    }
}

// XML in an encoding the entity check cannot read is refused unread, as is
// XML that declares entities; images, and XML the check reads without
// entities, are not. Gzip bytes are read inflated, and refused when damaged,
// cut short, or inflating past the size of a file that is read at all.
TEST(SourceLoader, XmlTheEntityCheckCannotReadIsRefused) {
    const std::string bomb = "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY w \"40\">]><svg width=\"&w;\"/>";
    // The text in UCS-4, its bytes of each character most significant first
    // at `order`, after an optional byte-order mark.
    auto ucs4 = [](std::string_view text, std::array<int, 4> order, bool mark) {
        std::string out;
        auto put = [&](std::uint32_t c) {
            char bytes[4];
            for (int b = 0; b < 4; ++b) bytes[order[b]] = static_cast<char>((c >> (24 - 8 * b)) & 0xFF);
            out.append(bytes, 4);
        };
        if (mark) put(0xFEFF);
        for (char c : text) put(static_cast<unsigned char>(c));
        return out;
    };
    auto declaring = [](std::string_view encoding) {
        return "<?xml version=\"1.0\" encoding=\"" + std::string(encoding) + "\"?><svg width=\"40\"/>";
    };
    std::string utf16;  // UTF-16, little end first, declaring UTF-7
    for (char c : declaring("UTF-7")) utf16 += c, utf16 += '\0';
    struct Case {
        const char* what;
        std::string bytes;
        bool refused;
    };
    const Case cases[] = {
        {"UCS-4, big end first", ucs4(bomb, {0, 1, 2, 3}, false), true},
        {"UCS-4, little end first, marked", ucs4(bomb, {3, 2, 1, 0}, true), true},
        {"UCS-4, 2143", ucs4(bomb, {1, 0, 3, 2}, false), true},
        {"UCS-4, 3412", ucs4(bomb, {2, 3, 0, 1}, false), true},
        {"EBCDIC", std::string("\x4C\x6F\xA7\x94\x93\x40\xA5\x85\x99", 9), true},
        {"UTF-7", declaring("UTF-7"), true},
        {"EBCDIC declared", declaring("IBM037"), true},
        {"UTF-16 declaring UTF-7", "\xFF\xFE" + utf16, true},
        {"entities", bomb, true},
        {"UTF-8 declared", declaring("UTF-8"), false},
        {"Latin-1 declared", declaring("ISO-8859-1"), false},
        {"nothing declared", "<svg width=\"40\"/>", false},
        {"a PNG", kPng, false},
        {"a HEIF box of 60 bytes", std::string("\0\0\0\x3C" "ftypheic\0\0\0\0", 16), false},
        // Packed with gzip, read as the decoders will inflate it.
        {"entities, packed", gzip(bomb, Z_BEST_COMPRESSION), true},
        {"UTF-16 declaring UTF-7, packed", gzip("\xFF\xFE" + utf16, Z_BEST_COMPRESSION), true},
        {"UTF-8 declared, packed", gzip(declaring("UTF-8"), Z_BEST_COMPRESSION), false},
        {"entities across a seam of the pieces inflated, packed",
         gzip("<svg>" + std::string((64 << 10) - 8, ' ') + "<!ENTITY w \"40\">", Z_BEST_COMPRESSION), true},
        {"entities in a second member, packed",
         gzip(declaring("UTF-8"), Z_BEST_COMPRESSION) + gzip("<!ENTITY w \"40\">", Z_BEST_COMPRESSION), true},
        {"packed, cut short", gzip(declaring("UTF-8"), Z_BEST_COMPRESSION).substr(0, 30), true},
        {"packed, damaged", [&] {
             std::string damaged = gzip(declaring("UTF-8"), Z_BEST_COMPRESSION);
             damaged[damaged.size() - 6] ^= 0x55;  // the check sum
             return damaged;
         }(), true},
        {"packed, 4 MiB", gzippedZeros(4), false},
        {"packed, inflating past what is read of a file",
         gzippedZeros(static_cast<int>(ImagePages::kMaxFileBytes >> 20) + 1), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(api::unsafeXml(c.bytes), c.refused);
    }
}

namespace {

// Raw deflate, as a zip packs an entry.
std::string rawDeflate(std::string_view bytes) { return packed(bytes, Z_BEST_COMPRESSION, -MAX_WBITS); }

struct ZipEntry {
    std::string name, bytes;  // bytes as stored (packed when method is 8)
    int method = 0;
    int flags = 0;
};

// A zip: local headers, the central directory, its end record (whose
// directory size is `directorySize` when given).
std::string zipOf(const std::vector<ZipEntry>& entries, std::optional<std::uint32_t> directorySize = {}) {
    const auto le = [](std::string& out, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    std::string out, directory;
    for (const ZipEntry& e : entries) {
        const auto at = static_cast<std::uint32_t>(out.size());
        const auto size = static_cast<std::uint32_t>(e.bytes.size());
        const auto nameSize = static_cast<std::uint32_t>(e.name.size());
        out += std::string("PK\x03\x04", 4);
        le(out, 20, 2), le(out, e.flags, 2), le(out, e.method, 2), le(out, 0, 4), le(out, 0, 4);
        le(out, e.flags & 8 ? 0 : size, 4), le(out, 0, 4), le(out, nameSize, 2), le(out, 0, 2);
        out += e.name + e.bytes;
        directory += std::string("PK\x01\x02", 4);
        le(directory, 20, 2), le(directory, 20, 2), le(directory, e.flags, 2), le(directory, e.method, 2);
        le(directory, 0, 4), le(directory, 0, 4), le(directory, size, 4), le(directory, 0, 4);
        le(directory, nameSize, 2), le(directory, 0, 2), le(directory, 0, 2), le(directory, 0, 2);
        le(directory, 0, 2), le(directory, 0, 4), le(directory, at, 4);
        directory += e.name;
    }
    const auto at = static_cast<std::uint32_t>(out.size());
    out += directory + std::string("PK\x05\x06", 4);
    le(out, 0, 4), le(out, static_cast<std::uint32_t>(entries.size()), 2);
    le(out, static_cast<std::uint32_t>(entries.size()), 2);
    le(out, directorySize.value_or(static_cast<std::uint32_t>(directory.size())), 4), le(out, at, 4), le(out, 0, 2);
    return out;
}

}  // namespace

// A Word file is known by its content, looking into a zip only as far as its
// first entry (unpacked within a bound) and its central directory; what a
// hostile zip claims sends the look nowhere else.
TEST(SourceLoader, KnowsWordFilesByTheirContentWithinBounds) {
    const fs::path dir = scratch("word");
    const std::string types = "<Types><Override PartName=\"/word/document.xml\" ContentType=\"application/"
                              "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>";
    const std::string sheetTypes = "<Types><Override ContentType=\"application/"
                                   "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/></Types>";
    // WordprocessingML named only after 1 MiB of unpacked white space.
    const std::string far = rawDeflate(std::string(1 << 20, ' ') + types);
    ZipEntry cutName{"word/document.xml", "<w/>"};
    std::string runsPast = zipOf({{"a.txt", "hello"}, cutName});
    runsPast[runsPast.rfind("word/document.xml") - 46 + 28] = '\xFF';  // its name's length, past the directory

    using C = api::SourceContent;
    const struct {
        const char* name;
        std::string bytes;
        C content;
    } cases[] = {
        {"packed-types", zipOf({{"[Content_Types].xml", rawDeflate(types), 8}, {"docProps/app.xml", "x"}}), C::word},
        {"stored-types", zipOf({{"[Content_Types].xml", types}}), C::word},
        {"sheet", zipOf({{"[Content_Types].xml", rawDeflate(sheetTypes), 8}, {"xl/workbook.xml", "x"}}), C::other},
        // Sizes left to a descriptor: the directory tells.
        {"descriptor", zipOf({{"[Content_Types].xml", rawDeflate(sheetTypes), 8, 8}, {"word/document.xml", "x"}}),
         C::word},
        {"far", zipOf({{"[Content_Types].xml", far, 8}}), C::other},
        {"huge-directory", zipOf({{"a.txt", "x"}, {"word/document.xml", "x"}}, 64u << 20), C::other},
        {"runs-past", runsPast, C::other},
        {"header-only", std::string("PK\x03\x04", 4), C::other},
        {"ole2", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(504, '\0'), C::word},
        {"rtf", "{\\rtf1\\ansi Hello}", C::word},
        {"text", "Hello, this is text.", C::other},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(api::contentOf(writeFile(dir / c.name, c.bytes)), c.content);
    }
}

TEST(SourceLoader, CapsTheSizeOfWhatItReads) {
    const fs::path dir = scratch("size");
    const fs::path file = writeFile(dir / "big.pdf", fixtures::simplePdf());
    const std::uint64_t size = fs::file_size(file);

    const api::BytesResult exact = api::readFile(file, size);
    ASSERT_TRUE(exact.has_value());
    EXPECT_EQ(**exact, fixtures::simplePdf());

    const api::BytesResult over = api::readFile(file, size - 1);
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error().kind, Kind::tooLarge);
    EXPECT_EQ(api::readFile(file, 2ull << 20).has_value(), true);
    EXPECT_EQ(api::readFile(file, 100).error().message, "big.pdf (larger than 100 bytes)");
    EXPECT_EQ(api::kMaxSourceFileBytes, 2ull << 30);
}

TEST(SourceLoader, AcceptsPdfsAndImages) {
    const fs::path dir = scratch("accepted");
    fixtures::PdfBuilder three;
    for (int i = 0; i < 3; ++i) three.addPage();
    const std::string pdf = three.write();

    const api::SourceResult read = load(writeFile(dir / "three.pdf", pdf), Paper::letter);
    ASSERT_TRUE(read.has_value()) << read.error().message;
    EXPECT_EQ(read->kind, SourceKind::pdf);
    EXPECT_EQ(read->pageCount, 3);
    EXPECT_EQ(*read->bytes, pdf);

    // An encrypted file that opens with the empty password and allows
    // everything is accepted as it is.
    const api::SourceResult open = api::checkPDF(std::make_shared<const std::string>(encrypted({})), "open.pdf");
    ASSERT_TRUE(open.has_value()) << open.error().message;
    EXPECT_EQ(open->pageCount, 1);

    // A photo becomes its one-page PDF, which the core accepts in turn.
    const api::SourceResult photo = load(writeFile(dir / "photo.png", kPng), Paper::a4);
    ASSERT_TRUE(photo.has_value()) << photo.error().message;
    EXPECT_EQ(photo->kind, SourceKind::image);
    EXPECT_EQ(photo->pageCount, 1);
    const api::SourceResult again = api::checkPDF(photo->bytes, "photo.pdf");
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->pageCount, 1);
}

// A multi-page scan is read as a document of a page for each frame; a scan
// whose header declares more than any real scan holds is refused as too
// large, not as unreadable.
TEST(SourceLoader, ScansGiveAPageForEachFrameOrSayTheyAreTooLarge) {
    const fs::path dir = scratch("scans");
    std::vector<tifftest::Frame> frames(3);
    for (auto& f : frames) f.width = f.height = 8;
    const api::SourceResult scan = load(writeFile(dir / "scan.tif", tifftest::multiFrameTiff(frames)), Paper::a4);
    ASSERT_TRUE(scan.has_value()) << scan.error().message;
    EXPECT_EQ(scan->kind, SourceKind::image);
    EXPECT_EQ(scan->pageCount, 3);
    const api::SourceResult again = api::checkPDF(scan->bytes, "scan.pdf");
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->pageCount, 3);

    tifftest::Frame huge;
    huge.declaredWidth = 30000;
    huge.declaredHeight = 30000;
    const api::SourceResult refused = load(writeFile(dir / "huge.tif", tifftest::multiFrameTiff({huge})), Paper::a4);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, Kind::imageTooLarge);
    EXPECT_EQ(refused.error().message, "huge.tif (an image too large to draw: save a copy at a lower resolution)");
    // Its stand-in, given to a build, is refused in the same words.
    ASSERT_TRUE(refused.error().standIn);
    const api::SourceResult standIn = api::checkPDF(refused.error().standIn, "huge.tif");
    ASSERT_FALSE(standIn.has_value());
    EXPECT_EQ(standIn.error(), refused.error());
    // A PDF file of its very bytes is one more PDF without pages.
    const api::SourceResult marked = load(writeFile(dir / "marked.pdf", *refused.error().standIn), Paper::a4);
    ASSERT_FALSE(marked.has_value());
    EXPECT_EQ(marked.error(), (api::SourceRefusal{Kind::empty, "marked.pdf (no pages)"}));
}
