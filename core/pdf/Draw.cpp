// Drawing source pages into a bundle.
#include "pdf/FaithfulPDF.h"
#include "platform/writer/BundleWriter.h"

namespace plenwick {

bool FaithfulPDF::draw(std::int64_t page, platform::BundleWriter& writer, const AffineTransform& transform,
                       const Rect& frame) {
    (void)page;
    (void)writer;
    (void)transform;
    (void)frame;
    return false;
}

}  // namespace plenwick
