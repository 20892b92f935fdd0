// The annotations of each page collected once per document (the first
// pass over every page, then the marks copy that poppler draws the looks it
// makes from), the marks that stand for them, and the looks drawn from the
// copy.
#include <algorithm>
#include <limits>
#include <memory>

#include <glib-object.h>
#include <poppler.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "base/Faults.h"
#include "pdf/marks/Fields.h"
#include "pdf/marks/Marks.h"
#include "private/MarksCache.h"  // this library's own, beside its sources
#include "pdf/marks/PageText.h"
#include "pdf/marks/Poppler.h"
#include "pdf/marks/PopplerLock.h"
#include "platform/pdf/PdfDocument.h"

namespace plenwick {

namespace marks {

Cache& cache(const Source& pdf) {
    auto& c = pdf.cache();
    if (!c) c = std::make_shared<Cache>();
    return *c;
}

namespace {

PopplerFile* kitFile(const Source& pdf) {
    Cache& c = cache(pdf);
    if (!c.kitTried) {
        c.kitTried = true;
        c.kit = PopplerFile::open(pdf.document().sharedBytes());
        // Pages are matched by index only, so poppler must see the same pages.
        if (c.kit && c.kit->pageCount() != pdf.pageCount()) c.kit.reset();
    }
    return c.kit.get();
}

PopplerPage* kitPage(const Source& pdf, std::int64_t page) {
    PopplerFile* f = kitFile(pdf);
    // Nor a page after a dictionary that poppler counts as a page and we don't.
    return f && page < pdf.document().pagesNumberedAlike() ? f->page(page) : nullptr;
}

}  // namespace

const PageText* pageText(const Source& pdf, std::int64_t page) {
    Cache& c = cache(pdf);
    if (c.textPage == page) return &c.text;
    PopplerPage* p = kitPage(pdf, page);
    auto dict = pdf.document().page(page);
    if (!p || !dict) return nullptr;
    c.text = PageText();
    c.textPage = -1;
    c.text = PageText(p, PageFrame::of(*dict));
    c.textPage = page;
    // Poppler's own copy of the text stays with its page object: let it go.
    c.kit->release(page);
    return &c.text;
}

namespace {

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
        if (!subtype || !rect) continue;

        if (*subtype == "Link") {
            if (pdf::entry(a, "Dest"))
                ++result.links;
            else if (auto action = pdf::dictionary(a, "A"); action && pdf::name(*action, "S") == "GoTo")
                ++result.links;
        }

        const AnnotationClass klass = annotationClass(a, *subtype, pdf.layers());
        if (klass == AnnotationClass::leftOut) {
            ++result.leftOut;
            continue;
        }
        if (klass == AnnotationClass::notShown) continue;
        const bool screenOnly = klass == AnnotationClass::screenOnly;

        const std::optional<pdf::Object> look = appearance(a);
        bool retype = false;
        if (!look) {
            if (auto shape = shapeMark(a, *subtype)) {
                if (*shape) result.pending.push_back({Pending::Kind::shape, a, *subtype, *rect, screenOnly, {}, false, position});
                continue;
            }
        } else {
            retype = !needs;
        }

        if (*subtype == "Widget" && fields::inheritedName(a, "FT") == "Tx") {
            switch (fields::fieldVerdict(a, page, look, needs, cache(pdf).appearances)) {
            case fields::FieldVerdict::secret:
                if (!screenOnly) result.secret = true;
                continue;
            case fields::FieldVerdict::unsure:
                if (!screenOnly) {
                    ++result.leftOut;
                    result.unsure.push_back(fields::fieldName(a));
                    if (look)
                        result.pending.push_back(
                            {Pending::Kind::unsureUncovers, a, *subtype, *rect, false, look, false, position});
                }
                continue;
            case fields::FieldVerdict::drawAppearance:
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
        ++result.kits;
    }
    return result;
}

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
    c.planned = true;
    const bool needs = needsAppearances(pdf);
    const auto& pages = pdf.document().pages();
    c.plans.reserve(pages.size());
    std::int64_t kits = 0;
    for (const auto& page : pages) {
        c.plans.push_back(plan(pdf, page, needs));
        kits += c.plans.back().kits;
    }
    if (kits == 0) return;

    c.copyTried = true;
    try {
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
        c.placed.assign(pages.size(), {});
        for (std::int64_t i = 0; i < doc->pageCount(); ++i) {
            pdf::Object page = doc->pages()[static_cast<std::size_t>(i)];
            const PagePlan& p = c.plans[static_cast<std::size_t>(i)];
            // Only the entries that are kit marks are read again.
            const std::vector<pdf::Object> entries = annotationEntries(page);
            std::vector<pdf::Object> lists = {pdf::Object::newArray()};
            // Each kit candidate's list (its index in lists; the largest
            // size_t for one the copy does not hold) and name.
            std::vector<std::pair<std::size_t, std::string>> where;
            for (const Pending& entry : p.pending) {
                if (entry.kind != Pending::Kind::kit) continue;
                where.emplace_back(std::numeric_limits<std::size_t>::max(), std::string());
                if (entry.position >= entries.size()) continue;
                std::optional<pdf::Object> found = pdf::asDictionary(entries[entry.position]);
                if (!found) continue;
                pdf::Object a = *found;
                // Poppler lists an annotation only with a well-formed /Rect.
                a.replaceKey("/Rect", pdf::Object::newArray({pdf::Object::newReal(entry.rect.minX(), 4),
                                                              pdf::Object::newReal(entry.rect.minY(), 4),
                                                              pdf::Object::newReal(entry.rect.maxX(), 4),
                                                              pdf::Object::newReal(entry.rect.maxY(), 4)}));
                if (retypes(entry)) a.replaceKey("/Subtype", pdf::Object::newName("/Stamp"));
                // Poppler gives an annotation written inside /Annots (no
                // object number of its own) a reference it never sets, and
                // showing or hiding it (drawCopyPage) then writes over
                // whatever object that reference happens to name: in the
                // copy every annotation is an object of its own.
                if (!a.isIndirect()) a = q.makeIndirectObject(a.shallowCopy());
                // Named after its object, so that poppler's annotation for it
                // is found by name: poppler leaves out of its list what it
                // cannot read (a file attachment without its file, a
                // highlight without /QuadPoints), and a place in the list
                // would then name the wrong one.
                const QPDFObjGen og = a.getObjGen();
                std::string name = "plenwick " + std::to_string(og.getObj()) + " " + std::to_string(og.getGen());
                a.replaceKey("/NM", pdf::Object::newString(name));
                if (lists.back().getArrayNItems() >= static_cast<int>(kCopyPageMarks))
                    lists.push_back(pdf::Object::newArray());
                lists.back().appendItem(a);
                where.back() = {lists.size() - 1, std::move(name)};
            }
            page.replaceKey("/Contents", q.newStream(std::string()));
            page.replaceKey("/Annots", lists.front());
            std::vector<std::int64_t>& holders = c.copyPages[static_cast<std::size_t>(i)];
            holders.push_back(i);
            for (std::size_t k = 1; k < lists.size(); ++k) {
                pdf::Object more = page.shallowCopy();
                more.replaceKey("/Annots", lists[k]);
                holders.push_back(pdf.pageCount() + static_cast<std::int64_t>(added.size()));
                added.push_back(q.makeIndirectObject(more));
            }
            for (auto& [list, name] : where) {
                Cache::Placed entry;
                if (list < holders.size()) entry = {holders[list], std::move(name)};
                c.placed[static_cast<std::size_t>(i)].push_back(std::move(entry));
            }
        }
        QPDFPageDocumentHelper helper(q);
        for (const pdf::Object& page : added) helper.addPage(QPDFPageObjectHelper(page), false);
        const std::int64_t copyPageCount = pdf.pageCount() + static_cast<std::int64_t>(added.size());
        QPDFWriter w(q);
        w.setOutputMemory();
        w.setPreserveEncryption(false);
        // Stream data is copied as it stands: nothing is decoded again.
        w.setStreamDataMode(qpdf_s_preserve);
        w.setMinimumPDFVersion("1.7");
        w.write();
        auto buffer = w.getBufferSharedPointer();
        std::string bytes(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
        auto copy = PopplerFile::open(std::move(bytes));
        if (copy && copy->pageCount() == copyPageCount) c.copy = std::move(copy);
    } catch (...) {
        base::passOnFaults();
        c.copy.reset();
    }
}

// Poppler's annotations of a page of the marks copy, in order.
const std::vector<PopplerAnnot*>* copyAnnots(const Source& pdf, std::int64_t page) {
    Cache& c = cache(pdf);
    if (auto it = c.copyAnnots.find(page); it != c.copyAnnots.end()) return &it->second;
    if (!c.copy) return nullptr;
    PopplerPage* p = c.copy->page(page);
    if (!p) return nullptr;
    std::vector<PopplerAnnot*> annots;
    std::vector<std::string> names;
    GList* mapping = poppler_page_get_annot_mapping(p);
    for (GList* l = mapping; l; l = l->next) {
        auto* m = static_cast<PopplerAnnotMapping*>(l->data);
        annots.push_back(POPPLER_ANNOT(g_object_ref(m->annot)));
        gchar* name = poppler_annot_get_name(m->annot);
        names.emplace_back(name ? name : "");
        g_free(name);
    }
    poppler_page_free_annot_mapping(mapping);
    c.copyNames[page] = std::move(names);
    return &c.copyAnnots.emplace(page, std::move(annots)).first->second;
}

// Poppler's annotation for a page's kit candidate (its index among the
// page's kit candidates): the page of the copy that holds it and its index
// among poppler's annotations of that page; none when poppler does not list
// it. `taken` holds the annotations matched so far on each page of the copy,
// so that an annotation listed twice matches two of poppler's, in order.
std::optional<std::pair<std::int64_t, std::int64_t>> copyMatch(const Source& pdf, std::int64_t page, std::size_t index,
                                                               std::map<std::int64_t, std::vector<bool>>& taken) {
    Cache& c = cache(pdf);
    if (page < 0 || static_cast<std::size_t>(page) >= c.placed.size()) return std::nullopt;
    const auto& placed = c.placed[static_cast<std::size_t>(page)];
    if (index >= placed.size() || placed[index].holder < 0) return std::nullopt;
    const Cache::Placed& where = placed[index];
    if (!copyAnnots(pdf, where.holder)) return std::nullopt;
    const std::vector<std::string>& names = c.copyNames[where.holder];
    std::vector<bool>& used = taken[where.holder];
    used.resize(names.size());
    for (std::size_t i = 0; i < names.size(); ++i)
        if (!used[i] && names[i] == where.name) {
            used[i] = true;
            return std::make_pair(where.holder, static_cast<std::int64_t>(i));
        }
    return std::nullopt;
}

// Where an annotation shows on a page turned by `rotate`: its rectangle,
// turned for one that keeps upright (poppler turns it so when it draws it;
// a shape we draw about its own box).
Rect shownRect(const Pending& p, int rotate) {
    const Rect pivot = p.kind == Pending::Kind::shape ? shapePivotBox(p.annotation, p.rect) : p.rect;
    auto turn = uprightTurn(p.annotation, pivot, rotate);
    return turn ? mapped(*turn, p.rect) : p.rect;
}

Mark kitMark(const Pending& p, int rotate, std::int64_t copyPage, std::int64_t copyIndex) {
    Mark m;
    m.kind = Mark::Kind::kit;
    m.annotation = p.annotation;
    m.subtype = p.subtype;
    m.rect = shownRect(p, rotate);
    m.kitType = retypes(p) ? "Stamp" : p.subtype;
    m.appearance = p.appearance;
    if (p.appearance) {
        m.matrix = appearanceMatrix(*p.appearance, p.rect);
        if (auto turn = uprightTurn(p.annotation, p.rect, rotate)) {
            const auto& f = m.matrix;
            const AffineTransform t = turn->concatenating({f[0], f[1], f[2], f[3], f[4], f[5]});
            m.matrix = {t.a, t.b, t.c, t.d, t.tx, t.ty};
        }
    }
    m.oc = pdf::dictionary(p.annotation, "OC");
    // A widget whose look the viewer builds from its value, a highlight
    // whose look poppler draws in place of its appearance, or any mark
    // without an appearance stream.
    const auto ft = p.subtype == "Widget" ? fields::inheritedName(p.annotation, "FT") : std::nullopt;
    m.synthesised = !p.appearance || ((ft == "Tx" || ft == "Ch") && !retypes(p)) ||
                    readerDrawsOwnHighlight(p.subtype, *p.appearance);
    m.copyPage = copyPage;
    m.copyIndex = copyIndex;
    return m;
}

Mark shapeOf(const Pending& p, int rotate) {
    Mark m;
    m.kind = Mark::Kind::shape;
    m.annotation = p.annotation;
    m.subtype = p.subtype;
    m.rect = shownRect(p, rotate);
    return m;
}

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

    // Each kit candidate is matched to poppler's annotation for it; one that
    // poppler does not list is left out.
    std::map<std::int64_t, std::vector<bool>> taken;

    auto dict = pdf.document().page(page);
    const int rotate = dict ? PageFrame::of(*dict).rotate : 0;
    std::size_t kitIndex = 0;
    std::size_t screenTests = 0;
    // Screen-only marks are drawn only when they hide words; past the bound
    // they are not measured (and, not printing, not drawn).
    auto coversAlone = [&](const Mark& m) {
        return ++screenTests <= kMaxScreenOnlyTests && coversWords(pdf, {m}, page);
    };
    for (const Pending& entry : p.pending) {
        switch (entry.kind) {
        case Pending::Kind::unsureUncovers:
            if (!wordsUnder(pdf, page, shownRect(entry, rotate), false).empty()) result.uncovers = true;
            break;
        case Pending::Kind::shape: {
            Mark m = shapeOf(entry, rotate);
            if (entry.screenOnly && !coversAlone(m)) break;
            result.list.push_back(std::move(m));
            break;
        }
        case Pending::Kind::kit: {
            const auto match = copyMatch(pdf, page, kitIndex++, taken);
            if (!match) {
                ++result.leftOut;
                if (entry.appearance && !nonCoveringSubtypes().count(entry.subtype) &&
                    !wordsUnder(pdf, page, shownRect(entry, rotate), false).empty())
                    result.uncovers = true;
                break;
            }
            Mark m = kitMark(entry, rotate, match->first, match->second);
            // An appearance placed as it stands but without a form box:
            // viewers draw nothing of it (an image made a stamp's
            // appearance, say), and nor does the bundle.
            if (!m.synthesised && m.appearance && !formBox(*m.appearance)) break;
            if (entry.screenOnly && !coversAlone(m)) break;
            result.list.push_back(std::move(m));
            break;
        }
        }
    }
    return result;
}

}  // namespace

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

bool isXFAForm(const Source& pdf) {
    auto catalog = pdf.document().catalog();
    if (!catalog) return false;
    auto form = pdf::dictionary(*catalog, "AcroForm");
    if (!form || !pdf::has(*form, "XFA")) return false;
    auto fields = pdf::array(*form, "Fields");
    return !fields || pdf::elements(*fields).empty();
}

const Collected& collected(const Source& pdf, std::int64_t page) {
    Cache& c = cache(pdf);
    if (auto it = c.collected.find(page); it != c.collected.end()) return it->second;
    Collected result;
    try {
        result = collect(pdf, page);
    } catch (...) {
        base::passOnFaults();
        // Nothing is drawn rather than a half list.
        result = {};
    }
    return c.collected.emplace(page, std::move(result)).first->second;
}

const std::vector<Mark>& pageMarks(const Source& pdf, std::int64_t page) { return collected(pdf, page).list; }

std::size_t appearanceScans(const Source& pdf) { return cache(pdf).appearances.scans(); }

std::size_t flagChanges(const Source& pdf) { return cache(pdf).flagChanges; }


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
    std::vector<unsigned>& saved = c.copyFlags[holder];
    if (saved.size() != annots.size()) {
        saved.clear();
        for (std::size_t i = 0; i < annots.size(); ++i) {
            saved.push_back(static_cast<guint>(poppler_annot_get_flags(annots[i])) & known);
            setFlags(i, saved[i] | POPPLER_ANNOT_FLAG_HIDDEN);
        }
    }
    for (std::int64_t i : shown) setFlags(static_cast<std::size_t>(i), saved[static_cast<std::size_t>(i)]);
    cairo_save(cr);
    const cairo_matrix_t m = PageFrame::of(frame).popplerToUser();
    cairo_transform(cr, &m);
    {
        std::lock_guard<std::recursive_mutex> guard(popplerDrawingLock());
        c.walked += annots.size();
        poppler_page_render(c.copy->page(holder), cr);
    }
    cairo_restore(cr);
    for (std::int64_t i : shown)
        setFlags(static_cast<std::size_t>(i), saved[static_cast<std::size_t>(i)] | POPPLER_ANNOT_FLAG_HIDDEN);
}

}  // namespace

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
        if (!m || m->kind != Mark::Kind::kit || !std::binary_search(holders.begin(), holders.end(), m->copyPage))
            continue;
        if (m->copyPage != holder) {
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

}  // namespace marks
}  // namespace plenwick
