#pragma once
// What the annotation reader keeps per document, shared by the files of
// pdf/marks: the first-pass plans of the pages, the marks copy and the page
// text that tells whether marks cover words. Not for use outside pdf/marks.
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <glib-object.h>
#include <poppler.h>

#include "pdf/marks/Fields.h"
#include "pdf/marks/Marks.h"
#include "pdf/marks/PageText.h"
#include "pdf/marks/Poppler.h"

namespace plenwick {
namespace marks {

// What the first pass over a page's annotations decided for one of them,
// before the page text and the marks copy are looked at.
struct Pending {
    enum class Kind {
        shape,          // a shape mark
        kit,            // a kit mark, when the marks copy lists it
        unsureUncovers  // an unsure field with an appearance: does it lie over words?
    };
    Kind kind = Kind::kit;
    pdf::Object annotation;
    std::string subtype;
    Rect rect;
    bool screenOnly = false;
    std::optional<pdf::Object> appearance;
    bool retype = false;
    std::size_t position = 0;  // index in the page's /Annots list
};

struct PagePlan {
    std::vector<Pending> pending;
    std::int64_t leftOut = 0;
    bool secret = false;
    std::int64_t links = 0;
    std::vector<std::string> unsure;
    std::int64_t kits = 0;  // kit entries of pending
};

struct Cache {
    std::optional<bool> needsAppearances;
    std::map<std::int64_t, marks::Collected> collected;
    // First-pass plans of every page, made with the marks copy.
    std::vector<marks::PagePlan> plans;
    bool planned = false;
    // The source as poppler reads it (page text) and the marks copy.
    std::unique_ptr<marks::PopplerFile> kit;
    bool kitTried = false;
    std::unique_ptr<marks::PopplerFile> copy;
    bool copyTried = false;
    // The pages of the copy that hold each page's kit marks, in order: the
    // page itself, then the pages added for it.
    std::vector<std::vector<std::int64_t>> copyPages;
    // Where each page's kit candidates went in the copy, in the order of
    // its plan: the page of the copy that holds it and the name (/NM) it
    // was given there, which tells poppler's annotation for it (poppler
    // refuses some annotations and lists the rest); no page (-1) for a
    // candidate the copy does not hold.
    struct Placed {
        std::int64_t holder = -1;
        std::string name;
    };
    std::vector<std::vector<Placed>> placed;
    // Poppler's annotations of each page of the copy, in order, and their
    // names.
    std::map<std::int64_t, std::vector<PopplerAnnot*>> copyAnnots;
    std::map<std::int64_t, std::vector<std::string>> copyNames;
    // The flags of each page's annotations in the copy as the file gives
    // them, kept once the page's annotations are all hidden: a drawing shows
    // the ones it draws and hides them again, so that a page of many marks
    // costs a few flags per mark drawn, not every annotation's.
    std::map<std::int64_t, std::vector<unsigned>> copyFlags;
    std::size_t flagChanges = 0;
    std::size_t walked = 0;  // annotations poppler's drawings of the copy went through
    // The text of the page read last (its page index, or -1): a page's
    // findings and its word tests ask for the same page in turn, and the
    // texts of a whole document would take most of a megabyte a page.
    std::int64_t textPage = -1;
    marks::PageText text;
    std::map<std::int64_t, std::int64_t> letters;  // letters the page's own content shows
    // Text-field appearances read for the verdicts, and the work left for
    // reading more.
    fields::AppearanceReads appearances;

    ~Cache() {
        for (auto& [page, annots] : copyAnnots)
            for (PopplerAnnot* a : annots) g_object_unref(a);
    }
};

// The document's cache, made on first use.
Cache& cache(const Source& pdf);
// The page text of a page (poppler's, as it reads the source), kept for the
// page read last; null without a page or poppler's reading of it.
const PageText* pageText(const Source& pdf, std::int64_t page);

inline bool isOneOf(const std::string& s, std::initializer_list<const char*> list) {
    for (const char* x : list)
        if (s == x) return true;
    return false;
}

}  // namespace marks
}  // namespace plenwick
