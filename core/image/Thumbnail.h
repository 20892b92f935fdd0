#pragma once
// Decoding an image into the upright, sRGB, size-limited pixels that an image
// page shows. Used by ImagePages; open to tests.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace plenwick::image {

// What a JPEG's frame header says (SOFn).
struct JpegFrame {
    int marker = 0;  // 0xC0...0xCF
    int precision = 0;
    int width = 0;
    int height = 0;
    int components = 0;
    // The bytes of the coefficients a progressive decode holds for the whole
    // image until its last scan (2 bytes for each of the 64 of a block, every
    // component's blocks at its sampling); 0 when the header's sampling
    // factors are not valid.
    long long coefficientBytes = 0;
    bool progressive() const { return marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE; }
    // Baseline or extended sequential or progressive Huffman, 8 bits.
    bool embeddable() const {
        return (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) && precision == 8 && width > 0 && height > 0 &&
               (components == 1 || components == 3);
    }
};

// The frame header of JPEG bytes; none when they are not a JPEG or no frame
// header comes before the first scan. Reads only the markers' headers.
std::optional<JpegFrame> jpegFrame(std::string_view bytes);

struct Thumbnail {
    int width = 0;  // upright, longer side at most the limit
    int height = 0;
    std::string rgb;    // width x height x 3 bytes, opaque sRGB, rows without padding
    bool gray = false;  // every pixel has R = G = B
    bool lossy = false; // the source was lossily compressed (JPEG, HEIF, AVIF)
    // The source bytes themselves when they are a JPEG that can be embedded as
    // it is (upright, sRGB or no profile, within the limit); then `frame` holds
    // its header and the pixels above are the same image decoded.
    std::string_view jpeg;
    JpegFrame frame;
};

enum class Failure {
    none,
    notImage,  // no decoder recognises the bytes, or the data is damaged
    tooLarge,  // declared dimensions beyond the bounds: refused before decoding
    layout,    // stored in a way the decoders do not read (a TIFF frame's layout)
};

struct DecodeResult {
    std::optional<Thumbnail> thumbnail;
    Failure failure = Failure::none;
    // Dimensions the file declared (0 when never read).
    int declaredWidth = 0;
    int declaredHeight = 0;
    // Pictures of the file besides the one decoded, which no page shows (the
    // other pictures of a HEIF collection).
    std::int64_t otherPictures = 0;
};

// Decodes the first image in `bytes` at most `limit` pixels on its longer side.
DecodeResult decode(std::string_view bytes, int limit);

// Decodes, in order, every picture of `bytes` that becomes a page, each at
// most `limit` pixels on its longer side, and hands each result (decoded or
// with its failure) to `each`: the frames of a TIFF, at most `maxFrames` of
// them (reduced-resolution copies of a frame are no frames); of any other
// file its one picture (a HEIF file's primary picture). Answers the number
// of frames the file holds, which is more than were handed when the file
// holds more than `maxFrames` (counted up to 65,535); 1 for other files.
// `more`, when given, is asked before each frame after the first is read: once
// it answers false no further frame is read, and the rest are only counted.
std::int64_t decodeEach(std::string_view bytes, int limit, std::int64_t maxFrames,
                        const std::function<void(DecodeResult&&)>& each,
                        const std::function<bool()>& more = {});

// The size of an image w x h scaled so its longer side is at most `limit`
// (never enlarged; at least 1 pixel a side).
std::pair<int, int> fittedSize(int w, int h, int limit);

}  // namespace plenwick::image
