/*
 * Turns a function from pixel position to colour into encoded JPEG, PNG, HEIC or AVIF bytes, and
 * reads finished PDF bytes back as numbers and colours. Images travel as std::string holding
 * binary data, so the functions that patch headers or insert chunks can take an encoder's result
 * and return a new string. Colour profiles pass through as lcms handles or as ICC bytes to embed,
 * and toSrgb gives the colour to expect after conversion. On the reading side, inspect parses the
 * first page's structure while render paints a page whose pixels come out as Rgb, ready for near.
 * The functions share no state; raw handles they return belong to the caller.
 */
#pragma once
// Images made in code for the image page tests, and a look at the PDFs made
// from them (qpdf for structure, poppler for the rendered page).
#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <lcms2.h>
#include <libheif/heif.h>
#include <poppler.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <zlib.h>

#include <cstdio>
#include <jpeglib.h>
#include <png.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace plenwick::testing {

// The channels are ints, so differences between them can go negative without wrapping. The
// painters narrow them to bytes by a plain cast, so a PixelFn has to keep each channel within 0 to
// 255.
struct Rgb {
    int r = 0, g = 0, b = 0;
};

// The tolerance is inclusive and applies to each channel separately: with 3, reds of 10 and 13 are
// near, 10 and 14 are not, however well green and blue agree.
inline bool near(Rgb a, Rgb b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

inline std::string describe(Rgb c) {
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

using PixelFn = std::function<Rgb(int x, int y)>;

// A pixbuf painted pixel by pixel (alpha optional: the function's colour is
// then combined with alphaAt).
inline GdkPixbuf* makePixbuf(int w, int h, const PixelFn& fn, std::function<int(int, int)> alphaAt = {}) {
    // Passing alphaAt is what makes the pixbuf four-channel; without it there are three and p[3]
    // below is not written. The caller owns the returned reference.
    GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alphaAt ? TRUE : FALSE, 8, w, h);
    const int n = gdk_pixbuf_get_n_channels(pb);
    const int stride = gdk_pixbuf_get_rowstride(pb);
    guchar* px = gdk_pixbuf_get_pixels(pb);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Rows are stepped by the stride, not by w * n, because gdk-pixbuf may pad them: five
            // RGB pixels take 15 bytes, in a row of 16.
            guchar* p = px + y * stride + x * n;
            const Rgb c = fn(x, y);
            p[0] = static_cast<guchar>(c.r);
            p[1] = static_cast<guchar>(c.g);
            p[2] = static_cast<guchar>(c.b);
            if (alphaAt) p[3] = static_cast<guchar>(alphaAt(x, y));
        }
    return pb;
}

// Encodes with a gdk-pixbuf saver; options as key, value pairs.
inline std::string encode(GdkPixbuf* pb, const char* type, std::vector<std::pair<std::string, std::string>> options = {}) {
    // The saver wants arrays of mutable char pointers. They point into the strings of `options`,
    // which is taken by value and so stays alive and unchanged until the save returns.
    std::vector<char*> keys, values;
    for (auto& [k, v] : options) {
        keys.push_back(k.data());
        values.push_back(v.data());
    }
    // The saver finds the end of both arrays by a null pointer, so it is needed even when there
    // are no options.
    keys.push_back(nullptr);
    values.push_back(nullptr);
    gchar* buffer = nullptr;
    gsize size = 0;
    GError* error = nullptr;
    gdk_pixbuf_save_to_bufferv(pb, &buffer, &size, type, keys.data(), values.data(), &error);
    // A failed save gives an empty string, which a caller can tell from any real image.
    if (error) {
        g_error_free(error);
        return {};
    }
    // The size is passed because encoded bytes contain zeros; the copy is made before glib's
    // buffer is freed.
    std::string out(buffer, size);
    g_free(buffer);
    return out;
}

// Painting and encoding in one step, with the pixbuf released here. It passes no alpha function,
// so the picture is opaque.
inline std::string picture(int w, int h, const char* type, const PixelFn& fn,
                         std::vector<std::pair<std::string, std::string>> options = {}) {
    GdkPixbuf* pb = makePixbuf(w, h, fn);
    std::string out = encode(pb, type, std::move(options));
    g_object_unref(pb);
    return out;
}

// Left half one colour, right half another.
inline PixelFn leftRight(int w, Rgb left, Rgb right) {
    // With an odd width the extra column goes to the right: for w = 5, columns 0 and 1 are left
    // and 2 to 4 are right. The colours are captured by copy, so the function may outlive this
    // call.
    return [=](int x, int) { return x < w / 2 ? left : right; };
}

// A photo-like picture: smooth gradients with a little deterministic noise.
inline PixelFn photoLike(int w, int h) {
    return [=](int x, int y) {
        // The noise is a hash of the coordinates, not a random number, so a pixel has the same
        // colour in every run and in whatever order pixels are asked for. Unsigned arithmetic lets
        // the products wrap with a defined result.
        std::uint32_t n = static_cast<std::uint32_t>(x) * 73856093u ^ static_cast<std::uint32_t>(y) * 19349663u;
        n = (n ^ (n >> 13)) * 1274126177u;
        // The top byte modulo 25 gives 0 to 24, shifted to -12 to 12: a top byte of 30 gives 5, so
        // a noise of -7.
        const int noise = static_cast<int>((n >> 24) % 25) - 12;
        auto clamp = [](int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); };
        // Multiplying before dividing keeps the gradient in integer arithmetic; x / w first would
        // be 0 across the whole picture. Halfway across an even width, red is 40 + 90 = 130 before
        // noise.
        return Rgb{clamp(40 + 180 * x / w + noise), clamp(60 + 150 * y / h + noise),
                   clamp(120 + static_cast<int>(60 * std::sin(x * 0.01 + y * 0.007)) + noise)};
    };
}

// A JPEG written by libjpeg (the pixbuf saver writes neither grey nor
// progressive ones): `components` 1 (grey, `sample` answers for c = 0) or 3
// (RGB), sequential or progressive.
inline std::string libjpegImage(int w, int h, int components, const std::function<int(int, int, int)>& sample,
                                bool progressive) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    // The error manager has to be in place before jpeg_create_compress, which already reports
    // through it. The standard one ends the process on a fatal error, so there is no failure
    // result to check.
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // With a null buffer and size 0, libjpeg allocates the output itself and enlarges it as
    // needed.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(w);
    cinfo.image_height = static_cast<JDIMENSION>(h);
    cinfo.input_components = components;
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // The defaults depend on the input colour space, so that is set first; quality and progression
    // adjust the defaults and so come after them, but before compression starts.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    if (progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<unsigned char> row(static_cast<std::size_t>(w) * components);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < components; ++c) row[x * components + c] = static_cast<unsigned char>(sample(x, y, c));
        // One row is handed over per call, which lets the same buffer serve the whole image.
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // Buffer and size are final only after jpeg_finish_compress. Destroying the compressor does
    // not release the memory it wrote to, so it is copied and then freed here.
    std::string out(reinterpret_cast<const char*>(buffer), size);
    free(buffer);
    return out;
}

// A one-component (grey) JPEG.
inline std::string grayJpeg(int w, int h, const std::function<int(int, int)>& level) {
    // The component argument is dropped, since a one-component image asks only for c = 0.
    return libjpegImage(w, h, 1, [&](int x, int y, int) { return level(x, y); }, false);
}

// An 8-bit RGBA PNG written by libpng, Adam7-interlaced or not.
inline std::string rgbaPng(int w, int h, const std::function<std::vector<int>(int, int)>& rgba, bool interlaced) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng hands over its output in pieces; the io pointer carries `out`, so each piece is
    // appended to the string.
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
            static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), n);
        },
        nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8, PNG_COLOR_TYPE_RGB_ALPHA,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // All rows are kept at once because an interlaced image is written in several passes over the
    // whole picture, which png_write_image does from the row pointers.
    std::vector<unsigned char> pixels(static_cast<std::size_t>(w) * h * 4);
    std::vector<png_bytep> rows(static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y) {
        rows[y] = &pixels[static_cast<std::size_t>(y) * w * 4];
        for (int x = 0; x < w; ++x) {
            // The function must return at least four values per pixel, in the order red, green,
            // blue, alpha.
            const std::vector<int> p = rgba(x, y);
            for (int c = 0; c < 4; ++c) rows[y][x * 4 + c] = static_cast<unsigned char>(p[c]);
        }
    }
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// JPEG bytes with an EXIF block (APP1, little-endian TIFF) holding only the
// orientation tag, placed right after the start-of-image marker.
inline std::string withExifOrientation(const std::string& jpeg, int orientation) {
    const unsigned char app1[] = {0xFF, 0xE1, 0,    34,   'E', 'x', 'i', 'f', 0, 0,  'I', 'I',
                                  42,   0,    8,    0,    0,   0,   1,   0,   0x12, 0x01, 3, 0,
                                  1,    0,    0,    0,    static_cast<unsigned char>(orientation), 0, 0, 0,
                                  0,    0,    0,    0};
    std::string out = jpeg;
    // Offset 2 is just past the two-byte start-of-image marker, so the input must be a JPEG that
    // begins with it. The length comes from sizeof because the block contains zero bytes.
    out.insert(2, reinterpret_cast<const char*>(app1), sizeof app1);
    return out;
}

// Frame header dimensions of a JPEG rewritten in place (and its marker, to
// make a sequential frame progressive).
inline std::string withJpegFrame(std::string jpeg, int w, int h, int marker = 0) {
    // Walks the marker segments from just after the start-of-image marker. The bound keeps every
    // index up to i + 8 inside the string.
    for (std::size_t i = 2; i + 9 < jpeg.size();) {
        const auto m = static_cast<unsigned char>(jpeg[i + 1]);
        // The length is big-endian and counts its own two bytes but not the marker's two, hence
        // the step of 2 + len below.
        const std::size_t len = (static_cast<unsigned char>(jpeg[i + 2]) << 8) | static_cast<unsigned char>(jpeg[i + 3]);
        if (m == 0xC0 || m == 0xC1 || m == 0xC2) {
            // A marker of 0 leaves the frame type as it was.
            if (marker) jpeg[i + 1] = static_cast<char>(marker);
            // The height comes before the width, after the marker, the length and one byte of
            // sample precision. A height of 3000 is stored as 11 and 184, since 11 * 256 + 184 =
            // 3000. The compressed data is untouched, so it still holds the original picture.
            jpeg[i + 5] = static_cast<char>(h >> 8);
            jpeg[i + 6] = static_cast<char>(h & 0xFF);
            jpeg[i + 7] = static_cast<char>(w >> 8);
            jpeg[i + 8] = static_cast<char>(w & 0xFF);
            return jpeg;
        }
        i += 2 + len;
    }
    // Reached when no frame header of the three kinds was found; the bytes come back unchanged.
    return jpeg;
}

// Appends one chunk to `png`: length, four-letter type, data, checksum. Chunks land in the order
// of the calls, so the caller has to keep to PNG's order, IHDR first and IEND last.
inline void pngChunk(std::string& png, const char* type, const std::string& data) {
    auto be32 = [&](std::uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) png.push_back(static_cast<char>((v >> s) & 0xFF));
    };
    // The length counts the data alone, while the checksum below covers type and data together.
    // For a 13-byte header the length bytes are 0, 0, 0, 13.
    be32(static_cast<std::uint32_t>(data.size()));
    const std::string body = std::string(type, 4) + data;
    png += body;
    be32(static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// A PNG that declares w x h RGB pixels but carries only a few rows of data.
inline std::string pngHeaderOnly(std::uint32_t w, std::uint32_t h) {
    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string ihdr;
    for (std::uint32_t v : {w, h})
        for (int s = 24; s >= 0; s -= 8) ihdr.push_back(static_cast<char>((v >> s) & 0xFF));
    // The explicit length matters: the literal contains zero bytes, at which a plain C string
    // would end.
    ihdr += std::string("\x08\x02\x00\x00\x00", 5);
    pngChunk(png, "IHDR", ihdr);
    // An RGB row takes 1 + 3 * w bytes before compression. At w = 1000 that is 3001, so 4096 bytes
    // cover one row and part of the next.
    const std::string zeros(4096, '\0');
    // compressBound gives the largest possible result; compress2 then replaces `size` with the
    // real one, and the string is cut to it.
    uLongf size = compressBound(zeros.size());
    std::string idat(size, '\0');
    compress2(reinterpret_cast<Bytef*>(idat.data()), &size, reinterpret_cast<const Bytef*>(zeros.data()), zeros.size(), 9);
    idat.resize(size);
    pngChunk(png, "IDAT", idat);
    pngChunk(png, "IEND", "");
    return png;
}

// An 8-bit grey PNG of any size, deflated row by row (a scan's size would not
// fit a decoder's whole image in a test's memory); interlaced (Adam7), its
// passes written one after another.
inline std::string greyPng(std::uint32_t w, std::uint32_t h, const std::function<int(std::uint32_t, std::uint32_t)>& level,
                           bool interlaced = false) {
    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string ihdr;
    for (std::uint32_t v : {w, h})
        for (int s = 24; s >= 0; s -= 8) ihdr.push_back(static_cast<char>((v >> s) & 0xFF));
    ihdr += std::string("\x08\x00\x00\x00", 4);
    ihdr.push_back(interlaced ? '\x01' : '\x00');
    pngChunk(png, "IHDR", ihdr);
    z_stream z{};
    // Level 1 favours speed over size, which counts when many millions of pixels are deflated.
    deflateInit(&z, 1);
    std::string idat;
    char buffer[1 << 16];
    // Feeds one row to the compressor and collects whatever comes out. Without a flush, deflate
    // may hold input back, so a call can add nothing to `idat`.
    const auto put = [&](const std::string& bytes, bool last) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
        z.avail_in = static_cast<uInt>(bytes.size());
        int ret = Z_OK;
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer);
            z.avail_out = sizeof buffer;
            ret = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            // A completely filled buffer means more output may be waiting, so the loop goes round
            // again. On the last call it also continues until the stream's end has been written.
            idat.append(buffer, sizeof buffer - z.avail_out);
        } while (z.avail_out == 0 || (last && ret != Z_STREAM_END));
    };
    // Adam7: the first column and row of each pass, and its steps.
    const std::uint32_t passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                        {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    const std::uint32_t whole[1][4] = {{0, 0, 1, 1}};
    // A plain image is treated as a single pass that starts at 0, 0 and steps by 1, so one loop
    // serves both forms.
    for (const auto& p : interlaced ? std::vector<const std::uint32_t*>(std::begin(passes), std::end(passes))
                                    : std::vector<const std::uint32_t*>{whole[0]}) {
        if (p[0] >= w || p[1] >= h) continue;  // a pass without pixels is not written
        std::string row;
        for (std::uint32_t y = p[1]; y < h; y += p[3]) {
            // Every row starts with its filter byte, 0 for unfiltered. In the first Adam7 pass of
            // an image 10 wide, x takes 0 and 8, so a row is 3 bytes.
            row.assign(1, '\0');
            for (std::uint32_t x = p[0]; x < w; x += p[2]) row.push_back(static_cast<char>(level(x, y)));
            put(row, false);
        }
    }
    // Empty input with `last` set closes the stream; the compressor must not be ended before this.
    put({}, true);
    deflateEnd(&z);
    pngChunk(png, "IDAT", idat);
    pngChunk(png, "IEND", "");
    return png;
}

// The PNG with an iCCP chunk (the profile, deflated) after its header. (The
// PNG saver writes the chunk before the colour type is known and fails.)
inline std::string withIccChunk(const std::string& png, const std::string& icc) {
    uLongf size = compressBound(icc.size());
    std::string deflated(size, '\0');
    compress2(reinterpret_cast<Bytef*>(deflated.data()), &size, reinterpret_cast<const Bytef*>(icc.data()), icc.size(), 9);
    deflated.resize(size);
    std::string chunk;
    // The chunk data is a profile name with its terminating zero, a compression method byte of 0,
    // then the deflated profile. Length 5 keeps both zeros.
    pngChunk(chunk, "iCCP", std::string("ICC\0\0", 5) + deflated);
    // Signature 8, chunk length and type 8, header data 13 and checksum 4 put the cut at byte 33.
    // This relies on IHDR being the first chunk, as PNG requires; the profile then comes before
    // the image data, as it must.
    const std::size_t afterHeader = 8 + 8 + 13 + 4;
    return png.substr(0, afterHeader) + chunk + png.substr(afterHeader);
}

// ---- colour profiles -------------------------------------------------------

struct CmsProfile {
    // Owned: the destructor closes it, and copying is deleted because two owners would close the
    // same handle twice.
    cmsHPROFILE h = nullptr;
    explicit CmsProfile(cmsHPROFILE p) : h(p) {}
    ~CmsProfile() {
        if (h) cmsCloseProfile(h);
    }
    CmsProfile(const CmsProfile&) = delete;
    CmsProfile& operator=(const CmsProfile&) = delete;
};

// Adobe RGB (1998): D65, its own primaries, gamma 563/256.
inline cmsHPROFILE adobeRgbProfile() {
    cmsCIExyY white{0.3127, 0.3290, 1.0};
    cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 563.0 / 256.0);
    // All three channels share one curve, so it is freed once, after the profile has been built.
    // The caller closes the returned profile, for example by wrapping it in a CmsProfile.
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(gamma);
    return p;
}

// Display P3: D65, DCI-P3 primaries, the sRGB tone curve.
inline cmsHPROFILE displayP3Profile() {
    cmsCIExyY white{0.3127, 0.3290, 1.0};
    cmsCIExyYTRIPLE primaries{{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
    // In the order lcms expects for type 4: exponent, a, b, c, d. From d upwards the value is (a *
    // x + b) to the exponent, below it c * x; at 0.04045 both give about 0.0031, so the curve has
    // no visible step.
    const cmsFloat64Number p[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, p);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    return profile;
}

inline std::string profileBytes(cmsHPROFILE p) {
    cmsUInt32Number size = 0;
    // Called with no buffer, lcms only reports the size needed; the second call fills the string.
    cmsSaveProfileToMem(p, nullptr, &size);
    std::string out(size, '\0');
    cmsSaveProfileToMem(p, out.data(), &size);
    return out;
}

inline std::string base64(const std::string& bytes) {
    gchar* b = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
    std::string out(b);
    g_free(b);
    return out;
}

// A colour converted from a profile to sRGB by lcms (perceptual intent).
inline Rgb toSrgb(cmsHPROFILE from, Rgb c) {
    // Only the sRGB profile is owned and closed here; `from` stays the caller's.
    CmsProfile srgb(cmsCreate_sRGBProfile());
    cmsHTRANSFORM t = cmsCreateTransform(from, TYPE_RGB_8, srgb.h, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    unsigned char in[3] = {static_cast<unsigned char>(c.r), static_cast<unsigned char>(c.g),
                           static_cast<unsigned char>(c.b)};
    unsigned char out[3] = {};
    // The count is in pixels, not bytes. Input and output are 8-bit, so the result is already
    // rounded, and a comparison should allow a small tolerance.
    cmsDoTransform(t, in, out, 1);
    cmsDeleteTransform(t);
    return {out[0], out[1], out[2]};
}

// ---- HEIF ------------------------------------------------------------------

inline heif_error heifWrite(heif_context*, const void* data, size_t size, void* userdata) {
    // The context writer passes `userdata` through untouched; it must point to a std::string, as
    // heif below arranges.
    static_cast<std::string*>(userdata)->append(static_cast<const char*>(data), size);
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

// The image encoded as HEIC (HEVC) or AVIF (AV1); empty when no encoder.
// Colour: an ICC profile, or colour primaries given by their code (12: Display
// P3), or neither. The orientation (EXIF's numbers) is stored as transforms.
inline std::string heif(int w, int h, const PixelFn& fn, heif_compression_format format, const std::string& icc = {},
                        int primaries = 0, heif_orientation orientation = heif_orientation_normal) {
    if (!heif_have_encoder_for_format(format)) return {};
    heif_context* ctx = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_context_get_encoder_for_format(ctx, format, &encoder);
    heif_encoder_set_lossy_quality(encoder, 90);
    heif_image* img = nullptr;
    heif_image_create(w, h, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &img);
    heif_image_add_plane(img, heif_channel_interleaved, w, h, 8);
    int stride = 0;
    // The plane may have padded rows, so pixels are addressed through the stride that libheif
    // reports here.
    uint8_t* p = heif_image_get_plane(img, heif_channel_interleaved, &stride);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Rgb c = fn(x, y);
            uint8_t* q = p + y * stride + x * 3;
            q[0] = static_cast<uint8_t>(c.r);
            q[1] = static_cast<uint8_t>(c.g);
            q[2] = static_cast<uint8_t>(c.b);
        }
    if (!icc.empty()) heif_image_set_raw_color_profile(img, "prof", icc.data(), icc.size());
    heif_encoding_options* options = heif_encoding_options_alloc();
    // Pixels are passed as painted; the orientation only reaches the file as a transform for the
    // reader to apply.
    options->image_orientation = orientation;
    heif_color_profile_nclx* nclx = nullptr;
    if (primaries) {
        nclx = heif_nclx_color_profile_alloc();
        heif_nclx_color_profile_set_color_primaries(nclx, static_cast<uint16_t>(primaries));
        // The primaries are set both on the image and as the output profile in the options. The
        // options keep only the pointer, so `nclx` must not be freed until encoding is done.
        heif_image_set_nclx_color_profile(img, nclx);
        options->output_nclx_profile = nclx;
        // With this workaround on, libheif can leave the nclx profile out of the file, and the
        // primaries would be lost.
        options->macOS_compatibility_workaround_no_nclx_profile = 0;
    }
    heif_image_handle* handle = nullptr;
    heif_error err = heif_context_encode_image(ctx, img, encoder, options, &handle);
    heif_encoding_options_free(options);
    if (nclx) heif_nclx_color_profile_free(nclx);
    // Stays empty if encoding fails, so callers see the same result as for a missing encoder.
    std::string out;
    if (err.code == heif_error_Ok) {
        heif_writer writer{1, heifWrite};
        heif_context_write(ctx, &writer, &out);
    }
    // Null when encoding failed, so it is released only if set.
    if (handle) heif_image_handle_release(handle);
    heif_image_release(img);
    heif_encoder_release(encoder);
    heif_context_free(ctx);
    return out;
}

// ---- looking at the PDF -----------------------------------------------------

struct PageInfo {
    // Taken from the MediaBox of the first page, as differences of its corners.
    double pageWidth = 0, pageHeight = 0;
    double drawWidth = 0, drawHeight = 0, drawX = 0, drawY = 0;  // from the image's cm
    int imageWidth = 0, imageHeight = 0;
    std::string filter;      // /DCTDecode, /FlateDecode
    std::string colorSpace;  // /DeviceRGB, /DeviceGray
    std::string imageData;   // the stream as stored (encoded)
    std::string title, creator, version;
    int pageCount = 0;
};

// Gives nothing when qpdf throws or when the page does not begin with the expected drawing of
// /Im0. A document without pages still gives a result, with only the version and a page count of
// 0.
inline std::optional<PageInfo> inspect(const std::string& bytes) {
    try {
        QPDF q;
        q.setSuppressWarnings(true);
        q.processMemoryFile("page.pdf", bytes.data(), bytes.size());
        PageInfo info;
        info.version = q.getPDFVersion();
        auto pages = QPDFPageDocumentHelper(q).getAllPages();
        info.pageCount = static_cast<int>(pages.size());
        if (pages.empty()) return info;
        QPDFObjectHandle page = pages[0].getObjectHandle();
        auto box = page.getKey("/MediaBox").getArrayAsVector();
        // Subtracting the lower-left corner allows for a box that does not start at 0, 0: [10 10
        // 210 310] is 200 by 300. An array with fewer than four entries makes at() throw, which
        // ends in the catch below.
        info.pageWidth = box.at(2).getNumericValue() - box.at(0).getNumericValue();
        info.pageHeight = box.at(3).getNumericValue() - box.at(1).getNumericValue();
        QPDFObjectHandle im = page.getKey("/Resources").getKey("/XObject").getKey("/Im0");
        QPDFObjectHandle dict = im.getDict();
        info.imageWidth = dict.getKey("/Width").getIntValueAsInt();
        info.imageHeight = dict.getKey("/Height").getIntValueAsInt();
        // A filter given as an array, or none at all, is reported as an empty string; the colour
        // space is treated likewise.
        info.filter = dict.getKey("/Filter").isName() ? dict.getKey("/Filter").getName() : "";
        info.colorSpace = dict.getKey("/ColorSpace").isName() ? dict.getKey("/ColorSpace").getName() : "";
        { auto raw = im.getRawStreamData(); info.imageData.assign(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize()); }
        auto data = page.getKey("/Contents").getStreamData(qpdf_dl_generalized);
        std::istringstream content(std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize()));
        // "q w 0 0 h x y cm /Im0 Do Q"
        std::string q1, cm, name, doOp;
        double b = 0, c = 0;
        // An image fills the unit square, so the matrix entries are its size and position
        // directly: "q 200 0 0 100 50 60 cm" draws it 200 wide and 100 high with its lower-left
        // corner at 50, 60.
        content >> q1 >> info.drawWidth >> b >> c >> info.drawHeight >> info.drawX >> info.drawY >> cm >> name >> doOp;
        // Non-zero b or c would mean rotation or skew, where width and height could not be read
        // off like this. Content that ends early also fails here, because the later words stay
        // empty.
        if (q1 != "q" || b != 0 || c != 0 || cm != "cm" || name != "/Im0" || doOp != "Do") return std::nullopt;
        QPDFObjectHandle docInfo = q.getTrailer().getKey("/Info");
        // The information dictionary is optional; without it, title and creator stay empty.
        if (docInfo.isDictionary()) {
            if (docInfo.getKey("/Title").isString()) info.title = docInfo.getKey("/Title").getUTF8Value();
            if (docInfo.getKey("/Creator").isString()) info.creator = docInfo.getKey("/Creator").getUTF8Value();
        }
        return info;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The first page rendered by poppler at `scale` pixels per point on white.
struct Rendered {
    cairo_surface_t* surface = nullptr;
    // Both must be the values the page was rendered with, as at() uses them to find the pixel.
    double scale = 1, pageHeight = 0;
    ~Rendered() {
        if (surface) cairo_surface_destroy(surface);
    }
    // The colour at a point in PDF user space.
    Rgb at(double x, double y) const {
        // PDF's y runs upwards and the surface's downwards, hence the flip. On a page 800 high at
        // scale 0.5, the point (100, 700) is pixel 50 in row 50. The point has to lie inside the
        // page, with y above 0, since row numbers are not checked.
        const int px = static_cast<int>(x * scale);
        const int py = static_cast<int>((pageHeight - y) * scale);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        // The stride is in bytes, so it is applied before the cast; px then counts whole 32-bit
        // pixels.
        const auto* p = reinterpret_cast<const std::uint32_t*>(data + py * stride) + px;
        return {static_cast<int>((*p >> 16) & 0xFF), static_cast<int>((*p >> 8) & 0xFF), static_cast<int>(*p & 0xFF)};
    }
};

// Returns null if poppler cannot open the bytes or has no page at `pageIndex`, so check the result
// before calling at().
inline std::unique_ptr<Rendered> render(const std::string& pdf, double scale = 0.5, int pageIndex = 0) {
    GBytes* bytes = g_bytes_new(pdf.data(), pdf.size());
    PopplerDocument* doc = poppler_document_new_from_bytes(bytes, nullptr, nullptr);
    // The document holds its own reference to the bytes, so this one can go at once, also when
    // opening failed.
    g_bytes_unref(bytes);
    if (!doc) return nullptr;
    PopplerPage* page = poppler_document_get_page(doc, pageIndex);
    if (!page) {
        g_object_unref(doc);
        return nullptr;
    }
    double w = 0, h = 0;
    poppler_page_get_size(page, &w, &h);
    auto r = std::make_unique<Rendered>();
    r->scale = scale;
    r->pageHeight = h;
    // Rounding up keeps a partly covered last column or row: 595 points at 0.5 is 297.5, so 298
    // pixels.
    r->surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(std::ceil(w * scale)),
                                            static_cast<int>(std::ceil(h * scale)));
    cairo_t* cr = cairo_create(r->surface);
    // A new surface of this format is black and poppler paints only what the page draws, so the
    // white paper has to be laid down first.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_scale(cr, scale, scale);
    poppler_page_render(page, cr);
    cairo_destroy(cr);
    // Cairo requires a flush before the pixel memory is read directly, as at() does.
    cairo_surface_flush(r->surface);
    g_object_unref(page);
    g_object_unref(doc);
    return r;
}

}  // namespace plenwick::testing
