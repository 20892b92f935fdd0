#pragma once
// What the PDF of an image file leaves out of the file, written into that PDF
// by ImagePages and read back where the bundle's warnings are worded. Only
// numbers (and the name of a bound) are stored: the texts are the bundle's own.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/pdf/PdfAccess.h"

class QPDF;

namespace plenwick::ImagePages {

// Which bound on one file's frames left its last frames out.
enum class FramesBound {
    count,       // kMaxFrames frames
    imageBytes,  // kMaxImageBytes of image streams
    pixels,      // kMaxPixelsAcrossFrames source pixels decoded
};

struct Notes {
    // Frames the file holds, when that is more than its pages (a TIFF of
    // more than kMaxFrames frames, or whose frames pass kMaxImageBytes or
    // kMaxPixelsAcrossFrames); 0 otherwise.
    std::int64_t frames = 0;
    // Which bound left them out (when frames is not 0).
    FramesBound framesBound = FramesBound::count;
    // Pages (from 1, ascending) that stand for a frame that could not be
    // decoded: blank, left out of the bundle.
    std::vector<std::int64_t> undecoded;
    // Those of them (ascending) whose frame was refused as too large to
    // draw, not as damaged.
    std::vector<std::int64_t> tooLarge;
    // Pictures of the file that no page shows (the other pictures of a HEIF
    // collection).
    std::int64_t otherPictures = 0;

    bool empty() const { return frames == 0 && undecoded.empty() && otherPictures == 0; }
    // Whether page `page` (from 1) stands for a frame refused as too large,
    // or for one that could not be decoded.
    bool frameTooLarge(std::int64_t page) const;
    bool frameUndecoded(std::int64_t page) const;
    bool operator==(const Notes&) const = default;
};

// Writes the notes into the document's catalog (nothing when they are empty).
void writeNotes(QPDF& pdf, const Notes& notes);

// A PDF without pages that stands, in a build, for an image file refused as
// too large, so that the build's warning says so. It is known by its
// identity alone: one buffer for the process, which FaithfulPDF refuses as
// imageTooLarge, and no other bytes (a copy of them, or a PDF file that says
// anything of itself, is one more PDF without pages).
const std::shared_ptr<const std::string>& tooLargeStandIn();

// The notes of a document's catalog, checked against its page count: a
// number out of place is dropped. Empty when there are none. Running out of
// memory is passed on, as the readers below pass it on.
Notes readNotes(const pdf::Object& catalog, std::int64_t pageCount);

}  // namespace plenwick::ImagePages
