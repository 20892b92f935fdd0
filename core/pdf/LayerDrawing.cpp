#include "pdf/LayerDrawing.h"

#include "pdf/LayerProbe.h"

namespace plenwick {

namespace {

// Set on the thread that runs the probe, while it runs.
thread_local bool probing = false;

}  // namespace

const LayerDrawing& LayerDrawing::measured() {
    // Nothing the probe runs should read the value it is making; should some
    // reader of the drawing path come to, it gets the cautious value rather
    // than waiting on itself.
    if (probing) {
        static const LayerDrawing cautious = unmeasured();
        return cautious;
    }
    // A function-local static: initialised once, under the compiler's guard,
    // by the first caller while any other first callers wait.
    static const LayerDrawing value = [] {
        probing = true;
        LayerDrawing v = probe();
        probing = false;
        return v;
    }();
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
