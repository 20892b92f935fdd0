/*
 * Turns PDF bytes held in memory into plain values that a test can compare. readFacts parses with
 * qpdf and lets its exceptions reach the caller, while pageTexts and placedChars each open the
 * bytes through openPoppler and return an empty vector if that fails. Each call parses afresh and
 * keeps no state, so the calls may come in any order. The results are copies that outlive the
 * parser.
 */
#pragma once
// Reading back the PDFs the samples write: structure with qpdf, text with
// poppler.
#include <glib.h>
#include <poppler.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFOutlineDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plenwick::testing {

struct Bookmark {
    std::string title;
    // Stays -1 when the destination matches none of the document's pages.
    int page = -1;  // from 0
    // Member-wise equality lets a test compare a whole outline with a vector literal.
    bool operator==(const Bookmark&) const = default;
};

struct PdfFacts {
    int pages = 0;
    double width = 0, height = 0;  // of the first page's media box
    std::string title, creator;
    // True for an outline dictionary even without entries, so it can differ from bookmarks being
    // non-empty.
    bool hasOutlines = false;
    long long outlineCount = 0;  // the root's /Count
    std::vector<Bookmark> bookmarks;  // top level, in order
};

inline PdfFacts readFacts(const std::vector<std::uint8_t>& bytes) {
    PdfFacts facts;
    QPDF pdf;
    // Keeps qpdf's warnings about recoverable damage off stderr; errors it can't recover from
    // still throw.
    pdf.setSuppressWarnings(true);
    pdf.processMemoryFile("sample", reinterpret_cast<const char*>(bytes.data()), bytes.size());
    auto pages = QPDFPageDocumentHelper(pdf).getAllPages();
    facts.pages = static_cast<int>(pages.size());
    if (!pages.empty()) {
        // A box need not start at the origin, so the size is the difference of its corners: 10 20
        // 605 862 gives 595 by 842.
        auto box = pages[0].getMediaBox().getArrayAsRectangle();
        facts.width = box.urx - box.llx;
        facts.height = box.ury - box.lly;
    }
    auto info = pdf.getTrailer().getKey("/Info");
    if (info.isDictionary()) {
        if (info.getKey("/Title").isString()) facts.title = info.getKey("/Title").getUTF8Value();
        if (info.getKey("/Creator").isString()) facts.creator = info.getKey("/Creator").getUTF8Value();
    }
    auto outlines = pdf.getRoot().getKey("/Outlines");
    facts.hasOutlines = outlines.isDictionary();
    // The dictionary test comes first because getKey needs a dictionary; a missing or non-integer
    // /Count leaves 0.
    if (facts.hasOutlines && outlines.getKey("/Count").isInteger()) facts.outlineCount = outlines.getKey("/Count").getIntValue();
    QPDFOutlineDocumentHelper helper(pdf);
    for (auto& item : helper.getTopLevelOutlines()) {
        Bookmark mark{item.getTitle(), -1};
        auto page = item.getDestPage();
        // Pages are matched by object and generation number. A direct or null destination has no
        // such identity, hence the isIndirect test.
        for (std::size_t k = 0; k < pages.size(); ++k)
            if (page.isIndirect() && page.getObjGen() == pages[k].getObjectHandle().getObjGen()) mark.page = static_cast<int>(k);
        facts.bookmarks.push_back(mark);
    }
    return facts;
}

struct PopplerDeleter {
    // GObject counts references, so the document is released by unref, not delete; unique_ptr
    // doesn't call this for null.
    void operator()(PopplerDocument* d) const { g_object_unref(d); }
};
using PopplerDoc = std::unique_ptr<PopplerDocument, PopplerDeleter>;

inline PopplerDoc openPoppler(const std::vector<std::uint8_t>& bytes) {
    // g_bytes_new copies the input and the document keeps its own reference, so ours can go at
    // once and the vector need not outlive the result.
    GBytes* data = g_bytes_new(bytes.data(), bytes.size());
    PopplerDocument* doc = poppler_document_new_from_bytes(data, nullptr, nullptr);
    g_bytes_unref(data);
    return PopplerDoc(doc);
}

// The text of every page, in order.
inline std::vector<std::string> pageTexts(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::string> out;
    PopplerDoc doc = openPoppler(bytes);
    if (!doc) return out;
    for (int k = 0; k < poppler_document_get_n_pages(doc.get()); ++k) {
        PopplerPage* page = poppler_document_get_page(doc.get(), k);
        char* text = poppler_page_get_text(page);
        // A page without text still adds an entry, so out[k] belongs to page k.
        out.emplace_back(text ? text : "");
        g_free(text);
        g_object_unref(page);
    }
    return out;
}

// One character of a page with its box, y down from the page's top.
struct PlacedChar {
    char32_t c;
    double x1, y1, x2, y2;
};

inline std::vector<PlacedChar> placedChars(const std::vector<std::uint8_t>& bytes, int pageIndex) {
    std::vector<PlacedChar> out;
    PopplerDoc doc = openPoppler(bytes);
    if (!doc) return out;
    PopplerPage* page = poppler_document_get_page(doc.get(), pageIndex);
    if (!page) return out;
    char* text = poppler_page_get_text(page);
    PopplerRectangle* rects = nullptr;
    guint count = 0;
    if (text && poppler_page_get_text_layout(page, &rects, &count)) {
        const char* p = text;
        // There is one rectangle per character, not per byte, so k steps by one while p steps over
        // a whole UTF-8 sequence: two bytes for "é", one for "e". The loop ends with whichever
        // runs out first.
        for (guint k = 0; k < count && *p; ++k) {
            out.push_back({g_utf8_get_char(p), rects[k].x1, rects[k].y1, rects[k].x2, rects[k].y2});
            p = g_utf8_next_char(p);
        }
        g_free(rects);
    }
    g_free(text);
    g_object_unref(page);
    return out;
}

// Counts matches that don't overlap: "aa" occurs once in "aaa". The needle must not be empty,
// since the search moves on by its length.
inline int countOf(const std::string& haystack, const std::string& needle) {
    int n = 0;
    for (auto at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + needle.size())) ++n;
    return n;
}

}  // namespace plenwick::testing
