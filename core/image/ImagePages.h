#pragma once
// Photos and scans as one-page PDFs.
//
// An image becomes one page at the project's paper size: portrait, or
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
// Hostile files: the declared size is read before any pixel is decoded, and
// an image over kMaxSide pixels a side or over the pixel-count bounds below
// is refused without decoding it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "model/Enums.h"

namespace plenwick::ImagePages {

// Extensions (lower case) taken as images without asking the type database.
const std::set<std::string>& fileExtensions();

// Whether the file's name makes it an image: its extension, lower-cased, is
// one of fileExtensions(), or a known image type (an image format the decoder
// reads, or an image/* type in the desktop's MIME database). A name without
// an extension is not an image. The file itself is not opened.
bool isImage(const std::filesystem::path& path);

// The one-page PDF made from the image file, titled with the file's name
// without its extension; none when the file is not a readable image (or is
// refused as too large) or the PDF cannot be made.
std::optional<std::string> pdf(const std::filesystem::path& contentsOf, Paper paper);

// The same from image bytes held in memory, with the given title.
std::optional<std::string> pdf(std::string_view from, Paper paper, std::string_view title);

// Longest side in pixels of the decoded image: 300 pixels per inch over the
// paper's height, cut to a whole number (3300 letter, 3507 A4, 4200 legal).
int pixelLimit(Paper paper);

// Bounds on what is decoded at all. The page itself never needs more than
// pixelLimit on the longer side (4200 px: about 13 megapixels for a photo's
// shape); the bounds below are the pixel budget of decoding, refused from
// the declared size before any pixel is decoded.
inline constexpr int kMaxSide = 30000;
// JPEG in sequential mode is decoded at reduced scale by the decoder itself,
// so only a fraction of its pixels is ever held in memory.
inline constexpr long long kMaxPixelsScaledDecode = 300'000'000;
// Every other format (progressive JPEG included: its decoder keeps every
// coefficient of the image until the last scan) holds the whole image in
// memory while it decodes, and costs time for every pixel however small the
// file: 50 megapixels (a 48-megapixel phone photo, a legal page scanned at
// 600 dpi) is about 200 MB and 4 seconds at most.
inline constexpr long long kMaxPixelsFullDecode = 50'000'000;
// Larger files are not read.
inline constexpr std::uintmax_t kMaxFileBytes = 512ull << 20;

}  // namespace plenwick::ImagePages
