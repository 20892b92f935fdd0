// What the writer holds per page, counted without timing: every C++
// allocation of this process (qpdf's objects and our own buffers included)
// goes through the counting operator new below, and the peak of the bytes in
// use while a bundle of many small pages is written is compared between two
// page counts, so that what every bundle holds whatever its size cancels out.
#include <malloc.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include <zlib.h>

#include "pdf/PageCost.h"
#include "platform/pdf/PdfAccess.h"
#include "platform/writer/BundleWriter.h"
#include "../render/PdfInspect.h"

namespace {

std::atomic<long long> inUse{0};
std::atomic<long long> peak{0};

void* counted(std::size_t size, std::size_t alignment = 0) {
    void* p = alignment > alignof(std::max_align_t) ? std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment)
                                                    : std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    const long long now = inUse += static_cast<long long>(malloc_usable_size(p));
    long long seen = peak.load();
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
    }
    return p;
}

void release(void* p) noexcept {
    if (!p) return;
    inUse -= static_cast<long long>(malloc_usable_size(p));
    std::free(p);
}

}  // namespace

void* operator new(std::size_t n) { return counted(n); }
void* operator new[](std::size_t n) { return counted(n); }
void* operator new(std::size_t n, std::align_val_t a) { return counted(n, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return counted(n, static_cast<std::size_t>(a)); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return counted(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return counted(n);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }

using namespace plenwick;
using namespace plenwick::platform;
using namespace plenwick::testing;

namespace {

void showText(const DrawingContext& ctx, const std::string& text, double x, double y, double size) {
    cairo_set_source_rgb(ctx.cr, 0.4, 0.4, 0.4);
    cairo_select_font_face(ctx.cr, "sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(ctx.cr, size);
    cairo_move_to(ctx.cr, x, ctx.pageHeight - y);
    cairo_show_text(ctx.cr, text.c_str());
}

// Writes `pages` pages as a bundle of missing-page notices draws them (a
// line of text, a label in a white box, a destination) and returns the peak
// of the bytes allocated while it did, above what was in use before.
long long notices(const std::string& path, int pages) {
    const long long before = inUse.load();
    peak = before;
    {
        BundleWriter writer(path, {"Notices", "Plenwick", std::nullopt});
        for (int i = 0; i < pages; ++i) {
            auto ctx = writer.beginPage(595.28, 841.89);
            showText(ctx, "Page " + std::to_string(i + 1) + " of \u201cDocument\u201d is missing.", 170, 420, 14);
            cairo_set_source_rgb(ctx.cr, 1, 1, 1);
            cairo_rectangle(ctx.cr, 254, 20, 87, 18);
            cairo_fill(ctx.cr);
            showText(ctx, std::to_string(i + 1) + " of " + std::to_string(pages), 258, 25, 10);
            writer.addDestination("pw-page-" + std::to_string(i + 1), {0, 841.89});
            writer.endPage();
        }
        writer.setOutline({{"Notices", 0, {}}});
        writer.finish();
    }
    return peak.load() - before;
}

}  // namespace

TEST(BundleWriterMemory, EachPageCostsAFewKilobytesWhileTheFileIsWritten) {
    const std::string folder = testFolder("writer-memory");
    const int few = 500, many = 2500;
    notices(folder + "/warm.pdf", 20);  // fonts and the text engine's caches, made once per process
    const long long small = notices(folder + "/few.pdf", few);
    const long long large = notices(folder + "/many.pdf", many);
    const double perPage = static_cast<double>(large - small) / (many - few);
    // The page dictionary, its content stream and its drawing as a form, its
    // destination and what qpdf's writer keeps while writing them come to
    // about 7 KB; holding the whole drawing parsed beside them cost 27 KB.
    EXPECT_LT(perPage, 12 * 1024) << "bytes per page: " << perPage;

    // The pages share their fonts and resources and read as written.
    const std::string path = folder + "/many.pdf";
    auto check = qpdfCheck(path);
    EXPECT_EQ(check.status, 0) << check.output;
    auto doc = openPoppler(path);
    ASSERT_TRUE(doc);
    ASSERT_EQ(poppler_document_get_n_pages(doc.get()), many);
    for (int page : {1, many / 2, many}) {
        const std::string text = pageText(doc.get(), page - 1);
        EXPECT_NE(text.find("Page " + std::to_string(page) + " of \u201cDocument\u201d is missing."), std::string::npos)
            << text;
        EXPECT_NE(text.find(std::to_string(page) + " of " + std::to_string(many)), std::string::npos) << text;
        auto dest = findDest(doc.get(), "pw-page-" + std::to_string(page));
        ASSERT_TRUE(dest.found);
        EXPECT_EQ(dest.page, page);
    }
    const std::string bytes = readBytes(path);
    EXPECT_LT(bytes.size(), static_cast<std::size_t>(many) * 1024);
}

namespace {

// Writes a 4-page file whose outline has `count` bookmarks (ten to a
// chapter, each opening one of the pages) and returns the peak of the bytes
// allocated while it did, above what was in use before.
long long bookmarks(const std::string& path, int count) {
    std::vector<OutlineEntry> outline;
    for (int k = 0; k < count; ++k) {
        if (k % 10 == 0) outline.push_back({"Chapter " + std::to_string(k / 10 + 1), k % 4, {}});
        else outline.back().children.push_back({"Section " + std::to_string(k), k % 4, {}});
    }
    const long long before = inUse.load();
    peak = before;
    {
        BundleWriter writer(path, {"Bookmarks", "Plenwick", std::nullopt});
        for (int i = 0; i < 4; ++i) {
            writer.beginPage(595.28, 841.89);
            writer.endPage();
        }
        writer.setOutline(std::move(outline));
        writer.finish();
    }
    return peak.load() - before;
}

}  // namespace

TEST(BundleWriterMemory, EachBookmarkCostsAboutAKilobyteWhileTheFileIsWritten) {
    const std::string folder = testFolder("writer-bookmarks");
    const int few = 5000, many = 25000;
    const long long small = bookmarks(folder + "/few.pdf", few);
    const long long large = bookmarks(folder + "/many.pdf", many);
    const double perBookmark = static_cast<double>(large - small) / (many - few);
    // Each bookmark's dictionary with its title and what qpdf's writer keeps
    // for it come to about 1.05 KB; a destination array of its own for each
    // made it 1.65 KB.
    EXPECT_LT(perBookmark, 1400) << "bytes per bookmark: " << perBookmark;

    const std::string path = folder + "/many.pdf";
    auto check = qpdfCheck(path);
    EXPECT_EQ(check.status, 0) << check.output;
    auto doc = openPoppler(path);
    ASSERT_TRUE(doc);
    PopplerIndexIter* top = poppler_index_iter_new(doc.get());
    ASSERT_NE(top, nullptr);
    int chapters = 0, sections = 0;
    do {
        ++chapters;
        PopplerIndexIter* child = poppler_index_iter_get_child(top);
        if (!child) continue;
        do {
            ++sections;
            PopplerAction* action = poppler_index_iter_get_action(child);
            ASSERT_EQ(action->type, POPPLER_ACTION_GOTO_DEST);
            PopplerDest* dest = action->goto_dest.dest;
            const std::string title = action->any.title;
            const int k = std::stoi(title.substr(title.find(' ') + 1));
            EXPECT_EQ(dest->page_num, k % 4 + 1) << title;
            poppler_action_free(action);
        } while (poppler_index_iter_next(child));
        poppler_index_iter_free(child);
    } while (poppler_index_iter_next(top));
    poppler_index_iter_free(top);
    EXPECT_EQ(chapters, many / 10);
    EXPECT_EQ(sections, many - many / 10);
}

namespace {

// `bytes` deflated, as a qpdf stream filter would read them.
std::string deflated(const std::string& bytes, int repeat = 1) {
    z_stream z{};
    deflateInit(&z, 9);
    std::string out;
    char buffer[1 << 16];
    for (int k = 0; k <= repeat; ++k) {
        const bool last = k == repeat;
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
        z.avail_in = last ? 0 : static_cast<uInt>(bytes.size());
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer);
            z.avail_out = sizeof buffer;
            deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            out.append(buffer, sizeof buffer - z.avail_out);
        } while (z.avail_out == 0 || (last && z.avail_in > 0));
    }
    deflateEnd(&z);
    return out;
}

// The peak of the bytes allocated while `body` runs, above what was in use
// before.
template <class Body> long long peakOf(Body&& body) {
    const long long before = inUse.load();
    peak = before;
    body();
    return peak.load() - before;
}

}  // namespace

// A few kilobytes that inflate twice over to 512 MB: a stream that is only
// measured (over its bound, so never drawn) is never held beyond 8 MB while
// it is, whether read whole or for the page's cost; one within its bound but
// over 8 MB is read whole all the same.
TEST(StreamMemory, ADoubleDeflateBombIsMeasuredWithoutBeingHeld) {
    const std::string spaces(1 << 20, ' ');
    const std::string bomb = deflated(deflated(spaces, 512));
    ASSERT_LT(bomb.size(), 8u << 10);

    QPDF pdf;
    pdf.emptyPDF();
    auto stream = pdf.newStream();
    auto filters = QPDFObjectHandle::newArray(
        {QPDFObjectHandle::newName("/FlateDecode"), QPDFObjectHandle::newName("/FlateDecode")});
    stream.replaceStreamData(bomb, filters, QPDFObjectHandle::newNull());
    auto page = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 612 792] >>"));
    page.replaceKey("/Contents", stream);

    std::optional<std::string> data;
    const long long whole = peakOf([&] { data = pdf::streamData(stream, 64u << 20); });
    EXPECT_FALSE(data);
    EXPECT_LT(whole, 16ll << 20) << "bytes held reading the bomb";
    bool within = true;
    const long long cost = peakOf([&] { within = pagecost::withinBudget(page); });
    EXPECT_FALSE(within);
    EXPECT_LT(cost, 16ll << 20) << "bytes held measuring the page";

    // 20 MB of content within a 64 MB bound: measured, then read whole.
    const std::string twenty = deflated(std::string(20u << 20, 'x'));
    stream.replaceStreamData(twenty, QPDFObjectHandle::newName("/FlateDecode"), QPDFObjectHandle::newNull());
    data = pdf::streamData(stream, 64u << 20);
    ASSERT_TRUE(data);
    EXPECT_EQ(*data, std::string(20u << 20, 'x'));
}
