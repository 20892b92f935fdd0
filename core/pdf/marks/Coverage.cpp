// Whether marks cover words: each mark drawn into two small bitmaps (one
// white, one black beneath) and compared, under the word boxes of the page
// text, or the whole mark where the page's text cannot be read.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/Faults.h"
#include "pdf/marks/Marks.h"
#include "private/MarksCache.h"  // this library's own, beside its sources
#include "pdf/marks/PageText.h"
#include "pdf/marks/Unicode.h"
#include "pdf/scan/ContentScan.h"

namespace plenwick {

namespace marks {
namespace {

std::string withoutSlash(std::string s) {
    if (!s.empty() && s[0] == '/') s.erase(0, 1);
    return s;
}

}  // namespace

// Empty both when no word lies there and when the page has no text to read; coversWords therefore
// tests the text itself first.
std::vector<Rect> wordsUnder(const Source& pdf, std::int64_t page, const Rect& rect, bool numbers) {
    const PageText* text = pageText(pdf, page);
    if (!text) return {};
    return marks::wordsUnder(*text, rect, numbers);
}

// An opaque pixel looks the same over white and over black, while an untouched one differs by 255.
// The fraction returned is the share of pixels that hardly differ.
Coverage coverage(const Source& pdf, std::int64_t page, const Mark& mark, const Rect& box) {
    const double m = std::max(box.width, box.height);
    // At most 2 pixels per point and about 400 pixels on the longer side: a box 800 points long
    // gets scale 0.5, one of 100 points gets 2.
    const double scale = m <= 1 ? 2 : std::min(400 / m, 2.0);
    // At least one pixel each way, so the division at the end is never by zero.
    const int W = std::max(1, static_cast<int>(box.width * scale));
    const int H = std::max(1, static_cast<int>(box.height * scale));
    std::vector<std::vector<unsigned char>> greys;
    for (double background : {1.0, 0.0}) {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, W, H);
        cairo_t* cr = cairo_create(surface);
        cairo_set_source_rgb(cr, background, background, background);
        cairo_paint(cr);
        // Page space, y up, with the box's corner at the origin.
        cairo_translate(cr, 0, H);
        // Cairo applies the latest call first: the box's corner goes to the origin, then y is
        // flipped and scaled, then the shift by H brings the result back into the image.
        cairo_scale(cr, scale, -scale);
        cairo_translate(cr, -box.minX(), -box.minY());
        drawMark(pdf, page, mark, cr);
        cairo_destroy(cr);
        // Cairo requires the flush before the pixels are read directly.
        cairo_surface_flush(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        std::vector<unsigned char> grey(static_cast<std::size_t>(W) * static_cast<std::size_t>(H));
        if (data)
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    // RGB24 pixels are native-endian 32-bit words with an unused top byte. Rows
                    // are `stride` bytes apart, which may exceed 4 × W.
                    const auto px = *reinterpret_cast<const std::uint32_t*>(data + y * stride + 4 * x);
                    const double r = (px >> 16) & 255, g = (px >> 8) & 255, b = px & 255;
                    grey[static_cast<std::size_t>(y) * W + x] =
                        static_cast<unsigned char>(std::lround(0.299 * r + 0.587 * g + 0.114 * b));
                }
        cairo_surface_destroy(surface);
        greys.push_back(std::move(grey));
    }
    std::int64_t covered = 0;
    // A normally blended mark of opacity 0.92 leaves a difference of about 20 and counts; one of
    // 0.9 leaves about 26 and does not.
    for (std::size_t i = 0; i < greys[0].size(); ++i)
        if (std::abs(int(greys[0][i]) - int(greys[1][i])) <= 23) ++covered;
    const std::int64_t pixels = static_cast<std::int64_t>(W) * H;
    return {static_cast<double>(covered) / static_cast<double>(pixels), pixels};
}

bool coversWords(const Source& pdf, const std::vector<Mark>& marks, std::int64_t page) {
    std::vector<const Mark*> candidates;
    for (const Mark& m : marks) {
        if (m.rect.width < 2 || m.rect.height < 2) continue;
        // An outline alone hides nothing, so a shape is a candidate only with an interior colour.
        // Other marks are judged by their type.
        if (m.kind == Mark::Kind::shape) {
            if (isOneOf(m.subtype, {"Square", "Circle", "Polygon"}) && color(m.annotation, "IC")) candidates.push_back(&m);
        } else if (!nonCoveringSubtypes().count(withoutSlash(m.kitType))) {
            candidates.push_back(&m);
        }
    }
    if (candidates.empty()) return false;
    auto dict = pdf.document().page(page);
    const PageText* text = pageText(pdf, page);
    if (!dict || !text) return false;

    const std::int64_t f = static_cast<std::int64_t>(unicode::alphanumerics(text->text()));
    // The letter count is kept per page, so the content is scanned once; a scan that throws is
    // remembered as 0 letters.
    auto& lettersCache = cache(pdf).letters;
    auto counted = lettersCache.find(page);
    if (counted == lettersCache.end()) {
        std::int64_t n = 0;
        try {
            ContentScan scan;
            scan.scanPage(*dict);
            n = scan.letters;
        } catch (...) {
            base::passOnFaults();
            n = 0;
        }
        counted = lettersCache.emplace(page, n).first;
    }
    const std::int64_t s = counted->second;
    bool whole = false;
    // `f` counts the characters the page text yields, `s` the letters the content scan found. With
    // s = 100 and f = 24, 48 < 50 holds: the text misses too much to trust its word boxes, so the
    // whole mark is tested. Below 42 letters the text is used unless it is empty.
    if (s < 42) {
        if (f == 0) return false;
    } else {
        whole = f == 0 || 2 * f < s / 2;
    }

    const Rect media = mediaBox(*dict);
    for (const Mark* m : candidates) {
        auto clip = intersect(m->rect, media);
        if (!clip || clip->width < 2 || clip->height < 2) continue;
        const std::vector<Rect> boxes = whole ? std::vector<Rect>{*clip} : marks::wordsUnder(*text, *clip, false);
        // The first box that is covered to 70 percent settles the answer.
        for (const Rect& box : boxes)
            if (coverage(pdf, page, *m, box).fraction >= 0.7) return true;
    }
    return false;
}

}  // namespace marks
}  // namespace plenwick
