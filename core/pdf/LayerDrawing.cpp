#include "pdf/LayerDrawing.h"

#include "pdf/LayerProbe.h"

namespace plenwick {

const LayerDrawing& LayerDrawing::measured() {
    // A function-local static: initialised once, under the compiler's guard,
    // by the first caller while any other first callers wait. Nothing the
    // probe runs reads this value.
    static const LayerDrawing value = probe();
    return value;
}

LayerDrawing LayerDrawing::probe() {
    try {
        return layerprobe::measure(layerprobe::popplerCells);
    } catch (...) {
        return unmeasured();
    }
}

}  // namespace plenwick
