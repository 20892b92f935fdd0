#pragma once
// Reading written PDFs back in tests: qpdf for the structure, poppler for
// what a reader sees (text, destinations, pixels), and `qpdf --check`.
#include <glib.h>
#include <poppler.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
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

// The grey level (0...255, from the red channel) of the pixel at (x, y) in
// PDF points of page `page` rendered at `scale` pixels per point, on white.
struct Raster {
    int width = 0, height = 0;
    double scale = 1;
    std::vector<unsigned char> argb;
    unsigned pixel(double x, double yUp) const {
        int px = static_cast<int>(x * scale);
        int py = height - 1 - static_cast<int>(yUp * scale);
        if (px < 0 || py < 0 || px >= width || py >= height) return 0xffffffff;
        const unsigned char* p = &argb[(static_cast<std::size_t>(py) * width + px) * 4];
        return (unsigned(p[2]) << 16) | (unsigned(p[1]) << 8) | p[0];
    }
};
inline Raster rasterize(PopplerDocument* doc, int page, double scale) {
    Raster r;
    PopplerPg p(poppler_document_get_page(doc, page));
    double w = 0, h = 0;
    poppler_page_get_size(p.get(), &w, &h);
    r.scale = scale;
    r.width = static_cast<int>(w * scale);
    r.height = static_cast<int>(h * scale);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, r.width, r.height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_scale(cr, scale, scale);
    poppler_page_render(p.get(), cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    int stride = cairo_image_surface_get_stride(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    r.argb.resize(static_cast<std::size_t>(r.width) * r.height * 4);
    for (int y = 0; y < r.height; ++y)
        std::copy(data + y * stride, data + y * stride + r.width * 4, r.argb.begin() + y * r.width * 4);
    cairo_surface_destroy(surface);
    return r;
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
        double y = (r.height - py - 0.5) / r.scale;
        if (y < y0 || y > y1) continue;
        for (int px = 0; px < r.width; ++px) {
            double x = (px + 0.5) / r.scale;
            if (x < x0 || x > x1) continue;
            if ((r.pixel(x, y) & 0xff) >= threshold) continue;
            box.minX = std::min(box.minX, px / r.scale);
            box.maxX = std::max(box.maxX, (px + 1) / r.scale);
            box.minY = std::min(box.minY, (r.height - py - 1) / r.scale);
            box.maxY = std::max(box.maxY, (r.height - py) / r.scale);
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
