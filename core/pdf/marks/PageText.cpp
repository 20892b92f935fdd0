/*
 * Maps poppler's page space to user space and finds the text that lies under a rectangle.
 * PageFrame::of reads a page's boxes and rotation, and its toUser turns poppler coordinates into
 * user space. The PageText constructors feed every character kept through add and then call index,
 * which sorts the centres into a grid. linesUnder reads that grid, so a character added after
 * index would not be found. wordsUnder builds on linesUnder and trims its lines to small boxes.
 */
#include "pdf/marks/PageText.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <glib.h>
#include <poppler.h>

#include "pdf/marks/Unicode.h"

namespace plenwick::marks {

namespace {

// The largest magnitude of a box coordinate, or of a box's width or height,
// that a page may have: the PDF integer range (2^31 - 1), far beyond any
// page (the format's own limit is 14,400 units a side). A box with a number
// beyond it, or one that is not finite, is unusable, as a missing one is.
constexpr double kMaxBoxNumber = 2147483647.0;

// A box entry of at least four numbers, normalised; none otherwise, and none
// when a number, the width or the height is not finite or beyond
// kMaxBoxNumber.
std::optional<Rect> boxEntry(const pdf::Object& page, std::string_view key) {
    auto v = pdf::inherited(page, key, [](const pdf::Object& o) { return pdf::numbers(o).size() >= 4; });
    if (!v) return std::nullopt;
    const std::vector<double> n = pdf::numbers(*v);
    const auto usable = [](double x) { return std::isfinite(x) && std::fabs(x) <= kMaxBoxNumber; };
    for (int i = 0; i < 4; ++i)
        if (!usable(n[i])) return std::nullopt;
    // The two corners may come in any order: [612 792 0 0] gives x 0, y 0, width 612, height 792.
    // Numbers after the fourth are ignored.
    const Rect box{std::min(n[0], n[2]), std::min(n[1], n[3]), std::fabs(n[2] - n[0]), std::fabs(n[3] - n[1])};
    // Two usable numbers can still lie too far apart: -2e9 and 2e9 each pass, but their width of
    // 4e9 does not.
    if (!usable(box.width) || !usable(box.height)) return std::nullopt;
    return box;
}

}  // namespace

Rect mediaBox(const pdf::Object& page) {
    return boxEntry(page, "MediaBox").value_or(Rect{0, 0, 612, 792});
}

PageFrame PageFrame::of(const pdf::Object& page) {
    PageFrame f;
    const Rect media = mediaBox(page);
    Rect crop = boxEntry(page, "CropBox").value_or(media);
    // Clipped to the media box as poppler clips it.
    const double x0 = std::max(crop.minX(), media.minX()), y0 = std::max(crop.minY(), media.minY());
    const double x1 = std::min(crop.maxX(), media.maxX()), y1 = std::min(crop.maxY(), media.maxY());
    // A crop box that misses the media box, or only touches its edge, leaves no area, and the
    // whole media box is used. With media 0 to 612 and crop 700 to 800, x0 is 700 and x1 is 612.
    if (x1 > x0 && y1 > y0)
        crop = {x0, y0, x1 - x0, y1 - y0};
    else
        crop = media;
    f.x0 = crop.minX();
    f.y0 = crop.minY();
    f.x1 = crop.maxX();
    f.y1 = crop.maxY();
    auto r = pdf::inherited(page, "Rotate", [](const pdf::Object& o) { return pdf::asInteger(o).has_value(); });
    long long rotate = r ? *pdf::asInteger(*r) : 0;
    // The remainder keeps the sign of the dividend, so -90 stays -90 here and becomes 270 below;
    // 450 becomes 90. What is then no quarter turn, such as 45, counts as no rotation, which keeps
    // toUser to its four cases.
    rotate %= 360;
    if (rotate < 0) rotate += 360;
    f.rotate = rotate % 90 == 0 ? static_cast<int>(rotate) : 0;
    return f;
}

// Poppler's origin is the top-left corner of the turned page, so each rotation starts from another
// corner of the crop box, and quarter turns swap the axes. On an unshifted 612 by 792 page,
// poppler's (10, 20) is (10, 772) unturned, (20, 10) at 90, (602, 20) at 180 and (592, 782) at
// 270.
Point PageFrame::toUser(double x, double y) const {
    switch (rotate) {
    case 90:
        return {x0 + y, y0 + x};
    case 180:
        return {x1 - x, y0 + y};
    case 270:
        return {x1 - y, y1 - x};
    default:
        return {x0 + x, y1 - y};
    }
}

// The mapping can swap which corner is lower or further left, as y flips on an unturned page, so
// the rectangle is rebuilt from minima and absolute differences.
Rect PageFrame::toUser(double ax, double ay, double bx, double by) const {
    const Point a = toUser(ax, ay), b = toUser(bx, by);
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(b.x - a.x), std::fabs(b.y - a.y)};
}

cairo_matrix_t PageFrame::popplerToUser() const {
    // user = (xx·x + xy·y + x0, yx·x + yy·y + y0) for a point (x, y) of poppler's space.
    const Point o = toUser(0, 0), ex = toUser(1, 0), ey = toUser(0, 1);
    // toUser is affine, so the images of the origin and the two unit points fix the whole matrix,
    // and it cannot drift from toUser. For an unturned 612 by 792 page the result is (1, 0, 0, -1,
    // 0, 792).
    cairo_matrix_t m;
    cairo_matrix_init(&m, ex.x - o.x, ex.y - o.y, ey.x - o.x, ey.y - o.y, o.x, o.y);
    return m;
}

std::optional<Rect> intersect(const Rect& a, const Rect& b) {
    const double x0 = std::max(a.minX(), b.minX()), y0 = std::max(a.minY(), b.minY());
    const double x1 = std::min(a.maxX(), b.maxX()), y1 = std::min(a.maxY(), b.maxY());
    if (x1 < x0 || y1 < y0) return std::nullopt;
    return Rect{x0, y0, x1 - x0, y1 - y0};
}

PageText::PageText(PopplerPage* page, const PageFrame& frame) {
    // The object stays empty without index having run; linesUnder copes because it checks
    // cellChars_ before it touches cellStart_.
    if (page == nullptr) return;
    char* text = poppler_page_get_text(page);
    PopplerRectangle* rects = nullptr;
    guint n = 0;
    const bool laidOut = poppler_page_get_text_layout(page, &rects, &n);
    if (text) {
        std::string all(text);
        g_free(text);
        std::size_t i = 0;
        unicode::forEachScalar(all, [&](char32_t c) {
            // The walk cannot be stopped from inside the callback, so later scalars are passed
            // over one by one. Only chars_ is capped; text_ keeps the full text.
            if (i >= kMaxCharacters) return;
            Rect box;
            // Scalars and rectangles are paired by position, so i must advance once for each
            // scalar, line breaks included.
            if (laidOut && i < n) box = frame.toUser(rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2);
            add(c, box);
            ++i;
        });
        text_ = std::move(all);
    }
    g_free(rects);
    index();
}

PageText::PageText(std::string text, const std::vector<Rect>& boxes) {
    std::size_t i = 0;
    unicode::forEachScalar(text, [&](char32_t c) {
        if (i >= kMaxCharacters) return;
        add(c, i < boxes.size() ? boxes[i] : Rect{});
        ++i;
    });
    text_ = std::move(text);
    index();
}

void PageText::add(char32_t c, const Rect& box) {
    // The count rises after the character is stored, so a line break belongs to the line it ends:
    // in "a\nb" the lines are 0, 0 and 1.
    chars_.push_back({c, lines_, box});
    if (c == U'\n') ++lines_;
}

namespace {

// The grid cell of a coordinate: a non-decreasing function of v, so the cells
// of a rectangle's edges bound the cells of every centre inside it.
int cellOf(double v, double origin, double span, int cells) {
    // With no span, as when all centres share one x, everything falls in cell 0, for stored
    // characters and queries alike.
    if (cells <= 1 || !(span > 0) || !std::isfinite(span)) return 0;
    const double t = (v - origin) / span * cells;
    if (!(t >= 0)) return 0;
    // Values outside the grid go to the edge cells, so the result is a valid index. With 4 cells
    // over 0 to 100, 30 gives 1.2 and cell 1, while 100 gives 4 and is held to cell 3.
    if (t >= cells) return cells - 1;
    return static_cast<int>(t);
}

}  // namespace

int PageText::column(double x) const { return cellOf(x, gridX_, gridWidth_, columns_); }
int PageText::row(double y) const { return cellOf(y, gridY_, gridHeight_, rows_); }

void PageText::index() {
    std::vector<std::uint32_t> inGrid;
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (std::size_t i = 0; i < chars_.size(); ++i) {
        const Char& ch = chars_[i];
        if (ch.c == U'\n') continue;
        const double cx = ch.box.midX(), cy = ch.box.midY();
        if (std::isnan(cx) || std::isnan(cy)) continue;
        // One infinite centre would make the span infinite and collapse the whole grid into a
        // single cell, so these are listed apart and tested one by one.
        if (!std::isfinite(cx) || !std::isfinite(cy)) {
            outside_.push_back(static_cast<std::uint32_t>(i));
            continue;
        }
        inGrid.push_back(static_cast<std::uint32_t>(i));
        x0 = std::min(x0, cx);
        x1 = std::max(x1, cx);
        y0 = std::min(y0, cy);
        y1 = std::max(y1, cy);
    }
    // About eight characters a cell, at most 128 × 128 cells.
    const int side = static_cast<int>(std::clamp(std::sqrt(static_cast<double>(inGrid.size()) / 8), 1.0, 128.0));
    columns_ = rows_ = side;
    if (!inGrid.empty()) {
        gridX_ = x0;
        gridY_ = y0;
        gridWidth_ = x1 - x0;
        gridHeight_ = y1 - y0;
    }
    const std::size_t cells = static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_);
    // A counting sort: each count is stored one slot late, so that the running sum turns counts
    // into start offsets. Counts of 2, 0 and 3 give 0, 2, 0, 3 and then 0, 2, 2, 5; the third cell
    // spans 2 to 5.
    cellStart_.assign(cells + 1, 0);
    std::vector<std::uint32_t> cellOfChar(inGrid.size());
    for (std::size_t k = 0; k < inGrid.size(); ++k) {
        const Char& ch = chars_[inGrid[k]];
        const auto cell = static_cast<std::uint32_t>(row(ch.box.midY()) * columns_ + column(ch.box.midX()));
        cellOfChar[k] = cell;
        ++cellStart_[cell + 1];
    }
    for (std::size_t c = 0; c < cells; ++c) cellStart_[c + 1] += cellStart_[c];
    cellChars_.resize(inGrid.size());
    // The write positions are a copy because cellStart_ must keep the starts. inGrid ascends,
    // which leaves each cell in text order.
    std::vector<std::uint32_t> fill(cellStart_.begin(), cellStart_.end() - 1);
    for (std::size_t k = 0; k < inGrid.size(); ++k) cellChars_[fill[cellOfChar[k]]++] = inGrid[k];
}

std::vector<TextLine> PageText::linesUnder(const Rect& rect) const {
    const double minX = rect.minX(), maxX = rect.maxX(), minY = rect.minY(), maxY = rect.maxY();
    // A rectangle that is not made of numbers holds no centre.
    if (std::isnan(minX) || std::isnan(maxX) || std::isnan(minY) || std::isnan(maxY)) return {};
    auto under = [&](const Char& ch) {
        const double cx = ch.box.midX(), cy = ch.box.midY();
        return cx >= minX && cx <= maxX && cy >= minY && cy <= maxY;
    };
    std::vector<std::uint32_t> found;
    for (std::uint32_t i : outside_)
        if (under(chars_[i])) found.push_back(i);
    if (!cellChars_.empty()) {
        // The cells only narrow the candidates; edge cells also hold characters outside rect, so
        // each centre is still tested.
        const int c0 = column(minX), c1 = column(maxX), r0 = row(minY), r1 = row(maxY);
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c) {
                const std::size_t cell = static_cast<std::size_t>(r) * columns_ + c;
                for (std::uint32_t k = cellStart_[cell]; k < cellStart_[cell + 1]; ++k)
                    if (under(chars_[cellChars_[k]])) found.push_back(cellChars_[k]);
            }
    }
    // Cells are visited row by row, not in text order, and the line grouping below needs
    // characters of one line to be neighbours.
    std::sort(found.begin(), found.end());

    // Characters under rect with no line break between them make one line.
    std::vector<TextLine> lines;
    const Char* previous = nullptr;
    for (std::uint32_t i : found) {
        const Char& ch = chars_[i];
        if (!previous || previous->line != ch.line) {
            lines.push_back({{}, ch.box});
        } else {
            // The bounds join whole character boxes, so they can reach beyond rect; wordsUnder
            // clips them.
            Rect& b = lines.back().bounds;
            const double x0 = std::min(b.minX(), ch.box.minX()), y0 = std::min(b.minY(), ch.box.minY());
            const double x1 = std::max(b.maxX(), ch.box.maxX()), y1 = std::max(b.maxY(), ch.box.maxY());
            b = {x0, y0, x1 - x0, y1 - y0};
        }
        unicode::append(lines.back().text, ch.c);
        previous = &ch;
    }
    return lines;
}

std::vector<Point> PageText::centres() const {
    std::vector<Point> out;
    for (const Char& ch : chars_)
        if (ch.c != U' ' && ch.c != U'\n' && ch.c != U'\t' && ch.c != U'\r') out.push_back({ch.box.midX(), ch.box.midY()});
    return out;
}

std::vector<Rect> wordsUnder(const PageText& text, const Rect& rect, bool numbers) {
    std::vector<Rect> boxes;
    for (const TextLine& line : text.linesUnder(rect)) {
        // A lone "7" passes only with numbers set, and a lone "a" is dropped either way.
        if (unicode::alphanumerics(line.text) < 2) {
            if (!numbers) continue;
            bool digit = false;
            unicode::forEachScalar(line.text, [&](char32_t c) { digit = digit || unicode::isDecimalDigit(c); });
            if (!digit) continue;
        }
        auto box = intersect(line.bounds, rect);
        if (!box || box->width < 2 || box->height < 1) continue;
        // A quarter of the width, at most 1 point, comes off each side, and a quarter of the
        // height off top and bottom: 40 by 12 becomes 38 by 6. The result cannot turn negative.
        const double dx = std::min(box->width * 0.25, 1.0), dy = box->height * 0.25;
        boxes.push_back({box->x + dx, box->y + dy, box->width - 2 * dx, box->height - 2 * dy});
    }
    return boxes;
}

}  // namespace plenwick::marks
