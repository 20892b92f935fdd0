#include "pdf/LayerDrawing.h"

namespace plenwick {

const LayerDrawing& LayerDrawing::measured() {
    // A function-local static: initialised once, under the compiler's guard,
    // by the first caller while any other first callers wait. No probe of the
    // drawing path runs yet, so the value is the unmeasured one, which makes
    // every layer verdict unsure and every layer risky.
    static const LayerDrawing value = unmeasured();
    return value;
}

}  // namespace plenwick
