#pragma once
// Helpers of the drawing tests: source files made in code, bundles written
// with FaithfulPDF::draw, and pixels of pages as poppler renders them.
#include <cairo.h>
#include <glib.h>
#include <poppler.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pdf/FaithfulPDF.h"
#include "pdf/SourcePages.h"
#include "pdf/marks/PageText.h"
#include "pagefit/PageFit.h"
#include "platform/writer/BundleWriter.h"
#include "tests/render/PdfInspect.h"

namespace plenwick::drawtest {

inline std::string scratch(const std::string& name) {
    std::filesystem::path folder = std::filesystem::path(PLENWICK_TEST_TMP) / "draw";
    std::filesystem::create_directories(folder);
    return (folder / name).string();
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// How a page is fitted: to its own size, or onto paper with a label band.
struct Fitting {
    std::optional<Size> paper;
    double band = 0;
};

struct Drawn {
    std::vector<bool> results;  // FaithfulPDF::draw of each page
    std::vector<PageFit::Placement> placements;
    std::string bytes;  // the written bundle
};

// One bundle page per source page, each drawn the way the renderer places
// document pages: fitted with PageFit, transformed into the frame.
inline Drawn drawBundle(FaithfulPDF& source, const std::string& name, Fitting fitting = {}) {
    Drawn out;
    std::string path = scratch(name);
    {
        platform::BundleWriter writer(path, {"Test", "Plenwick", std::nullopt});
        for (std::int64_t i = 0; i < source.pageCount(); ++i) {
            auto page = *source.document().page(i);
            Rect crop = sourcepages::visibleBox(page).value_or(Rect{0, 0, 612, 792});
            std::int64_t rotation = marks::PageFrame::of(page).rotate;
            Size shown = PageFit::shownSize(crop, rotation);
            auto placement = PageFit::place(shown, fitting.paper, fitting.band, false);
            writer.beginPage(placement.page.width, placement.page.height);
            auto t = PageFit::transform(crop, rotation, placement.frame, placement.scale);
            out.results.push_back(source.draw(i, writer, t, placement.frame));
            out.placements.push_back(placement);
            writer.endPage();
        }
        writer.finish();
    }
    out.bytes = readFile(path);
    return out;
}

using testing::Raster;

// A page of a file's bytes as poppler's cairo drawing shows it (printing:
// as it prints it, with only the annotations that print).
inline std::optional<Raster> render(const std::string& pdf, int page, double scale, bool printing = false) {
    return testing::rasterize(pdf, page, scale, printing);
}

// A page of a file rendered by pdftoppm (poppler's own rasteriser, which
// blends transparency groups as the file says, isolated or not; the cairo
// drawing of render() makes every group isolated), `scale` pixels per point.
inline std::optional<Raster> renderSplash(const std::string& path, int page, double scale) {
    const std::string command = "pdftoppm -r " + std::to_string(static_cast<int>(72 * scale)) + " -f " +
                                std::to_string(page + 1) + " -l " + std::to_string(page + 1) + " '" + path + "' 2>/dev/null";
    std::string ppm;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[65536];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) ppm.append(buffer, n);
        ::pclose(pipe);
    }
    // P6, width, height, 255, one white space, then the RGB bytes.
    std::size_t at = 0;
    auto field = [&]() -> std::string {
        while (at < ppm.size() && std::isspace(static_cast<unsigned char>(ppm[at]))) ++at;
        const std::size_t start = at;
        while (at < ppm.size() && !std::isspace(static_cast<unsigned char>(ppm[at]))) ++at;
        return ppm.substr(start, at - start);
    };
    if (field() != "P6") return std::nullopt;
    Raster r;
    r.scale = static_cast<int>(72 * scale) / 72.0;  // pdftoppm takes whole dots per inch
    r.width = std::atoi(field().c_str());
    r.height = std::atoi(field().c_str());
    r.top = r.height / r.scale;
    if (field() != "255" || r.width <= 0 || r.height <= 0) return std::nullopt;
    ++at;
    const std::size_t count = static_cast<std::size_t>(r.width) * r.height;
    if (ppm.size() < at + 3 * count) return std::nullopt;
    r.pixels.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto* px = reinterpret_cast<const unsigned char*>(ppm.data() + at + 3 * i);
        r.pixels[i] = (std::uint32_t(px[0]) << 16) | (std::uint32_t(px[1]) << 8) | px[2];
    }
    return r;
}

inline std::string pageText(const std::string& pdf, int page) {
    GBytes* bytes = g_bytes_new(pdf.data(), pdf.size());
    testing::PopplerDoc doc(poppler_document_new_from_bytes(bytes, nullptr, nullptr));
    g_bytes_unref(bytes);
    if (!doc) return {};
    testing::PopplerPg p(poppler_document_get_page(doc.get(), page));
    if (!p) return {};
    gchar* text = poppler_page_get_text(p.get());
    std::string out = text ? text : "";
    g_free(text);
    return out;
}

inline int channelDifference(std::uint32_t a, std::uint32_t b) {
    int d = 0;
    for (int shift : {0, 8, 16}) {
        int x = static_cast<int>((a >> shift) & 255) - static_cast<int>((b >> shift) & 255);
        d = std::max(d, x < 0 ? -x : x);
    }
    return d;
}

// The share of pixels of `a` that differ clearly from those of `b` placed
// with its top-left corner at (dx, dy) of `b`; pixels outside `b` differ.
inline double differingShare(const Raster& a, const Raster& b, int dx, int dy) {
    std::size_t differ = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            int bx = x + dx, by = y + dy;
            if (bx < 0 || by < 0 || bx >= b.width || by >= b.height || channelDifference(a.at(x, y), b.at(bx, by)) > 64)
                ++differ;
        }
    return a.pixels.empty() ? 1.0 : static_cast<double>(differ) / static_cast<double>(a.pixels.size());
}

// The darkest pixel, as its brightest channel, of the band of a line 30
// points high from x = 40 to 240 whose top lies `top` points below the page's
// top, rendered at 2 pixels per point (a pixel's margin left inside).
inline int darkestInLine(const Raster& r, int top) {
    int least = 255;
    for (int y = 2 * top + 2; y < 2 * top + 58; ++y)
        for (int x = 82; x < 478; ++x) {
            const std::uint32_t p = r.at(x, y);
            least = std::min(least, static_cast<int>(std::max({p & 255, (p >> 8) & 255, (p >> 16) & 255})));
        }
    return least;
}

inline std::size_t countColour(const Raster& r, std::uint32_t colour) {
    std::size_t n = 0;
    for (auto p : r.pixels) n += channelDifference(p, colour) < 40;
    return n;
}

}  // namespace plenwick::drawtest
