/*
 * Draws sample PDFs with cairo and finishes them with qpdf; it also paints one small PNG picture.
 * pdf() checks its arguments, gathers cairo's output in a string while a Canvas lays out each page
 * from the top down, and passes that string to finish() for the document information, the outline
 * and the final bytes. A single generator state, started from the seed, runs by reference through
 * the table, paragraph and sentence code, so the number and order of step() calls decide
 * everything drawn after them. Between calls only the word list and the mutex-guarded baseline
 * measurements are kept. A refused argument or a reported cairo or qpdf error ends in an empty
 * vector.
 */
#include "samples/SampleDocs.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <map>
#include <mutex>
#include <string_view>
#include <utility>

#include "model/Geometry.h"
#include "model/Text.h"
#include "platform/text/TextEngine.h"

namespace plenwick::SampleDocs {

namespace {

// words() splits this at single spaces, so each piece but the last must end in one; without it two
// words would fuse. Adding or removing a word changes list.size() and with it the words picked in
// every sample.
constexpr std::string_view kFiller =
    "the parties agreed that notice of the inspection would be given in writing and that payment fell due on the "
    "first working day of each month while the premises remained in reasonable repair subject to the schedule "
    "annexed hereto the tenant reported water entering through the rear window frame and the landlord arranged a "
    "contractor visit within fourteen days as recorded in the maintenance log for the property";

// One heading per column. drawTable() divides the width by 4 and fills four cells per row, so a
// new column has to be added in all three places.
constexpr std::array<std::string_view, 4> kTableHeadings{"Date", "Description", "Amount", "Balance"};
// drawTable() picks from these with a literal % 5, so the length and that divisor must change
// together.
constexpr std::array<std::string_view, 5> kTableItems{"Rent", "Repair", "Deposit", "Late fee", "Utilities"};
constexpr std::array<std::string_view, 5> kFormLabels{"Name", "Address", "Reference", "Date", "Signature"};

constexpr double kTextGrey = 0.12;

using platform::DrawingContext;
using platform::TextAlignment;

// ---------------------------------------------------------------------------
// Single lines on a baseline.
//
// The text engine draws blocks in a rectangle; a single line whose baseline
// starts at a given point is a block placed so that its first baseline lands
// there. Where the first baseline sits below a block's top depends only on
// the face and size, so it is measured once per face and size on a scratch
// PDF surface and kept.

cairo_status_t discardBytes(void*, const unsigned char*, unsigned int) { return CAIRO_STATUS_SUCCESS; }

// Room for one line plus some slack: size 10.5 gives ceil(13.125) + 4 = 18. Measuring and drawing
// both use it, so the block has the same height in both.
double lineBoxHeight(double size) { return std::ceil(1.25 * size) + 4; }

// Draws a probe text in a box whose top is known and compares that top with the height drawText()
// reports for the baseline. The box is far wider than two letters need, so the text stays on one
// line and the reported point belongs to the first baseline.
double measureBaselineDrop(bool bold, double size) {
    constexpr double pageHeight = 1000;
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(discardBytes, nullptr, 1000, pageHeight);
    cairo_t* cr = cairo_create(surface);
    const double boxHeight = lineBoxHeight(size);
    const Rect box{0, 500, 900, boxHeight};
    const Point end = platform::drawText("Hg", bold, false, Color::gray(0), TextAlignment::left, box, size,
                                         DrawingContext{cr, pageHeight});
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    return box.maxY() - end.y;
}

// The lock is held through the measurement as well, so threads asking for the same face and size
// measure it once and nobody reads the map while it grows. Sizes are compared as exact doubles,
// which suits the few literal sizes used here.
double baselineDrop(bool bold, double size) {
    static std::mutex mutex;
    static std::map<std::pair<bool, double>, double> drops;
    std::lock_guard lock(mutex);
    auto key = std::make_pair(bold, size);
    auto found = drops.find(key);
    if (found != drops.end()) return found->second;
    const double drop = measureBaselineDrop(bold, size);
    drops.emplace(key, drop);
    return drop;
}

// The drawing of one page, in PDF user space (y up).
struct Canvas {
    cairo_t* cr;
    double width;
    double height;

    DrawingContext context() const { return DrawingContext{cr, height}; }

    // `text` as one line whose baseline starts at (x, y).
    void line(std::string_view text, bool bold, double size, double grey, double x, double y) const {
        if (text.empty()) return;
        const double boxHeight = lineBoxHeight(size);
        // Turns the measurement round: the block's top goes one drop above the wanted baseline.
        // With a drop of 10 and y = 700 at size 9.5, the top is 710 and the 16-point box reaches
        // down to 694.
        const double top = y + baselineDrop(bold, size);
        // The 2 extra points keep a rounding difference between measuring and drawing from
        // wrapping the line.
        const Rect box{x, top - boxHeight, platform::textWidth(text, bold, size) + 2, boxHeight};
        platform::drawText(text, bold, false, Color::gray(grey), TextAlignment::left, box, size, context());
    }

    // `text` wrapped, left-aligned, in `rect` grown 4 points downwards.
    void block(std::string_view text, bool bold, double size, const Rect& rect) const {
        platform::drawText(text, bold, false, Color::gray(kTextGrey), TextAlignment::left, rect, size, context());
    }

    void rule(double x1, double y1, double x2, double y2, double grey, double lineWidth) const {
        // Colour and line width are set on the shared context, so they are saved and restored to
        // keep them from leaking into later drawing.
        cairo_save(cr);
        cairo_set_source_rgb(cr, grey, grey, grey);
        cairo_set_line_width(cr, lineWidth);
        // Cairo counts y downwards from the top edge, the callers upwards from the bottom, hence
        // height - y.
        cairo_move_to(cr, x1, height - y1);
        cairo_line_to(cr, x2, height - y2);
        cairo_stroke(cr);
        cairo_restore(cr);
    }
};

// ---------------------------------------------------------------------------
// Page contents. `v` is the current height on the page, moving down.

void drawTable(const Canvas& canvas, double v, std::uint64_t& state) {
    const double W = canvas.width;
    // The margins are 72 points on each side. A page 612 wide gives a pitch of 117 and columns
    // starting at 72, 189, 306 and 423.
    const double pitch = (W - 144) / 4;
    for (std::size_t k = 0; k < kTableHeadings.size(); ++k)
        canvas.line(kTableHeadings[k], true, 9.5, kTextGrey, 72 + static_cast<double>(k) * pitch, v - 12);

    std::int64_t balance = 1200 + static_cast<std::int64_t>(step(state) % 800);
    double y = v - 22;
    // At most 28 rows, so the day in the first column runs from 1 to 28 and stays a valid date in
    // any month.
    for (int r = 0; r < 28; ++r) {
        // Three steps are taken per row, in separate statements so that their order is fixed;
        // reordering them would change every table.
        const std::uint64_t s1 = step(state);
        const std::uint64_t s2 = step(state);
        const std::uint64_t s3 = step(state);
        std::int64_t amount = static_cast<std::int64_t>(s2 % 400) + 20;
        // The generator multiplies by an odd number and adds an odd one, so its lowest bit flips
        // at each step. With three steps per row the sign therefore alternates from row to row.
        // The amount before the sign is 20 to 419.
        if (s1 % 2 == 0) amount = -amount;
        balance += amount;
        const std::array<std::string, 4> cells{text::decimal(r + 1) + " Mar 2026", std::string(kTableItems[s3 % 5]),
                                               text::decimal(amount), text::decimal(balance)};
        for (std::size_t k = 0; k < cells.size(); ++k)
            canvas.line(cells[k], false, 9, kTextGrey, 72 + static_cast<double>(k) * pitch, y - 11);
        canvas.rule(72, y - 15, W - 72, y - 15, 0.85, 0.4);
        y -= 18;
        // Checked after drawing, so even a short page gets one row. From v = 540 the rows start at
        // y = 518, and the 24th brings y to 86 and ends the table before the limit of 28.
        if (y < 100) break;
    }
}

// Each label takes 34 points, so the five move v down by 170; the returned height is where the
// paragraphs go on. The rules start at x = 162, leaving 90 points for the label.
double drawFormFields(const Canvas& canvas, double v) {
    for (std::string_view label : kFormLabels) {
        canvas.line(std::string(label) + ":", true, 10, kTextGrey, 72, v - 14);
        canvas.rule(162, v - 16, canvas.width - 72, v - 16, 0.5, 0.6);
        v -= 34;
    }
    return v;
}

void drawParagraphs(const Canvas& canvas, double v, std::int64_t page, bool numbered, std::uint64_t& state) {
    // Stops near the bottom margin. If v is already 110 or less, nothing is drawn and the
    // generator state stays untouched.
    for (std::int64_t j = 0; v > 110; ++j) {
        double indent = 0;
        if (numbered) {
            // The first number depends on the page alone, not on how many paragraphs fitted
            // before: page 0 starts at 1, page 1 at 7, page 2 at 13.
            canvas.line(text::decimal(6 * page + j + 1) + ".", false, 10.5, kTextGrey, 72, v - 12);
            indent = 26;
        }
        const std::uint64_t count = step(state) % 3 + 3;
        std::string paragraph;
        for (std::uint64_t i = 0; i < count; ++i) {
            if (i > 0) paragraph += ' ';
            paragraph += sentence(state);
        }
        const double w = (canvas.width - 144) - indent;
        // The block may not reach below y = 100. When the limit applies, h is v - 100, the next v
        // is 100 - 12 = 88, and the loop ends.
        const double h = std::min(platform::textHeight(paragraph, false, 10.5, w), v - 100);
        canvas.block(paragraph, false, 10.5, Rect{72 + indent, v - h, w, h});
        v -= h + 12;
    }
}

// ---------------------------------------------------------------------------
// Finishing the file: the document information, the outline, and no page at
// all for an empty document (a cairo surface always writes one).

QPDFObjectHandle outlineItem(QPDF& pdf, const std::string& title, QPDFObjectHandle page, double pageHeight) {
    // An indirect object, because the root and the neighbouring items refer to it by reference.
    auto item = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    item.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(title));
    auto dest = QPDFObjectHandle::newArray();
    dest.appendItem(page);
    dest.appendItem(QPDFObjectHandle::newName("/XYZ"));
    dest.appendItem(QPDFObjectHandle::newInteger(0));
    dest.appendItem(QPDFObjectHandle::newReal(pageHeight, 2));
    // The null zoom leaves the reader's current zoom alone; left 0 and top pageHeight put the
    // page's top left corner in view.
    dest.appendItem(QPDFObjectHandle::newNull());
    item.replaceKey("/Dest", dest);
    return item;
}

// Needs at least one page, since front() and back() are taken without a check; pdf() asks for an
// outline only above one page.
void writeOutline(QPDF& pdf, const std::vector<QPDFPageObjectHelper>& pages, double pageHeight) {
    const std::size_t count = std::min<std::size_t>(pages.size(), 4);
    std::vector<QPDFObjectHandle> items;
    for (std::size_t k = 0; k < count; ++k) {
        const std::string title = k == 0 ? std::string("Start") : "Part " + text::decimal(static_cast<std::int64_t>(k + 1));
        items.push_back(outlineItem(pdf, title, pages[k].getObjectHandle(), pageHeight));
    }
    auto root = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    root.replaceKey("/Type", QPDFObjectHandle::newName("/Outlines"));
    root.replaceKey("/First", items.front());
    root.replaceKey("/Last", items.back());
    root.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(items.size())));
    // Linking waits until all the items exist, as each needs its neighbours. The handles share
    // their objects, so keys set here also show through the root's /First and /Last.
    for (std::size_t k = 0; k < items.size(); ++k) {
        items[k].replaceKey("/Parent", root);
        if (k > 0) items[k].replaceKey("/Prev", items[k - 1]);
        if (k + 1 < items.size()) items[k].replaceKey("/Next", items[k + 1]);
    }
    pdf.getRoot().replaceKey("/Outlines", root);
}

std::vector<std::uint8_t> finish(const std::string& drawn, const std::string& title, std::int64_t pageCount,
                                 bool outline, double pageHeight) {
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        // qpdf reads from this buffer as it goes instead of copying it, so `drawn` must outlive
        // the QPDF object.
        pdf.processMemoryFile("sample document", drawn.data(), drawn.size());

        QPDFPageDocumentHelper pageHelper(pdf);
        if (pageCount == 0)
            for (auto& page : pageHelper.getAllPages()) pageHelper.removePage(page);

        // A fresh dictionary replaces cairo's own, whose creation date would differ from run to
        // run.
        auto info = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
        info.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(title));
        info.replaceKey("/Creator", QPDFObjectHandle::newUnicodeString("Plenwick sample"));
        pdf.getTrailer().replaceKey("/Info", info);

        if (outline) writeOutline(pdf, pageHelper.getAllPages(), pageHeight);

        QPDFWriter writer(pdf);
        writer.setOutputMemory();
        // Derives the file ID from the content instead of the time and file name, which the
        // promise of equal bytes for equal arguments depends on.
        writer.setDeterministicID(true);
        writer.write();
        auto buffer = writer.getBufferSharedPointer();
        const auto* begin = buffer->getBuffer();
        return std::vector<std::uint8_t>(begin, begin + buffer->getSize());
    } catch (const std::exception&) {
        return {};
    }
}

cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

const std::vector<std::string>& words() {
    static const std::vector<std::string> list = [] {
        std::vector<std::string> out;
        std::size_t start = 0;
        while (true) {
            // For the last word find() gives npos; substr() then cuts at the end of the text, and
            // the loop stops after storing that word.
            const std::size_t space = kFiller.find(' ', start);
            out.emplace_back(kFiller.substr(start, space - start));
            if (space == std::string_view::npos) break;
            start = space + 1;
        }
        return out;
    }();
    return list;
}

std::uint64_t step(std::uint64_t& state) {
    const auto low = static_cast<std::uint32_t>(state);
    // The 32-bit product may wrap without harm, because the mask keeps only the lower 31 bits. A
    // state of 1 becomes 1103527590.
    state = (low * 1103515245u + 12345u) & 0x7fffffffu;
    return state;
}

// The cast makes wrapping well defined for negative seeds too. Since step() keeps 31 bits, seeds
// that differ by a multiple of 2^31 lead to the same text.
std::uint64_t initialState(std::int64_t seed) { return static_cast<std::uint64_t>(seed) * 2654435761u + 97u; }

std::string sentence(std::uint64_t& state) {
    const auto& list = words();
    // One step chooses the length and one more each word, so a nine-word sentence uses ten steps.
    const std::uint64_t count = step(state) % 10 + 9;
    std::string out;
    for (std::uint64_t i = 0; i < count; ++i) {
        if (i > 0) out += ' ';
        out += list[step(state) % list.size()];
    }
    // The filler words are plain ASCII in lower case.
    if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
    out += '.';
    return out;
}

std::vector<std::uint8_t> pdf(const std::string& title, const std::string& marker, std::int64_t pages, Style style,
                              Size size, std::int64_t seed, bool bookmarks) {
    if (pages < 0 || pages > maxPages) return {};
    const double W = size.width;
    const double H = size.height;
    // Written as a negated range so that NaN, which fails every comparison, is refused as well.
    if (!(W >= 1 && W <= maxPageSide) || !(H >= 1 && H <= maxPageSide)) return {};

    // Declared before the surface because cairo writes into it through appendBytes() until the
    // surface is finished.
    std::string drawn;
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(appendBytes, &drawn, W, H);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return {};
    }
    cairo_t* cr = cairo_create(surface);
    const Canvas canvas{cr, W, H};

    // Set once for the whole document, so each page continues the sequence where the one before
    // left off.
    std::uint64_t state = initialState(seed);
    for (std::int64_t p = 0; p < pages; ++p) {
        double v = H - 72;
        canvas.line(marker + " \u00b7 p. " + text::decimal(p + 1), false, 8, 0.45, W - 192, H - 40);
        if (p == 0) {
            const double t = platform::textHeight(title, true, 17, W - 144);
            canvas.block(title, true, 17, Rect{72, v - t, W - 144, t});
            v -= t + 16;
        }
        // A longer table document opens with a page of prose: of three pages, the first has the
        // title and paragraphs, the other two tables. A single page goes straight to the table.
        if (style == Style::table && (p > 0 || pages == 1)) {
            drawTable(canvas, v, state);
        } else {
            if (style == Style::form) v = drawFormFields(canvas, v);
            drawParagraphs(canvas, v, p, style == Style::statement, state);
        }
        cairo_show_page(cr);
    }

    cairo_destroy(cr);
    cairo_surface_finish(surface);
    // Read after finishing, since that step writes the end of the file and can still fail, and
    // before destroying, since the surface is gone afterwards.
    const cairo_status_t status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) return {};

    return finish(drawn, title, pages, bookmarks && pages > 1, H);
}

std::vector<std::uint8_t> photoPNG(std::int64_t width, std::int64_t height) {
    // The sides are checked first, so the product cannot overflow and both fit in an int. 8192 x
    // 2048 is exactly the pixel limit and passes; 8192 x 2049 does not.
    if (width < 1 || height < 1 || width > maxPhotoSide || height > maxPhotoSide || width * height > maxPhotoPixels)
        return {};
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height));
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return {};
    }
    cairo_t* cr = cairo_create(surface);
    const double w = static_cast<double>(width);
    const double h = static_cast<double>(height);
    // Coordinates below are y up, as the picture is described.
    cairo_translate(cr, 0, h);
    // Together with the translation this maps y to h - y. In the opposite order the picture would
    // land outside the image.
    cairo_scale(cr, 1, -1);
    auto fill = [cr](double r, double g, double b, double x, double y, double rw, double rh) {
        cairo_set_source_rgb(cr, r, g, b);
        cairo_rectangle(cr, x, y, rw, rh);
        cairo_fill(cr);
    };
    // Painted back to front, each opaque shape covering the last: sky, ground, wall, roof, door.
    // The wall spans 0.25 h to 0.6 h, where the roof begins, overhanging it by 0.03 w on either
    // side.
    fill(0.62, 0.78, 0.92, 0, 0.4 * h, w, 0.6 * h);
    fill(0.45, 0.62, 0.38, 0, 0, w, 0.4 * h);
    fill(0.93, 0.88, 0.78, 0.3 * w, 0.25 * h, 0.4 * w, 0.35 * h);
    cairo_set_source_rgb(cr, 0.55, 0.25, 0.2);
    cairo_move_to(cr, 0.27 * w, 0.6 * h);
    cairo_line_to(cr, 0.5 * w, 0.78 * h);
    cairo_line_to(cr, 0.73 * w, 0.6 * h);
    cairo_close_path(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_fill(cr);
    fill(0.35, 0.25, 0.2, 0.46 * w, 0.25 * h, 0.08 * w, 0.16 * h);
    cairo_destroy(cr);

    std::string png;
    const cairo_status_t status = cairo_surface_write_to_png_stream(surface, appendBytes, &png);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) return {};
    return std::vector<std::uint8_t>(png.begin(), png.end());
}

}  // namespace plenwick::SampleDocs
