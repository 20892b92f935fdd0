#pragma once
// How our page drawing path treats optional content (layers), as measured
// once per process by drawing probe pages (pdf/LayerProbe.h). The layer
// verdicts read which readings of a group or rule agree with the drawing at
// each place; the content-stream scan reads how a hidden marked-content
// section ends and nests. Both are handed the value; neither measures it.
#include <array>
#include <cstdint>
#include <set>

namespace plenwick {

struct LayerDrawing {
    // Where optional content meets the drawing (raw values index `fits`).
    enum class Place : int {
        content = 0,         // a marked-content section in a page's own content
        contentInBlock = 1,  // a marked-content section inside a form XObject
        block = 2,           // a form XObject with /OC, drawn from a page
        blockInBlock = 3,    // a form XObject with /OC, drawn from inside another form XObject
    };
    static constexpr int placeCount = 4;

    enum class Kind : int {
        layer = 0,       // an optional-content group
        simpleRule = 1,  // a membership dictionary with one member, no /VE, /P AnyOn or none
        rule = 2,        // any other membership dictionary
    };
    static constexpr int kindCount = 3;

    // What the drawing is taken to draw for a group or rule.
    enum class Reading {
        meant,    // what a conforming reader shows
        anyOn,    // a group unless OFF; a rule when any /OCGs member is not OFF
        asLayer,  // a group unless OFF; a rule unless the base state is OFF
        always,
        never,
    };
    using Readings = std::set<Reading>;

    struct EndStops {
        bool page = true;     // in a page's content stream
        bool inBlock = true;  // inside a form XObject
        bool operator==(const EndStops&) const = default;
    };

    // fits[b][place][kind]: the readings that agree with every measured test
    // of that place and kind in probe document b (1: base state OFF). Empty:
    // no reading agrees, or nothing was measured.
    std::array<std::array<std::array<Readings, kindCount>, placeCount>, 2> fits{};
    // A hidden section ends at the first EMC after it, though a section opened
    // inside it should take that EMC.
    EndStops firstEndStops;
    // A hidden section left open in a form XObject ends with the form's content.
    bool stopsAtBlockEnd = true;
    // A form XObject drawn (Do) inside a hidden section is not drawn at all.
    bool skipsBlocks = true;
    bool isMeasured = false;

    bool operator==(const LayerDrawing&) const = default;

    const Readings& readings(bool allOffExcept, Place place, Kind kind) const {
        return fits[allOffExcept ? 1 : 0][static_cast<int>(place)][static_cast<int>(kind)];
    }

    // Every fit empty, the quirks assumed in their cautious form.
    static LayerDrawing unmeasured() { return LayerDrawing{}; }
    // The same value, kept for the life of the process.
    static const LayerDrawing& cautious() {
        static const LayerDrawing value = unmeasured();
        return value;
    }
};

}  // namespace plenwick
