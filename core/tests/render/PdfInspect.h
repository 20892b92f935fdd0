#pragma once
// Reading written PDFs back in tests: qpdf for the structure, poppler for
// what a reader sees (text, destinations, pixels), and `qpdf --check`.
#include <cairo.h>
#include <glib.h>
#include <poppler.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plenwick::testing {

inline std::string testFolder(const std::string& name) {
    std::filesystem::path folder = std::filesystem::path(PLENWICK_TEST_TMP) / "render" / name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder.string();
}

inline std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// `qpdf --check`: the exit status (0 = no errors or warnings) and its output.
struct CheckResult {
    int status = -1;
    std::string output;
};
inline CheckResult qpdfCheck(const std::string& path) {
    CheckResult result;
    std::string command = "qpdf --check '" + path + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return result;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) result.output += buffer;
    int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

struct GObjectDeleter {
    void operator()(void* p) const {
        if (p) g_object_unref(p);
    }
};
using PopplerDoc = std::unique_ptr<PopplerDocument, GObjectDeleter>;
using PopplerPg = std::unique_ptr<PopplerPage, GObjectDeleter>;

inline PopplerDoc openPoppler(const std::string& path) {
    GError* error = nullptr;
    gchar* uri = g_filename_to_uri(std::filesystem::absolute(path).c_str(), nullptr, nullptr);
    PopplerDocument* doc = poppler_document_new_from_file(uri, nullptr, &error);
    g_free(uri);
    if (error) g_error_free(error);
    return PopplerDoc(doc);
}

inline std::string pageText(PopplerDocument* doc, int page) {
    PopplerPg p(poppler_document_get_page(doc, page));
    if (!p) return {};
    gchar* text = poppler_page_get_text(p.get());
    std::string out = text ? text : "";
    g_free(text);
    return out;
}

// A named destination as poppler resolves it: page from 1, left, top.
struct ResolvedDest {
    bool found = false;
    int page = 0;
    double left = 0, top = 0;
};
inline ResolvedDest findDest(PopplerDocument* doc, const std::string& name) {
    ResolvedDest out;
    PopplerDest* dest = poppler_document_find_dest(doc, name.c_str());
    if (!dest) return out;
    out.found = true;
    out.page = dest->page_num;
    out.left = dest->left;
    out.top = dest->top;
    poppler_dest_free(dest);
    return out;
}

// A page as poppler draws it onto white paper (cairo), `scale` pixels per
// point, its size rounded to whole pixels; each pixel 0x00RRGGBB, rows from
// the top. The one rasteriser of the core's tests.
struct Raster {
    int width = 0, height = 0;
    double scale = 1;
    double top = 0;  // the page's height in points: where row 0 starts
    std::vector<std::uint32_t> pixels;
    std::uint32_t at(int px, int py) const { return pixels[static_cast<std::size_t>(py) * width + px]; }
    // The pixel at (x, y) in PDF points, y up; white outside the page.
    std::uint32_t pixel(double x, double yUp) const {
        const int px = static_cast<int>(std::floor(x * scale));
        const int py = static_cast<int>(std::ceil((top - yUp) * scale)) - 1;
        if (px < 0 || py < 0 || px >= width || py >= height) return 0xffffffff;
        return at(px, py);
    }
};
// printing: as poppler prints the page (only the annotations that print).
inline Raster rasterize(PopplerDocument* doc, int page, double scale, bool printing = false) {
    Raster r;
    PopplerPg p(poppler_document_get_page(doc, page));
    if (!p) return r;
    double w = 0, h = 0;
    poppler_page_get_size(p.get(), &w, &h);
    r.scale = scale;
    r.top = h;
    r.width = static_cast<int>(std::lround(w * scale));
    r.height = static_cast<int>(std::lround(h * scale));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, r.width, r.height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_scale(cr, scale, scale);
    if (printing)
        poppler_page_render_for_printing(p.get(), cr);
    else
        poppler_page_render(p.get(), cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    r.pixels.resize(static_cast<std::size_t>(r.width) * r.height);
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x)
            r.pixels[static_cast<std::size_t>(y) * r.width + x] =
                reinterpret_cast<const std::uint32_t*>(data + y * stride)[x] & 0xFFFFFF;
    cairo_surface_destroy(surface);
    return r;
}
// The same from a file's bytes; none when poppler cannot open it or the page.
inline std::optional<Raster> rasterize(const std::string& pdf, int page, double scale, bool printing = false) {
    GBytes* bytes = g_bytes_new(pdf.data(), pdf.size());
    PopplerDoc doc(poppler_document_new_from_bytes(bytes, nullptr, nullptr));
    g_bytes_unref(bytes);
    if (!doc || page < 0 || page >= poppler_document_get_n_pages(doc.get())) return std::nullopt;
    return rasterize(doc.get(), page, scale, printing);
}

// The box (PDF user space) of the pixels darker than `threshold` (0...255)
// inside `area`; width 0 when there are none.
struct InkBox {
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    bool empty() const { return maxX <= minX; }
};
inline InkBox ink(const Raster& r, double x0, double y0, double x1, double y1, unsigned threshold = 160) {
    InkBox box{1e9, 1e9, -1e9, -1e9};
    for (int py = 0; py < r.height; ++py) {
        double y = r.top - (py + 0.5) / r.scale;
        if (y < y0 || y > y1) continue;
        for (int px = 0; px < r.width; ++px) {
            double x = (px + 0.5) / r.scale;
            if (x < x0 || x > x1) continue;
            if ((r.pixel(x, y) & 0xff) >= threshold) continue;
            box.minX = std::min(box.minX, px / r.scale);
            box.maxX = std::max(box.maxX, (px + 1) / r.scale);
            box.minY = std::min(box.minY, r.top - (py + 1) / r.scale);
            box.maxY = std::max(box.maxY, r.top - py / r.scale);
        }
    }
    if (box.maxX < box.minX) return {};
    return box;
}

inline std::vector<double> numbers(QPDFObjectHandle array) {
    std::vector<double> out;
    if (!array.isArray()) return out;
    for (auto& item : array.getArrayAsVector())
        if (item.isNumber()) out.push_back(item.getNumericValue());
    return out;
}

}  // namespace plenwick::testing
