#pragma once
// Source documents drawn on the spot for the sample bundles: multi-page PDFs
// that look like a letter, a numbered statement, an account table or a form,
// filled with filler text from a fixed word list and a small deterministic
// generator. The same arguments always give the same bytes.
#include <cstdint>
#include <string>
#include <vector>

#include "model/Enums.h"

namespace plenwick::SampleDocs {

enum class Style { letter, statement, table, form };

// The most pages one sample document may have, and the largest picture side
// and pixel count photoPNG draws. Beyond them nothing is drawn (empty bytes),
// so a hostile count cannot size an unbounded drawing.
inline constexpr std::int64_t maxPages = 10000;
inline constexpr double maxPageSide = 14400;  // points, the largest page PDF allows
inline constexpr std::int64_t maxPhotoSide = 8192;
inline constexpr std::int64_t maxPhotoPixels = 4096 * 4096;

// The 68 filler words, in order.
const std::vector<std::string>& words();

// One step of the generator: only the low 32 bits of the state take part;
// the new state, (state x 1103515245 + 12345) mod 2^31, is also returned.
std::uint64_t step(std::uint64_t& state);

// The generator state a document with this seed starts from:
// seed x 2654435761 + 97, wrapping in 64 bits.
std::uint64_t initialState(std::int64_t seed);

// One filler sentence of 9 to 18 words, capitalised, ending in ".".
std::string sentence(std::uint64_t& state);

// A document of `pages` pages of the given size. Its information has the
// title and the creator "Plenwick sample"; with `bookmarks` on and more than
// one page it carries the outline Start, Part 2 ... Part 4. Empty bytes when
// the PDF cannot be made, for a page count outside 0...maxPages and for a
// page side outside 1...maxPageSide.
std::vector<std::uint8_t> pdf(const std::string& title, const std::string& marker, std::int64_t pages, Style style,
                              Size size, std::int64_t seed, bool bookmarks);

// A small picture of a house under a sky, as PNG bytes; empty bytes when it
// cannot be made (a side below 1 or above maxPhotoSide, or more than
// maxPhotoPixels pixels).
std::vector<std::uint8_t> photoPNG(std::int64_t width, std::int64_t height);

}  // namespace plenwick::SampleDocs
