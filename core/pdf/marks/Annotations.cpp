// Which annotations count, and how: the classes of annotations a reader
// shows, prints or leaves out, what the viewer can draw, the shapes drawn
// for annotations without appearance, and the readers of annotation
// dictionaries.
#include <algorithm>
#include <cmath>

#include "pdf/marks/Fields.h"
#include "pdf/marks/Marks.h"
#include "private/MarksCache.h"  // this library's own, beside its sources

namespace plenwick {

namespace marks {
namespace {

// Takes two opposite corners in either order, so width and height never come out negative: corners
// (10, 20) and (4, 5) give x 4, y 5, width 6, height 15.
Rect rectOf(double x0, double y0, double x1, double y1) {
    return {std::min(x0, x1), std::min(y0, y1), std::fabs(x1 - x0), std::fabs(y1 - y0)};
}

}  // namespace

// ---------------------------------------------------------------------------
// Dictionary readers

const std::unordered_set<std::string>& nonCoveringSubtypes() {
    // Names stand without the leading slash; a caller holding "/Link" has to strip it first, as
    // coversWords does.
    static const std::unordered_set<std::string> set = {
        "Link",        "Popup",     "Text",      "FileAttachment", "Sound", "Movie",    "Screen", "RichMedia",
        "3D",          "PrinterMark", "Underline", "Squiggly",     "StrikeOut", "Caret", "Line"};
    return set;
}

std::optional<Rect> normalizedRect(const pdf::Object& annotation) {
    auto array = pdf::array(annotation, "Rect");
    if (!array) return std::nullopt;
    const std::vector<double> n = pdf::numbers(*array);
    if (n.size() < 4) return std::nullopt;
    // Checked before rectOf, whose minima and differences would carry an infinity or NaN into the
    // rectangle. Entries after the fourth are ignored.
    for (int i = 0; i < 4; ++i)
        if (!std::isfinite(n[i])) return std::nullopt;
    return rectOf(n[0], n[1], n[2], n[3]);
}

std::optional<pdf::Object> appearance(const pdf::Object& annotation) { return fields::appearanceStream(annotation); }

// Looks only for a dictionary at /AP /N, not for a stream that can be drawn. kitDrawing uses it to
// tell a widget whose current state has no look from one without appearances.
bool hasAppearanceEntry(const pdf::Object& annotation) {
    auto ap = pdf::dictionary(annotation, "AP");
    return ap && pdf::dictionary(*ap, "N").has_value();
}

// /BS decides as soon as it is there, even when its /W is missing or unusable (then 1). Only
// without it does the third entry of /Border count, so [0 0 2] gives 2. A negative width reads as
// 0, and 1 is the default.
double borderWidth(const pdf::Object& annotation) {
    if (auto bs = pdf::dictionary(annotation, "BS")) {
        auto w = pdf::number(*bs, "W");
        return w && std::isfinite(*w) ? std::max(*w, 0.0) : 1.0;
    }
    if (auto border = pdf::array(annotation, "Border")) {
        const auto items = pdf::elements(*border);
        if (items.size() >= 3) {
            auto w = pdf::asNumber(items[2]);
            return w && std::isfinite(*w) ? std::max(*w, 0.0) : 1.0;
        }
    }
    return 1.0;
}

// The number of components picks the colour space: one is gray, three RGB, four CMYK. Any other
// count, the empty array included, means no colour, which callers take as "not painted".
std::optional<Color> color(const pdf::Object& annotation, std::string_view key) {
    auto array = pdf::array(annotation, key);
    if (!array) return std::nullopt;
    std::vector<double> n = pdf::numbers(*array);
    // Finiteness is tested first because clamp would let a NaN through.
    for (double& x : n) x = std::isfinite(x) ? std::clamp(x, 0.0, 1.0) : 0.0;
    switch (n.size()) {
    case 1:
        return Color::gray(n[0]);
    case 3:
        return Color{n[0], n[1], n[2], 1};
    case 4:
        // CMYK turned into RGB by plain multiplication: (0, 1, 1, 0.5) gives red 1 × 0.5 = 0.5,
        // green 0 and blue 0.
        return Color{(1 - n[0]) * (1 - n[3]), (1 - n[1]) * (1 - n[3]), (1 - n[2]) * (1 - n[3]), 1};
    default:
        return std::nullopt;
    }
}

bool isFilled(const pdf::Object& annotation, const std::string& subtype) {
    return isOneOf(subtype, {"Square", "Circle", "Polygon"}) && color(annotation, "IC").has_value();
}

// The order of the tests matters: the hidden flag (2) and the layers overrule everything, then the
// no-view flag (32) is settled, and only then does the subtype decide together with the print flag
// (4). With `layers` null, optional content is not looked at.
AnnotationClass annotationClass(const pdf::Object& a, const std::string& subtype, const LayerStates* layers) {
    const long long f = pdf::integer(a, "F").value_or(0);
    if (f & 2) return AnnotationClass::notShown;
    if (layers) {
        // The annotation and its appearance stream can each name a layer; one that is off is
        // enough to hide the mark.
        if (auto oc = pdf::dictionary(a, "OC"); oc && !layers->isVisible(*oc)) return AnnotationClass::notShown;
        if (auto look = appearance(a))
            if (auto oc = pdf::dictionary(*look, "OC"); oc && !layers->isVisible(*oc)) return AnnotationClass::notShown;
    }
    const bool print = (f & 4) != 0;
    if (f & 32) {
        // No-view together with print means on paper but not on screen. Such a mark is leftOut,
        // except for the three subtypes that count as not shown at all.
        if (!print) return AnnotationClass::notShown;
        return isOneOf(subtype, {"Popup", "Link", "Text"}) ? AnnotationClass::notShown : AnnotationClass::leftOut;
    }
    if (isOneOf(subtype, {"Popup", "TrapNet", "Redact"})) return AnnotationClass::notShown;
    if (isOneOf(subtype, {"Text", "FileAttachment", "Sound", "Movie", "Screen", "RichMedia", "3D"}))
        return print ? AnnotationClass::drawn : AnnotationClass::notShown;
    if (subtype == "Link") {
        if (!print) return AnnotationClass::notShown;
        // A link needs an explicit /Border or /BS. Without this test borderWidth's default of 1
        // would turn every plain printing link into a drawn one.
        const bool bordered = pdf::array(a, "Border") || pdf::dictionary(a, "BS");
        return bordered && borderWidth(a) > 0 ? AnnotationClass::drawn : AnnotationClass::notShown;
    }
    return print ? AnnotationClass::drawn : AnnotationClass::screenOnly;
}

// Says what can be drawn for an annotation: an existing appearance settles it at once, so
// everything below concerns marks without one.
KitDrawing kitDrawing(const pdf::Object& a, const std::string& subtype, const std::optional<pdf::Object>& look,
                      bool needsAppearances) {
    if (look) return KitDrawing::drawable;
    if (subtype == "Widget") {
        if (hasAppearanceEntry(a)) return KitDrawing::invisible;  // its state has no appearance
        auto ft = fields::inheritedName(a, "FT");
        if (!ft) return KitDrawing::invisible;
        // A form that asks readers to build its looks shows every field's
        // border and background, and a button's caption, value or none.
        if (needsAppearances && builtLookShows(a)) return KitDrawing::drawable;
        if (*ft == "Tx" || *ft == "Ch") return fields::hasValue(a) ? KitDrawing::drawable : KitDrawing::invisible;
        if (*ft == "Btn") {
            // The button's state is its own /AS, else an inherited /V that is a name, else Off.
            // Only a state other than Off has something to draw.
            std::string state = pdf::name(a, "AS").value_or(fields::inheritedName(a, "V").value_or("Off"));
            return state == "Off" ? KitDrawing::invisible : KitDrawing::drawable;
        }
        return KitDrawing::invisible;
    }
    if (isOneOf(subtype, {"Highlight", "Underline", "StrikeOut", "Ink", "Line", "FreeText", "Text", "Link"}))
        return KitDrawing::drawable;
    if (isOneOf(subtype, {"PrinterMark", "Watermark"})) return KitDrawing::invisible;
    // A subtype in neither list ends here, Square for example; shapeMark answers separately for
    // the geometric subtypes.
    return KitDrawing::leftOut;
}

// One of three things is enough: a border colour, a background colour or a caption that is not
// empty. An empty colour array does not count, since color answers nothing for it.
bool builtLookShows(const pdf::Object& a) {
    auto mk = pdf::dictionary(a, "MK");
    if (!mk) return false;
    if (color(*mk, "BC") || color(*mk, "BG")) return true;
    auto caption = pdf::string(*mk, "CA");
    return caption && !caption->empty();
}

// Three answers: true or false says whether a shape would leave paint, and absent says the subtype
// is not one handled here. A PolyLine is never filled, so it needs a /C colour and a border wider
// than 0.
std::optional<bool> shapeMark(const pdf::Object& a, const std::string& subtype) {
    if (isOneOf(subtype, {"Square", "Circle", "Polygon", "PolyLine"}))
        return isFilled(a, subtype) || (color(a, "C") && borderWidth(a) > 0);
    if (isOneOf(subtype, {"Caret", "Squiggly"})) return true;
    return std::nullopt;
}

// True for a Highlight whose appearance stream has no usable /ExtGState dictionary in its
// /Resources; a missing entry and one of the wrong type count alike.
bool readerDrawsOwnHighlight(const std::string& subtype, const pdf::Object& appearance) {
    if (subtype != "Highlight" || !pdf::isStream(appearance)) return false;
    // Dictionaries proper: poppler takes no stream for one here.
    auto resources = pdf::entry(appearance, "Resources");
    if (!resources || !pdf::isDictionary(*resources) || pdf::isStream(*resources)) return true;
    auto states = pdf::entry(*resources, "ExtGState");
    return !states || !pdf::isDictionary(*states) || pdf::isStream(*states);
}

// Each of the four entries is checked in its own place, so a single one that is no finite number
// rejects the whole box.
std::optional<Rect> formBox(const pdf::Object& stream) {
    auto array = pdf::array(stream, "BBox");
    if (!array) return std::nullopt;
    const std::vector<pdf::Object> items = pdf::elements(*array);
    if (items.size() < 4) return std::nullopt;
    double n[4];
    for (int i = 0; i < 4; ++i) {
        auto v = pdf::asNumber(items[static_cast<std::size_t>(i)]);
        if (!v || !std::isfinite(*v)) return std::nullopt;
        n[i] = *v;
    }
    return rectOf(n[0], n[1], n[2], n[3]);
}

// Maps the form's space onto `rect`. With /BBox [0 0 10 10], no /Matrix and a 20 × 30 rectangle at
// (100, 200), the scales are 2 and 3 and the result is {2, 0, 0, 3, 100, 200}.
std::array<double, 6> appearanceMatrix(const pdf::Object& stream, const Rect& rect) {
    std::array<double, 6> m{1, 0, 0, 1, 0, 0};
    if (auto array = pdf::array(stream, "Matrix")) {
        const auto n = pdf::numbers(*array);
        // A matrix that is not six finite numbers is ignored as a whole, which leaves the
        // identity.
        if (n.size() == 6 && std::all_of(n.begin(), n.end(), [](double x) { return std::isfinite(x); }))
            std::copy(n.begin(), n.end(), m.begin());
    }
    // Without a usable /BBox the box has the rectangle's own size at the origin, so under an
    // identity matrix the form is only moved, not scaled.
    const Rect box = formBox(stream).value_or(Rect{0, 0, rect.width, rect.height});
    // The box as the matrix turns it, then fitted onto the rectangle.
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    // All four corners are needed, because a matrix that turns or skews can make any of them the
    // outermost.
    for (double x : {box.minX(), box.maxX()})
        for (double y : {box.minY(), box.maxY()}) {
            const double tx = m[0] * x + m[2] * y + m[4], ty = m[1] * x + m[3] * y + m[5];
            x0 = std::min(x0, tx);
            x1 = std::max(x1, tx);
            y0 = std::min(y0, ty);
            y1 = std::max(y1, ty);
        }
    // A box without extent along an axis keeps scale 1 there instead of dividing by zero.
    const double sx = x1 - x0 > 0 ? rect.width / (x1 - x0) : 1, sy = y1 - y0 > 0 ? rect.height / (y1 - y0) : 1;
    const double tx = rect.minX() - x0 * sx, ty = rect.minY() - y0 * sy;
    // The fit is applied after the form's own matrix, hence the scales multiply its offsets too.
    return {m[0] * sx, m[1] * sy, m[2] * sx, m[3] * sy, m[4] * sx + tx, m[5] * sy + ty};
}

std::optional<AffineTransform> uprightTurn(const pdf::Object& annotation, const Rect& rect, int rotate) {
    constexpr long long noRotate = 16;
    if (rotate % 360 == 0) return std::nullopt;
    // Poppler keeps every note upright, whatever its flags.
    if (!(pdf::integer(annotation, "F").value_or(0) & noRotate) && pdf::name(annotation, "Subtype") != "Text")
        return std::nullopt;
    // The page is shown turned clockwise by its angle: the mark is turned
    // back (counter-clockwise) by as much about its upper-left corner.
    return AffineTransform::translation(rect.minX(), rect.maxY())
        .concatenating(AffineTransform::rotation(rotate))
        .concatenating(AffineTransform::translation(-rect.minX(), -rect.maxY()));
}

// Grows `rect` to take in the vertices, then adds the border width, at least 1, on each side. A
// rectangle from (0, 0) to (10, 10) with a vertex at (14, 5) and border 2 gives x -2, y -2, width
// 18, height 14.
Rect shapePivotBox(const pdf::Object& annotation, const Rect& rect) {
    auto subtype = pdf::name(annotation, "Subtype");
    if (subtype != "Polygon" && subtype != "PolyLine") return rect;
    double x0 = rect.minX(), y0 = rect.minY(), x1 = rect.maxX(), y1 = rect.maxY();
    std::vector<double> v;
    if (auto array = pdf::array(annotation, "Vertices")) v = pdf::numbers(*array);
    // Two numbers make a vertex, hence twice the limit. An odd number left at the end is skipped
    // by the loop below.
    if (v.size() > 2 * kMaxVertices) v.resize(2 * kMaxVertices);
    for (std::size_t i = 0; i + 1 < v.size(); i += 2) {
        if (!std::isfinite(v[i]) || !std::isfinite(v[i + 1])) continue;
        x0 = std::min(x0, v[i]);
        x1 = std::max(x1, v[i]);
        y0 = std::min(y0, v[i + 1]);
        y1 = std::max(y1, v[i + 1]);
    }
    const double grow = std::max(1.0, borderWidth(annotation));
    return {x0 - grow, y0 - grow, x1 - x0 + 2 * grow, y1 - y0 + 2 * grow};
}

// The upright box around the four mapped corners, so a turned rectangle generally gets a larger
// one: a unit square turned by 45 degrees gives sides of about 1.41.
Rect mapped(const AffineTransform& t, const Rect& rect) {
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (double x : {rect.minX(), rect.maxX()})
        for (double y : {rect.minY(), rect.maxY()}) {
            const Point p = t.apply({x, y});
            x0 = std::min(x0, p.x);
            x1 = std::max(x1, p.x);
            y0 = std::min(y0, p.y);
            y1 = std::max(y1, p.y);
        }
    return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace marks
}  // namespace plenwick
