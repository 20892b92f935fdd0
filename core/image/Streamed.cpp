// PNG row by row (libpng) and TIFF strip by strip or tile by tile (libtiff),
// reduced as the rows arrive.
#include "image/Streamed.h"

#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <array>
#include <climits>
#include <csetjmp>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "image/ImagePages.h"

namespace plenwick::image::detail {

namespace {

using ImagePages::kMaxPixelsStreamed;
using ImagePages::kMaxSide;

// Area averaging of opaque RGB rows, fed top to bottom, into the image fitted
// within the limit: each reduced pixel is the mean of the source pixels that
// fall on it. Holds one row of sums and the reduced image.
class Reducer {
public:
    Reducer(int w, int h, int limit) : w_(w), h_(h) {
        std::tie(tw_, th_) = fittedSize(w, h, limit);
        column_.resize(static_cast<std::size_t>(w));
        count_.assign(static_cast<std::size_t>(tw_), 0);
        for (int x = 0; x < w; ++x) {
            column_[static_cast<std::size_t>(x)] = static_cast<int>(static_cast<long long>(x) * tw_ / w);
            ++count_[static_cast<std::size_t>(column_[static_cast<std::size_t>(x)])];
        }
        // The first source column of each reduced one (columns map in order,
        // each reduced column from at least one source column).
        start_.assign(static_cast<std::size_t>(tw_) + 1, static_cast<std::uint32_t>(w));
        for (int x = w - 1; x >= 0; --x)
            start_[static_cast<std::size_t>(column_[static_cast<std::size_t>(x)])] = static_cast<std::uint32_t>(x);
        const auto [fewest, most] = std::minmax_element(count_.begin(), count_.end());
        fewest_ = *fewest;
        most_ = *most;
        sums_.assign(static_cast<std::size_t>(tw_) * 3, 0);
        // Filled row by row: a file that ends early touches little of it.
        out_.reserve(static_cast<std::size_t>(tw_) * th_ * 3);
    }

    // The next source row: w RGB triples.
    void add(const unsigned char* rgb) {
        if (y_ >= h_) return;
        const int target = static_cast<int>(static_cast<long long>(y_) * th_ / h_);
        if (target != row_) flush();
        row_ = target;
        for (int x = 0; x < w_; ++x) {
            std::uint64_t* s = &sums_[static_cast<std::size_t>(column_[static_cast<std::size_t>(x)]) * 3];
            s[0] += rgb[x * 3];
            s[1] += rgb[x * 3 + 1];
            s[2] += rgb[x * 3 + 2];
        }
        ++rows_;
        if (++y_ == h_) flush();
    }

    // The next source row as packed bits, eight pixels a byte, the first in
    // the high bit; a set bit is white when `setIsWhite`, else black. A row
    // of one colour (most of a scanned page) is only looked at, and so is a
    // row the same as the last one that was not (a line down the page);
    // another row has the white bits of each reduced column counted from
    // running sums over its bytes. A row costs its bytes, not its pixels.
    void addBits(const unsigned char* bits, bool setIsWhite) {
        if (y_ >= h_) return;
        const std::size_t bytes = (static_cast<std::size_t>(w_) + 7) / 8;
        if (last_.empty()) {
            last_.assign(bytes + 1, 0);  // a byte more, for the bits before column w
            prefix_.assign(bytes + 1, 0);
            lastWhite_.assign(static_cast<std::size_t>(tw_), 0);
            white_.assign(static_cast<std::size_t>(tw_), 0);
        }
        const int target = static_cast<int>(static_cast<long long>(y_) * th_ / h_);
        if (target != row_) flush();
        row_ = target;
        const int colour = uniform(bits);
        if (colour >= 0) {
            if ((colour == 1) == setIsWhite) ++whiteRows_;  // added to every column when the reduced row is done
        } else if (haveLast_ && std::memcmp(bits, last_.data(), bytes) == 0) {
            ++repeats_;
            mixed_ = true;
        } else {
            mixed_ = true;
            settle();
            std::memcpy(last_.data(), bits, bytes);
            haveLast_ = true;
            for (std::size_t i = 0; i < bytes; ++i) prefix_[i + 1] = prefix_[i] + kOnes[last_[i]];
            // The set bits before column x.
            const auto before = [&](std::uint32_t x) {
                return prefix_[x >> 3] + kOnes[static_cast<unsigned>(last_[x >> 3]) >> (8 - (x & 7))];
            };
            for (std::size_t c = 0; c < lastWhite_.size(); ++c) {
                const std::uint32_t set = before(start_[c + 1]) - before(start_[c]);
                lastWhite_[c] = setIsWhite ? set : static_cast<std::uint32_t>(count_[c]) - set;
            }
            repeats_ = 1;
        }
        ++rows_;
        if (++y_ == h_) flush();
    }

    bool complete() const { return y_ == h_ && out_.size() == static_cast<std::size_t>(tw_) * th_ * 3; }
    int width() const { return tw_; }
    int height() const { return th_; }
    std::string take() { return std::move(out_); }

private:
    // Whether a row of packed bits is all clear (0), all set (1) or mixed (-1).
    int uniform(const unsigned char* bits) const {
        const std::size_t whole = static_cast<std::size_t>(w_) / 8;
        const int rest = w_ % 8;
        const unsigned first = whole ? bits[0] : (bits[0] & 0x80u ? 0xFFu : 0u);
        if (first != 0 && first != 0xFF) return -1;
        if (whole > 1 && std::memcmp(bits, bits + 1, whole - 1) != 0) return -1;
        if (rest) {
            const unsigned mask = (0xFF00u >> rest) & 0xFFu;
            if ((bits[whole] & mask) != (first & mask)) return -1;
        }
        return first ? 1 : 0;
    }

    // The set bits of a byte (a table: the build's processor need not count them).
    static constexpr std::array<unsigned char, 256> kOnes = [] {
        std::array<unsigned char, 256> t{};
        for (unsigned i = 1; i < 256; ++i) t[i] = static_cast<unsigned char>(t[i / 2] + (i & 1));
        return t;
    }();

    // The last mixed row's white counts, once for each time it came, into
    // the reduced row's.
    void settle() {
        if (repeats_ == 0) return;
        for (std::size_t c = 0; c < white_.size(); ++c) white_[c] += repeats_ * lastWhite_[c];
        repeats_ = 0;
    }

    void flush() {
        if (rows_ == 0 || row_ < 0) return;
        settle();
        // Rows are reduced in order, each once.
        const std::size_t at = static_cast<std::size_t>(row_) * tw_ * 3;
        if (out_.size() != at) return;
        out_.resize(at + static_cast<std::size_t>(tw_) * 3);
        auto* out = reinterpret_cast<unsigned char*>(out_.data()) + at;
        if (!white_.empty()) {  // rows of packed bits: white counts, grey means
            if (!mixed_) {
                // Rows of one colour only: every column's mean from its number
                // of source columns, of which there are two at most.
                const auto mean = [&](std::uint64_t count) {
                    const std::uint64_t n = count * rows_, sum = 255 * whiteRows_ * count;
                    return static_cast<unsigned char>(n ? (sum + n / 2) / n : 255);
                };
                if (mean(fewest_) == mean(most_)) {
                    std::memset(out, mean(fewest_), static_cast<std::size_t>(tw_) * 3);
                    whiteRows_ = 0;
                    rows_ = 0;
                    return;
                }
            }
            mixed_ = false;
            for (std::size_t c = 0; c < white_.size(); ++c) {
                const std::uint64_t n = count_[c] * rows_;
                const std::uint64_t sum = 255 * (white_[c] + whiteRows_ * count_[c]);
                const auto v = static_cast<unsigned char>(n ? (sum + n / 2) / n : 255);
                out[c * 3] = out[c * 3 + 1] = out[c * 3 + 2] = v;
                white_[c] = 0;
            }
            whiteRows_ = 0;
            rows_ = 0;
            return;
        }
        for (int c = 0; c < tw_; ++c) {
            const std::uint64_t n = count_[static_cast<std::size_t>(c)] * rows_;
            for (int k = 0; k < 3; ++k) {
                std::uint64_t& s = sums_[static_cast<std::size_t>(c) * 3 + k];
                out[c * 3 + k] = static_cast<unsigned char>(n ? (s + n / 2) / n : 255);
                s = 0;
            }
        }
        rows_ = 0;
    }

    int w_, h_, tw_ = 0, th_ = 0;
    std::vector<int> column_;          // source column → reduced column
    std::vector<std::uint64_t> count_;  // source columns on each reduced column
    std::vector<std::uint32_t> start_;  // each reduced column's first source column, then w
    std::uint64_t fewest_ = 0, most_ = 0;  // the fewest and most source columns on a reduced one
    std::vector<std::uint64_t> sums_;
    // Rows of packed bits: white source pixels of each reduced column on the
    // reduced row, and white rows not yet in them; the last row that was
    // neither white nor black, its bytes (and a zero byte), the running sums
    // of their set bits, its white counts, and how often it came since they
    // were added.
    std::vector<std::uint64_t> white_;
    std::uint64_t whiteRows_ = 0;
    std::vector<unsigned char> last_;
    std::vector<std::uint32_t> prefix_;
    std::vector<std::uint32_t> lastWhite_;
    bool haveLast_ = false;
    std::uint64_t repeats_ = 0;
    bool mixed_ = false;  // the reduced row has a row of both colours
    std::string out_;
    int y_ = 0;     // the next source row
    int row_ = -1;  // the reduced row being summed
    std::uint64_t rows_ = 0;
};

// The same area averaging for pixels that arrive in any order (the seven
// passes of an interlaced PNG): a sum for each channel of each reduced pixel,
// so what is held is two times the reduced image (16-bit sums, enough for up
// to 257 source pixels on a reduced one: any page of a scan within the side
// bound) or four times, never the source. Each reduced pixel is the mean of
// the same source pixels as Reducer's.
class ScatteredReducer {
public:
    ScatteredReducer(int w, int h, int limit) {
        std::tie(tw_, th_) = fittedSize(w, h, limit);
        column_.resize(static_cast<std::size_t>(w));
        row_.resize(static_cast<std::size_t>(h));
        columns_.assign(static_cast<std::size_t>(tw_), 0);
        rows_.assign(static_cast<std::size_t>(th_), 0);
        for (int x = 0; x < w; ++x) {
            column_[static_cast<std::size_t>(x)] = static_cast<int>(static_cast<long long>(x) * tw_ / w);
            ++columns_[static_cast<std::size_t>(column_[static_cast<std::size_t>(x)])];
        }
        for (int y = 0; y < h; ++y) {
            row_[static_cast<std::size_t>(y)] = static_cast<int>(static_cast<long long>(y) * th_ / h);
            ++rows_[static_cast<std::size_t>(row_[static_cast<std::size_t>(y)])];
        }
        const std::uint64_t most = std::uint64_t(*std::max_element(columns_.begin(), columns_.end())) *
                                   *std::max_element(rows_.begin(), rows_.end());
        fits_ = most <= std::numeric_limits<std::uint32_t>::max() / 255;
        const std::size_t n = static_cast<std::size_t>(tw_) * th_ * 3;
        if (most <= std::numeric_limits<std::uint16_t>::max() / 255) narrow_.assign(n, 0);
        else if (fits_) sums_.assign(n, 0);
    }

    // Whether a reduced pixel's sums cannot overflow (only a reduction far
    // beyond any page's makes them).
    bool fits() const { return fits_; }

    void add(std::uint32_t x, std::uint32_t y, const unsigned char* rgb) {
        const std::size_t at = (static_cast<std::size_t>(row_[y]) * tw_ + column_[x]) * 3;
        if (!narrow_.empty()) {
            for (int k = 0; k < 3; ++k) narrow_[at + k] = static_cast<std::uint16_t>(narrow_[at + k] + rgb[k]);
        } else {
            for (int k = 0; k < 3; ++k) sums_[at + k] += rgb[k];
        }
    }

    Thumbnail take() {
        Thumbnail t;
        t.width = tw_;
        t.height = th_;
        t.rgb.resize(static_cast<std::size_t>(tw_) * th_ * 3);
        for (int r = 0; r < th_; ++r)
            for (int c = 0; c < tw_; ++c) {
                const std::uint64_t n = std::uint64_t(columns_[static_cast<std::size_t>(c)]) *
                                        rows_[static_cast<std::size_t>(r)];
                const std::size_t at = (static_cast<std::size_t>(r) * tw_ + c) * 3;
                for (int k = 0; k < 3; ++k) {
                    const std::uint64_t sum = narrow_.empty() ? sums_[at + k] : narrow_[at + k];
                    t.rgb[at + k] = static_cast<char>(n ? (sum + n / 2) / n : 255);
                }
            }
        sums_ = {};
        narrow_ = {};
        return t;
    }

private:
    int tw_ = 0, th_ = 0;
    bool fits_ = false;
    std::vector<int> column_, row_;              // source column (row) → reduced one
    std::vector<std::uint32_t> columns_, rows_;  // source columns (rows) on each reduced one
    std::vector<std::uint16_t> narrow_;  // the sums, when 16 bits hold them
    std::vector<std::uint32_t> sums_;
};

Thumbnail thumbnailOf(Reducer& reducer) {
    Thumbnail t;
    t.width = reducer.width();
    t.height = reducer.height();
    t.rgb = reducer.take();
    return t;
}

// ---- PNG ------------------------------------------------------------------

struct PngRead {
    std::string_view bytes;
    std::size_t at = 8;  // after the signature, which the caller checked
    png_structp png = nullptr;
    png_infop info = nullptr;
    int width = 0;
    int height = 0;
    bool interlaced = false;
    bool tooLarge = false;
    bool rowsIn = false;  // every row was read
    std::string icc;
    std::vector<unsigned char> row;
    std::vector<unsigned char> rgb;
    std::unique_ptr<Reducer> reducer;
    std::unique_ptr<ScatteredReducer> scattered;  // an interlaced PNG's

    ~PngRead() {
        if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
};

void pngRead(png_structp png, png_bytep out, png_size_t n) {
    auto* read = static_cast<PngRead*>(png_get_io_ptr(png));
    if (n > read->bytes.size() - read->at) png_error(png, "cut short");
    std::memcpy(out, read->bytes.data() + read->at, n);
    read->at += n;
}
void pngFail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void pngWarning(png_structp, png_const_charp) {}

// The rows of the PNG into read->reducer, or an interlaced PNG's passes, as
// they come, into read->scattered; answers false when libpng gives up
// (damage, a file cut short) or the header refuses it (read->tooLarge, or
// read->interlaced when the sums would not fit). libpng reports failure by
// jumping back here, so nothing with a destructor lives in this frame:
// everything is in *read.
bool readPngRows(PngRead* read, int limit) {
    // A failure once every row is in lies in the chunks after the pixels
    // (text, an end chunk cut off or damaged): the picture is whole.
    if (setjmp(png_jmpbuf(read->png))) return read->rowsIn;
    png_set_read_fn(read->png, read, pngRead);
    png_set_sig_bytes(read->png, 8);
    png_read_info(read->png, read->info);
    png_uint_32 w = 0, h = 0;
    int depth = 0, colorType = 0, interlace = 0;
    png_get_IHDR(read->png, read->info, &w, &h, &depth, &colorType, &interlace, nullptr, nullptr);
    read->width = static_cast<int>(std::min<png_uint_32>(w, INT_MAX));
    read->height = static_cast<int>(std::min<png_uint_32>(h, INT_MAX));
    if (!withinBounds(w, h, kMaxPixelsStreamed)) {
        read->tooLarge = true;
        return false;
    }
    if (interlace != PNG_INTERLACE_NONE) {
        read->scattered = std::make_unique<ScatteredReducer>(read->width, read->height, limit);
        if (!read->scattered->fits()) {
            read->interlaced = true;
            return false;
        }
    }
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 profileSize = 0;
    if (png_get_iCCP(read->png, read->info, &name, &compression, &profile, &profileSize) && profile)
        read->icc.assign(reinterpret_cast<const char*>(profile), profileSize);
    // Palette and low-depth grey to 8 bits, transparency entries to alpha,
    // 16 bits to 8.
    png_set_expand(read->png);
    png_set_strip_16(read->png);
    png_read_update_info(read->png, read->info);
    const int channels = png_get_channels(read->png, read->info);
    if (channels < 1 || channels > 4 || png_get_rowbytes(read->png, read->info) != std::size_t(w) * channels)
        return false;
    read->row.resize(png_get_rowbytes(read->png, read->info));
    read->rgb.resize(static_cast<std::size_t>(w) * 3);
    const bool alpha = channels == 2 || channels == 4;
    const int colours = alpha ? channels - 1 : channels;
    // The next row from libpng (of `n` pixels) as opaque RGB in read->rgb.
    const auto nextRow = [&](png_uint_32 n) {
        png_read_row(read->png, read->row.data(), nullptr);
        const unsigned char* p = read->row.data();
        unsigned char* q = read->rgb.data();
        for (png_uint_32 x = 0; x < n; ++x, p += channels, q += 3) {
            const unsigned a = alpha ? p[colours] : 255;
            for (int c = 0; c < 3; ++c) {
                const unsigned v = p[colours == 1 ? 0 : c];
                // Flattened onto white paper.
                q[c] = static_cast<unsigned char>((v * a + 255 * (255 - a) + 127) / 255);
            }
        }
    };
    if (read->scattered) {
        // Without libpng's interlace handling each pass's rows come as they
        // are stored, only the pass's pixels; libpng passes over a pass
        // without pixels, as this does.
        for (int pass = 0; pass < 7; ++pass) {
            const png_uint_32 cols = PNG_PASS_COLS(w, pass), rows = PNG_PASS_ROWS(h, pass);
            if (cols == 0 || rows == 0) continue;
            for (png_uint_32 j = 0; j < rows; ++j) {
                nextRow(cols);
                const png_uint_32 y = PNG_ROW_FROM_PASS_ROW(j, pass);
                for (png_uint_32 i = 0; i < cols; ++i)
                    read->scattered->add(PNG_COL_FROM_PASS_COL(i, pass), y, &read->rgb[i * 3]);
            }
        }
    } else {
        read->reducer = std::make_unique<Reducer>(read->width, read->height, limit);
        for (png_uint_32 y = 0; y < h; ++y) {
            nextRow(w);
            read->reducer->add(read->rgb.data());
        }
    }
    read->rowsIn = true;
    // The rest of the file up to its end chunk, checksums checked.
    png_read_end(read->png, nullptr);
    return true;
}

// ---- TIFF -----------------------------------------------------------------

struct TiffInput {
    std::string_view bytes;
    toff_t at = 0;
};

tmsize_t tiffRead(thandle_t h, void* buf, tmsize_t n) {
    auto* in = static_cast<TiffInput*>(h);
    if (n <= 0 || in->at >= in->bytes.size()) return 0;
    const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(n), in->bytes.size() - in->at);
    std::memcpy(buf, in->bytes.data() + in->at, count);
    in->at += count;
    return static_cast<tmsize_t>(count);
}
tmsize_t tiffWrite(thandle_t, void*, tmsize_t) { return 0; }
toff_t tiffSeek(thandle_t h, toff_t offset, int whence) {
    auto* in = static_cast<TiffInput*>(h);
    toff_t base = 0;
    if (whence == SEEK_CUR) base = in->at;
    else if (whence == SEEK_END) base = in->bytes.size();
    if (offset > std::numeric_limits<toff_t>::max() - base) return static_cast<toff_t>(-1);
    in->at = base + offset;
    return in->at;
}
int tiffClose(thandle_t) { return 0; }
toff_t tiffSize(thandle_t h) { return static_cast<TiffInput*>(h)->bytes.size(); }
int tiffMap(thandle_t h, void** base, toff_t* size) {
    auto* in = static_cast<TiffInput*>(h);
    *base = const_cast<char*>(in->bytes.data());
    *size = in->bytes.size();
    return 1;
}
void tiffUnmap(thandle_t, void*, toff_t) {}
int tiffQuiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffClose {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
struct TiffOptionsFree {
    void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};

// Whether the frame's data can hold what its directory declares: each strip
// or tile must have at least the bytes its compression needs for the rows
// it declares at the best ratio that compression reaches. A frame that
// cannot is damaged (a file cut short, or a header that lies); it is judged
// from the directory alone, before anything is decoded, since libtiff would
// fill what is missing (a fax strip that ends early decodes as blank rows).
// Compressions whose best ratio is unbounded in practice (LZMA, Zstandard,
// JBIG and the like) are not judged.
bool dataBacksFrame(TIFF* tif, std::uint64_t fileSize) {
    std::uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    // Decoded bytes for one stored byte at most (fax: rows for one byte,
    // at least a bit a row).
    std::uint64_t ratio = 0;
    bool rows = false;
    switch (compression) {
    case COMPRESSION_NONE: ratio = 1; break;
    case COMPRESSION_PACKBITS: ratio = 64; break;               // 2 bytes: 128
    case COMPRESSION_LZW: ratio = 4096; break;                  // a 9-bit code: 4096 bytes
    case COMPRESSION_ADOBE_DEFLATE: case COMPRESSION_DEFLATE: ratio = 1040; break;  // 1032
    case COMPRESSION_JPEG: ratio = 2048; break;  // 1 bit a block of 64, subsampled
    case COMPRESSION_CCITTRLE: case COMPRESSION_CCITTRLEW: case COMPRESSION_CCITTFAX3: case COMPRESSION_CCITTFAX4:
        ratio = 8;
        rows = true;
        break;
    default: return true;
    }
    const bool tiled = TIFFIsTiled(tif);
    std::uint32_t h = 0, unit = 0;
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    if (tiled) TIFFGetField(tif, TIFFTAG_TILELENGTH, &unit);
    else TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &unit);
    unit = std::clamp<std::uint32_t>(unit, 1, std::max<std::uint32_t>(h, 1));
    const std::uint32_t striles = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    const std::uint32_t perPlane = (h + unit - 1) / unit;  // strips of one plane
    // Bounded by the declared pixels: a strip is at least a row, a tile at
    // least one pixel.
    for (std::uint32_t i = 0; i < striles; ++i) {
        const std::uint32_t first = tiled ? 0 : (i % std::max<std::uint32_t>(perPlane, 1)) * unit;
        const std::uint32_t n = tiled ? unit : std::min(unit, h - std::min(h, first));
        const std::uint64_t decoded = rows ? n : static_cast<std::uint64_t>(tiled ? TIFFTileSize64(tif)
                                                                                     : TIFFVStripSize64(tif, n));
        const std::uint64_t offset = TIFFGetStrileOffset(tif, i);
        const std::uint64_t stored = std::min<std::uint64_t>(TIFFGetStrileByteCount(tif, i),
                                                             fileSize - std::min(fileSize, offset));
        if (stored < (decoded + ratio - 1) / ratio) return false;
    }
    return true;
}

thread_local std::uint64_t rowsDecoded = 0;
thread_local std::uint64_t bytesReduced = 0;

// The frame's reduced image made into its thumbnail (its colour profile
// applied, turned upright) in `result`, which holds the declared size.
DecodeResult finished(DecodeResult result, TIFF* tif, Reducer& reducer, std::uint16_t photometric,
                      std::uint16_t compression, int orientation) {
    if (!reducer.complete()) return result;
    Thumbnail t = thumbnailOf(reducer);
    std::uint32_t iccSize = 0;
    void* icc = nullptr;
    if (photometric != PHOTOMETRIC_SEPARATED && TIFFGetField(tif, TIFFTAG_ICCPROFILE, &iccSize, &icc))
        applyIccProfile(icc, iccSize, t.rgb);
    orient(t, orientation);
    t.gray = allGrayPixels(t.rgb);
    t.lossy = compression == COMPRESSION_JPEG || compression == COMPRESSION_OJPEG;
    result.thumbnail = std::move(t);
    result.failure = Failure::none;
    return result;
}

// A bilevel frame in strips (a fax or a black-and-white scan): row by row,
// each decoded once, its packed bits reduced as they are. A blank row of
// Group 4 is a single bit, so a few kilobytes declare hundreds of
// megapixels; their cost stays that of the decoded rows' bytes, an eighth
// of a byte a pixel, and little more than a look for rows of one colour.
DecodeResult bilevelFrame(DecodeResult result, TIFF* tif, std::uint32_t w, std::uint32_t h, int limit,
                          bool setIsWhite, std::uint16_t photometric, std::uint16_t compression, int orientation) {
    std::vector<unsigned char> row(static_cast<std::size_t>(w + 7) / 8);
    Reducer reducer(static_cast<int>(w), static_cast<int>(h), limit);
    for (std::uint32_t y = 0; y < h; ++y) {
        if (TIFFReadScanline(tif, row.data(), y, 0) < 0) return result;
        ++rowsDecoded;
        bytesReduced += row.size();
        reducer.addBits(row.data(), setIsWhite);
    }
    return finished(std::move(result), tif, reducer, photometric, compression, orientation);
}

// Each of its rows of 16-bit CMYK (and extra samples, passed over) as RGBA,
// the way libtiff's reader turns 8-bit CMYK into RGB (no profile).
void cmyk16Rows(const unsigned char* in, std::uint32_t w, std::uint32_t n, std::uint16_t spp, std::size_t scanline,
                std::uint32_t* out) {
    for (std::uint32_t y = 0; y < n; ++y) {
        const unsigned char* row = in + y * scanline;
        for (std::uint32_t x = 0; x < w; ++x, ++out) {
            unsigned v[4];
            for (int c = 0; c < 4; ++c) {
                std::uint16_t s;
                std::memcpy(&s, row + (static_cast<std::size_t>(x) * spp + c) * 2, 2);  // in host order
                v[c] = (s + 128u) / 257u;
            }
            const unsigned k = 255 - v[3];
            const unsigned r = k * (255 - v[0]) / 255, g = k * (255 - v[1]) / 255, b = k * (255 - v[2]) / 255;
            *out = r | g << 8 | b << 16 | 0xFFu << 24;
        }
    }
}

// The current directory's image, a chunk of rows at a time: through
// libtiff's RGBA reader (which knows every photometric interpretation, bit
// depth and planar layout) a chunk of whole strips or rows of tiles at a
// time; a strip larger than the chunk row by row, each row decoded once and
// turned into RGBA by the same reader's conversion; 16-bit CMYK, which the
// reader does not know, row by row and converted here.
DecodeResult tiffFrame(TIFF* tif, int limit, std::uint64_t fileSize) {
    DecodeResult result;
    result.failure = Failure::notImage;
    std::uint32_t w = 0, h = 0;
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h)) return result;
    result.declaredWidth = static_cast<int>(std::min<std::uint32_t>(w, INT_MAX));
    result.declaredHeight = static_cast<int>(std::min<std::uint32_t>(h, INT_MAX));
    if (!withinBounds(w, h, kMaxPixelsStreamed)) {
        result.failure = Failure::tooLarge;
        return result;
    }
    if (!dataBacksFrame(tif, fileSize)) return result;
    std::uint16_t photometric = 0, compression = 0, bits = 0, spp = 0, planar = 0, inkset = 0, orientation = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inkset);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    const bool tiled = TIFFIsTiled(tif);
    const bool cmyk16 = photometric == PHOTOMETRIC_SEPARATED && inkset == INKSET_CMYK && bits == 16 && spp >= 4 &&
                        planar == PLANARCONFIG_CONTIG && !tiled;
    if (!tiled && bits == 1 && spp == 1 &&
        (photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK) &&
        TIFFScanlineSize64(tif) == (std::uint64_t(w) + 7) / 8)
        return bilevelFrame(std::move(result), tif, w, h, limit, photometric == PHOTOMETRIC_MINISBLACK, photometric,
                            compression, orientation);

    char message[1024] = {};
    TIFFRGBAImage img{};
    struct End {
        TIFFRGBAImage* img = nullptr;
        ~End() {
            if (img) TIFFRGBAImageEnd(img);
        }
    } end;
    // What neither libtiff's RGBA reader nor the 16-bit CMYK rows read is a
    // layout, not damage: 16-bit CMYK in tiles or in planes, floating-point
    // samples, bit depths and colour models the reader has no routine for,
    // a compression not built in. libtiff words those "Sorry, …" or "… can
    // not handle …", and a field a frame lacks "Missing …".
    const auto refused = [&] {
        const std::string_view said(message);
        if (said.substr(0, 5) == "Sorry" || said.find("can not handle") != std::string_view::npos)
            result.failure = Failure::layout;
        return result;
    };
    if (!cmyk16) {
        if (!TIFFRGBAImageOK(tif, message)) return refused();
        if (!TIFFRGBAImageBegin(&img, tif, 1, message)) return refused();
        end.img = &img;
        // Rows as stored: the orientation is applied to the reduced image.
        img.req_orientation = img.orientation;
        orientation = img.orientation;
    }

    std::uint32_t unit = 0;
    if (tiled) TIFFGetField(tif, TIFFTAG_TILELENGTH, &unit);
    else TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &unit);
    unit = std::clamp<std::uint32_t>(unit, 1, h);
    const tmsize_t scanline = TIFFScanlineSize(tif);
    if (scanline <= 0) return result;
    // Whole strips (or rows of tiles) where they fit, so each is decoded once.
    // A strip larger than the chunk is read row by row (libtiff decodes a
    // strip's rows in order, each once) where the reader's conversion takes
    // rows as they are stored: one plane, and no subsampled YCbCr outside
    // JPEG (which libtiff hands back as RGB).
    const bool byRowsAllowed = cmyk16 || (!tiled && img.isContig &&
                                          (photometric != PHOTOMETRIC_YCBCR || compression == COMPRESSION_JPEG));
    std::uint64_t rowBytes = std::uint64_t(w) * 4;
    std::uint64_t maxRows = std::max<std::uint64_t>(1, kMaxChunkBytes / rowBytes);
    const bool byRows = byRowsAllowed && (cmyk16 || unit > maxRows);
    if (byRows) {
        rowBytes += static_cast<std::uint64_t>(scanline);
        maxRows = std::max<std::uint64_t>(1, kMaxChunkBytes / rowBytes);
    }
    std::uint64_t chunk = byRows || unit > maxRows ? maxRows : unit * (maxRows / unit);
    chunk = std::min<std::uint64_t>(chunk, h);
    // Not cleared: libtiff writes every pixel of a band it reads (and a file
    // that ends early never has its pages touched).
    std::unique_ptr<std::uint32_t[]> raster(new std::uint32_t[static_cast<std::size_t>(w) * chunk]);
    std::vector<unsigned char> stored(byRows ? static_cast<std::size_t>(scanline) * chunk : 0);
    std::vector<unsigned char> rgb(static_cast<std::size_t>(w) * 3);
    Reducer reducer(static_cast<int>(w), static_cast<int>(h), limit);
    for (std::uint32_t row = 0; row < h; row += static_cast<std::uint32_t>(chunk)) {
        const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::uint64_t>(chunk, h - row));
        if (byRows) {
            for (std::uint32_t y = 0; y < n; ++y)
                if (TIFFReadScanline(tif, stored.data() + static_cast<std::size_t>(y) * scanline, row + y, 0) < 0)
                    return result;
            rowsDecoded += n;
            if (cmyk16) cmyk16Rows(stored.data(), w, n, spp, static_cast<std::size_t>(scanline), raster.get());
            else img.put.contig(&img, raster.get(), 0, row, w, n, 0, 0, stored.data());
        } else {
            img.row_offset = static_cast<int>(row);
            img.col_offset = 0;
            // Each strip (or row of tiles) the band touches is decoded from
            // its first row.
            rowsDecoded += row + n - row / unit * unit;
            if (!TIFFRGBAImageGet(&img, raster.get(), w, n)) return result;
        }
        bytesReduced += std::uint64_t(n) * w * 4;
        for (std::uint32_t y = 0; y < n; ++y) {
            const std::uint32_t* p = raster.get() + static_cast<std::size_t>(y) * w;
            unsigned char* q = rgb.data();
            for (std::uint32_t x = 0; x < w; ++x, q += 3) {
                // Premultiplied by alpha: flattened onto white by adding
                // what the alpha leaves uncovered.
                const unsigned rest = 255 - TIFFGetA(p[x]);
                q[0] = static_cast<unsigned char>(std::min(255u, TIFFGetR(p[x]) + rest));
                q[1] = static_cast<unsigned char>(std::min(255u, TIFFGetG(p[x]) + rest));
                q[2] = static_cast<unsigned char>(std::min(255u, TIFFGetB(p[x]) + rest));
            }
            reducer.add(rgb.data());
        }
    }
    return finished(std::move(result), tif, reducer, photometric, compression, orientation);
}

// A reduced-resolution copy of another image (a thumbnail), not a page.
// Reduced-resolution copies of frames passed over in one file at most, and
// directories looked at after the last frame handed to tell whether frames
// are left.
constexpr int kMaxReducedImages = 64;

bool reducedImage(TIFF* tif) {
    std::uint32_t type = 0;
    return TIFFGetField(tif, TIFFTAG_SUBFILETYPE, &type) && (type & FILETYPE_REDUCEDIMAGE);
}

}  // namespace

bool isPng(std::string_view bytes) { return bytes.size() >= 8 && bytes.substr(0, 8) == "\x89PNG\r\n\x1a\n"; }

bool isTiff(std::string_view bytes) {
    if (bytes.size() < 8) return false;
    const std::string_view magic = bytes.substr(0, 4);
    return magic == std::string_view("II*\0", 4) || magic == std::string_view("MM\0*", 4) ||
           magic == std::string_view("II+\0", 4) || magic == std::string_view("MM\0+", 4);
}

std::optional<DecodeResult> decodePngRows(std::string_view bytes, int limit) {
    DecodeResult result;
    result.failure = Failure::notImage;
    auto read = std::make_unique<PngRead>();
    read->bytes = bytes;
    read->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFail, pngWarning);
    if (!read->png) return result;
    read->info = png_create_info_struct(read->png);
    if (!read->info) return result;
    const bool ok = readPngRows(read.get(), limit);
    result.declaredWidth = read->width;
    result.declaredHeight = read->height;
    if (read->interlaced) return std::nullopt;
    if (read->tooLarge) {
        result.failure = Failure::tooLarge;
        return result;
    }
    if (!ok || !read->rowsIn) return result;
    Thumbnail t;
    if (read->scattered) t = read->scattered->take();
    else if (read->reducer && read->reducer->complete()) t = thumbnailOf(*read->reducer);
    else return result;
    if (!read->icc.empty()) applyIccProfile(read->icc.data(), read->icc.size(), t.rgb);
    t.gray = allGrayPixels(t.rgb);
    result.thumbnail = std::move(t);
    result.failure = Failure::none;
    return result;
}

std::int64_t decodeTiffFrames(std::string_view bytes, int limit, std::int64_t maxFrames,
                              const std::function<void(DecodeResult&&)>& each, const std::function<bool()>& more) {
    std::unique_ptr<TIFFOpenOptions, TiffOptionsFree> options(TIFFOpenOptionsAlloc());
    if (!options) return 0;
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), tiffQuiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), tiffQuiet, nullptr);
    // One allocation of libtiff's own (a strip, a tag's values) at most this.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), 256 << 20);
    TiffInput input{bytes};
    std::unique_ptr<TIFF, TiffClose> tif(TIFFClientOpenExt("image", "r", &input, tiffRead, tiffWrite, tiffSeek,
                                                           tiffClose, tiffSize, tiffMap, tiffUnmap, options.get()));
    if (!tif) return 0;
    // Counting walks the chain of directory offsets only (and stops at
    // 65,535 or at a loop).
    const std::int64_t directories = std::max<std::int64_t>(1, TIFFNumberOfDirectories(tif.get()));
    if (!TIFFSetDirectory(tif.get(), 0)) return 0;
    // The directories are read in order, each once (setting a directory by
    // its number walks the chain from the header again); one that cannot be
    // read is looked up by its number. Reduced-resolution copies of a frame
    // are passed over, at most kMaxReducedImages of them besides the frames.
    auto step = [&](std::int64_t d) {
        return TIFFReadDirectory(tif.get()) == 1 || TIFFSetDirectory(tif.get(), static_cast<tdir_t>(d)) == 1;
    };
    const std::int64_t maxVisited = maxFrames + kMaxReducedImages;
    std::int64_t frames = 0;
    std::int64_t d = 0;
    bool readable = true;
    bool frameLeft = false;  // directory d is a frame not handed
    for (;;) {
        if (!readable || !reducedImage(tif.get())) {
            if (frames == maxFrames || (frames > 0 && more && !more())) {
                frameLeft = true;
                break;
            }
            ++frames;
            // A directory that cannot be read: its frame is lost, the next
            // ones may still be reached.
            each(readable ? tiffFrame(tif.get(), limit, bytes.size()) : DecodeResult{std::nullopt, Failure::notImage, 0, 0});
        }
        if (d + 1 >= directories) return frames;
        if (d + 1 >= maxVisited) break;
        readable = step(++d);
    }
    // Frames left out: the one found, those among the next few directories
    // (read to tell frames from reduced copies), and every directory beyond.
    std::int64_t rest = frameLeft ? 1 : 0;
    for (int k = 0; k < kMaxReducedImages && d + 1 < directories; ++k)
        if (!step(++d) || !reducedImage(tif.get())) ++rest;
    return frames + rest + (directories - 1 - d);
}

std::uint64_t tiffRowsDecoded() { return rowsDecoded; }
std::uint64_t tiffBytesReduced() { return bytesReduced; }

void orient(Thumbnail& t, int orientation) {
    if (orientation < 2 || orientation > 8) return;
    const int w = t.width, h = t.height;
    const bool swap = orientation >= 5;
    const int W = swap ? h : w, H = swap ? w : h;
    std::string out(t.rgb.size(), '\0');
    for (int Y = 0; Y < H; ++Y)
        for (int X = 0; X < W; ++X) {
            int x = X, y = Y;
            switch (orientation) {
            case 2: x = w - 1 - X; break;
            case 3: x = w - 1 - X; y = h - 1 - Y; break;
            case 4: y = h - 1 - Y; break;
            case 5: x = Y; y = X; break;
            case 6: x = Y; y = h - 1 - X; break;
            case 7: x = w - 1 - Y; y = h - 1 - X; break;
            case 8: x = w - 1 - Y; y = X; break;
            default: break;
            }
            std::memcpy(&out[(static_cast<std::size_t>(Y) * W + X) * 3], &t.rgb[(static_cast<std::size_t>(y) * w + x) * 3], 3);
        }
    t.rgb.swap(out);
    t.width = W;
    t.height = H;
}

}  // namespace plenwick::image::detail
