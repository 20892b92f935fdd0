#pragma once
// Photos and scans as PDFs: a page for each picture.
//
// A multi-frame TIFF (a scan or fax of several pages) becomes a page for each
// of its frames, in order, at most kMaxFrames; any other image file one page
// (a HEIF collection: its primary picture). What the pages leave out of the
// file (frames beyond kMaxFrames, a frame that cannot be decoded, the other
// pictures of a HEIF collection) is written into the PDF as its image notes
// (image/ImageNotes.h), which the bundle's warnings word; a frame that cannot
// be decoded keeps its place as a blank page that the bundle leaves out.
//
// Each picture becomes one page at the project's paper size: portrait, or
// landscape when the upright image is wider than high; the image is scaled
// (up or down) to fit the page inset by 36 points on every side and centred
// there. It is decoded at no more than 300 pixels per inch over the paper's
// long side (pixelLimit), with its orientation applied and an embedded
// colour profile converted to sRGB.
//
// How the pixels are stored:
// - a JPEG that needs no turning, no colour conversion and no scaling is
//   embedded byte for byte (DCTDecode), so its page is barely larger than
//   the file itself;
// - any other lossy source (a JPEG that had to change, HEIF, AVIF) is
//   re-encoded as JPEG at quality 90;
// - lossless sources (PNG, TIFF, GIF, BMP, WebP and the rest) are stored
//   Flate-compressed with PNG predictors, in grey when every pixel is grey.
// Transparency is flattened onto white paper.
//
// Large scans: PNG is read row by row (an interlaced one pass by pass into
// sums of the reduced image) and TIFF strip by strip (or tile by tile), and
// JPEG is decoded at a reduced scale, each reduced to the page's pixels as it
// is read: memory follows the page, not the scan (an A3 scan at 600 or 1200
// dpi is an ordinary document), except a progressive JPEG's coefficients.
//
// Hostile files: the declared size is read before any pixel is decoded, and
// an image over kMaxSide pixels a side or over the pixel-count bounds below
// is refused as too large without decoding it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "model/Enums.h"

namespace plenwick::ImagePages {

// Extensions (lower case) taken as images without asking the type database.
const std::set<std::string>& fileExtensions();

// Whether the file's name makes it an image: its extension, lower-cased, is
// one of fileExtensions(), or a known image type (an image format the decoder
// reads, or an image/* type in the desktop's MIME database). A name without
// an extension is not an image. The file itself is not opened.
bool isImage(const std::filesystem::path& path);

// Whether the first bytes of a file (a kilobyte is enough) are an image's by
// their content, as the desktop's MIME database recognises them; for a file
// whose name says nothing.
bool isImageContent(std::string_view head);

// The PDF made from image bytes, or why there is none.
// Image-stream bytes of one file's PDF at most: frames beyond it (a TIFF
// whose frames all point at one large strip of noise) are left out, noted
// as frames left out. The first page is always made.
inline constexpr std::uint64_t kMaxImageBytes = 1ull << 30;
// Source pixels decoded across the frames of one file: each frame is bounded
// by the size bounds below, and this bounds the time of the whole file (about a minute and a
// half). 4 gigapixels are 460 A4 pages scanned at 300 dpi, 115 at 600 dpi,
// or 7 A0 sheets at 600 dpi; once the frames decoded reach it, the rest
// are left out, with the warning that names them.
inline constexpr long long kMaxPixelsAcrossFrames = 4'000'000'000;

struct Made {
    std::optional<std::string> pdf;  // a page for each picture
    std::int64_t pageCount = 0;
    // Why there is no PDF: the image's declared size is beyond the bounds
    // below, or (`layout`) it is stored in a way the decoders do not read
    // (else the bytes are no readable image, or the PDF failed).
    bool tooLarge = false;
    bool layout = false;
};

// The PDF made from image bytes held in memory, with the given title. None
// when no picture of the file can be decoded. `imageBytes`: the bound on its
// image streams (kMaxImageBytes); `pixels`: the bound on the source pixels
// decoded across its frames (kMaxPixelsAcrossFrames); lower in tests.
Made make(std::string_view from, Paper paper, std::string_view title, std::uint64_t imageBytes = kMaxImageBytes,
          long long pixels = kMaxPixelsAcrossFrames);

// The PDF made from the image file, titled with the file's name without its
// extension; none when the file is not a readable image (or is refused as
// too large) or the PDF cannot be made.
std::optional<std::string> pdf(const std::filesystem::path& contentsOf, Paper paper);

// make's PDF alone.
std::optional<std::string> pdf(std::string_view from, Paper paper, std::string_view title);

// Longest side in pixels of the decoded image: 300 pixels per inch over the
// paper's height, cut to a whole number (3300 letter, 3507 A4, 4200 legal).
int pixelLimit(Paper paper);

// Bounds on what is decoded at all. The page itself never needs more than
// pixelLimit on the longer side (4200 px: about 13 megapixels for a photo's
// shape); the bounds below are the pixel budget of decoding, refused from
// the declared size before any pixel is decoded.
inline constexpr int kMaxSide = 30000;
// Formats reduced while they are read (PNG, interlaced or not, TIFF,
// sequential JPEG) hold only the reduced image and a few rows of the source,
// but still cost time for every declared pixel: an A0 sheet scanned at
// 600 dpi (19,866 x 28,087, about 560 megapixels) is the largest real scan;
// only a hostile header declares more.
inline constexpr long long kMaxPixelsStreamed = 600'000'000;
// Every other format (HEIF, GIF, BMP, WebP) holds the whole image in memory
// while it decodes: 50 megapixels (a 48-megapixel phone photo) is about
// 200 MB and 4 seconds at most.
inline constexpr long long kMaxPixelsFullDecode = 50'000'000;
// Progressive JPEG: its decoder keeps every coefficient of the image until
// the last scan (2 bytes a sample at each component's sampling) but scales
// what it puts out, so past kMaxPixelsFullDecode it is bounded by those
// coefficients (and by kMaxPixelsStreamed): an A3 page at 600 dpi in colour
// (4:2:0) holds 209 MB of them, in grey 139 MB, and builds in about
// 290 MB. Its decoder cannot hold less: a larger one is refused, with the
// remedy of a copy at a lower resolution.
inline constexpr long long kMaxJpegCoefficientBytes = 256ll << 20;
// Frames of one file read as pages: a stack of 2,000 scanned pages is a box
// of paper; more is left out, with a warning.
inline constexpr std::int64_t kMaxFrames = 2000;
// Larger files are not read.
inline constexpr std::uintmax_t kMaxFileBytes = 512ull << 20;

}  // namespace plenwick::ImagePages
