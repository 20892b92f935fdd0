#pragma once
// Page text and page geometry as poppler sees them.
//
// poppler-glib gives page text with one rectangle per character, and renders
// pages, in its own page space: y down, origin at the crop box's top-left
// corner, in the page as turned by /Rotate, in points. PageFrame converts
// between that space and PDF user space; everything else here works in user
// space.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <cairo.h>

#include "model/Geometry.h"
#include "platform/pdf/PdfAccess.h"

typedef struct _PopplerPage PopplerPage;

namespace plenwick::marks {

// The frame poppler draws a page in: the crop box clipped to the media box
// (both inherited through the page tree) and the page's rotation.
struct PageFrame {
    double x0 = 0, y0 = 0, x1 = 612, y1 = 792;  // crop ∩ media, in user space
    int rotate = 0;                             // 0, 90, 180 or 270

    static PageFrame of(const pdf::Object& page);
    // A point of poppler's page space in user space.
    Point toUser(double x, double y) const;
    // A rectangle of poppler's page space (any two corners) in user space.
    Rect toUser(double x1, double y1, double x2, double y2) const;
    // The transform from poppler's page space to user space, for drawing a
    // poppler page into a context whose space is user space.
    cairo_matrix_t popplerToUser() const;
};

// The media box of a page (inherited), normalised; Letter when it has none.
Rect mediaBox(const pdf::Object& page);

// A line of page text under a rectangle.
struct TextLine {
    std::string text;  // UTF-8
    Rect bounds;       // user space
};

// The text of one poppler page with its characters' rectangles in user space.
class PageText {
public:
    // Characters read beyond this are dropped (a crafted page can hold
    // millions).
    static constexpr std::size_t kMaxCharacters = 1u << 20;

    PageText() = default;
    PageText(PopplerPage* page, const PageFrame& frame);
    // A text given with one rectangle (user space) per Unicode scalar, in
    // order; scalars without a rectangle get an empty one at the origin.
    PageText(std::string text, const std::vector<Rect>& boxes);

    // The page's whole text (UTF-8).
    const std::string& text() const { return text_; }
    // The lines whose characters lie under rect (by each character's centre),
    // in text order; each line holds only the characters under rect.
    // Characters are found through a grid of their centres made once, so
    // that the many small rectangles asked about on one page (a widget each)
    // only look at the characters near them.
    std::vector<TextLine> linesUnder(const Rect& rect) const;
    // The centre of every character that is not white space, in text order.
    std::vector<Point> centres() const;

private:
    struct Char {
        char32_t c;
        std::uint32_t line;  // line breaks before it
        Rect box;
    };
    void add(char32_t c, const Rect& box);
    void index();
    int column(double x) const;
    int row(double y) const;

    std::string text_;
    std::vector<Char> chars_;
    std::uint32_t lines_ = 0;

    // The grid: characters (by position in chars_) by the cell of their
    // centre, cell by cell (row-major), each cell in text order. Line breaks
    // and centres that are not numbers are left out (they are under no
    // rectangle); infinite centres are kept apart in `outside_`.
    int columns_ = 1, rows_ = 1;
    double gridX_ = 0, gridY_ = 0, gridWidth_ = 0, gridHeight_ = 0;
    std::vector<std::uint32_t> cellStart_;  // columns_ × rows_ + 1 offsets into cellChars_
    std::vector<std::uint32_t> cellChars_;
    std::vector<std::uint32_t> outside_;
};

// Intersection of two rectangles; none when they do not overlap (touching
// edges give an empty, not a null, rectangle).
std::optional<Rect> intersect(const Rect& a, const Rect& b);

// Word boxes under rect: each line under it with at least two letters or
// digits (with numbers, also a line that holds a decimal digit), clipped to
// rect, at least 2 points wide and 1 high, inset a little.
std::vector<Rect> wordsUnder(const PageText& text, const Rect& rect, bool numbers);

}  // namespace plenwick::marks
