/*
 * Turns the bytes of an image file into upright, opaque RGB pixels whose longer side keeps to a
 * limit. decodeEach chooses the decoder by content: TIFF goes to the frame decoder, HEIF to
 * decodeHeif, PNG to the row decoder, and the rest, with a PNG the row decoder declines, to
 * decodePixbuf. The two whole-image decoders here check the declared size before pixels are
 * allocated, then scale down, flatten transparency, convert to sRGB and test for grey, in that
 * order. Their result starts as a failure and is marked good as the last step, so an early return
 * needs no cleanup. Calls share no state.
 */
#include "image/Thumbnail.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <lcms2.h>
#include <libheif/heif.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "image/ImagePages.h"
#include "image/Streamed.h"

namespace plenwick::image {

namespace {

using ImagePages::kMaxJpegCoefficientBytes;
using ImagePages::kMaxPixelsFullDecode;
using ImagePages::kMaxPixelsStreamed;
using ImagePages::kMaxSide;

// unique_ptr skips its deleter for a null pointer, so the C release functions behind these
// deleters are not called with null.
struct GObjectUnref {
    void operator()(void* p) const { g_object_unref(p); }
};
// Owns one reference. A pointer the library merely lends, such as the loader's pixbuf in
// decodePixbuf, must not be wrapped, or its reference would be dropped twice.
template <class T> using GPtr = std::unique_ptr<T, GObjectUnref>;

// lcms handles are plain void pointers; the differing deleters are what keeps a Profile and a
// Transform from being assigned to each other.
struct ProfileClose {
    void operator()(void* p) const { cmsCloseProfile(p); }
};
using Profile = std::unique_ptr<void, ProfileClose>;
struct TransformDelete {
    void operator()(void* p) const { cmsDeleteTransform(p); }
};
using Transform = std::unique_ptr<void, TransformDelete>;

using detail::withinBounds;

// The two members are filled independently: a file that breaks off after its frame header has a
// frame but no scan, so users test the one they rely on.
struct JpegLayout {
    std::optional<JpegFrame> frame;
    std::size_t scan = std::string_view::npos;  // where the first scan's header starts
};

// Walks the marker segments up to the first scan (start of scan, FF DA).
JpegLayout jpegLayout(std::string_view bytes) {
    JpegLayout layout;
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    // An empty layout is the answer for bytes that do not open with start of image (FF D8).
    if (bytes.size() < 4 || byte(0) != 0xFF || byte(1) != 0xD8) return layout;
    std::size_t at = 2;
    // Each step moves forward by at least one byte, so this ends.
    while (at + 1 < bytes.size()) {
        if (byte(at) != 0xFF) return layout;
        const unsigned marker = byte(at + 1);
        // Moves on by one byte only, since the second FF may itself begin the marker: in FF FF DA
        // the next step reads FF DA.
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0xDA) {
            layout.scan = at;
            return layout;
        }
        // From here `at` is on the length field. The length counts its own two bytes but not the
        // marker, so adding it at the end of the loop lands on the next marker.
        at += 2;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
        if (marker == 0xD9) return layout;                                   // end before any scan
        if (at + 2 > bytes.size()) return layout;
        const std::size_t length = (std::size_t(byte(at)) << 8) | byte(at + 1);
        // A length below 2 could not cover its own field, and a segment reaching past the end is
        // not read. This keeps the reads below inside `bytes`, given their own length checks.
        if (length < 2 || at + length > bytes.size()) return layout;
        // C4, C8 and CC lie within the range of frame markers but are not frame headers (C4 holds
        // Huffman tables). The first frame header wins.
        const bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (sof && !layout.frame) {
            // Eight bytes cover the length, precision, height, width and component count, the last
            // of them at offset 7.
            if (length < 8) return layout;
            JpegFrame f;
            f.marker = static_cast<int>(marker);
            f.precision = byte(at + 2);
            f.height = (byte(at + 3) << 8) | byte(at + 4);
            f.width = (byte(at + 5) << 8) | byte(at + 6);
            f.components = byte(at + 7);
            // Each component adds three bytes, the sampling factors in the middle one, so three
            // components need a length of at least 17.
            if (f.components >= 1 && f.components <= 4 && length >= 8 + 3u * f.components) {
                int hmax = 0, vmax = 0;
                bool valid = true;
                for (int c = 0; c < f.components; ++c) {
                    const int hs = byte(at + 9 + 3 * c) >> 4, vs = byte(at + 9 + 3 * c) & 15;
                    valid = valid && hs >= 1 && hs <= 4 && vs >= 1 && vs <= 4;
                    hmax = std::max(hmax, hs);
                    vmax = std::max(vmax, vs);
                }
                // Counts whole interleaved units, rounded up. For 1000 x 600 with sampling 2x2,
                // 1x1, 1x1 there are 63 across and 38 down; the blocks are 63*2*38*2 + 2*63*38 =
                // 14,364, or 1,838,592 bytes. The max keeps the divisor from being zero when the
                // factors are.
                const long long across = (f.width + 8LL * hmax - 1) / std::max(1, 8 * hmax);
                const long long down = (f.height + 8LL * vmax - 1) / std::max(1, 8 * vmax);
                long long blocks = 0;
                for (int c = 0; c < f.components && valid; ++c)
                    blocks += across * (byte(at + 9 + 3 * c) >> 4) * down * (byte(at + 9 + 3 * c) & 15);
                // A block has 64 coefficients of two bytes. Zero stands for unusable sampling
                // factors, and onSizePrepared does not accept it as a known cost.
                f.coefficientBytes = valid ? blocks * 64 * 2 : 0;
            }
            layout.frame = f;
        }
        at += length;
    }
    return layout;
}

// ---- colour ----------------------------------------------------------------

// A transform from `source` to sRGB for 8-bit RGB triples (a grey profile reads
// the first of each triple); none when the profile is neither RGB nor grey or
// lcms cannot use it.
Transform transformToSrgb(cmsHPROFILE source) {
    cmsUInt32Number inFormat = 0;
    switch (cmsGetColorSpace(source)) {
    case cmsSigRgbData: inFormat = TYPE_RGB_8; break;
    // One grey channel and two skipped bytes keep the step at three bytes, so input and output
    // pixels stay aligned.
    case cmsSigGrayData: inFormat = COLORSPACE_SH(PT_GRAY) | CHANNELS_SH(1) | BYTES_SH(1) | EXTRA_SH(2); break;
    default: return nullptr;
    }
    Profile srgb(cmsCreate_sRGBProfile());
    if (!srgb) return nullptr;
    // lcms does not need the profiles once the transform is made, so `srgb` may close on return.
    return Transform(cmsCreateTransform(source, inFormat, srgb.get(), TYPE_RGB_8, INTENT_PERCEPTUAL, 0));
}

// Whether the transform leaves colours as they are (an sRGB profile, or one
// equivalent to it): then nothing needs converting.
bool isIdentity(cmsHTRANSFORM t) {
    // Tries the 27 combinations of three levels in three channels. A grey profile cannot pass: it
    // reads only the first byte, so black and pure blue give the same output, which cannot be near
    // both.
    unsigned char in[27 * 3];
    unsigned char out[27 * 3];
    int n = 0;
    for (int r : {0, 128, 255})
        for (int g : {0, 128, 255})
            for (int b : {0, 128, 255}) {
                in[n * 3] = static_cast<unsigned char>(r);
                in[n * 3 + 1] = static_cast<unsigned char>(g);
                in[n * 3 + 2] = static_cast<unsigned char>(b);
                ++n;
            }
    cmsDoTransform(t, in, out, 27);
    // One step of difference passes as rounding: 128 coming out as 129 counts as unchanged, 130
    // does not.
    for (int i = 0; i < 27 * 3; ++i)
        if (std::abs(int(in[i]) - int(out[i])) > 1) return false;
    return true;
}

// Works in pieces of 65,536 pixels, which keeps the count within lcms's 32-bit parameter: 150,000
// pixels go as 65,536, 65,536 and 18,928. The string must hold whole triples.
void convert(cmsHTRANSFORM t, std::string& rgb) {
    std::string out(rgb.size(), '\0');
    const std::size_t pixels = rgb.size() / 3;
    const std::size_t chunk = 1 << 16;
    for (std::size_t i = 0; i < pixels; i += chunk) {
        const std::size_t n = std::min(chunk, pixels - i);
        cmsDoTransform(t, rgb.data() + i * 3, out.data() + i * 3, static_cast<cmsUInt32Number>(n));
    }
    rgb.swap(out);
}

// Converts the pixels to sRGB from `source`, unless the profile cannot be used
// or already is sRGB. Returns whether pixels changed.
bool applyProfile(cmsHPROFILE source, std::string& rgb) {
    // Null is an ordinary input: the profile makers return it when there is nothing to convert
    // from, and the pixels then stand as sRGB.
    if (!source) return false;
    Transform t = transformToSrgb(source);
    if (!t || isIdentity(t.get())) return false;
    convert(t.get(), rgb);
    return true;
}

// An ICC header alone takes 128 bytes, and the upper bound of 64 MiB keeps the cast exact. Callers
// release their buffer while the profile is still in use, which works because lcms copies the
// block it reads.
Profile profileFromIcc(const void* data, std::size_t size) {
    if (!data || size < 128 || size > (64u << 20)) return nullptr;
    return Profile(cmsOpenProfileFromMem(data, static_cast<cmsUInt32Number>(size)));
}

// An RGB profile from HEIF colour information (primaries, white point and
// transfer characteristics); none when the primaries are BT.709 (sRGB's) or
// unspecified.
Profile profileFromNclx(const heif_color_profile_nclx& nclx) {
    if (nclx.color_primaries == heif_color_primaries_ITU_R_BT_709_5 ||
        nclx.color_primaries == heif_color_primaries_unspecified)
        return nullptr;
    // Chromaticities become divisors when lcms works out the colour matrix, so zero is refused; a
    // NaN fails both comparisons and is refused too.
    auto valid = [](float v) { return v > 0.0f && v < 1.0f; };
    if (!valid(nclx.color_primary_white_x) || !valid(nclx.color_primary_white_y) || !valid(nclx.color_primary_red_x) ||
        !valid(nclx.color_primary_red_y) || !valid(nclx.color_primary_green_x) || !valid(nclx.color_primary_green_y) ||
        !valid(nclx.color_primary_blue_x) || !valid(nclx.color_primary_blue_y))
        return nullptr;
    cmsCIExyY white{nclx.color_primary_white_x, nclx.color_primary_white_y, 1.0};
    cmsCIExyYTRIPLE primaries{{nclx.color_primary_red_x, nclx.color_primary_red_y, 1.0},
                              {nclx.color_primary_green_x, nclx.color_primary_green_y, 1.0},
                              {nclx.color_primary_blue_x, nclx.color_primary_blue_y, 1.0}};
    cmsToneCurve* curve = nullptr;
    switch (nclx.transfer_characteristics) {
    case heif_transfer_characteristic_ITU_R_BT_709_5:
    case heif_transfer_characteristic_ITU_R_BT_601_6:
    case heif_transfer_characteristic_ITU_R_BT_2020_2_10bit:
    case heif_transfer_characteristic_ITU_R_BT_2020_2_12bit: {
        // lcms's type 4 takes gamma, a, b, c, d and maps encoded x to linear light: (a*x +
        // b)^gamma from d upwards, c*x below. An encoded 0.5 gives ((0.5 + 0.099) / 1.099)^(1 /
        // 0.45), about 0.26; the sRGB numbers further down give about 0.21.
        const cmsFloat64Number p[5] = {1 / 0.45, 1 / 1.099, 0.099 / 1.099, 1 / 4.5, 0.081};
        curve = cmsBuildParametricToneCurve(nullptr, 4, p);
        break;
    }
    case heif_transfer_characteristic_linear: curve = cmsBuildGamma(nullptr, 1.0); break;
    case heif_transfer_characteristic_ITU_R_BT_470_6_System_M: curve = cmsBuildGamma(nullptr, 2.2); break;
    case heif_transfer_characteristic_ITU_R_BT_470_6_System_B_G: curve = cmsBuildGamma(nullptr, 2.8); break;
    default: {  // sRGB's curve, also for unspecified and HDR curves we do not map
        const cmsFloat64Number p[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
        curve = cmsBuildParametricToneCurve(nullptr, 4, p);
        break;
    }
    }
    if (!curve) return nullptr;
    cmsToneCurve* curves[3] = {curve, curve, curve};
    Profile p(cmsCreateRGBProfile(&white, &primaries, curves));
    // The profile keeps its own copies of the curve. It is freed once, although the array names it
    // three times, and also when making the profile failed.
    cmsFreeToneCurve(curve);
    return p;
}

// ---- pixels ----------------------------------------------------------------

// Tight opaque RGB from a pixbuf, transparency flattened onto white.
std::string opaqueRgb(GdkPixbuf* pb) {
    // Needs 8-bit samples and at least three channels; both callers check that before they get
    // here.
    const int w = gdk_pixbuf_get_width(pb);
    const int h = gdk_pixbuf_get_height(pb);
    // Rows may be padded, so each starts at a multiple of the stride, while the output is packed
    // without gaps.
    const int stride = gdk_pixbuf_get_rowstride(pb);
    const int channels = gdk_pixbuf_get_n_channels(pb);
    const bool alpha = gdk_pixbuf_get_has_alpha(pb);
    const guchar* src = gdk_pixbuf_read_pixels(pb);
    std::string rgb(static_cast<std::size_t>(w) * h * 3, '\0');
    auto* dst = reinterpret_cast<unsigned char*>(rgb.data());
    for (int y = 0; y < h; ++y) {
        const guchar* row = src + static_cast<std::size_t>(y) * stride;
        for (int x = 0; x < w; ++x, dst += 3) {
            const guchar* p = row + static_cast<std::size_t>(x) * channels;
            if (alpha) {
                const unsigned a = p[3];
                // Adding 127 rounds to the nearest value: a sample of 100 with alpha 128 gives
                // (12,800 + 32,385 + 127) / 255 = 177. Alpha 0 gives 255 and alpha 255 gives the
                // sample itself.
                for (int c = 0; c < 3; ++c) dst[c] = static_cast<unsigned char>((p[c] * a + 255 * (255 - a) + 127) / 255);
            } else {
                dst[0] = p[0];
                dst[1] = p[1];
                dst[2] = p[2];
            }
        }
    }
    return rgb;
}

// The test is exact: one pixel whose channels differ by a single step makes the picture coloured.
// An empty string counts as grey.
bool allGray(const std::string& rgb) {
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3)
        if (rgb[i] != rgb[i + 1] || rgb[i] != rgb[i + 2]) return false;
    return true;
}

// Scales down to the limit when a decoder handed back more (never enlarges).
GPtr<GdkPixbuf> withinLimit(GPtr<GdkPixbuf> pb, int limit) {
    // Takes ownership and hands the same pixbuf back when it fits, so the result may still be a
    // view on someone else's pixels. Null means the scaled copy could not be allocated.
    const int w = gdk_pixbuf_get_width(pb.get());
    const int h = gdk_pixbuf_get_height(pb.get());
    auto [tw, th] = fittedSize(w, h, limit);
    if (tw == w && th == h) return pb;
    return GPtr<GdkPixbuf>(gdk_pixbuf_scale_simple(pb.get(), tw, th, GDK_INTERP_BILINEAR));
}

// ---- HEIF / AVIF (libheif) --------------------------------------------------

struct HeifContextFree {
    void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HeifHandleRelease {
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct HeifImageRelease {
    void operator()(heif_image* i) const { heif_image_release(i); }
};

// The locals are destroyed in reverse order, so the pixbufs go before the libheif image they may
// point into, and the context goes last.
DecodeResult decodeHeif(std::string_view bytes, int limit) {
    DecodeResult result;
    result.failure = Failure::notImage;
    std::unique_ptr<heif_context, HeifContextFree> ctx(heif_context_alloc());
    if (!ctx) return result;
    // libheif's own bound, also on the tiles of a grid image.
    heif_context_set_maximum_image_size_limit(ctx.get(), kMaxSide);
    // The context goes on reading from `bytes` without a copy, so they must stay valid until the
    // context is freed at the end of this call.
    if (heif_context_read_from_memory_without_copy(ctx.get(), bytes.data(), bytes.size(), nullptr).code !=
        heif_error_Ok)
        return result;
    heif_image_handle* rawHandle = nullptr;
    if (heif_context_get_primary_image_handle(ctx.get(), &rawHandle).code != heif_error_Ok || !rawHandle)
        return result;
    std::unique_ptr<heif_image_handle, HeifHandleRelease> handle(rawHandle);

    const int topLevel = heif_context_get_number_of_top_level_images(ctx.get());
    // The primary image is one of the top-level ones and is left out: three pictures give two
    // others. The count is set before the size checks, so it is reported for a refused picture as
    // well.
    result.otherPictures = topLevel > 1 ? topLevel - 1 : 0;
    result.declaredWidth = heif_image_handle_get_width(handle.get());
    result.declaredHeight = heif_image_handle_get_height(handle.get());
    if (result.declaredWidth <= 0 || result.declaredHeight <= 0) return result;
    // Must come before heif_decode_image, which allocates the whole picture at its full size.
    if (!withinBounds(result.declaredWidth, result.declaredHeight, kMaxPixelsFullDecode)) {
        result.failure = Failure::tooLarge;
        return result;
    }

    // Settles both the layout asked of libheif and the bytes per pixel, 4 or 3, that the stride
    // check and the view below count on.
    const bool alpha = heif_image_handle_has_alpha_channel(handle.get());
    heif_image* rawImage = nullptr;
    // Transformations (rotation, mirroring, cropping) are applied by default.
    if (heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB,
                          alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, nullptr)
                .code != heif_error_Ok ||
        !rawImage)
        return result;
    std::unique_ptr<heif_image, HeifImageRelease> image(rawImage);
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int w = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int h = heif_image_get_height(image.get(), heif_channel_interleaved);
    // The decoded plane is measured again instead of relying on the declared size, because the
    // view indexes it by these numbers: a shorter stride or wider samples would make it read wrong
    // bytes.
    if (!plane || w <= 0 || h <= 0 || !withinBounds(w, h, kMaxPixelsFullDecode) ||
        heif_image_get_bits_per_pixel_range(image.get(), heif_channel_interleaved) != 8 ||
        stride < w * (alpha ? 4 : 3))
        return result;

    // A view on libheif's plane; the scaled copy (or the conversion below) owns
    // its own pixels, so the view must not outlive `image`.
    GPtr<GdkPixbuf> view(gdk_pixbuf_new_from_data(plane, GDK_COLORSPACE_RGB, alpha, 8, w, h, stride, nullptr, nullptr));
    if (!view) return result;
    GPtr<GdkPixbuf> pb = withinLimit(std::move(view), limit);
    if (!pb) return result;

    Thumbnail t;
    t.width = gdk_pixbuf_get_width(pb.get());
    t.height = gdk_pixbuf_get_height(pb.get());
    // Copies the pixels out, so the thumbnail no longer depends on the view or on `image`.
    t.rgb = opaqueRgb(pb.get());
    t.lossy = true;

    // Colour is converted after scaling, so the work follows the reduced size. Any profile that is
    // absent, unreadable or of another type leaves this null and the pixels as they are.
    Profile profile;
    switch (heif_image_handle_get_color_profile_type(handle.get())) {
    case heif_color_profile_type_prof:
    case heif_color_profile_type_rICC: {
        const std::size_t size = heif_image_handle_get_raw_color_profile_size(handle.get());
        // Checked before the buffer is allocated, since the size comes from the file; the bound is
        // the one profileFromIcc applies.
        if (size > 0 && size <= (64u << 20)) {
            std::string icc(size, '\0');
            if (heif_image_handle_get_raw_color_profile(handle.get(), icc.data()).code == heif_error_Ok)
                profile = profileFromIcc(icc.data(), icc.size());
        }
        break;
    }
    case heif_color_profile_type_nclx: {
        heif_color_profile_nclx* nclx = nullptr;
        if (heif_image_handle_get_nclx_color_profile(handle.get(), &nclx).code == heif_error_Ok && nclx)
            profile = profileFromNclx(*nclx);
        heif_nclx_color_profile_free(nclx);
        break;
    }
    default: break;
    }
    applyProfile(profile.get(), t.rgb);
    // Tested after the conversion, because converting can change whether the channels are equal.
    t.gray = allGray(t.rgb);
    result.thumbnail = std::move(t);
    result.failure = Failure::none;
    return result;
}

// ---- everything else (GdkPixbuf) -------------------------------------------

struct LoaderState {
    int limit = 0;
    std::optional<JpegFrame> jpeg;  // the frame header, when the bytes are a JPEG
    // Set by the size callback; it ends the feeding loop and turns the outcome into tooLarge.
    bool refused = false;
    // Set when the loader was told to reduce the picture; the pixels then no longer match the
    // file's, so its JPEG bytes are not kept.
    bool scaled = false;
    // The size in the file before any reduction, reported as the declared one. Both sides stay 0
    // when the loader fails before reaching it.
    int width = 0;
    int height = 0;
};

// Empty until the loader has recognised the format. The library hands over a fresh string, hence
// the g_free.
std::string formatName(GdkPixbufLoader* loader) {
    std::string result;
    if (GdkPixbufFormat* f = gdk_pixbuf_loader_get_format(loader)) {
        gchar* name = gdk_pixbuf_format_get_name(f);
        if (name) result = name;
        g_free(name);
    }
    return result;
}

// Runs inside a write to the loader, once the header is read and before the pixels are allocated,
// so it is the place to refuse or reduce a picture.
void onSizePrepared(GdkPixbufLoader* loader, int w, int h, gpointer data) {
    auto* s = static_cast<LoaderState*>(data);
    s->width = w;
    s->height = h;
    long long maxPixels = kMaxPixelsFullDecode;
    // For a progressive file the coefficient bytes were computed from our own reading of the
    // header, so they count only if that size equals the loader's. Otherwise the full-decode bound
    // stays in force.
    if (formatName(loader) == "jpeg" && s->jpeg) {
        // Sequential: the decoder scales as it reads. Progressive: it holds
        // every coefficient of the image (not its pixels) and scales its
        // output, so the coefficients are what is bounded.
        const JpegFrame& f = *s->jpeg;
        if (!f.progressive() ||
            (f.width == w && f.height == h && f.coefficientBytes > 0 && f.coefficientBytes <= kMaxJpegCoefficientBytes))
            maxPixels = kMaxPixelsStreamed;
    }
    if (!withinBounds(w, h, maxPixels)) {
        // A zero size makes the loader stop before it allocates the image.
        s->refused = true;
        gdk_pixbuf_loader_set_size(loader, 0, 0);
        return;
    }
    auto [tw, th] = fittedSize(w, h, s->limit);
    if (tw != w || th != h) {
        s->scaled = true;
        gdk_pixbuf_loader_set_size(loader, tw, th);
    }
}

// None of these readers checks its range; callers must have made sure the bytes exist. Going
// through unsigned char avoids sign extension: 2C 01 00 00 reads as 300.
std::uint32_t le32(std::string_view b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}
std::uint32_t le16(std::string_view b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8;
}
std::uint32_t be32(std::string_view b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3]));
}

// Whether the file is there to its end. The decoders of these formats accept a
// file cut short and fill what is missing (grey or black) without an error;
// a page made from such a file would silently lose part of the picture.
bool complete(const std::string& format, std::string_view bytes) {
    if (format == "jpeg") {
        // End of image after the first scan begins. Entropy-coded data
        // cannot hold FF D9: an FF there is followed by 00 or a restart marker.
        const std::size_t scan = jpegLayout(bytes).scan;
        // Searching from behind the first scan marker passes over an end marker inside an earlier
        // segment, such as that of a thumbnail embedded in the metadata.
        return scan != std::string_view::npos && bytes.find("\xFF\xD9", scan + 2) != std::string_view::npos;
    }
    if (format == "png") {
        std::size_t at = 8;  // after the signature
        // Twelve bytes are the smallest chunk: length, type and checksum. A 13-byte IHDR at 8
        // leads to 33; a length pointing past the end stops the loop, and the file counts as cut
        // short.
        while (at + 12 <= bytes.size()) {
            const std::uint64_t length = be32(bytes, at);
            if (bytes.substr(at + 4, 4) == "IEND") return true;
            at += 12 + length;  // length, type, data, CRC: always forward
        }
        return false;
    }
    if (format == "bmp") {
        // The 14-byte file header and the smallest info header, of 12 bytes, make 26.
        if (bytes.size() < 26) return false;
        const std::uint64_t offset = le32(bytes, 10);
        const std::uint32_t header = le32(bytes, 14);
        std::int64_t width = 0, height = 0;
        std::uint32_t bpp = 0, compression = 0;
        if (header == 12) {
            width = le16(bytes, 18);
            height = le16(bytes, 20);
            bpp = le16(bytes, 24);
        } else if (header >= 40 && bytes.size() >= 34) {
            // These fields are signed: a negative height means the rows are stored top down, and
            // only its magnitude counts for the size.
            width = static_cast<std::int32_t>(le32(bytes, 18));
            height = static_cast<std::int32_t>(le32(bytes, 22));
            bpp = le16(bytes, 28);
            compression = le32(bytes, 30);
        } else {
            return true;  // a header the decoder judges alone
        }
        // Run-length and embedded JPEG/PNG data have no fixed size.
        if (compression != 0 && compression != 3 && compression != 6) return true;
        // True here means no objection, not proof: the decoder's own verdict stands. The bounds
        // also keep the products below within 64 bits.
        if (width <= 0 || width > kMaxSide || bpp == 0 || bpp > 64) return true;
        // Rows are padded to four bytes: 101 pixels of 24 bits are 2,424 bits, so 76 words or 304
        // bytes. The height was widened to 64 bits, so even the lowest 32-bit value has a
        // magnitude.
        const std::uint64_t stride = (static_cast<std::uint64_t>(width) * bpp + 31) / 32 * 4;
        return offset + stride * static_cast<std::uint64_t>(std::llabs(height)) <= bytes.size();
    }
    return true;
}

DecodeResult decodePixbuf(std::string_view bytes, int limit) {
    DecodeResult result;
    result.failure = Failure::notImage;
    // Read ahead of loading, because the size callback already needs it during the first writes.
    const std::optional<JpegFrame> frame = jpegFrame(bytes);

    LoaderState state;
    state.limit = limit;
    state.jpeg = frame;
    // Declared after `state`, so the loader, whose callback holds a pointer to it, is destroyed
    // first.
    GPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
    if (!loader) return result;
    g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(onSizePrepared), &state);

    // Fed in chunks so that a refusal stops the reading early.
    bool ok = true;
    const std::size_t chunk = 1 << 16;
    for (std::size_t at = 0; at < bytes.size() && ok && !state.refused; at += chunk) {
        const std::size_t n = std::min(chunk, bytes.size() - at);
        ok = gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(bytes.data() + at), n, nullptr);
    }
    // Closing always, also after a failure, so the loader does not complain.
    const bool closed = gdk_pixbuf_loader_close(loader.get(), nullptr);
    result.declaredWidth = state.width;
    result.declaredHeight = state.height;
    // Comes before the check of `ok`: a refusal sets a zero size, which can make the load itself
    // fail, and that would be reported as notImage.
    if (state.refused) {
        result.failure = Failure::tooLarge;
        return result;
    }
    // A damaged or truncated file is refused rather than shown in part.
    const std::string format = formatName(loader.get());
    if (!ok || !closed || !complete(format, bytes)) return result;
    // Lent by the loader, which keeps the reference; it stays valid as long as the loader lives.
    GdkPixbuf* loaded = gdk_pixbuf_loader_get_pixbuf(loader.get());
    if (!loaded || gdk_pixbuf_get_colorspace(loaded) != GDK_COLORSPACE_RGB ||
        gdk_pixbuf_get_bits_per_sample(loaded) != 8 || gdk_pixbuf_get_n_channels(loaded) < 3)
        return result;

    // Taken from `loaded`, as the pixels below are already turned. Without the option, or with 1,
    // they are stored upright.
    const char* orientation = gdk_pixbuf_get_option(loaded, "orientation");
    const bool upright = !orientation || std::strcmp(orientation, "1") == 0;
    Profile profile;
    if (const char* icc64 = gdk_pixbuf_get_option(loaded, "icc-profile")) {
        gsize size = 0;
        guchar* icc = g_base64_decode(icc64, &size);
        profile = profileFromIcc(icc, size);
        g_free(icc);
    }

    // Gives a new reference even when nothing needs turning, so it is owned here, unlike `loaded`.
    GPtr<GdkPixbuf> pb(gdk_pixbuf_apply_embedded_orientation(loaded));
    if (!pb) return result;
    // Covers loaders that ignore the size requested in the callback and deliver the full picture.
    pb = withinLimit(std::move(pb), limit);
    if (!pb) return result;

    Thumbnail t;
    t.width = gdk_pixbuf_get_width(pb.get());
    t.height = gdk_pixbuf_get_height(pb.get());
    t.rgb = opaqueRgb(pb.get());
    const bool converted = applyProfile(profile.get(), t.rgb);
    t.gray = allGray(t.rgb);
    t.lossy = format == "jpeg";
    // The file's own bytes are kept only when they show the same picture as the pixels: not
    // turned, recoloured or reduced. A 3000 x 2000 file passes the size tests at limit 3000; at
    // 1500 it was scaled and does not.
    if (t.lossy && frame && frame->embeddable() && upright && !converted && !state.scaled &&
        frame->width == t.width && frame->height == t.height) {
        t.jpeg = bytes;
        t.frame = *frame;
    }
    result.thumbnail = std::move(t);
    result.failure = Failure::none;
    return result;
}

}  // namespace

// Scales both sides by the longer one and rounds to nearest: 3000 x 2001 at limit 1000 becomes
// 1000 x 667. A side does not vanish: 5000 x 2 becomes 1000 x 1. Sizes within the limit come back
// unchanged.
std::pair<int, int> fittedSize(int w, int h, int limit) {
    if (w <= 0 || h <= 0 || limit <= 0) return {std::max(w, 0), std::max(h, 0)};
    // Wide arithmetic, because side times limit can exceed an int.
    const long long longer = std::max(w, h);
    if (longer <= limit) return {w, h};
    auto scaled = [&](long long side) {
        return static_cast<int>(std::max<long long>(1, (side * limit + longer / 2) / longer));
    };
    return {scaled(w), scaled(h)};
}

// A frame header alone is not enough: the walk must also have reached a scan, so a file ending
// within its headers gives none.
std::optional<JpegFrame> jpegFrame(std::string_view bytes) {
    JpegLayout layout = jpegLayout(bytes);
    if (layout.scan == std::string_view::npos) return std::nullopt;
    return layout.frame;
}

// Asks for one frame and keeps what the callback receives; notImage remains if it is not called.
DecodeResult decode(std::string_view bytes, int limit) {
    DecodeResult first{std::nullopt, Failure::notImage};
    decodeEach(bytes, limit, 1, [&](DecodeResult&& r) { first = std::move(r); });
    return first;
}

// Answers at least 1, since a failure handed to `each` stands for one picture. Only TIFF heeds
// `maxFrames` and `more`: a file of ten frames with a maximum of three answers 10 but hands over
// at most three.
std::int64_t decodeEach(std::string_view bytes, int limit, std::int64_t maxFrames,
                        const std::function<void(DecodeResult&&)>& each, const std::function<bool()>& more) {
    if (bytes.empty() || limit <= 0 || maxFrames <= 0) {
        each({std::nullopt, Failure::notImage});
        return 1;
    }
    if (detail::isTiff(bytes)) {
        const std::int64_t frames = detail::decodeTiffFrames(bytes, limit, maxFrames, each, more);
        if (frames == 0) each({std::nullopt, Failure::notImage});
        return std::max<std::int64_t>(frames, 1);
    }
    // The cap of 64 bytes keeps the cast to int exact; the type is judged from the start of the
    // file. Kinds libheif does not report as supported go on to the decoders below.
    if (bytes.size() >= 12 && heif_check_filetype(reinterpret_cast<const uint8_t*>(bytes.data()),
                                                  static_cast<int>(std::min<std::size_t>(bytes.size(), 64))) ==
                                  heif_filetype_yes_supported) {
        each(decodeHeif(bytes, limit));
        return 1;
    }
    // Only an empty optional falls through to GdkPixbuf; a result that carries a failure is handed
    // on as final.
    if (detail::isPng(bytes))
        if (std::optional<DecodeResult> rows = detail::decodePngRows(bytes, limit)) {
            each(std::move(*rows));
            return 1;
        }
    each(decodePixbuf(bytes, limit));
    return 1;
}

namespace detail {

// Builds and closes the profile on each call. False covers a profile that cannot be used as well
// as one equivalent to sRGB; the pixels are untouched in both cases.
bool applyIccProfile(const void* icc, std::size_t size, std::string& rgb) {
    Profile profile = profileFromIcc(icc, size);
    return applyProfile(profile.get(), rgb);
}

bool allGrayPixels(const std::string& rgb) { return allGray(rgb); }

bool withinBounds(long long w, long long h, long long maxPixels) {
    // The sides are tested before the area, so the product is formed only from bounded, positive
    // numbers.
    return w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide && w * h <= maxPixels;
}

}  // namespace detail

}  // namespace plenwick::image
