// Files of many pictures (multi-page TIFF scans, HEIF collections) and scans
// larger than a whole decode may hold.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <filesystem>

#include "ImageFixtures.h"
#include "image/ImageNotes.h"
#include "image/ImagePages.h"
#include "image/Streamed.h"
#include "image/Thumbnail.h"
#include <fstream>
#include <iterator>
#include "TiffFixtures.h"

namespace plenwick {
namespace {

using namespace plenwick::testing;
using tifftest::Frame;
namespace fs = std::filesystem;

const Rgb red{230, 20, 20};
const Rgb green{20, 200, 20};
const Rgb blue{20, 20, 230};
const Rgb white{255, 255, 255};

Frame flat(int w, int h, Rgb c, int orientation = 1) {
    Frame f;
    f.width = w;
    f.height = h;
    f.r = static_cast<unsigned char>(c.r);
    f.g = static_cast<unsigned char>(c.g);
    f.b = static_cast<unsigned char>(c.b);
    f.orientation = orientation;
    return f;
}

ImagePages::Notes notesOf(const std::string& pdf) {
    QPDF q;
    q.setSuppressWarnings(true);
    q.processMemoryFile("image.pdf", pdf.data(), pdf.size());
    const auto pages = static_cast<std::int64_t>(QPDFPageDocumentHelper(q).getAllPages().size());
    return ImagePages::readNotes(q.getRoot(), pages);
}

// The bytes of a one-strip-per-`rowsPerStrip` TIFF written by libtiff
// (`mode` "w", or "wb" for big-endian) with these fields, `row(y)` giving
// each row as stored.
struct Field {
    ttag_t tag;
    std::uint32_t value;
};
std::string writtenTiff(const char* name, const char* mode, std::uint32_t w, std::uint32_t h,
                        const std::vector<Field>& fields, const std::function<const void*(std::uint32_t)>& row) {
    const fs::path dir = fs::path(PLENWICK_TEST_TMP) / "image";
    fs::create_directories(dir);
    const fs::path file = dir / name;
    TIFF* t = TIFFOpen(file.c_str(), mode);
    if (!t) return {};
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    for (const Field& f : fields) TIFFSetField(t, f.tag, f.value);
    bool written = true;
    for (std::uint32_t y = 0; y < h && written; ++y)
        written = TIFFWriteScanline(t, const_cast<void*>(row(y)), y, 0) == 1;
    TIFFClose(t);
    if (!written) return {};
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A fax scan in one Group 4 strip: `row(y)` gives each row's packed bits
// (1 black).
std::string g4Tiff(const char* name, std::uint32_t w, std::uint32_t h,
                   const std::function<const std::vector<unsigned char>&(std::uint32_t)>& row) {
    return writtenTiff(name, "w", w, h,
                       {{TIFFTAG_BITSPERSAMPLE, 1},
                        {TIFFTAG_SAMPLESPERPIXEL, 1},
                        {TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE},
                        {TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4},
                        {TIFFTAG_ROWSPERSTRIP, h}},
                       [&](std::uint32_t y) -> const void* { return row(y).data(); });
}

Rgb pixelOf(const image::Thumbnail& t, int x, int y) {
    const std::size_t at = (static_cast<std::size_t>(y) * t.width + x) * 3;
    return {static_cast<unsigned char>(t.rgb[at]), static_cast<unsigned char>(t.rgb[at + 1]),
            static_cast<unsigned char>(t.rgb[at + 2])};
}

struct ShownPage {
    double width = 0, height = 0;
    Rgb centre;
};

ShownPage shown(const std::string& pdf, int page) {
    auto r = render(pdf, 0.25, page);
    if (!r) return {};
    const double h = r->pageHeight;
    const double w = cairo_image_surface_get_width(r->surface) / r->scale;
    return {w, h, r->at(w / 2, h / 2)};
}

// A three-page scan: red, green, blue. Each frame is a page of its own,
// turned upright and fitted on its own (the second is portrait, the third
// stored upside down), in the file's order.
TEST(ImageFrames, EachFrameOfATiffIsAPageInOrder) {
    const std::string tiff =
        tifftest::multiFrameTiff({flat(60, 40, red), flat(40, 60, green), flat(60, 40, blue, 3)});
    const ImagePages::Made made = ImagePages::make(tiff, Paper::a4, "scan");
    ASSERT_TRUE(made.pdf);
    EXPECT_EQ(made.pageCount, 3);
    auto info = inspect(*made.pdf);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->pageCount, 3);
    const Rgb colours[] = {red, green, blue};
    const bool landscape[] = {true, false, true};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const ShownPage page = shown(*made.pdf, i);
        EXPECT_TRUE(near(page.centre, colours[i], 2)) << describe(page.centre);
        EXPECT_EQ(page.width > page.height, landscape[i]);
    }
    EXPECT_TRUE(notesOf(*made.pdf).empty());
    // The first frame alone is what decode gives.
    const image::DecodeResult first = image::decode(tiff, 3507);
    ASSERT_TRUE(first.thumbnail);
    EXPECT_EQ(first.thumbnail->width, 60);
}

// A frame whose data cannot be read keeps its place as a blank page that the
// PDF's notes name; a file with no frame that can be read is no image.
TEST(ImageFrames, AFrameThatCannotBeDecodedKeepsItsPlace) {
    Frame damaged = flat(40, 60, green);
    damaged.damaged = true;
    const ImagePages::Made made =
        ImagePages::make(tifftest::multiFrameTiff({flat(60, 40, red), damaged, flat(60, 40, blue)}), Paper::a4, "scan");
    ASSERT_TRUE(made.pdf);
    EXPECT_EQ(made.pageCount, 3);
    EXPECT_EQ(notesOf(*made.pdf).undecoded, (std::vector<std::int64_t>{2}));
    EXPECT_TRUE(near(shown(*made.pdf, 0).centre, red, 2));
    EXPECT_TRUE(near(shown(*made.pdf, 1).centre, white, 0));
    EXPECT_TRUE(near(shown(*made.pdf, 2).centre, blue, 2));

    const ImagePages::Made none = ImagePages::make(tifftest::multiFrameTiff({damaged, damaged}), Paper::a4, "scan");
    EXPECT_FALSE(none.pdf);
    EXPECT_FALSE(none.tooLarge);
    EXPECT_FALSE(ImagePages::make(tifftest::multiFrameTiff({damaged}), Paper::a4, "scan").pdf);
}

// Frames beyond the cap are counted, not read: the PDF has kMaxFrames pages
// and its notes say how many frames the file holds.
TEST(ImageFrames, FramesBeyondTheCapAreCountedNotRead) {
    std::vector<Frame> frames;
    for (int i = 0; i < ImagePages::kMaxFrames + 3; ++i) frames.push_back(flat(1, 1, i % 2 ? red : blue));
    const ImagePages::Made made = ImagePages::make(tifftest::multiFrameTiff(frames), Paper::letter, "fax");
    ASSERT_TRUE(made.pdf);
    EXPECT_EQ(made.pageCount, ImagePages::kMaxFrames);
    const ImagePages::Notes notes = notesOf(*made.pdf);
    EXPECT_EQ(notes.frames, ImagePages::kMaxFrames + 3);
    EXPECT_EQ(notes.framesBound, ImagePages::FramesBound::count);
    EXPECT_TRUE(notes.undecoded.empty());
}

// The PDF's image streams are bounded as a whole: once the next frame would
// pass the bound, the rest are left out and noted as frames left out. The
// first page is always made.
TEST(ImageFrames, FramesBeyondTheImageBytesAreLeftOut) {
    std::vector<Frame> frames;
    for (int i = 0; i < 6; ++i) frames.push_back(flat(50, 50, i % 2 ? red : blue));
    const std::string tiff = tifftest::multiFrameTiff(frames);
    const ImagePages::Made all = ImagePages::make(tiff, Paper::letter, "fax");
    ASSERT_TRUE(all.pdf);
    EXPECT_EQ(all.pageCount, 6);
    EXPECT_EQ(notesOf(*all.pdf).frames, 0);
    for (const std::uint64_t bound : {1ull, 0ull}) {
        const ImagePages::Made made = ImagePages::make(tiff, Paper::letter, "fax", bound);
        ASSERT_TRUE(made.pdf);
        EXPECT_EQ(made.pageCount, 1);
        EXPECT_EQ(notesOf(*made.pdf).frames, 6);
        EXPECT_EQ(notesOf(*made.pdf).framesBound, ImagePages::FramesBound::imageBytes);
    }
}

// The time of a file is bounded as a whole: once the frames decoded reach
// the pixel bound, the rest are not decoded and are noted as frames left out
// (the first is always decoded). A frame refused from its declared size
// decodes nothing and counts for nothing.
TEST(ImageFrames, FramesBeyondThePixelsDecodedAreLeftOut) {
    std::vector<Frame> frames;
    for (int i = 0; i < 6; ++i) frames.push_back(flat(50, 40, i % 2 ? red : blue));
    Frame huge = flat(50, 40, red);
    huge.declaredWidth = huge.declaredHeight = 30000;
    frames.insert(frames.begin() + 1, huge);
    const std::string tiff = tifftest::multiFrameTiff(frames);
    struct Case {
        long long pixels;
        std::int64_t pages;
    };
    for (const Case c : {Case{ImagePages::kMaxPixelsAcrossFrames, 7}, Case{6000, 4}, Case{4000, 3}, Case{1, 1}}) {
        SCOPED_TRACE(c.pixels);
        const ImagePages::Made made = ImagePages::make(tiff, Paper::letter, "fax", ImagePages::kMaxImageBytes, c.pixels);
        ASSERT_TRUE(made.pdf);
        EXPECT_EQ(made.pageCount, c.pages);
        const ImagePages::Notes notes = notesOf(*made.pdf);
        EXPECT_EQ(notes.frames, c.pages == 7 ? 0 : 7);
        if (notes.frames) {
            EXPECT_EQ(notes.framesBound, ImagePages::FramesBound::pixels);
        }
        EXPECT_EQ(notes.undecoded, c.pages > 1 ? std::vector<std::int64_t>{2} : std::vector<std::int64_t>{});
        EXPECT_EQ(notes.tooLarge, notes.undecoded);
    }
}

// Reduced-resolution copies are no frames, wherever they stand: a file of
// exactly kMaxFrames frames, each followed by its thumbnail, leaves nothing
// out; one frame more is noted as one frame left out.
TEST(ImageFrames, ReducedCopiesAreNeitherPagesNorFramesLeftOut) {
    for (const int extra : {0, 1}) {
        SCOPED_TRACE(extra);
        std::vector<Frame> frames;
        Frame thumbnail = flat(1, 1, red);
        thumbnail.reduced = true;
        frames.push_back(thumbnail);
        for (int i = 0; i < ImagePages::kMaxFrames + extra; ++i) {
            frames.push_back(flat(1, 1, i % 2 ? red : blue));
            if (i < 20 || i + 20 > ImagePages::kMaxFrames) frames.push_back(thumbnail);
        }
        const ImagePages::Made made = ImagePages::make(tifftest::multiFrameTiff(frames), Paper::letter, "fax");
        ASSERT_TRUE(made.pdf);
        EXPECT_EQ(made.pageCount, ImagePages::kMaxFrames);
        const ImagePages::Notes notes = notesOf(*made.pdf);
        EXPECT_EQ(notes.frames, extra ? ImagePages::kMaxFrames + 1 : 0);
        EXPECT_TRUE(notes.undecoded.empty());
    }
}

// A PNG whose rows are all in but whose trailing chunks are broken (no end
// chunk, or a damaged one) is drawn: only what follows the pixels is lost.
TEST(ImageFrames, APngWithBrokenTrailingChunksIsDrawn) {
    const std::string png = picture(40, 30, "png", leftRight(40, red, blue));
    ASSERT_EQ(png.substr(png.size() - 8, 4), "IEND");
    const std::string noEnd = png.substr(0, png.size() - 12);
    std::string badEnd = png;
    badEnd[badEnd.size() - 1] ^= 0x55;  // the end chunk's checksum
    const std::string badChunk = noEnd + std::string("\0\0\0\x04tEXtab", 10);  // cut short
    for (const std::string& bytes : {noEnd, badEnd, badChunk}) {
        const image::DecodeResult r = image::decode(bytes, 100);
        ASSERT_TRUE(r.thumbnail);
        EXPECT_EQ(r.thumbnail->width, 40);
        EXPECT_EQ(r.thumbnail->height, 30);
    }
    // Rows missing are still refused.
    EXPECT_FALSE(image::decode(png.substr(0, png.size() / 2), 100).thumbnail);
}

// A HEIF collection: its primary picture is the page, and the notes count the
// pictures left out.
TEST(ImageFrames, AHeifCollectionKeepsItsPrimaryPicture) {
    if (!heif_have_encoder_for_format(heif_compression_HEVC)) GTEST_SKIP() << "no HEVC encoder";
    heif_context* ctx = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &encoder);
    for (const Rgb& c : {red, blue}) {
        heif_image* img = nullptr;
        heif_image_create(64, 48, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &img);
        heif_image_add_plane(img, heif_channel_interleaved, 64, 48, 8);
        int stride = 0;
        uint8_t* p = heif_image_get_plane(img, heif_channel_interleaved, &stride);
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) {
                p[y * stride + x * 3] = static_cast<uint8_t>(c.r);
                p[y * stride + x * 3 + 1] = static_cast<uint8_t>(c.g);
                p[y * stride + x * 3 + 2] = static_cast<uint8_t>(c.b);
            }
        heif_image_handle* handle = nullptr;
        heif_context_encode_image(ctx, img, encoder, nullptr, &handle);
        if (handle) heif_image_handle_release(handle);
        heif_image_release(img);
    }
    std::string bytes;
    heif_writer writer{1, heifWrite};
    heif_context_write(ctx, &writer, &bytes);
    heif_encoder_release(encoder);
    heif_context_free(ctx);

    const ImagePages::Made made = ImagePages::make(bytes, Paper::a4, "photos");
    ASSERT_TRUE(made.pdf);
    EXPECT_EQ(made.pageCount, 1);
    EXPECT_TRUE(near(shown(*made.pdf, 0).centre, red, 30));
    EXPECT_EQ(notesOf(*made.pdf).otherPictures, 1);
}

// The notes are read back only where they make sense for the document.
TEST(ImageFrames, NotesOutOfPlaceAreDropped) {
    QPDF q;
    q.emptyPDF();
    ImagePages::Notes written;
    written.frames = 2;
    written.undecoded = {0, 2, 2, 7};
    written.otherPictures = -1;
    ImagePages::writeNotes(q, written);
    const ImagePages::Notes read = ImagePages::readNotes(q.getRoot(), 3);
    EXPECT_EQ(read.frames, 0);  // not more than the pages
    EXPECT_EQ(read.undecoded, (std::vector<std::int64_t>{2}));
    EXPECT_EQ(read.otherPictures, 0);
}

// ---- large scans ------------------------------------------------------------

// An A3 page scanned at 600 dpi (7016 x 9921, 70 megapixels, over what a
// whole decode may hold) as a grey PNG, interlaced or not, as a Group 4 fax
// TIFF in one strip, and as a progressive JPEG (whose decoder holds its
// coefficients, not its pixels): all read reduced into a page at the A4
// limit, left half dark, right half light.
TEST(ImageFrames, LargeScansAreDrawn) {
    const std::uint32_t w = 7016, h = 9921;
    const auto level = [&](std::uint32_t x, std::uint32_t) { return x < w / 2 ? 30 : 220; };
    const std::string png = greyPng(w, h, level);
    const std::string interlaced = greyPng(w, h, level, true);
    const std::string progressive =
        libjpegImage(w, h, 1, [&](int x, int y, int) { return level(x, y); }, true);
    ASSERT_TRUE(image::jpegFrame(progressive)->progressive());

    std::vector<unsigned char> halfBlack((w + 7) / 8, 0);
    for (std::uint32_t x = 0; x < w / 2; ++x) halfBlack[x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
    const std::string tiff = g4Tiff("a3-g4.tif", w, h, [&](std::uint32_t) -> const auto& { return halfBlack; });
    ASSERT_FALSE(tiff.empty());

    struct Case {
        const char* name;
        const std::string& bytes;
        Rgb left, right;
        const char* colorSpace;  // a lossy source is stored as JPEG in RGB
    };
    for (const Case& c : {Case{"grey png", png, {30, 30, 30}, {220, 220, 220}, "/DeviceGray"},
                          Case{"interlaced grey png", interlaced, {30, 30, 30}, {220, 220, 220}, "/DeviceGray"},
                          Case{"progressive grey jpeg", progressive, {30, 30, 30}, {220, 220, 220}, "/DeviceRGB"},
                          Case{"group 4 tiff", tiff, {0, 0, 0}, white, "/DeviceGray"}}) {
        SCOPED_TRACE(c.name);
        const ImagePages::Made made = ImagePages::make(c.bytes, Paper::a4, "plan");
        ASSERT_TRUE(made.pdf);
        auto info = inspect(*made.pdf);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->colorSpace, c.colorSpace);
        EXPECT_EQ(info->imageWidth, 2480);
        EXPECT_EQ(info->imageHeight, 3507);
        auto r = render(*made.pdf);
        ASSERT_TRUE(r);
        const double midY = info->drawY + info->drawHeight / 2;
        EXPECT_TRUE(near(r->at(info->drawX + info->drawWidth * 0.25, midY), c.left, 2));
        EXPECT_TRUE(near(r->at(info->drawX + info->drawWidth * 0.75, midY), c.right, 2));
    }
}

// A TIFF header that declares a huge image is refused as too large, from the
// header alone.
TEST(ImageFrames, HugeDeclaredTiffIsTooLarge) {
    Frame huge = flat(1, 1, red);
    huge.declaredWidth = 30000;
    huge.declaredHeight = 30000;
    const std::string tiff = tifftest::multiFrameTiff({huge});
    EXPECT_EQ(image::decode(tiff, 3507).failure, image::Failure::tooLarge);
    const ImagePages::Made made = ImagePages::make(tiff, Paper::a4, "x");
    EXPECT_FALSE(made.pdf);
    EXPECT_TRUE(made.tooLarge);
}

// A frame whose strips cannot hold the rows its directory declares (at the
// best ratio of its compression) is damaged, judged from the directory
// alone: nothing of it is decoded. The input: 236 bytes declaring a
// 17472 x 19247 Group 4 frame in one strip of 228 bytes (a bit a row at
// least would be 2,406), which libtiff would decode as blank rows.
TEST(ImageFrames, AFrameItsDataCannotHoldIsNotDecoded) {
    const char* base64 =
        "SUkqAE4AAAA6hg6hj///////////5NQwdQwdX////////////50HUEP/x///////////8moYDoY6r/////8t/////3/OoYOoY//8AEAEDQAA"
        "AQMAAQAAAEBEAAABAQMAAQAAAC9LaWRzAQMAAQAAAAEAAAADAQMAAQAAAAQAAAAGAQMAAQAAAAAAAAAKAQMAAQAAAAEAAAARAQQAAQAAAAgAAAA"
        "BAAAAAQAAABUBAwABAAAAAQAAABYBAwABAAAAQAAAABcBBAABAAAARgAAABwBAwABAAAAAQAAACkBAwACAAAAAAABAAAAAAA=";
    gsize size = 0;
    guchar* raw = g_base64_decode(base64, &size);
    const std::string hostile(reinterpret_cast<const char*>(raw), size);
    g_free(raw);
    ASSERT_EQ(hostile.size(), 236u);

    // The same frame with the rows its data does hold: a blank page of 64
    // rows in Group 4, and cut to fewer bytes than its rows need.
    const std::vector<unsigned char> blank(500, 0);
    const std::string g4 = g4Tiff("blank-g4.tif", 4000, 4096, [&](std::uint32_t) -> const auto& { return blank; });
    ASSERT_FALSE(g4.empty());
    const image::DecodeResult whole = image::decode(g4, 500);
    ASSERT_TRUE(whole.thumbnail);
    EXPECT_TRUE(near(pixelOf(*whole.thumbnail, 100, 400), white, 0));

    // A blank Group 4 row is a bit: 4096 rows are 512 bytes. The strip's
    // byte count says fewer.
    std::string cut = g4;
    const std::size_t count = cut.find(std::string("\x17\x01\x04\x00\x01\x00\x00\x00", 8));  // StripByteCounts
    ASSERT_NE(count, std::string::npos);
    cut[count + 8] = 100;
    cut[count + 9] = cut[count + 10] = cut[count + 11] = 0;

    for (const std::string* bytes : std::vector<const std::string*>{&hostile, &cut}) {
        const std::uint64_t before = image::detail::tiffRowsDecoded();
        const image::DecodeResult r = image::decode(*bytes, 3507);
        EXPECT_FALSE(r.thumbnail);
        EXPECT_EQ(r.failure, image::Failure::notImage);
        EXPECT_EQ(image::detail::tiffRowsDecoded() - before, 0u);
    }
}

// A strip larger than the chunk of rows held at once (a fax scanner's one
// strip) is decoded once, row by row, not again from its start for every
// chunk; its rows come out in order.
TEST(ImageFrames, AStripLargerThanAChunkIsDecodedOnce) {
    const std::uint32_t w = 8192, h = 4096;  // 4096 rows of 32 KB as RGBA: 4 chunks
    const std::vector<unsigned char> black(w / 8, 0xFF), blank(w / 8, 0);
    const std::string tiff =
        g4Tiff("strip.tif", w, h, [&](std::uint32_t y) -> const auto& { return y < h / 4 ? black : blank; });
    ASSERT_FALSE(tiff.empty());
    ASSERT_GT(std::uint64_t(h) * w * 4, image::detail::kMaxChunkBytes);
    const std::uint64_t before = image::detail::tiffRowsDecoded();
    const image::DecodeResult r = image::decode(tiff, 512);
    EXPECT_EQ(image::detail::tiffRowsDecoded() - before, h);
    ASSERT_TRUE(r.thumbnail);
    ASSERT_EQ(r.thumbnail->width, 512);
    ASSERT_EQ(r.thumbnail->height, 256);
    EXPECT_TRUE(near(pixelOf(*r.thumbnail, 256, 30), Rgb{0, 0, 0}, 0));
    EXPECT_TRUE(near(pixelOf(*r.thumbnail, 256, 200), white, 0));
}

// A fax scan's rows are reduced as their packed bits, never as RGBA. A blank
// Group 4 row is a single bit, so a file of a few kilobytes declares a page
// of 17472 x 19247 pixels (336 megapixels; here without StripByteCounts, so
// libtiff takes the strip's size from the file's): its work is the bytes of
// its decoded rows, 2,184 a row, not four bytes a pixel. A blank page, and
// one with a black line down it.
TEST(ImageFrames, AFaxScanCostsTheBytesOfItsRowsNotItsPixels) {
    const std::uint32_t w = 17472, h = 19247;
    const std::vector<unsigned char> blank(w / 8, 0);
    std::vector<unsigned char> line(w / 8, 0);
    line[w / 16] = 0xFF;  // black from x = 8736 to 8743
    struct Case {
        const char* name;
        const std::vector<unsigned char>& row;
        Rgb middle;  // at the line's place
    };
    for (const Case& c : {Case{"g4-blank-no-counts.tif", blank, white}, Case{"g4-line-no-counts.tif", line, {0, 0, 0}}}) {
        SCOPED_TRACE(c.name);
        const std::string written = g4Tiff(c.name, w, h, [&](std::uint32_t) -> const auto& { return c.row; });
        ASSERT_FALSE(written.empty());
        const std::string tiff = tifftest::withoutTag(written, TIFFTAG_STRIPBYTECOUNTS);
        ASSERT_EQ(tiff.size(), written.size());
        ASSERT_EQ(tiff.find(std::string("\x17\x01\x04\x00", 4)), std::string::npos);
        ASSERT_LT(tiff.size(), 8000u);

        const std::uint64_t rows = image::detail::tiffRowsDecoded(), bytes = image::detail::tiffBytesReduced();
        const image::DecodeResult r = image::decode(tiff, 3507);
        EXPECT_EQ(image::detail::tiffRowsDecoded() - rows, h);
        EXPECT_EQ(image::detail::tiffBytesReduced() - bytes, std::uint64_t(h) * (w / 8));
        ASSERT_TRUE(r.thumbnail) << static_cast<int>(r.failure);
        ASSERT_EQ(r.thumbnail->width, 3184);
        ASSERT_EQ(r.thumbnail->height, 3507);
        EXPECT_TRUE(r.thumbnail->gray);
        for (int y : {0, 1750, 3506}) {
            EXPECT_TRUE(near(pixelOf(*r.thumbnail, 1592, y), c.middle, 0)) << y;
            EXPECT_TRUE(near(pixelOf(*r.thumbnail, 1590, y), white, 0)) << y;
            EXPECT_TRUE(near(pixelOf(*r.thumbnail, 3183, y), white, 0)) << y;
        }
    }
}

// A bilevel frame's packed bits reduce to the same pixels as the same image
// in 8-bit grey through libtiff's RGBA reader: a width whose last byte is
// only partly the image's, a set bit white or black, rows of one colour
// among mixed ones, runs of the same row (across reduced rows, with rows of
// one colour among them), reduced or kept at its size.
TEST(ImageFrames, BilevelRowsReduceAsTheirGreyPixelsDo) {
    const std::uint32_t w = 1003, h = 701;
    auto black = [](std::uint32_t x, std::uint32_t y) {
        if (y >= 200 && y < 220) return y % 2 == 0;  // reduced rows of rows of one colour, both
        if (y % 5 == 0) return false;
        if (y % 7 == 0) return true;
        const std::uint32_t band = y % 60 < 30 ? y : y / 4;  // in runs of four from row 30 of 60
        return (x * 7 + band * 3) % 11 < 4;
    };
    std::vector<std::vector<unsigned char>> grey(h, std::vector<unsigned char>(w));
    std::vector<std::vector<unsigned char>> inkSet(h, std::vector<unsigned char>((w + 7) / 8, 0));
    std::vector<std::vector<unsigned char>> whiteSet(h, std::vector<unsigned char>((w + 7) / 8, 0));
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const bool ink = black(x, y);
            grey[y][x] = ink ? 0 : 255;
            (ink ? inkSet : whiteSet)[y][x / 8] |= static_cast<unsigned char>(0x80u >> (x % 8));
        }
    const std::string greyTiff = writtenTiff("grey8.tif", "w", w, h,
                                             {{TIFFTAG_BITSPERSAMPLE, 8},
                                              {TIFFTAG_SAMPLESPERPIXEL, 1},
                                              {TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK},
                                              {TIFFTAG_ROWSPERSTRIP, 64}},
                                             [&](std::uint32_t y) -> const void* { return grey[y].data(); });
    auto bilevel = [&](const char* name, std::uint32_t photometric, const auto& rows) {
        return writtenTiff(name, "w", w, h,
                           {{TIFFTAG_BITSPERSAMPLE, 1},
                            {TIFFTAG_SAMPLESPERPIXEL, 1},
                            {TIFFTAG_PHOTOMETRIC, photometric},
                            {TIFFTAG_COMPRESSION, COMPRESSION_PACKBITS},
                            {TIFFTAG_ROWSPERSTRIP, 64}},
                           [&](std::uint32_t y) -> const void* { return rows[y].data(); });
    };
    const std::string minIsWhite = bilevel("bits-white0.tif", PHOTOMETRIC_MINISWHITE, inkSet);
    const std::string minIsBlack = bilevel("bits-black0.tif", PHOTOMETRIC_MINISBLACK, whiteSet);
    ASSERT_FALSE(greyTiff.empty());
    for (int limit : {300, 1003}) {
        SCOPED_TRACE(limit);
        const image::DecodeResult expected = image::decode(greyTiff, limit);
        ASSERT_TRUE(expected.thumbnail);
        for (const std::string* tiff : {&minIsWhite, &minIsBlack}) {
            ASSERT_FALSE(tiff->empty());
            const std::uint64_t bytes = image::detail::tiffBytesReduced();
            const image::DecodeResult r = image::decode(*tiff, limit);
            EXPECT_EQ(image::detail::tiffBytesReduced() - bytes, std::uint64_t(h) * ((w + 7) / 8));
            ASSERT_TRUE(r.thumbnail);
            EXPECT_EQ(r.thumbnail->width, expected.thumbnail->width);
            EXPECT_EQ(r.thumbnail->height, expected.thumbnail->height);
            EXPECT_TRUE(r.thumbnail->rgb == expected.thumbnail->rgb);
        }
    }
}

// 16-bit CMYK, which libtiff's RGBA reader does not take, is drawn as its
// 8-bit CMYK would be, in either byte order: cyan on the left, half black
// on the right.
TEST(ImageFrames, SixteenBitCmykIsDrawn) {
    for (const char* mode : {"w", "wb"}) {
        SCOPED_TRACE(mode);
        const std::uint32_t w = 64, h = 48;
        std::vector<std::uint16_t> row(w * 4, 0);
        for (std::uint32_t x = 0; x < w; ++x) {
            if (x < w / 2) row[x * 4] = 65535;  // cyan
            else row[x * 4 + 3] = 32896;       // half black
        }
        const std::string tiff = writtenTiff("cmyk16.tif", mode, w, h,
                                             {{TIFFTAG_BITSPERSAMPLE, 16},
                                              {TIFFTAG_SAMPLESPERPIXEL, 4},
                                              {TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED},
                                              {TIFFTAG_INKSET, INKSET_CMYK},
                                              {TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG},
                                              {TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE},
                                              {TIFFTAG_ROWSPERSTRIP, 16}},
                                             [&](std::uint32_t) -> const void* { return row.data(); });
        ASSERT_FALSE(tiff.empty());
        const image::DecodeResult r = image::decode(tiff, 100);
        ASSERT_TRUE(r.thumbnail) << static_cast<int>(r.failure);
        EXPECT_EQ(r.thumbnail->width, 64);
        EXPECT_TRUE(near(pixelOf(*r.thumbnail, 5, 20), Rgb{0, 255, 255}, 0));
        EXPECT_TRUE(near(pixelOf(*r.thumbnail, 60, 20), Rgb{127, 127, 127}, 0));
        EXPECT_FALSE(r.thumbnail->lossy);
    }
}

// A frame stored in a way the decoders do not read is refused as such, not
// as damage: 16-bit CMYK in tiles (the same pixels in strips are drawn), and
// a file of such frames only is no PDF for that reason.
TEST(ImageFrames, AFrameInALayoutNotReadIsSaidToBeOne) {
    const std::string tiled = tifftest::tiledCmyk16Tiff();
    const image::DecodeResult r = image::decode(tiled, 100);
    EXPECT_FALSE(r.thumbnail);
    EXPECT_EQ(r.failure, image::Failure::layout);
    EXPECT_EQ(r.declaredWidth, 32);
    const ImagePages::Made made = ImagePages::make(tiled, Paper::a4, "tiles");
    EXPECT_FALSE(made.pdf);
    EXPECT_TRUE(made.layout);
    EXPECT_FALSE(made.tooLarge);
    // Damage stays damage.
    Frame damaged = flat(40, 60, green);
    damaged.damaged = true;
    EXPECT_EQ(image::decode(tifftest::multiFrameTiff({damaged}), 100).failure, image::Failure::notImage);
    EXPECT_FALSE(ImagePages::make(tifftest::multiFrameTiff({damaged}), Paper::a4, "x").layout);
}

// An interlaced PNG is read pass by pass into sums of the reduced image,
// never held whole, and comes out exactly as the same pixels not interlaced
// do: reduced or not, with passes that hold no pixel (tiny images), with
// transparency flattened onto white.
TEST(ImageFrames, AnInterlacedPngIsTheSameAsItsPixelsNotInterlaced) {
    struct Case {
        int w, h, limit;
    };
    const auto pixel = [](int x, int y) -> std::vector<int> {
        return {(x * 37 + y * 11) % 256, (x * x + y) % 256, (y * 53) % 256, (x + y) % 3 ? 255 : (x * 7) % 256};
    };
    // (300 x 300 at 10: 900 source pixels on a reduced one, past 16-bit sums.)
    for (const Case c : {Case{1, 1, 10}, Case{3, 2, 10}, Case{9, 9, 4}, Case{301, 203, 64}, Case{64, 48, 100},
                         Case{300, 300, 10}}) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h) + " at " + std::to_string(c.limit));
        const image::DecodeResult plain = image::decode(rgbaPng(c.w, c.h, pixel, false), c.limit);
        const image::DecodeResult interlaced = image::decode(rgbaPng(c.w, c.h, pixel, true), c.limit);
        ASSERT_TRUE(plain.thumbnail);
        ASSERT_TRUE(interlaced.thumbnail);
        EXPECT_EQ(interlaced.thumbnail->width, plain.thumbnail->width);
        EXPECT_EQ(interlaced.thumbnail->height, plain.thumbnail->height);
        EXPECT_TRUE(interlaced.thumbnail->rgb == plain.thumbnail->rgb);
    }
    // Cut short in its last pass: no page.
    const std::string png = greyPng(300, 200, [](std::uint32_t x, std::uint32_t y) { return (x ^ y) & 255; }, true);
    const std::size_t iend = png.size() - 12;
    EXPECT_EQ(image::decode(png.substr(0, iend - 40), 64).failure, image::Failure::notImage);
}

}  // namespace
}  // namespace plenwick
