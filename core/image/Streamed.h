#pragma once
// Inside the image decoder: formats read row by row (PNG; an interlaced one
// pass by pass) or strip by strip and tile by tile (TIFF), reduced to the
// page's pixel limit as the rows arrive. What is held is the reduced image
// (for an interlaced PNG, a sum for each of its samples) and a few rows (or
// one strip or one row of tiles, at most kMaxChunkBytes as RGBA) of the
// source, never the source's whole image, so a large scan costs memory by the
// page's size, not the file's.
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "image/Thumbnail.h"

namespace plenwick::image::detail {

// The most source pixels (4 bytes each) decoded at once from a TIFF.
inline constexpr std::size_t kMaxChunkBytes = 32u << 20;

bool isPng(std::string_view bytes);
bool isTiff(std::string_view bytes);

// A PNG decoded row by row; an interlaced one (its rows come in seven passes
// over the whole image) pass by pass into sums of the reduced image. None
// when those sums could overflow (a reduction far beyond a page's), which is
// decoded whole instead.
std::optional<DecodeResult> decodePngRows(std::string_view bytes, int limit);

// The frames of a TIFF, in order: each is decoded and handed to `each`
// (with its failure when it cannot be decoded), at most `maxFrames` of them,
// and none after `more` (when given) answers false.
// Answers how many frames the file holds, counted up to 65,535 (libtiff's
// bound on counting), or 0 when the bytes are no TIFF libtiff can open.
std::int64_t decodeTiffFrames(std::string_view bytes, int limit, std::int64_t maxFrames,
                              const std::function<void(DecodeResult&&)>& each,
                              const std::function<bool()>& more = {});

// The rows of TIFF frames this thread has had libtiff decode so far (a strip
// decoded again from its start counts its rows again): a measure of a
// frame's decoding work for tests.
std::uint64_t tiffRowsDecoded();
// The bytes of decoded TIFF rows this thread has reduced so far: four a
// pixel through the RGBA reader, a bilevel row's packed bits (eight pixels
// a byte) as they are. A measure of a frame's reducing work for tests.
std::uint64_t tiffBytesReduced();

// Turns an image stored with TIFF/EXIF orientation `orientation` (2 to 8)
// upright; 1 and unknown values leave it as it is.
void orient(Thumbnail& t, int orientation);

// Shared with the whole-image decoders (Thumbnail.cpp): an embedded ICC
// profile applied to sRGB pixels (answers whether they changed), and whether
// every pixel is grey.
bool applyIccProfile(const void* icc, std::size_t size, std::string& rgb);
bool allGrayPixels(const std::string& rgb);
// Whether a declared size may be decoded: both sides positive and within
// the side bound, the area within `maxPixels`.
bool withinBounds(long long w, long long h, long long maxPixels);

}  // namespace plenwick::image::detail
