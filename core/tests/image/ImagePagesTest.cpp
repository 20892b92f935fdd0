#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "image/ImagePages.h"
#include "image/Thumbnail.h"
#include "ImageFixtures.h"

namespace plenwick {
namespace {

using namespace plenwick::testing;
namespace fs = std::filesystem;

const Rgb red{230, 20, 20};
const Rgb blue{20, 20, 230};
const Rgb white{255, 255, 255};

fs::path scratch(const std::string& name) {
    fs::path dir = fs::path(PLENWICK_TEST_TMP) / "image";
    fs::create_directories(dir);
    return dir / name;
}

void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

TEST(ImagePages, RecognisesImagesByName) {
    EXPECT_EQ(ImagePages::fileExtensions(),
              (std::set<std::string>{"jpg", "jpeg", "png", "heic", "heif", "tif", "tiff"}));
    const std::vector<std::pair<const char*, bool>> cases{
        {"Scan.JPG", true},      {"photo.jpeg", true}, {"IMG_0001.HEIC", true}, {"fax.Tiff", true},
        {"scan.gif", true},      {"old.bmp", true},    {"phone.webp", true},    {"/a/b/c.png", true},
        {"notes.txt", false},    {"README", false},    {"bundle.pdf", false},   {"dir.jpg/readme", false},
        {"trailing.", false},    {"archive.tar.gz", false},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(ImagePages::isImage(name), expected) << name;
}

TEST(ImagePages, PixelLimitIs300PerInchOverTheLongSide) {
    EXPECT_EQ(ImagePages::pixelLimit(Paper::letter), 3300);
    EXPECT_EQ(ImagePages::pixelLimit(Paper::a4), 3507);
    EXPECT_EQ(ImagePages::pixelLimit(Paper::legal), 4200);
}

// Page size, the decoded image's pixels and where it is drawn.
TEST(ImagePages, FitsTheImageCentredInTheInsetPage) {
    struct Case {
        int w, h;
        Paper paper;
        double pageW, pageH;
        int imageW, imageH;
        double drawW, drawH;  // 0: checked by fitting only
    };
    const std::vector<Case> cases{
        // Wider than high: landscape; decoded down to the A4 limit.
        {4000, 3000, Paper::a4, 841.89, 595.28, 3507, 2630, 0, 0},
        // Square keeps portrait; small images are enlarged to fill.
        {1000, 1000, Paper::letter, 612, 792, 1000, 1000, 540, 540},
        {30, 90, Paper::legal, 612, 1008, 30, 90, 312, 936},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        const std::string png = picture(c.w, c.h, "png", leftRight(c.w, red, blue), {{"compression", "1"}});
        auto pdf = ImagePages::pdf(png, c.paper, "t");
        ASSERT_TRUE(pdf);
        auto info = inspect(*pdf);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->pageCount, 1);
        EXPECT_NEAR(info->pageWidth, c.pageW, 1e-3);
        EXPECT_NEAR(info->pageHeight, c.pageH, 1e-3);
        EXPECT_EQ(info->imageWidth, c.imageW);
        EXPECT_EQ(info->imageHeight, c.imageH);
        const double areaW = c.pageW - 72, areaH = c.pageH - 72;
        // Fitted: touches the area on one axis, within it on the other,
        // with the image's proportions, centred.
        EXPECT_TRUE(std::abs(info->drawWidth - areaW) < 1e-3 || std::abs(info->drawHeight - areaH) < 1e-3);
        EXPECT_LE(info->drawWidth, areaW + 1e-3);
        EXPECT_LE(info->drawHeight, areaH + 1e-3);
        EXPECT_NEAR(info->drawWidth / info->drawHeight, double(c.imageW) / c.imageH, 1e-3);
        EXPECT_NEAR(info->drawX + info->drawWidth / 2, c.pageW / 2, 1e-3);
        EXPECT_NEAR(info->drawY + info->drawHeight / 2, c.pageH / 2, 1e-3);
        if (c.drawW > 0) {
            EXPECT_NEAR(info->drawWidth, c.drawW, 1e-3);
            EXPECT_NEAR(info->drawHeight, c.drawH, 1e-3);
        }
        // The page shows the picture where the matrix says.
        auto r = render(*pdf, 0.25);
        ASSERT_TRUE(r);
        const double midY = info->drawY + info->drawHeight / 2;
        EXPECT_TRUE(near(r->at(info->drawX + info->drawWidth * 0.25, midY), red, 8));
        EXPECT_TRUE(near(r->at(info->drawX + info->drawWidth * 0.75, midY), blue, 8));
        EXPECT_TRUE(near(r->at(10, 10), white, 0));
    }
}

// Every format the decoder reads becomes a page that shows the picture.
TEST(ImagePages, EachFormatBecomesAPage) {
    const int w = 64, h = 48;
    const PixelFn fn = leftRight(w, red, blue);
    const Rgb dark{30, 30, 30}, light{220, 220, 220};
    struct Case {
        std::string name;
        std::string bytes;
        std::string filter;
        int tolerance;
        Rgb left = red, right = blue;
        std::string colorSpace = "/DeviceRGB";
        bool embeddedAsIs = false;
    };
    const std::string jpeg = picture(w, h, "jpeg", fn);
    const std::string grey = grayJpeg(w, h, [&](int x, int) { return x < w / 2 ? dark.r : light.r; });
    std::vector<Case> cases{
        {"jpeg", jpeg, "/DCTDecode", 24, red, blue, "/DeviceRGB", true},
        {"grey jpeg", grey, "/DCTDecode", 12, dark, light, "/DeviceGray", true},
        {"png", picture(w, h, "png", fn), "/FlateDecode", 2},
        {"grey png", picture(w, h, "png", leftRight(w, dark, light)), "/FlateDecode", 2, dark, light, "/DeviceGray"},
        {"tiff", picture(w, h, "tiff", fn), "/FlateDecode", 2},
        {"bmp", picture(w, h, "bmp", fn), "/FlateDecode", 2},
        {"webp", picture(w, h, "webp", fn, {{"lossless", "TRUE"}}), "/FlateDecode", 2},  // with webp-pixbuf-loader
        {"heic", heif(w, h, fn, heif_compression_HEVC), "/DCTDecode", 30},
        {"avif", heif(w, h, fn, heif_compression_AV1), "/DCTDecode", 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.bytes.empty()) {
            std::cout << "no encoder for " << c.name << ": skipped\n";
            continue;
        }
        auto pdf = ImagePages::pdf(c.bytes, Paper::a4, "x");
        ASSERT_TRUE(pdf);
        auto info = inspect(*pdf);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->filter, c.filter);
        EXPECT_EQ(info->colorSpace, c.colorSpace);
        EXPECT_EQ(info->imageData == c.bytes, c.embeddedAsIs);
        EXPECT_EQ(info->imageWidth, w);
        EXPECT_EQ(info->imageHeight, h);
        EXPECT_NEAR(info->pageWidth, 841.89, 1e-3);  // wider than high
        auto r = render(*pdf);
        ASSERT_TRUE(r);
        const double midY = info->drawY + info->drawHeight / 2;
        const Rgb left = r->at(info->drawX + info->drawWidth * 0.25, midY);
        const Rgb right = r->at(info->drawX + info->drawWidth * 0.75, midY);
        EXPECT_TRUE(near(left, c.left, c.tolerance)) << describe(left);
        EXPECT_TRUE(near(right, c.right, c.tolerance)) << describe(right);
    }
}

// Orientation 6: the stored picture is turned a quarter clockwise for
// display, so its left half (red) ends on top. From EXIF in a JPEG (also when
// the decoder reduces the image while reading it) and from HEIF transforms.
TEST(ImagePages, AppliesOrientation) {
    struct Case {
        const char* name;
        std::string bytes;
        int imageW, imageH;  // upright, within the letter limit
    };
    const std::vector<Case> cases{
        {"jpeg", withExifOrientation(picture(60, 40, "jpeg", leftRight(60, red, blue)), 6), 40, 60},
        {"jpeg reduced", withExifOrientation(picture(5000, 3000, "jpeg", leftRight(5000, red, blue)), 6), 1980, 3300},
        {"heic", heif(60, 40, leftRight(60, red, blue), heif_compression_HEVC, {}, 0, heif_orientation_rotate_90_cw),
         40, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.bytes.empty()) {
            std::cout << "no encoder for " << c.name << ": skipped\n";
            continue;
        }
        auto pdf = ImagePages::pdf(c.bytes, Paper::letter, "x");
        ASSERT_TRUE(pdf);
        auto info = inspect(*pdf);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->imageWidth, c.imageW);
        EXPECT_EQ(info->imageHeight, c.imageH);
        EXPECT_NEAR(info->pageWidth, 612, 1e-3);  // portrait once upright
        EXPECT_NE(info->imageData, c.bytes);      // turned, so not the file as it is
        auto r = render(*pdf);
        ASSERT_TRUE(r);
        const double midX = info->drawX + info->drawWidth / 2;
        const Rgb top = r->at(midX, info->drawY + info->drawHeight * 0.75);
        const Rgb bottom = r->at(midX, info->drawY + info->drawHeight * 0.25);
        EXPECT_TRUE(near(top, red, 30)) << describe(top);
        EXPECT_TRUE(near(bottom, blue, 30)) << describe(bottom);
    }
}

// Embedded profiles: pixels are converted to sRGB; an sRGB profile changes
// nothing, so such a JPEG is still embedded as it is.
TEST(ImagePages, ConvertsEmbeddedProfilesToSrgb) {
    CmsProfile adobe(adobeRgbProfile());
    CmsProfile srgb(cmsCreate_sRGBProfile());
    const std::string adobeIccBytes = profileBytes(adobe.h);
    const std::string adobeIcc = base64(adobeIccBytes);
    const std::string srgbIcc = base64(profileBytes(srgb.h));
    const Rgb stored{40, 200, 90};
    CmsProfile p3(displayP3Profile());
    const Rgb converted = toSrgb(adobe.h, stored);
    const Rgb fromP3 = toSrgb(p3.h, stored);
    // The fixtures show a difference.
    ASSERT_FALSE(near(converted, stored, 20));
    ASSERT_FALSE(near(fromP3, stored, 20));
    auto flat = [&](int, int) { return stored; };
    struct Case {
        const char* name;
        std::string bytes;
        Rgb expected;
        int tolerance;
        bool embeddedAsIs;
    };
    const std::vector<Case> cases{
        {"png adobe", withIccChunk(picture(40, 30, "png", flat), adobeIccBytes), converted, 2, false},
        {"jpeg adobe", picture(40, 30, "jpeg", flat, {{"icc-profile", adobeIcc}}), converted, 6, false},
        {"jpeg srgb", picture(40, 30, "jpeg", flat, {{"icc-profile", srgbIcc}}), stored, 6, true},
        {"heic adobe", heif(40, 30, flat, heif_compression_HEVC, adobeIccBytes), converted, 10, false},
        {"heic p3 primaries", heif(40, 30, flat, heif_compression_HEVC, {}, 12), fromP3, 10, false},
        {"heic no profile", heif(40, 30, flat, heif_compression_HEVC), stored, 10, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.bytes.empty()) {
            std::cout << "no encoder for " << c.name << ": skipped\n";
            continue;
        }
        auto pdf = ImagePages::pdf(c.bytes, Paper::a4, "x");
        ASSERT_TRUE(pdf);
        auto info = inspect(*pdf);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->imageData == c.bytes, c.embeddedAsIs);
        auto r = render(*pdf);
        ASSERT_TRUE(r);
        const Rgb shown = r->at(info->drawX + info->drawWidth / 2, info->drawY + info->drawHeight / 2);
        EXPECT_TRUE(near(shown, c.expected, c.tolerance)) << describe(shown) << " expected " << describe(c.expected);
    }
}

// The page stays about as large as the photo: a JPEG within the limit is
// embedded byte for byte, a larger one re-encoded at its reduced size.
TEST(ImagePages, PhotoPagesStayCompact) {
    const std::string within = picture(3000, 2000, "jpeg", photoLike(3000, 2000), {{"quality", "85"}});
    auto pdf = ImagePages::pdf(within, Paper::a4, "x");
    ASSERT_TRUE(pdf);
    auto info = inspect(*pdf);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->imageData, within);
    EXPECT_EQ(info->imageWidth, 3000);
    EXPECT_LT(pdf->size(), within.size() + 2048);

    const std::string larger = picture(4000, 3000, "jpeg", photoLike(4000, 3000), {{"quality", "85"}});
    pdf = ImagePages::pdf(larger, Paper::a4, "x");
    ASSERT_TRUE(pdf);
    info = inspect(*pdf);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->filter, "/DCTDecode");
    EXPECT_EQ(info->imageWidth, 3507);
    EXPECT_LT(pdf->size(), larger.size() * 3 / 2);

    // A grey scan in PNG is stored in grey, deflated with predictors.
    const std::string scan = picture(2480, 3508, "png", [](int x, int y) {
        const int v = (y / 40 % 3 == 0 && x > 200 && x < 2200) ? 30 : 250;
        return Rgb{v, v, v};
    }, {{"compression", "1"}});
    pdf = ImagePages::pdf(scan, Paper::a4, "x");
    ASSERT_TRUE(pdf);
    info = inspect(*pdf);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->colorSpace, "/DeviceGray");
    EXPECT_EQ(info->filter, "/FlateDecode");
    EXPECT_LT(pdf->size(), scan.size() * 2);
    EXPECT_LT(pdf->size(), 200'000u);
}

// Transparency lands on white paper, not black.
TEST(ImagePages, FlattensTransparencyOntoWhite) {
    GdkPixbuf* pb = makePixbuf(40, 40, [](int, int) { return Rgb{0, 0, 0}; }, [](int x, int) { return x < 20 ? 0 : 255; });
    const std::string png = encode(pb, "png");
    g_object_unref(pb);
    auto pdf = ImagePages::pdf(png, Paper::letter, "x");
    ASSERT_TRUE(pdf);
    auto info = inspect(*pdf);
    ASSERT_TRUE(info);
    auto r = render(*pdf);
    const double midY = info->drawY + info->drawHeight / 2;
    EXPECT_TRUE(near(r->at(info->drawX + info->drawWidth * 0.25, midY), white, 2));
    EXPECT_TRUE(near(r->at(info->drawX + info->drawWidth * 0.75, midY), Rgb{0, 0, 0}, 2));
}

// Files that are not images, damaged images and images that declare huge
// sizes give no page; the huge ones are refused from their header alone.
TEST(ImagePages, RefusesWhatItCannotSafelyDecode) {
    const std::string jpeg = picture(64, 48, "jpeg", leftRight(64, red, blue));
    const std::string png = picture(64, 48, "png", leftRight(64, red, blue));
    const std::string bmp = picture(64, 48, "bmp", leftRight(64, red, blue));
    const std::string tiff = picture(64, 48, "tiff", leftRight(64, red, blue));
    struct Case {
        const char* name;
        std::string bytes;
        image::Failure failure;
    };
    const std::vector<Case> cases{
        {"empty", "", image::Failure::notImage},
        {"text", "Dear Sir,\nplease find enclosed...\n", image::Failure::notImage},
        {"pdf", "%PDF-1.7\n1 0 obj<<>>endobj\ntrailer<<>>\n%%EOF\n", image::Failure::notImage},
        // Cut short: the decoders would fill the rest in without an error.
        {"truncated jpeg", jpeg.substr(0, jpeg.size() / 2), image::Failure::notImage},
        {"jpeg without its last bytes", jpeg.substr(0, jpeg.size() - 13), image::Failure::notImage},
        {"truncated png", png.substr(0, png.size() / 2), image::Failure::notImage},
        // (A PNG whose rows are all in but whose end chunk is missing is
        // drawn: ImageFrames.APngWithBrokenTrailingChunksIsDrawn.)
        {"truncated bmp", bmp.substr(0, bmp.size() / 2), image::Failure::notImage},
        {"truncated tiff", tiff.substr(0, tiff.size() - 10), image::Failure::notImage},
        {"png 100000 x 100000", pngHeaderOnly(100000, 100000), image::Failure::tooLarge},
        {"png 40000 x 10", pngHeaderOnly(40000, 10), image::Failure::tooLarge},
        // Over the bound of a scan read row by row (A0 at 600 dpi is 560
        // megapixels).
        {"png 25000 x 25000", pngHeaderOnly(25000, 25000), image::Failure::tooLarge},
        // Within it: read row by row, and found to end early.
        {"png 20000 x 20000", pngHeaderOnly(20000, 20000), image::Failure::notImage},
        {"png 10000 x 10000", pngHeaderOnly(10000, 10000), image::Failure::notImage},
        {"progressive jpeg 29999 x 3333", withJpegFrame(jpeg, 29999, 3333, 0xC2), image::Failure::tooLarge},
        {"jpeg 60000 x 60000", withJpegFrame(jpeg, 60000, 60000), image::Failure::tooLarge},
        // A progressive JPEG's decoder holds its coefficients: 432 MB of them
        // (4:2:0) is over their bound.
        {"progressive jpeg 12000 x 12000", withJpegFrame(jpeg, 12000, 12000, 0xC2), image::Failure::tooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto start = std::chrono::steady_clock::now();
        const image::DecodeResult result = image::decode(c.bytes, 3507);
        EXPECT_FALSE(result.thumbnail);
        EXPECT_EQ(result.failure, c.failure);
        EXPECT_FALSE(ImagePages::pdf(c.bytes, Paper::a4, "x"));
        // Refused from the header: no decoding time (generous, not a benchmark).
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    }
    // A sequential JPEG of that size is within bounds: its decoder reads it
    // reduced.
    const image::DecodeResult sequential = image::decode(withJpegFrame(jpeg, 12000, 12000), 3507);
    EXPECT_EQ(sequential.declaredWidth, 12000);
    EXPECT_NE(sequential.failure, image::Failure::tooLarge);
    // A progressive one of an A3 page at 600 dpi (70 megapixels, 209 MB of
    // coefficients) is within its bounds too.
    const image::DecodeResult a3 = image::decode(withJpegFrame(jpeg, 7016, 9921, 0xC2), 3507);
    EXPECT_EQ(a3.declaredWidth, 7016);
    EXPECT_NE(a3.failure, image::Failure::tooLarge);
    EXPECT_EQ(image::jpegFrame(withJpegFrame(jpeg, 7016, 9921, 0xC2))->coefficientBytes,
              2LL * 64 * (878 * 1242 + 2 * 439 * 621));

    EXPECT_FALSE(ImagePages::pdf(scratch("missing.png"), Paper::a4));
    EXPECT_FALSE(ImagePages::pdf(fs::path(PLENWICK_TEST_TMP), Paper::a4));
    const fs::path notes = scratch("notes.txt");
    writeFile(notes, "not an image");
    EXPECT_FALSE(ImagePages::pdf(notes, Paper::a4));
}

// Document information and the file as written: title from the file's name,
// creator, PDF 1.7, the same bytes every time.
TEST(ImagePages, WritesDocumentInformation) {
    const std::string png = picture(20, 10, "png", leftRight(20, red, blue));
    const fs::path file = scratch("Exhibit Ä – 1.scan.png");
    writeFile(file, png);
    auto pdf = ImagePages::pdf(file, Paper::legal);
    ASSERT_TRUE(pdf);
    EXPECT_TRUE(pdf->starts_with("%PDF-1.7"));
    auto info = inspect(*pdf);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->title, "Exhibit Ä – 1.scan");
    EXPECT_EQ(info->creator, "Plenwick");
    EXPECT_EQ(ImagePages::pdf(file, Paper::legal), pdf);

    auto fromBytes = ImagePages::pdf(png, Paper::legal, "Photo of the site");
    ASSERT_TRUE(fromBytes);
    EXPECT_EQ(inspect(*fromBytes)->title, "Photo of the site");
}

TEST(ImageThumbnail, FittedSizeKeepsTheLongerSideWithinTheLimit) {
    EXPECT_EQ(image::fittedSize(4000, 3000, 3507), std::make_pair(3507, 2630));
    EXPECT_EQ(image::fittedSize(3000, 4000, 3507), std::make_pair(2630, 3507));
    EXPECT_EQ(image::fittedSize(100, 50, 3300), std::make_pair(100, 50));
    EXPECT_EQ(image::fittedSize(29999, 1, 3300), std::make_pair(3300, 1));
}

}  // namespace
}  // namespace plenwick
