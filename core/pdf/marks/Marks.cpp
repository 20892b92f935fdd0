/*
 * Decides which annotations of a PDF page are to be drawn, draws them, and measures whether they
 * hide words. planAll sorts the annotations of all pages once and writes a marks copy: the source
 * with empty page content and just the annotations poppler is to draw. collect checks that poppler
 * lists the copy's annotations as planned, then turns the plan into marks. Shapes are drawn here
 * with cairo; kit marks come from rendering a page of the copy with its other annotations hidden.
 * The results sit in one Cache per Source, and kit marks cannot be drawn before planning has made
 * the copy.
 */
#include "pdf/marks/Marks.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

#include <glib-object.h>
#include <poppler.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "pdf/marks/Fields.h"
#include "pdf/marks/PageText.h"
#include "pdf/marks/Poppler.h"
#include "pdf/marks/PopplerLock.h"
#include "pdf/marks/Unicode.h"
#include "pdf/scan/ContentScan.h"
#include "platform/pdf/PdfDocument.h"

namespace plenwick {

namespace marks {
namespace {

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
    // Shown on screen but not printed: collect keeps such a mark only when it hides words by
    // itself.
    bool screenOnly = false;
    // Stays empty for a shape mark, since a shape that brings its own stream is planned as a kit
    // mark instead.
    std::optional<pdf::Object> appearance;
    // Asks for the stored appearance to be drawn as it stands. It takes effect for text and choice
    // widgets alone; see retypes.
    bool retype = false;
    std::size_t position = 0;  // index in the page's /Annots list
};

// The result of the first pass for one page. The totals are settled for the annotations already
// judged, while pending waits for the page text and the marks copy; collect adds to leftOut when
// the page's kit marks cannot be matched.
struct PagePlan {
    std::vector<Pending> pending;
    std::int64_t leftOut = 0;
    bool secret = false;
    std::int64_t links = 0;
    std::vector<std::string> unsure;
    std::int64_t kits = 0;  // kit entries of pending
};

}  // namespace
// Work kept for one Source between calls. Entries of the collected and copyAnnots maps are added
// and not erased, and a std::map keeps its nodes in place, so references handed out to them stay
// valid as the maps grow. The page text is the exception: it is replaced as soon as another page's
// text is read.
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
    // Poppler's annotations of each page of the copy, in order.
    std::map<std::int64_t, std::vector<PopplerAnnot*>> copyAnnots;
    // The flags of each page's annotations in the copy as the file gives
    // them, kept once the page's annotations are all hidden: a drawing shows
    // the ones it draws and hides them again, so that a page of many marks
    // costs a few flags per mark drawn, not every annotation's.
    std::map<std::int64_t, std::vector<unsigned>> copyFlags;
    // Counts each flag write on the copy's annotations, including the first hiding of a whole
    // page.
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

    // Gives back the references taken in copyAnnots. A destructor's body runs before the members
    // are destroyed, so the poppler file of the copy still exists while its annotations are
    // released.
    ~Cache() {
        for (auto& [page, annots] : copyAnnots)
            for (PopplerAnnot* a : annots) g_object_unref(a);
    }
};

namespace {

// Creates the state on first use and stores it in the Source, so later calls with the same Source
// share its plans, copy and texts.
Cache& cache(const Source& pdf) {
    auto& c = pdf.cache();
    if (!c) c = std::make_shared<Cache>();
    return *c;
}

bool isOneOf(const std::string& s, std::initializer_list<const char*> list) {
    for (const char* x : list)
        if (s == x) return true;
    return false;
}

std::string withoutSlash(std::string s) {
    if (!s.empty() && s[0] == '/') s.erase(0, 1);
    return s;
}

// Takes two opposite corners in either order: (100, 200) and (50, 150) give the corner (50, 150)
// with width 50 and height 50.
Rect rectOf(double x0, double y0, double x1, double y1) {
    return {std::min(x0, x1), std::min(y0, y1), std::fabs(x1 - x0), std::fabs(y1 - y0)};
}

PopplerFile* kitFile(const Source& pdf) {
    Cache& c = cache(pdf);
    if (!c.kitTried) {
        // Set before the attempt, so a source that poppler cannot open is tried once and not again
        // for each page.
        c.kitTried = true;
        c.kit = PopplerFile::open(pdf.document().sharedBytes());
        // Pages are matched by index only, so poppler must see the same pages.
        if (c.kit && c.kit->pageCount() != pdf.pageCount()) c.kit.reset();
    }
    return c.kit.get();
}

// None when poppler could not open the source or counted a different number of pages; callers
// treat that as a page without text.
PopplerPage* kitPage(const Source& pdf, std::int64_t page) {
    PopplerFile* f = kitFile(pdf);
    return f ? f->page(page) : nullptr;
}

// The page's text in the frame of the source page, read through a cache of one page. The pointer
// refers to that cache, so it must not be kept across a call for another page.
const PageText* pageText(const Source& pdf, std::int64_t page) {
    Cache& c = cache(pdf);
    if (c.textPage == page) return &c.text;
    PopplerPage* p = kitPage(pdf, page);
    auto dict = pdf.document().page(page);
    // Checked before the cached text is touched: a page that cannot be read leaves the last page's
    // text usable.
    if (!p || !dict) return nullptr;
    // The old text is dropped and the index cleared before the new text is built. If building
    // throws, the cache then names no page, rather than naming one page while holding another's
    // text.
    c.text = PageText();
    c.textPage = -1;
    c.text = PageText(p, PageFrame::of(*dict));
    c.textPage = page;
    // Poppler's own copy of the text stays with its page object: let it go.
    c.kit->release(page);
    return &c.text;
}

// ---------------------------------------------------------------------------
// First pass

// The entries of a page's /Annots list (a lone dictionary reads as a list of
// one), references not followed.
std::vector<pdf::Object> annotationEntries(const pdf::Object& page) {
    auto value = pdf::entry(page, "Annots");
    if (!value) return {};
    if (pdf::isDictionary(*value)) return {*value};
    return pdf::elements(*value);
}

// Judges one page's annotations in list order, which pending keeps because later marks paint over
// earlier ones. An annotation passes through its class, the shape test, the field verdict and the
// kit test; the first of these that settles it ends its turn. Neither the page text nor the copy
// is used here, so the plans can decide what goes into the copy.
PagePlan plan(const Source& pdf, const pdf::Object& page, bool needs) {
    PagePlan result;
    // The annotation dictionaries, each with its index in the list.
    std::vector<std::pair<std::size_t, pdf::Object>> annots;
    const std::vector<pdf::Object> entries = annotationEntries(page);
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (auto a = pdf::asDictionary(entries[i])) annots.emplace_back(i, *a);
    // Beyond the bound, annotations are counted as left out rather than read.
    if (annots.size() > kMaxAnnotations) result.leftOut += static_cast<std::int64_t>(annots.size() - kMaxAnnotations);
    for (std::size_t k = 0; k < std::min(annots.size(), kMaxAnnotations); ++k) {
        const auto& [position, a] = annots[k];
        auto subtype = pdf::name(a, "Subtype");
        auto rect = normalizedRect(a);
        // Without a subtype or a usable rectangle an annotation is passed over and not counted as
        // left out.
        if (!subtype || !rect) continue;

        // Links are counted before the class is known, so a hidden link counts too: one with its
        // own /Dest, or with a GoTo action.
        if (*subtype == "Link") {
            if (pdf::entry(a, "Dest"))
                ++result.links;
            else if (auto action = pdf::dictionary(a, "A"); action && pdf::name(*action, "S") == "GoTo")
                ++result.links;
        }

        const AnnotationClass klass = annotationClass(a, *subtype, pdf.layers());
        // A left-out annotation would be visible but cannot be rendered faithfully, so it is
        // counted; one that is not shown leaves no trace in the plan.
        if (klass == AnnotationClass::leftOut) {
            ++result.leftOut;
            continue;
        }
        if (klass == AnnotationClass::notShown) continue;
        const bool screenOnly = klass == AnnotationClass::screenOnly;

        const std::optional<pdf::Object> look = appearance(a);
        bool retype = false;
        if (!look) {
            // Three outcomes: no value means the subtype is not a shape and the tests go on; false
            // means a shape with nothing to paint, dropped without being counted; true means it is
            // drawn here.
            if (auto shape = shapeMark(a, *subtype)) {
                if (*shape) result.pending.push_back({Pending::Kind::shape, a, *subtype, *rect, screenOnly, {}, false, position});
                continue;
            }
        } else {
            // With a stored stream, the stream is what should show, unless the form asks readers
            // to build the looks anew. The verdict below can still turn this on for a text field.
            retype = !needs;
        }

        if (*subtype == "Widget" && fields::inheritedName(a, "FT") == "Tx") {
            // The reads are shared by the whole document, so widgets that use one appearance
            // stream do not each pay for decoding it, and all pages draw on one budget.
            switch (fields::fieldVerdict(a, page, look, needs, cache(pdf).appearances)) {
            case fields::FieldVerdict::secret:
                if (!screenOnly) result.secret = true;
                continue;
            case fields::FieldVerdict::unsure:
                // An unsure field is reported by name and not drawn. When it has an appearance it
                // also stays pending, because leaving it out may uncover words that the appearance
                // would have hidden.
                if (!screenOnly) {
                    ++result.leftOut;
                    result.unsure.push_back(fields::fieldName(a));
                    if (look)
                        result.pending.push_back(
                            {Pending::Kind::unsureUncovers, a, *subtype, *rect, false, look, false, position});
                }
                continue;
            case fields::FieldVerdict::drawAppearance:
                // Overrides the form's wish for built looks. The break leaves the switch only, so
                // the widget goes on to the kit test.
                retype = true;
                break;
            case fields::FieldVerdict::fine:
                break;
            }
        }

        switch (kitDrawing(a, *subtype, look, needs)) {
        case KitDrawing::invisible:
            continue;
        case KitDrawing::leftOut:
            ++result.leftOut;
            continue;
        case KitDrawing::drawable:
            break;
        }
        result.pending.push_back({Pending::Kind::kit, a, *subtype, *rect, screenOnly, look, retype, position});
        // Must grow with each pending entry of kind kit: the number of copy pages and the check of
        // poppler's list in collect are both worked out from it.
        ++result.kits;
    }
    return result;
}

// Whether the widget enters the copy as a Stamp. As a Stamp it is no longer a form field to
// poppler, so its stream is drawn instead of a look built from the field's value. Buttons and
// signature fields keep their subtype.
bool retypes(const Pending& p) {
    if (p.subtype != "Widget" || !p.retype) return false;
    auto ft = fields::inheritedName(p.annotation, "FT");
    return ft == "Tx" || ft == "Ch";
}

// Plans every page once, then makes the marks copy: the source again, each
// page without content and with only its kit candidates as annotations.
void planAll(const Source& pdf) {
    Cache& c = cache(pdf);
    if (c.planned) return;
    // Set first, so a failure further down is not repeated for each page; pages without a plan or
    // a copy are then handled in collect.
    c.planned = true;
    const bool needs = needsAppearances(pdf);
    const auto& pages = pdf.document().pages();
    c.plans.reserve(pages.size());
    std::int64_t kits = 0;
    for (const auto& page : pages) {
        c.plans.push_back(plan(pdf, page, needs));
        kits += c.plans.back().kits;
    }
    // With no kit marks there is nothing for poppler to draw, and the cost of writing and
    // reopening a second document is saved.
    if (kits == 0) return;

    c.copyTried = true;
    try {
        // Opened afresh from the same bytes, because the pages are edited below and the source's
        // own objects must stay as they are.
        auto doc = pdf::Document::open(pdf.document().sharedBytes());
        if (!doc || doc->pageCount() != pdf.pageCount()) return;
        QPDF& q = doc->qpdf();
        const bool adds = std::any_of(c.plans.begin(), c.plans.end(),
                                      [](const PagePlan& p) { return p.kits > std::int64_t(kCopyPageMarks); });
        // Pages added are copies of a page's dictionary: it must hold what it
        // inherits first.
        if (adds) q.pushInheritedAttributesToPage();
        std::vector<pdf::Object> added;
        c.copyPages.assign(pages.size(), {});
        for (std::int64_t i = 0; i < doc->pageCount(); ++i) {
            pdf::Object page = doc->pages()[static_cast<std::size_t>(i)];
            const PagePlan& p = c.plans[static_cast<std::size_t>(i)];
            // Only the entries that are kit marks are read again.
            const std::vector<pdf::Object> entries = annotationEntries(page);
            std::vector<pdf::Object> lists = {pdf::Object::newArray()};
            for (const Pending& entry : p.pending) {
                // An entry skipped here makes the copy's list shorter than planned. collect
                // notices the difference in counts and leaves out the page's kit marks, rather
                // than pairing marks with the wrong annotations.
                if (entry.kind != Pending::Kind::kit || entry.position >= entries.size()) continue;
                std::optional<pdf::Object> found = pdf::asDictionary(entries[entry.position]);
                if (!found) continue;
                pdf::Object a = *found;
                // Poppler lists an annotation only with a well-formed /Rect.
                a.replaceKey("/Rect", pdf::Object::newArray({pdf::Object::newReal(entry.rect.minX(), 4),
                                                              pdf::Object::newReal(entry.rect.minY(), 4),
                                                              pdf::Object::newReal(entry.rect.maxX(), 4),
                                                              pdf::Object::newReal(entry.rect.maxY(), 4)}));
                if (retypes(entry)) a.replaceKey("/Subtype", pdf::Object::newName("/Stamp"));
                // A full list starts another, which becomes an added page. With 100 marks a page,
                // 250 marks would make lists of 100, 100 and 50. Smaller pages keep down the
                // number of annotations poppler walks through for one mark.
                if (lists.back().getArrayNItems() >= static_cast<int>(kCopyPageMarks))
                    lists.push_back(pdf::Object::newArray());
                lists.back().appendItem(a);
            }
            // With empty content, a rendering of the copy's page paints its annotations and
            // nothing of the page itself.
            page.replaceKey("/Contents", q.newStream(std::string()));
            page.replaceKey("/Annots", lists.front());
            std::vector<std::int64_t>& holders = c.copyPages[static_cast<std::size_t>(i)];
            // The page itself holds the first list, even an empty one, so a page has at least one
            // holder.
            holders.push_back(i);
            for (std::size_t k = 1; k < lists.size(); ++k) {
                // Copied after /Contents was emptied, so the added page has no content either;
                // just its /Annots differs.
                pdf::Object more = page.shallowCopy();
                more.replaceKey("/Annots", lists[k]);
                // The index the page will have once appended. It is taken before the push, so with
                // 10 source pages and 2 added so far, this one becomes page 12.
                holders.push_back(pdf.pageCount() + static_cast<std::int64_t>(added.size()));
                added.push_back(q.makeIndirectObject(more));
            }
        }
        QPDFPageDocumentHelper helper(q);
        // Appended at the end and in the order collected; the indexes stored in copyPages depend
        // on both.
        for (const pdf::Object& page : added) helper.addPage(QPDFPageObjectHelper(page), false);
        const std::int64_t copyPageCount = pdf.pageCount() + static_cast<std::int64_t>(added.size());
        QPDFWriter w(q);
        w.setOutputMemory();
        // The copy is written without encryption, so the bytes alone are enough to open it again.
        w.setPreserveEncryption(false);
        // Stream data is copied as it stands: nothing is decoded again.
        w.setStreamDataMode(qpdf_s_preserve);
        w.setMinimumPDFVersion("1.7");
        w.write();
        auto buffer = w.getBufferSharedPointer();
        std::string bytes(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
        auto copy = PopplerFile::open(std::move(bytes));
        // The copy is used only if poppler sees the expected number of pages, since marks refer to
        // its pages by index.
        if (copy && copy->pageCount() == copyPageCount) c.copy = std::move(copy);
    } catch (...) {
        // copyPages may already be filled at this point. Without a copy, copyAnnots gives none,
        // and collect then counts the kit marks as left out.
        c.copy.reset();
    }
}

// Poppler's annotations of a page of the marks copy, in order.
const std::vector<PopplerAnnot*>* copyAnnots(const Source& pdf, std::int64_t page) {
    // Lists a page once and keeps the result, so the positions stored in marks as copyIndex go on
    // meaning the same annotations.
    Cache& c = cache(pdf);
    if (auto it = c.copyAnnots.find(page); it != c.copyAnnots.end()) return &it->second;
    if (!c.copy) return nullptr;
    PopplerPage* p = c.copy->page(page);
    if (!p) return nullptr;
    std::vector<PopplerAnnot*> annots;
    GList* mapping = poppler_page_get_annot_mapping(p);
    for (GList* l = mapping; l; l = l->next) {
        auto* m = static_cast<PopplerAnnotMapping*>(l->data);
        // Freeing the mapping drops the references it holds, so one of our own is taken here; the
        // Cache destructor releases it.
        annots.push_back(POPPLER_ANNOT(g_object_ref(m->annot)));
    }
    poppler_page_free_annot_mapping(mapping);
    return &c.copyAnnots.emplace(page, std::move(annots)).first->second;
}

// Builds the mark for a kit entry. copyPage and copyIndex say where drawSynthesised finds its
// annotation, so they must match the order in which planAll filled the lists.
Mark kitMark(const Pending& p, std::int64_t copyPage, std::int64_t copyIndex) {
    Mark m;
    m.kind = Mark::Kind::kit;
    m.annotation = p.annotation;
    m.subtype = p.subtype;
    m.rect = p.rect;
    m.kitType = retypes(p) ? "Stamp" : p.subtype;
    m.appearance = p.appearance;
    // Without an appearance there is no form box to fit, and the matrix keeps its default.
    if (p.appearance) m.matrix = appearanceMatrix(*p.appearance, p.rect);
    m.oc = pdf::dictionary(p.annotation, "OC");
    // A widget whose look the viewer builds from its value, or any mark
    // without an appearance stream.
    const auto ft = p.subtype == "Widget" ? fields::inheritedName(p.annotation, "FT") : std::nullopt;
    m.synthesised = !p.appearance || ((ft == "Tx" || ft == "Ch") && !retypes(p));
    m.copyPage = copyPage;
    m.copyIndex = copyIndex;
    return m;
}

Mark shapeOf(const Pending& p) {
    Mark m;
    m.kind = Mark::Kind::shape;
    m.annotation = p.annotation;
    m.subtype = p.subtype;
    m.rect = p.rect;
    return m;
}

// The second pass for one page: confirms that the copy matches the plan, then goes through pending
// in order, drops screen-only marks that hide no words and notes whether left-out marks uncover
// any. A page outside the plans gives an empty result.
Collected collect(const Source& pdf, std::int64_t page) {
    planAll(pdf);
    Cache& c = cache(pdf);
    Collected result;
    if (page < 0 || page >= static_cast<std::int64_t>(c.plans.size())) return result;
    const PagePlan& p = c.plans[static_cast<std::size_t>(page)];
    result.leftOut = p.leftOut;
    result.secret = p.secret;
    result.links = p.links;
    result.unsure = p.unsure;

    // The copy lists this page's kit candidates one for one, or the page's
    // candidates cannot be told apart and are all left out.
    constexpr auto perPage = static_cast<std::int64_t>(kCopyPageMarks);
    const std::vector<std::int64_t>* holders =
        static_cast<std::size_t>(page) < c.copyPages.size() ? &c.copyPages[static_cast<std::size_t>(page)] : nullptr;
    // The number of holders is the kit count divided by the page limit, rounded up, and at least
    // 1. With a limit of 100, 250 marks need (250 + 99) / 100 = 3 pages, and 0 marks still need 1.
    bool found = holders && static_cast<std::int64_t>(holders->size()) ==
                                std::max<std::int64_t>(1, (p.kits + perPage - 1) / perPage);
    for (std::size_t k = 0; found && k < holders->size(); ++k) {
        const std::vector<PopplerAnnot*>* listed = copyAnnots(pdf, (*holders)[k]);
        // The last holder has the remainder: for 250 marks and a limit of 100, the page with k = 2
        // must list min(250 - 200, 100) = 50.
        const std::int64_t held = std::min(p.kits - static_cast<std::int64_t>(k) * perPage, perPage);
        found = listed && static_cast<std::int64_t>(listed->size()) == held;
    }

    std::int64_t kitIndex = 0;
    std::size_t screenTests = 0;
    // Screen-only marks are drawn only when they hide words; past the bound
    // they are not measured (and, not printing, not drawn).
    auto coversAlone = [&](const Mark& m) {
        // The counter is raised first and the && stops there once the bound is passed, so no
        // further mark is rendered for the test.
        return ++screenTests <= kMaxScreenOnlyTests && coversWords(pdf, {m}, page);
    };
    for (const Pending& entry : p.pending) {
        switch (entry.kind) {
        case Pending::Kind::unsureUncovers:
            if (!wordsUnder(pdf, page, entry.rect, false).empty()) result.uncovers = true;
            break;
        case Pending::Kind::shape: {
            Mark m = shapeOf(entry);
            if (entry.screenOnly && !coversAlone(m)) break;
            result.list.push_back(std::move(m));
            break;
        }
        case Pending::Kind::kit: {
            // Advances for a mark that is then dropped as well, because that mark still takes up a
            // place in the copy. Index 250 with a limit of 100 lies on the third holder at
            // position 50.
            const std::int64_t index = kitIndex++;
            if (!found) {
                ++result.leftOut;
                // A left-out mark matters more when it had an appearance and a subtype that can
                // cover: words under it would then be readable in the result though readers see
                // them hidden.
                if (entry.appearance && !nonCoveringSubtypes().count(entry.subtype) &&
                    !wordsUnder(pdf, page, entry.rect, false).empty())
                    result.uncovers = true;
                break;
            }
            Mark m = kitMark(entry, (*holders)[static_cast<std::size_t>(index / perPage)], index % perPage);
            if (entry.screenOnly && !coversAlone(m)) break;
            result.list.push_back(std::move(m));
            break;
        }
        }
    }
    return result;
}

// ---------------------------------------------------------------------------
// Drawing

void setColor(cairo_t* cr, const Color& c, double alpha) { cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha); }

// The dash pattern of a dashed border, or none for a solid line: only when
// some entry is above 0 and none below, and only when the dashes stay few
// enough to draw along a path of the given length.
std::vector<double> dashes(const pdf::Object& a, double pathLength) {
    auto bs = pdf::dictionary(a, "BS");
    if (!bs || pdf::name(*bs, "S") != "D") return {};
    // The pattern used when the border style names no /D array; an array that is present but empty
    // gives a solid line.
    std::vector<double> d = {3};
    if (auto array = pdf::array(*bs, "D")) d = pdf::numbers(*array);
    if (d.empty() || d.size() > 64) return {};
    double period = 0;
    bool positive = false;
    for (double x : d) {
        // Written as a negated comparison so that NaN, which fails every comparison, is refused
        // too.
        if (!(x >= 0) || !std::isfinite(x)) return {};
        positive = positive || x > 0;
        period += x;
    }
    // An odd pattern swaps dashes and gaps on its second round, so it repeats after twice its sum:
    // [3] repeats after 6, [3 2] after 5.
    if (d.size() % 2 == 1) period *= 2;
    if (!positive || period < kMinDashPeriod) return {};
    if (pathLength / period > kMaxDashes) return {};
    return d;
}

// Draws a zigzag along the bottom of each quadrilateral, rising 2 units and moving 2 units
// sideways a step. The step budget is shared by all quadrilaterals of the annotation, so a long
// list cannot multiply the work.
void drawSquiggly(const pdf::Object& a, cairo_t* cr, const Rect& visible) {
    std::vector<double> q;
    if (auto array = pdf::array(a, "QuadPoints")) q = pdf::numbers(*array);
    std::int64_t steps = 0;
    bool any = false;
    // Eight numbers make one quadrilateral; an incomplete group at the end is ignored.
    for (std::size_t g = 0; g + 8 <= q.size() && steps < kMaxSquigglySteps; g += 8) {
        double minX = q[g], maxX = q[g], minY = q[g + 1];
        for (int i = 0; i < 4; ++i) {
            minX = std::min(minX, q[g + 2 * i]);
            maxX = std::max(maxX, q[g + 2 * i]);
            minY = std::min(minY, q[g + 2 * i + 1]);
        }
        if (!std::isfinite(minX) || !std::isfinite(maxX) || !std::isfinite(minY)) continue;
        const double base = minY + 1, top = base + 2;
        if (top < visible.minY() - 2 || base > visible.maxY() + 2) continue;
        // Only the visible part of the line is walked: a squiggle beyond it
        // cannot show, and a file's numbers must not drive the loop.
        double x = minX;
        bool up = true;
        if (x < visible.minX() - 4) {
            // Skips whole waves of 4 units, one step up and one down, so the visible part looks
            // the same as if the line had been walked from its start. From x = 0 with the visible
            // edge at 103, floor(99 / 4) * 4 = 96 units are skipped.
            const double skip = std::floor((visible.minX() - 4 - x) / 4) * 4;
            x += skip;
        }
        const double end = std::min(maxX, visible.maxX() + 4);
        if (x > end) continue;
        cairo_move_to(cr, x, base);
        any = true;
        while (x < end && steps < kMaxSquigglySteps) {
            x += 2;
            cairo_line_to(cr, x, up ? top : base);
            up = !up;
            ++steps;
        }
    }
    if (!any) return;
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

}  // namespace

// ---------------------------------------------------------------------------
// Dictionary readers

const std::unordered_set<std::string>& nonCoveringSubtypes() {
    static const std::unordered_set<std::string> set = {
        "Link",        "Popup",     "Text",      "FileAttachment", "Sound", "Movie",    "Screen", "RichMedia",
        "3D",          "PrinterMark", "Underline", "Squiggly",     "StrikeOut", "Caret", "Line"};
    return set;
}

std::optional<Rect> normalizedRect(const pdf::Object& annotation) {
    auto array = pdf::array(annotation, "Rect");
    if (!array) return std::nullopt;
    // Four finite numbers are required; further ones are ignored. The corners may come in either
    // order.
    const std::vector<double> n = pdf::numbers(*array);
    if (n.size() < 4) return std::nullopt;
    for (int i = 0; i < 4; ++i)
        if (!std::isfinite(n[i])) return std::nullopt;
    return rectOf(n[0], n[1], n[2], n[3]);
}

std::optional<pdf::Object> appearance(const pdf::Object& annotation) { return fields::appearanceStream(annotation); }

// Says whether /N is a dictionary of looks by state. Together with a missing appearance stream,
// this means that the current state has no look, which differs from having no appearance at all.
bool hasAppearanceEntry(const pdf::Object& annotation) {
    auto ap = pdf::dictionary(annotation, "AP");
    return ap && pdf::dictionary(*ap, "N").has_value();
}

// /BS takes precedence over /Border, even when it has no /W and so yields the default of 1. A
// /Border of [0 0 2] gives 2, one with fewer than three items gives 1, and negative widths become
// 0.
double borderWidth(const pdf::Object& annotation) {
    if (auto bs = pdf::dictionary(annotation, "BS")) {
        auto w = pdf::number(*bs, "W");
        return w && std::isfinite(*w) ? std::max(*w, 0.0) : 1.0;
    }
    if (auto border = pdf::array(annotation, "Border")) {
        const auto items = pdf::elements(*border);
        if (items.size() >= 3) {
            auto w = pdf::asNumber(items[2]);
            return w && std::isfinite(*w) ? std::max(*w, 0.0) : 1.0;
        }
    }
    return 1.0;
}

// The number of components selects the colour space: 1 grey, 3 RGB, 4 CMYK. An empty array or any
// other count gives none, which callers take as nothing to paint.
std::optional<Color> color(const pdf::Object& annotation, std::string_view key) {
    auto array = pdf::array(annotation, key);
    if (!array) return std::nullopt;
    std::vector<double> n = pdf::numbers(*array);
    // Components are held to 0...1, and those that are not finite count as 0.
    for (double& x : n) x = std::isfinite(x) ? std::clamp(x, 0.0, 1.0) : 0.0;
    switch (n.size()) {
    case 1:
        return Color::gray(n[0]);
    case 3:
        return Color{n[0], n[1], n[2], 1};
    case 4:
        // CMYK is converted by simple multiplication: 0 1 1 0 becomes pure red, and with black at
        // 0.5 the red falls to (1 - 0) * (1 - 0.5) = 0.5.
        return Color{(1 - n[0]) * (1 - n[3]), (1 - n[1]) * (1 - n[3]), (1 - n[2]) * (1 - n[3]), 1};
    default:
        return std::nullopt;
    }
}

bool isFilled(const pdf::Object& annotation, const std::string& subtype) {
    return isOneOf(subtype, {"Square", "Circle", "Polygon"}) && color(annotation, "IC").has_value();
}

AnnotationClass annotationClass(const pdf::Object& a, const std::string& subtype, const LayerStates* layers) {
    // In /F, bit 2 means hidden, 4 print and 32 no view. Without /F the value is 0, so an ordinary
    // mark such as a Square is screen-only; with 4 it is drawn.
    const long long f = pdf::integer(a, "F").value_or(0);
    if (f & 2) return AnnotationClass::notShown;
    // A mark goes with its layer, whether the annotation or its appearance stream names the layer.
    // Without layer states this test is passed over.
    if (layers) {
        if (auto oc = pdf::dictionary(a, "OC"); oc && !layers->isVisible(*oc)) return AnnotationClass::notShown;
        if (auto look = appearance(a))
            if (auto oc = pdf::dictionary(*look, "OC"); oc && !layers->isVisible(*oc)) return AnnotationClass::notShown;
    }
    const bool print = (f & 4) != 0;
    // No view with print set (36) shows on paper but not on screen. One drawing cannot honour
    // both, so such a mark is counted as left out, apart from three subtypes treated as not shown.
    if (f & 32) {
        if (!print) return AnnotationClass::notShown;
        return isOneOf(subtype, {"Popup", "Link", "Text"}) ? AnnotationClass::notShown : AnnotationClass::leftOut;
    }
    if (isOneOf(subtype, {"Popup", "TrapNet", "Redact"})) return AnnotationClass::notShown;
    // These subtypes are taken into account only when they print; unlike other marks, they do not
    // become screen-only.
    if (isOneOf(subtype, {"Text", "FileAttachment", "Sound", "Movie", "Screen", "RichMedia", "3D"}))
        return print ? AnnotationClass::drawn : AnnotationClass::notShown;
    if (subtype == "Link") {
        if (!print) return AnnotationClass::notShown;
        // borderWidth answers 1 when there is no border entry at all, so the presence of one has
        // to be asked separately, or plain links would be given a frame.
        const bool bordered = pdf::array(a, "Border") || pdf::dictionary(a, "BS");
        return bordered && borderWidth(a) > 0 ? AnnotationClass::drawn : AnnotationClass::notShown;
    }
    return print ? AnnotationClass::drawn : AnnotationClass::screenOnly;
}

// Says whether poppler has something to draw for an annotation that is not a shape. Invisible
// means readers show nothing, so nothing is lost; leftOut means something may be missing and is
// counted.
KitDrawing kitDrawing(const pdf::Object& a, const std::string& subtype, const std::optional<pdf::Object>& look,
                      bool needsAppearances) {
    if (look) return KitDrawing::drawable;
    if (subtype == "Widget") {
        if (hasAppearanceEntry(a)) return KitDrawing::invisible;  // its state has no appearance
        auto ft = fields::inheritedName(a, "FT");
        if (!ft) return KitDrawing::invisible;
        // A form that asks readers to build its looks shows every field's
        // border and background, and a button's caption, value or none.
        if (needsAppearances && builtLookShows(a)) return KitDrawing::drawable;
        if (*ft == "Tx" || *ft == "Ch") return fields::hasValue(a) ? KitDrawing::drawable : KitDrawing::invisible;
        if (*ft == "Btn") {
            // The state comes from the widget's own /AS, then from the field's inherited /V, and
            // is Off when neither exists. Off shows nothing.
            std::string state = pdf::name(a, "AS").value_or(fields::inheritedName(a, "V").value_or("Off"));
            return state == "Off" ? KitDrawing::invisible : KitDrawing::drawable;
        }
        return KitDrawing::invisible;
    }
    if (isOneOf(subtype, {"Highlight", "Underline", "StrikeOut", "Ink", "Line", "FreeText", "Text", "Link"}))
        return KitDrawing::drawable;
    if (isOneOf(subtype, {"PrinterMark", "Watermark"})) return KitDrawing::invisible;
    // A subtype not known to be drawable without a stream, such as a Stamp, counts as left out.
    return KitDrawing::leftOut;
}

bool builtLookShows(const pdf::Object& a) {
    auto mk = pdf::dictionary(a, "MK");
    if (!mk) return false;
    // color gives none for an empty array, so a transparent border or background does not count as
    // visible.
    if (color(*mk, "BC") || color(*mk, "BG")) return true;
    auto caption = pdf::string(*mk, "CA");
    return caption && !caption->empty();
}

// None for a subtype that is not a shape; otherwise whether the shape paints anything. A Square
// without fill needs a /C colour and a width above 0, while Caret and Squiggly fall back to black
// and so do paint.
std::optional<bool> shapeMark(const pdf::Object& a, const std::string& subtype) {
    if (isOneOf(subtype, {"Square", "Circle", "Polygon", "PolyLine"}))
        return isFilled(a, subtype) || (color(a, "C") && borderWidth(a) > 0);
    if (isOneOf(subtype, {"Caret", "Squiggly"})) return true;
    return std::nullopt;
}

// The matrix that places a form's content on the rectangle: the form's own /Matrix, then a scaling
// and a shift. For the box 0 0 100 50, the matrix 0 1 -1 0 0 0 and a rectangle 50 by 100 at (10,
// 20), the turned box spans x -50...0 and y 0...100. Both scales are 1, the shift is (60, 20), and
// the result is 0 1 -1 0 60 20.
std::array<double, 6> appearanceMatrix(const pdf::Object& stream, const Rect& rect) {
    std::array<double, 6> m{1, 0, 0, 1, 0, 0};
    if (auto array = pdf::array(stream, "Matrix")) {
        const auto n = pdf::numbers(*array);
        if (n.size() == 6 && std::all_of(n.begin(), n.end(), [](double x) { return std::isfinite(x); }))
            std::copy(n.begin(), n.end(), m.begin());
    }
    Rect box{0, 0, rect.width, rect.height};
    if (auto array = pdf::array(stream, "BBox")) {
        const auto n = pdf::numbers(*array);
        if (n.size() >= 4) box = rectOf(n[0], n[1], n[2], n[3]);
    }
    // The box as the matrix turns it, then fitted onto the rectangle.
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (double x : {box.minX(), box.maxX()})
        for (double y : {box.minY(), box.maxY()}) {
            const double tx = m[0] * x + m[2] * y + m[4], ty = m[1] * x + m[3] * y + m[5];
            x0 = std::min(x0, tx);
            x1 = std::max(x1, tx);
            y0 = std::min(y0, ty);
            y1 = std::max(y1, ty);
        }
    // A box without extent in one direction keeps the scale 1, which avoids a division by zero.
    const double sx = x1 - x0 > 0 ? rect.width / (x1 - x0) : 1, sy = y1 - y0 > 0 ? rect.height / (y1 - y0) : 1;
    const double tx = rect.minX() - x0 * sx, ty = rect.minY() - y0 * sy;
    return {m[0] * sx, m[1] * sy, m[2] * sx, m[3] * sy, m[4] * sx + tx, m[5] * sy + ty};
}

// Paints a shape mark from its dictionary in page space. visible bounds the work for squiggles
// alone. Each early return must first undo the cairo_save.
void drawShape(const pdf::Object& a, cairo_t* cr, const Rect& visible) {
    auto rect = normalizedRect(a);
    auto subtype = pdf::name(a, "Subtype");
    if (!rect || !subtype) return;
    cairo_save(cr);
    double alpha = 1;
    if (auto ca = pdf::number(a, "CA"); ca && std::isfinite(*ca)) alpha = std::clamp(*ca, 0.0, 1.0);
    const Color black = Color::gray(0);

    if (*subtype == "Caret") {
        setColor(cr, color(a, "C").value_or(black), alpha);
        const double minX = rect->minX(), minY = rect->minY(), midX = rect->midX(), maxX = rect->maxX(),
                     maxY = rect->maxY();
        // Quadratic curves as cubic ones: control points two thirds of the way.
        const double lift = maxY + 2.0 / 3 * (minY - maxY);
        // Both curves take the middle of the base as their quadratic control point, which gives
        // the caret its concave sides. With minY 0 and maxY 30, lift is 30 - 20 = 10.
        cairo_move_to(cr, minX, minY);
        cairo_curve_to(cr, minX + 2.0 / 3 * (midX - minX), minY, midX, lift, midX, maxY);
        cairo_curve_to(cr, midX, lift, maxX + 2.0 / 3 * (midX - maxX), minY, maxX, minY);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
        cairo_fill(cr);
        cairo_restore(cr);
        return;
    }
    if (*subtype == "Squiggly") {
        setColor(cr, color(a, "C").value_or(black), alpha);
        drawSquiggly(a, cr, visible);
        cairo_restore(cr);
        return;
    }

    const double w = borderWidth(a);
    Rect r = *rect;
    if (auto rd = pdf::array(a, "RD")) {
        const auto n = pdf::numbers(*rd);
        if (n.size() == 4 && std::all_of(n.begin(), n.end(), [](double x) { return std::isfinite(x); }))
            r = {r.x + n[0], r.y + n[1], r.width - n[0] - n[2], r.height - n[1] - n[3]};
    }
    if (r.width < 0 || r.height < 0) {
        cairo_restore(cr);
        return;
    }
    // Moves the outline inwards by half the line width, so the stroke's outer edge stays on the
    // rectangle. A width of 4 on a 10-wide box leaves 6; a width of 30 is capped at an inset of 5
    // and leaves 0, not a negative size.
    const double ix = std::min(r.width / 2, w / 2), iy = std::min(r.height / 2, w / 2);
    r = {r.x + ix, r.y + iy, r.width - 2 * ix, r.height - 2 * iy};

    double length = 0;
    if (*subtype == "Square") {
        cairo_rectangle(cr, r.x, r.y, r.width, r.height);
        length = 2 * (r.width + r.height);
    } else if (*subtype == "Circle") {
        // A scale of 0 has no inverse and would put the cairo context into an error state, so a
        // flat circle adds no path.
        if (r.width > 0 && r.height > 0) {
            cairo_save(cr);
            cairo_translate(cr, r.midX(), r.midY());
            cairo_scale(cr, r.width / 2, r.height / 2);
            cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
            // Undoes the scaling before the stroke. The path keeps its shape, while the pen stays
            // round instead of being stretched with the ellipse.
            cairo_restore(cr);
        }
        length = M_PI * (r.width + r.height);
    } else {
        std::vector<double> v;
        if (auto array = pdf::array(a, "Vertices")) v = pdf::numbers(*array);
        // Two numbers make a vertex, hence twice the bound; vertices beyond it are dropped.
        if (v.size() > 2 * kMaxVertices) v.resize(2 * kMaxVertices);
        if (v.size() >= 4) {
            cairo_move_to(cr, v[0], v[1]);
            for (std::size_t i = 2; i + 1 < v.size(); i += 2) {
                cairo_line_to(cr, v[i], v[i + 1]);
                length += std::hypot(v[i] - v[i - 2], v[i + 1] - v[i - 1]);
            }
            if (*subtype == "Polygon") cairo_close_path(cr);
        }
    }
    // Overflowing or undefined lengths become infinite, which makes dashes choose a solid line.
    // NaN would slip past its comparison.
    if (!std::isfinite(length)) length = INFINITY;

    // A PolyLine may carry /IC, but isFilled refuses it, so an open line is not filled. The path
    // is preserved for the stroke that follows.
    if (auto fill = color(a, "IC"); fill && isFilled(a, *subtype)) {
        setColor(cr, *fill, alpha);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
        cairo_fill_preserve(cr);
    }
    if (auto stroke = color(a, "C"); stroke && w > 0) {
        setColor(cr, *stroke, alpha);
        cairo_set_line_width(cr, w);
        const auto d = dashes(a, length);
        if (!d.empty()) cairo_set_dash(cr, d.data(), static_cast<int>(d.size()), 0);
        cairo_stroke_preserve(cr);
    }
    // The path is not part of what cairo_restore brings back, so it is cleared here to keep it out
    // of the caller's next drawing.
    cairo_new_path(cr);
    cairo_restore(cr);
}

// ---------------------------------------------------------------------------
// Page operations

bool needsAppearances(const Source& pdf) {
    Cache& c = cache(pdf);
    if (!c.needsAppearances) {
        bool needs = false;
        if (auto catalog = pdf.document().catalog())
            if (auto form = pdf::dictionary(*catalog, "AcroForm"))
                needs = pdf::boolean(*form, "NeedAppearances") == std::optional<bool>(true);
        c.needsAppearances = needs;
    }
    return *c.needsAppearances;
}

// True for a form that lives in its XFA data alone: /XFA is present and /Fields is missing or
// empty. A form that also lists ordinary fields is not counted.
bool isXFAForm(const Source& pdf) {
    auto catalog = pdf.document().catalog();
    if (!catalog) return false;
    auto form = pdf::dictionary(*catalog, "AcroForm");
    if (!form || !pdf::has(*form, "XFA")) return false;
    auto fields = pdf::array(*form, "Fields");
    return !fields || pdf::elements(*fields).empty();
}

// Collects a page once. An empty result after a failure is kept as well, so the page is not tried
// again.
const Collected& collected(const Source& pdf, std::int64_t page) {
    Cache& c = cache(pdf);
    if (auto it = c.collected.find(page); it != c.collected.end()) return it->second;
    Collected result;
    try {
        result = collect(pdf, page);
    } catch (...) {
        // Only memory can fail here; nothing is drawn rather than a half list.
        result = {};
    }
    return c.collected.emplace(page, std::move(result)).first->second;
}

const std::vector<Mark>& pageMarks(const Source& pdf, std::int64_t page) { return collected(pdf, page).list; }

std::size_t appearanceScans(const Source& pdf) { return cache(pdf).appearances.scans(); }

std::size_t flagChanges(const Source& pdf) { return cache(pdf).flagChanges; }

std::vector<Rect> wordsUnder(const Source& pdf, std::int64_t page, const Rect& rect, bool numbers) {
    const PageText* text = pageText(pdf, page);
    // A page whose text cannot be read gives the same empty list as a rectangle without words.
    if (!text) return {};
    return marks::wordsUnder(*text, rect, numbers);
}

namespace {

// Draws the annotations at shown (positions among the annotations of page
// `holder` of the copy) with poppler, in one rendering of that page, in the
// frame of the source page `frame`.
void drawCopyPage(Cache& c, const pdf::Object& frame, std::int64_t holder, const std::vector<std::int64_t>& shown,
                  cairo_t* cr, const std::vector<PopplerAnnot*>& annots) {
    // Every other annotation of the page is hidden while the page renders.
    // A file's /F may hold any number: the flags are kept as an integer, and
    // only the bits the enumeration names go back into it (no other bit means
    // anything to the drawing).
    constexpr guint known = (guint(POPPLER_ANNOT_FLAG_LOCKED_CONTENTS) << 1) - 1;
    auto setFlags = [&](std::size_t i, guint flags) {
        ++c.flagChanges;
        poppler_annot_set_flags(annots[i], static_cast<PopplerAnnotFlag>(flags & known));
    };
    // Empty on the first drawing of this page, which is when the flags are read and all its
    // annotations hidden. Later drawings skip that: for 1000 annotations the first costs 1000
    // changes, and after that each drawn mark costs 2.
    std::vector<unsigned>& saved = c.copyFlags[holder];
    if (saved.size() != annots.size()) {
        saved.clear();
        for (std::size_t i = 0; i < annots.size(); ++i) {
            saved.push_back(static_cast<guint>(poppler_annot_get_flags(annots[i])) & known);
            setFlags(i, saved[i] | POPPLER_ANNOT_FLAG_HIDDEN);
        }
    }
    // Puts back the file's own flags rather than just clearing the hidden bit, since other flags
    // can affect the drawing too.
    for (std::int64_t i : shown) setFlags(static_cast<std::size_t>(i), saved[static_cast<std::size_t>(i)]);
    cairo_save(cr);
    // Poppler renders in its own page frame; this turns the result into the user space of the
    // source page, in which the shapes are drawn as well.
    const cairo_matrix_t m = PageFrame::of(frame).popplerToUser();
    cairo_transform(cr, &m);
    {
        // Held for the rendering alone; the lock is shared by poppler drawings, not tied to this
        // document.
        std::lock_guard<std::recursive_mutex> guard(popplerDrawingLock());
        c.walked += annots.size();
        poppler_page_render(c.copy->page(holder), cr);
    }
    cairo_restore(cr);
    for (std::int64_t i : shown)
        setFlags(static_cast<std::size_t>(i), saved[static_cast<std::size_t>(i)] | POPPLER_ANNOT_FLAG_HIDDEN);
}

}  // namespace

// Draws kit marks in the order given; marks of other kinds or pages are skipped. Neighbouring
// marks on one page of the copy share a rendering: marks on copy pages 0, 0, 12, 0 take three.
// Merging the last with the first two would change what lies on top.
void drawSynthesised(const Source& pdf, std::int64_t page, const std::vector<const Mark*>& marks, cairo_t* cr) {
    Cache& c = cache(pdf);
    if (!c.copy || page < 0 || static_cast<std::size_t>(page) >= c.copyPages.size()) return;
    auto dict = pdf.document().page(page);
    if (!dict) return;
    // The pages of the copy holding this page's marks, in ascending order.
    const std::vector<std::int64_t>& holders = c.copyPages[static_cast<std::size_t>(page)];
    // The marks, in their order, a rendering for each run of them that one
    // page of the copy holds.
    std::int64_t holder = -1;
    const std::vector<PopplerAnnot*>* annots = nullptr;
    std::vector<std::int64_t> shown;
    auto flush = [&] {
        if (annots && !shown.empty()) drawCopyPage(c, *dict, holder, shown, cr, *annots);
        shown.clear();
    };
    for (const Mark* m : marks) {
        // The binary search relies on holders being ascending, as planAll builds them: the page's
        // own index first, then the growing indexes of added pages.
        if (!m || m->kind != Mark::Kind::kit || !std::binary_search(holders.begin(), holders.end(), m->copyPage))
            continue;
        if (m->copyPage != holder) {
            // Must run before holder and annots change, because it draws the collected positions
            // with the old values.
            flush();
            holder = m->copyPage;
            annots = copyAnnots(pdf, holder);
        }
        if (annots && m->copyIndex >= 0 && m->copyIndex < static_cast<std::int64_t>(annots->size()))
            shown.push_back(m->copyIndex);
    }
    flush();
}

std::size_t annotationsWalked(const Source& pdf) { return cache(pdf).walked; }

void drawMark(const Source& pdf, std::int64_t page, const Mark& mark, cairo_t* cr) {
    cairo_save(cr);
    if (mark.kind == Mark::Kind::shape) {
        auto dict = pdf.document().page(page);
        const Rect visible = dict ? mediaBox(*dict) : Rect{0, 0, 612, 792};
        drawShape(mark.annotation, cr, visible);
    } else {
        drawSynthesised(pdf, page, {&mark}, cr);
    }
    cairo_restore(cr);
}

// Measures how much of box the mark covers, by drawing it once on white and once on black. Where
// both drawings agree the mark hides what is below; where they differ the background shows
// through.
Coverage coverage(const Source& pdf, std::int64_t page, const Mark& mark, const Rect& box) {
    const double m = std::max(box.width, box.height);
    // Two pixels a unit, reduced so that the longer side stays within 400: a box 100 by 20 becomes
    // 200 by 40, and one 800 by 100 is scaled by 0.5 to 400 by 50.
    const double scale = m <= 1 ? 2 : std::min(400 / m, 2.0);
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
        cairo_scale(cr, scale, -scale);
        cairo_translate(cr, -box.minX(), -box.minY());
        drawMark(pdf, page, mark, cr);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        std::vector<unsigned char> grey(static_cast<std::size_t>(W) * static_cast<std::size_t>(H));
        if (data)
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    const auto px = *reinterpret_cast<const std::uint32_t*>(data + y * stride + 4 * x);
                    const double r = (px >> 16) & 255, g = (px >> 8) & 255, b = px & 255;
                    grey[static_cast<std::size_t>(y) * W + x] =
                        static_cast<unsigned char>(std::lround(0.299 * r + 0.587 * g + 0.114 * b));
                }
        cairo_surface_destroy(surface);
        greys.push_back(std::move(grey));
    }
    std::int64_t covered = 0;
    // A bare pixel differs by 255 and an opaque one by 0. The limit of 23 lets nearly opaque paint
    // count: at 95% opacity the difference is about 13, at 90% about 26, which does not count.
    for (std::size_t i = 0; i < greys[0].size(); ++i)
        if (std::abs(int(greys[0][i]) - int(greys[1][i])) <= 23) ++covered;
    const std::int64_t pixels = static_cast<std::int64_t>(W) * H;
    return {static_cast<double>(covered) / static_cast<double>(pixels), pixels};
}

// Whether any of the marks hides words of the page. Cheap tests on size and kind come first, so
// the page text is read and marks are rendered only when a candidate remains.
bool coversWords(const Source& pdf, const std::vector<Mark>& marks, std::int64_t page) {
    std::vector<const Mark*> candidates;
    for (const Mark& m : marks) {
        if (m.rect.width < 2 || m.rect.height < 2) continue;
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
    auto& lettersCache = cache(pdf).letters;
    auto counted = lettersCache.find(page);
    // The page's content is scanned once. A scan that fails is remembered as 0 letters and leads
    // to the branch for pages with little text.
    if (counted == lettersCache.end()) {
        std::int64_t n = 0;
        try {
            ContentScan scan;
            scan.scanPage(*dict);
            n = scan.letters;
        } catch (...) {
            n = 0;
        }
        counted = lettersCache.emplace(page, n).first;
    }
    const std::int64_t s = counted->second;
    bool whole = false;
    if (s < 42) {
        if (f == 0) return false;
    } else {
        // Compares the letters poppler found (f) with those the content shows (s). Below about a
        // quarter, the word boxes cannot stand for the text, so the mark's whole area is tested.
        // For s = 400 that is the case when 2 * f < 200, so for f below 100.
        whole = f == 0 || 2 * f < s / 2;
    }

    const Rect media = mediaBox(*dict);
    for (const Mark* m : candidates) {
        // Only the part of the mark on the page counts; slivers under 2 units are skipped.
        auto clip = intersect(m->rect, media);
        if (!clip || clip->width < 2 || clip->height < 2) continue;
        const std::vector<Rect> boxes = whole ? std::vector<Rect>{*clip} : marks::wordsUnder(*text, *clip, false);
        // One box covered to 70% is enough, and the search stops there, since each test costs two
        // renderings.
        for (const Rect& box : boxes)
            if (coverage(pdf, page, *m, box).fraction >= 0.7) return true;
    }
    return false;
}

}  // namespace marks
}  // namespace plenwick
