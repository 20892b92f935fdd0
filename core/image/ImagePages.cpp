/*
 * Turns the bytes of an image file into a PDF with a page for each frame taken. make has the
 * decoder hand over one frame at a time; imageData picks the stream to store (the source JPEG, a
 * new JPEG or Flate rows), and addImagePage places it on the paper, or addBlankPage holds the
 * frame's place. Running totals of stream bytes and decoded pixels decide when to stop, and
 * written then adds title and notes and serialises the document. Failures come back as a result
 * without a PDF, not as exceptions from the standard library. The tests of names and first bytes
 * stand apart from this path.
 */
#include "image/ImagePages.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>

#include "image/ImageNotes.h"
#include "image/Thumbnail.h"

namespace plenwick::ImagePages {

namespace {

// Margin on each side of the page, in points: half an inch.
constexpr double kInset = 36;
constexpr int kJpegQuality = 90;

std::string lowercase(std::string s) {
    // The cast matters: tolower is undefined for a negative char, and file names can hold bytes
    // above 127.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Extensions of every image format the decoder reads, lower case.
const std::set<std::string>& decoderExtensions() {
    // Collected on the first call and kept, so loaders registered later are not seen. Lower case,
    // as isImage looks up a lowered extension.
    static const std::set<std::string> extensions = [] {
        std::set<std::string> result;
        GSList* formats = gdk_pixbuf_get_formats();
        for (GSList* f = formats; f; f = f->next) {
            auto* format = static_cast<GdkPixbufFormat*>(f->data);
            if (gdk_pixbuf_format_is_disabled(format)) continue;
            gchar** exts = gdk_pixbuf_format_get_extensions(format);
            for (gchar** e = exts; e && *e; ++e) result.insert(lowercase(*e));
            // The array of extensions is a copy and is freed whole; of the list below only the
            // links are freed, as the formats belong to gdk-pixbuf.
            g_strfreev(exts);
        }
        g_slist_free(formats);
        return result;
    }();
    return extensions;
}

// Whether the desktop's MIME database is sure that a file of this name (or
// none) beginning with these bytes (or none) is an image.
bool mimeTypeIsImage(const char* name, std::string_view head) {
    // GLib guesses from whatever it is given and sets this flag when the guess is weak; a weak
    // guess does not count as an image below.
    gboolean uncertain = FALSE;
    gchar* type = g_content_type_guess(name, reinterpret_cast<const guchar*>(head.data()), head.size(), &uncertain);
    if (!type) return false;
    gchar* mime = g_content_type_get_mime_type(type);
    const bool image = !uncertain && mime && std::string_view(mime).starts_with("image/");
    g_free(mime);
    g_free(type);
    return image;
}

std::string number(double v) {
    // Anything that would print as 0.0000 becomes plain zero first, so a tiny negative value does
    // not come out as "-0".
    if (std::abs(v) < 0.00005) v = 0;
    char buf[64];
    // Fixed notation, because PDF numbers have no exponent form, and to_chars ignores the locale,
    // so the decimal sign is a point. 523.2800 is then cut to 523.28, and 36.0000 to 36.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 4);
    if (ec != std::errc()) return "0";
    std::string s(buf, end);
    if (s.find('.') != std::string::npos) {
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
    }
    return s;
}

// ---- image streams ----------------------------------------------------------

struct ImageData {
    int width = 0;
    int height = 0;
    // One channel per pixel instead of three. It sets the stream's colour space and, for Flate,
    // the number of colours of the predictor, so it must agree with the encoded data.
    bool gray = false;
    std::string data;  // encoded
    bool dct = false;  // JPEG, else Flate with PNG predictors
};

std::optional<std::string> encodeJpeg(const image::Thumbnail& t) {
    // The pixbuf borrows the pixels without copying or freeing them, so the thumbnail must outlive
    // it. Rows are packed, width * 3 bytes with no padding.
    GdkPixbuf* pb = gdk_pixbuf_new_from_data(reinterpret_cast<const guchar*>(t.rgb.data()), GDK_COLORSPACE_RGB, FALSE, 8,
                                             t.width, t.height, t.width * 3, nullptr, nullptr);
    if (!pb) return std::nullopt;
    gchar* buffer = nullptr;
    gsize size = 0;
    const std::string quality = std::to_string(kJpegQuality);
    // No GError is asked for; a failure shows in the return value alone. The buffer is GLib's, so
    // it is copied out and given to g_free.
    const gboolean ok =
        gdk_pixbuf_save_to_buffer(pb, &buffer, &size, "jpeg", nullptr, "quality", quality.c_str(), nullptr);
    g_object_unref(pb);
    if (!ok || !buffer) return std::nullopt;
    std::string out(buffer, size);
    g_free(buffer);
    return out;
}

// Rows with a PNG filter chosen per row (the smallest sum of absolute
// differences, as PNG encoders do), then deflated.
std::optional<std::string> encodeFlate(const std::string& pixels, int width, int height, int channels) {
    const std::size_t rowBytes = static_cast<std::size_t>(width) * channels;
    std::string filtered;
    // Each row is preceded by a byte naming its filter: 100 RGB pixels take 301 bytes.
    filtered.reserve((rowBytes + 1) * height);
    std::array<std::string, 5> candidates;
    for (auto& c : candidates) c.resize(rowBytes);
    // Stands for the row above the first one, which PNG filters take as zeros.
    const std::string zeros(rowBytes, '\0');
    for (int y = 0; y < height; ++y) {
        const auto* cur = reinterpret_cast<const unsigned char*>(pixels.data() + y * rowBytes);
        const auto* up = reinterpret_cast<const unsigned char*>(y > 0 ? pixels.data() + (y - 1) * rowBytes : zeros.data());
        // A row the same as the one above (most of a scanned page) is all
        // zeros under Up, the first filter to reach that least sum unless the
        // row is zeros itself, which None already gives.
        if (std::memcmp(cur, up, rowBytes) == 0) {
            // Comparing the row with itself shifted by one byte shows that all its bytes equal the
            // first, here 0. At y == 0 the row above is the zero row, so equality with it is
            // enough.
            const bool zeros = y == 0 || (cur[0] == 0 && std::memcmp(cur, cur + 1, rowBytes - 1) == 0);
            filtered.push_back(static_cast<char>(zeros ? 0 : 2));
            filtered.append(rowBytes, '\0');
            continue;
        }
        long best = -1;
        int bestType = 0;
        // Each filter in a loop of its own (the first pixel's bytes have no
        // left neighbours, 0 in every predictor, so Paeth's is the one above),
        // summing the absolute differences as it goes.
        const std::size_t ch = std::min<std::size_t>(static_cast<std::size_t>(channels), rowBytes);
        for (int type = 0; type < 5; ++type) {
            auto* out = reinterpret_cast<unsigned char*>(candidates[type].data());
            long sum = 0;
            const auto put = [&](std::size_t i, int predictor) {
                // The difference wraps modulo 256, and a reader adds it back the same way. Its
                // cost is taken as a signed byte: 4 with a predictor of 10 is stored as 250, read
                // as -6, and adds 6 to the sum.
                out[i] = static_cast<unsigned char>(cur[i] - predictor);
                sum += std::abs(static_cast<signed char>(out[i]));
            };
            switch (type) {
            case 0:
                for (std::size_t i = 0; i < rowBytes; ++i) put(i, 0);
                break;
            case 1:
                for (std::size_t i = 0; i < ch; ++i) put(i, 0);
                for (std::size_t i = ch; i < rowBytes; ++i) put(i, cur[i - ch]);
                break;
            case 2:
                for (std::size_t i = 0; i < rowBytes; ++i) put(i, up[i]);
                break;
            case 3:
                for (std::size_t i = 0; i < ch; ++i) put(i, up[i] / 2);
                // Added as ints before halving, so the sum does not wrap: 200 and 100 predict 150.
                for (std::size_t i = ch; i < rowBytes; ++i) put(i, (cur[i - ch] + up[i]) / 2);
                break;
            default:
                for (std::size_t i = 0; i < ch; ++i) put(i, up[i]);
                for (std::size_t i = ch; i < rowBytes; ++i) {
                    const int a = cur[i - ch], b = up[i], c = up[i - ch];
                    // Distances of a + b - c from left, above and upper left, simplified. With a =
                    // 10, b = 20, c = 12 they are 8, 2 and 6, so b is the predictor. The order of
                    // the ties (left, above, upper left) is fixed by PNG; another order would
                    // decode to wrong pixels.
                    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
                    put(i, (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c));
                }
                break;
            }
            // Strictly smaller, so on a tie the filter with the lower number stays; -1 means none
            // has been tried yet.
            if (best < 0 || sum < best) {
                best = sum;
                bestType = type;
            }
        }
        filtered.push_back(static_cast<char>(bestType));
        filtered += candidates[bestType];
    }
    // Room for the worst case, so the buffer cannot be too small. compress2 sets size to the
    // length really used, and the string is cut to it.
    uLongf size = compressBound(static_cast<uLong>(filtered.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(filtered.data()),
                  static_cast<uLong>(filtered.size()), 6) != Z_OK)
        return std::nullopt;
    out.resize(size);
    return out;
}

std::optional<ImageData> imageData(const image::Thumbnail& t) {
    ImageData d;
    // The JPEG goes in as it is, with no second loss of quality. Width, height and colour must
    // then describe that JPEG, so they come from its frame and not from the decoded thumbnail.
    if (!t.jpeg.empty()) {  // the source file itself
        d.width = t.frame.width;
        d.height = t.frame.height;
        d.gray = t.frame.components == 1;
        d.dct = true;
        d.data = std::string(t.jpeg);
        return d;
    }
    d.width = t.width;
    d.height = t.height;
    // gray stays false here even for a gray picture, because encodeJpeg hands over three channels.
    if (t.lossy) {
        auto jpeg = encodeJpeg(t);
        if (!jpeg) return std::nullopt;
        d.dct = true;
        d.data = std::move(*jpeg);
        return d;
    }
    d.gray = t.gray;
    std::optional<std::string> flate;
    if (t.gray) {
        // One byte is kept of every RGB triple, the first, so 9 bytes become 3.
        std::string gray(t.rgb.size() / 3, '\0');
        for (std::size_t i = 0; i < gray.size(); ++i) gray[i] = t.rgb[i * 3];
        flate = encodeFlate(gray, t.width, t.height, 1);
    } else {
        flate = encodeFlate(t.rgb, t.width, t.height, 3);
    }
    if (!flate) return std::nullopt;
    d.data = std::move(*flate);
    return d;
}

// ---- the page ---------------------------------------------------------------

std::string validUtf8(std::string_view text) {
    // File names may hold bytes that are not UTF-8, while newUnicodeString expects UTF-8; GLib
    // puts replacement characters in their place. The result is a new string to be freed.
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string result = valid ? valid : "";
    g_free(valid);
    return result;
}

// A page of the paper, portrait (or landscape for a picture wider than
// high), holding the picture fitted into the inset area and centred.
void addImagePage(QPDF& pdf, const ImageData& image, int thumbWidth, int thumbHeight, Paper paper) {
    const Size size = paperSize(paper);
    // Judged by the decoded picture's shape; a square one stays portrait.
    const bool landscape = thumbWidth > thumbHeight;
    const double pageW = landscape ? size.height : size.width;
    const double pageH = landscape ? size.width : size.height;
    const double areaW = pageW - 2 * kInset;
    const double areaH = pageH - 2 * kInset;
    // The smaller ratio fits both sides and keeps the proportions; small pictures are enlarged
    // too. On a page of 612 by 792 points the area is 540 by 720, so 1000 by 2000 pixels get
    // min(0.54, 0.36) = 0.36 and are drawn 360 by 720 at x = 126, y = 36.
    const double scale = std::min(areaW / thumbWidth, areaH / thumbHeight);
    const double drawW = thumbWidth * scale;
    const double drawH = thumbHeight * scale;
    const double x = kInset + (areaW - drawW) / 2;
    const double y = kInset + (areaH - drawH) / 2;

    QPDFObjectHandle xobject = QPDFObjectHandle::newStream(&pdf);
    QPDFObjectHandle dict = xobject.getDict();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    // The size of the stored stream, which can differ from the thumbnail's size used for the
    // placing above; a wrong value here would garble the picture.
    dict.replaceKey("/Width", QPDFObjectHandle::newInteger(image.width));
    dict.replaceKey("/Height", QPDFObjectHandle::newInteger(image.height));
    dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName(image.gray ? "/DeviceGray" : "/DeviceRGB"));
    dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
    if (image.dct) {
        xobject.replaceStreamData(image.data, QPDFObjectHandle::newName("/DCTDecode"), QPDFObjectHandle::newNull());
    } else {
        QPDFObjectHandle parms = QPDFObjectHandle::newDictionary();
        // 15 tells the reader that rows carry PNG filters, each named by its first byte. Colors
        // and Columns give the row length and must match the channels and width passed to
        // encodeFlate, or the rows shift.
        parms.replaceKey("/Predictor", QPDFObjectHandle::newInteger(15));
        parms.replaceKey("/Colors", QPDFObjectHandle::newInteger(image.gray ? 1 : 3));
        parms.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
        parms.replaceKey("/Columns", QPDFObjectHandle::newInteger(image.width));
        xobject.replaceStreamData(image.data, QPDFObjectHandle::newName("/FlateDecode"), parms);
    }

    // A PDF image fills the unit square, so the matrix scales it to the drawn size and moves its
    // lower left corner to x, y.
    const std::string content = "q " + number(drawW) + " 0 0 " + number(drawH) + " " + number(x) + " " + number(y) +
                                " cm /Im0 Do Q\n";
    QPDFObjectHandle contents = QPDFObjectHandle::newStream(&pdf, content);

    QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
    xobjects.replaceKey("/Im0", xobject);
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/XObject", xobjects);

    QPDFObjectHandle page = QPDFObjectHandle::newDictionary();
    page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
    page.replaceKey("/MediaBox", QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{
                                     QPDFObjectHandle::newInteger(0), QPDFObjectHandle::newInteger(0),
                                     QPDFObjectHandle::newReal(number(pageW)), QPDFObjectHandle::newReal(number(pageH))}));
    page.replaceKey("/Resources", resources);
    page.replaceKey("/Contents", contents);
    // false appends the page at the end, so pages follow the order in which frames arrive.
    QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)), false);
}

// A blank portrait page of the paper, in the place of a frame that could
// not be decoded (the bundle shows its placeholder instead).
void addBlankPage(QPDF& pdf, Paper paper) {
    const Size size = paperSize(paper);
    QPDFObjectHandle page = QPDFObjectHandle::newDictionary();
    page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
    page.replaceKey("/MediaBox", QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{
                                     QPDFObjectHandle::newInteger(0), QPDFObjectHandle::newInteger(0),
                                     QPDFObjectHandle::newReal(number(size.width)),
                                     QPDFObjectHandle::newReal(number(size.height))}));
    page.replaceKey("/Resources", QPDFObjectHandle::newDictionary());
    // An empty content stream: the page exists only to keep the numbers of the pages after it in
    // step with the frames.
    page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, std::string()));
    QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)), false);
}

std::optional<std::string> written(QPDF& pdf, std::string_view title, const Notes& notes) {
    QPDFObjectHandle info = QPDFObjectHandle::newDictionary();
    info.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(validUtf8(title)));
    info.replaceKey("/Creator", QPDFObjectHandle::newUnicodeString("Plenwick"));
    pdf.getTrailer().replaceKey("/Info", pdf.makeIndirectObject(info));
    // The notes go into the catalog, so this has to come before the writer runs.
    writeNotes(pdf, notes);

    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    writer.setMinimumPDFVersion("1.7");
    // The document ID is derived from the content instead of the time, so writing an equal
    // document again gives an equal ID.
    writer.setDeterministicID(true);
    // The image stream is written as we encoded it (a JPEG stays a JPEG, the
    // predictors stay); only the unfiltered content stream gets compressed.
    writer.setDecodeLevel(qpdf_dl_none);
    writer.setCompressStreams(true);
    writer.write();
    auto buffer = writer.getBufferSharedPointer();
    if (!buffer) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

}  // namespace

const std::set<std::string>& fileExtensions() {
    // These count as images by name whether or not gdk-pixbuf lists a loader for them.
    static const std::set<std::string> extensions{"jpg", "jpeg", "png", "heic", "heif", "tif", "tiff"};
    return extensions;
}

bool isImage(const std::filesystem::path& path) {
    const std::string ext = path.extension().string();
    // A name such as ".png" has no extension to std::filesystem either, so it ends here as well.
    if (ext.size() < 2) return false;  // none, or a lone dot
    const std::string lower = lowercase(ext.substr(1));
    if (fileExtensions().contains(lower)) return true;
    if (decoderExtensions().contains(lower)) return true;
    // Asked last, for names neither list knows; no bytes are given, so the name alone decides.
    return mimeTypeIsImage(path.filename().c_str(), {});
}

bool isImageContent(std::string_view head) { return !head.empty() && mimeTypeIsImage(nullptr, head); }

int pixelLimit(Paper paper) {
    // The paper's height at 300 dots an inch, rounded down: 792 points give 3300 pixels.
    return static_cast<int>(std::floor(paperSize(paper).height / 72.0 * 300.0));
}

Made make(std::string_view from, Paper paper, std::string_view title, std::uint64_t imageBytes, long long pixels) {
    Made made;
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.emptyPDF();
        Notes notes;
        std::int64_t pages = 0;
        std::int64_t drawn = 0;
        // Set by any frame that failed for that reason, but reported only if no frame could be
        // drawn.
        bool tooLarge = false;
        bool layout = false;
        // The image streams written so far; a frame that would take them
        // past imageBytes ends the file's pages (never the first).
        std::uint64_t streamBytes = 0;
        bool full = false;
        // Source pixels decoded so far (a frame refused from its declared
        // size decodes none): once they reach `pixels`, no frame follows.
        long long decodedPixels = 0;
        // Each frame goes into the PDF (compressed) as soon as it is decoded,
        // so only one frame's pixels are held at a time.
        const std::int64_t frames = image::decodeEach(
            from, pixelLimit(paper), kMaxFrames,
            [&](image::DecodeResult&& decoded) {
                // A frame may still arrive after the bound was hit; it must add no page, or a
                // later, smaller frame would follow a gap.
                if (full) return;
                // Widened before multiplying: 50000 by 50000 is 2.5 billion, more than an int
                // holds. A negative declared side counts as 0.
                if (decoded.failure != image::Failure::tooLarge)
                    decodedPixels += static_cast<long long>(std::max(decoded.declaredWidth, 0)) *
                                     std::max(decoded.declaredHeight, 0);
                std::optional<ImageData> data;
                // A frame that decodes but cannot be encoded leaves data empty and gets a blank
                // page like an undecoded one.
                if (decoded.thumbnail) data = imageData(*decoded.thumbnail);
                // The first page may pass the bound by itself, so the subtraction is clamped: with
                // a bound of 100 and 120 bytes written, 0 are left instead of an unsigned
                // wraparound to a huge number.
                if (data && pages > 0 && data->data.size() > imageBytes - std::min(imageBytes, streamBytes)) {
                    full = true;
                    return;
                }
                // Counted before the page number is noted, so pages run from 1 and the noted lists
                // come out ascending, as the binary searches in Notes need.
                ++pages;
                // The largest number reported by a frame is kept, not the sum over frames.
                notes.otherPictures = std::max(notes.otherPictures, decoded.otherPictures);
                if (data) {
                    streamBytes += data->data.size();
                    addImagePage(pdf, *data, decoded.thumbnail->width, decoded.thumbnail->height, paper);
                    ++drawn;
                    return;
                }
                // With three frames and the second one damaged, the PDF has three pages and the
                // undecoded list holds 2.
                const bool frameTooLarge = decoded.failure == image::Failure::tooLarge;
                tooLarge = tooLarge || frameTooLarge;
                layout = layout || decoded.failure == image::Failure::layout;
                addBlankPage(pdf, paper);
                notes.undecoded.push_back(pages);
                if (frameTooLarge) notes.tooLarge.push_back(pages);
            },
            [&] { return !full && decodedPixels < pixels; });
        // Blank pages may have been added by now; they are dropped along with the document.
        if (drawn == 0) {
            // Nothing of the file can be shown: no document at all.
            made.tooLarge = tooLarge;
            // Too large takes precedence, so the two reasons are not reported together.
            made.layout = layout && !tooLarge;
            return made;
        }
        if (frames > pages) {
            notes.frames = frames;
            // imageBytes is tested first because the frame it dropped had already added its
            // pixels, so both totals can be past their bounds at once. If neither is, the count
            // given to decodeEach ended the pages: 10 frames with 4 pages are noted as 10.
            notes.framesBound = full                      ? FramesBound::imageBytes
                                : decodedPixels >= pixels ? FramesBound::pixels
                                                          : FramesBound::count;
        }
        made.pdf = written(pdf, title, notes);
        if (made.pdf) made.pageCount = pages;
        return made;
    } catch (const std::exception&) {
        // A fresh result, so nothing set before the exception leaks out. Running out of memory
        // ends here too, and looks like any other failure.
        return Made{};
    }
}

std::optional<std::string> pdf(std::string_view from, Paper paper, std::string_view title) {
    // Uses the default bounds and drops the reason for a failure; callers that need it use make.
    return make(from, paper, title).pdf;
}

std::optional<std::string> pdf(const std::filesystem::path& contentsOf, Paper paper) {
    try {
        std::error_code ec;
        // The error_code overloads do not throw; a missing file gives false here. Directories and
        // pipes are refused before anything is opened.
        if (!std::filesystem::is_regular_file(contentsOf, ec)) return std::nullopt;
        const std::uintmax_t size = std::filesystem::file_size(contentsOf, ec);
        // Checked before the buffer is allocated, so its size is bounded by kMaxFileBytes.
        if (ec || size == 0 || size > kMaxFileBytes) return std::nullopt;
        std::ifstream in(contentsOf, std::ios::binary);
        if (!in) return std::nullopt;
        std::string bytes(static_cast<std::size_t>(size), '\0');
        in.read(bytes.data(), static_cast<std::streamsize>(size));
        // Should the file have shrunk since its size was taken, the unread tail of zeros is cut
        // off; if it has grown, the added bytes are not read.
        bytes.resize(static_cast<std::size_t>(in.gcount()));
        // The title is the name without its last extension: "scan.v2.tif" gives "scan.v2".
        return pdf(bytes, paper, contentsOf.stem().string());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace plenwick::ImagePages
