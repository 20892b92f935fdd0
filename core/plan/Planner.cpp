/*
 * Lays a project out as a list of page kinds, then derives numbers, labels, document and section
 * entries, references, index rows and bookmarks from that list. countPages first walks the project
 * with arithmetic alone, so the page limit is enforced before plan allocates; both walks have to
 * place pages and blanks in the same order. Page positions are indices from 0 and are separate
 * from the printed numbers, which are assigned once the last page is placed. solve repeats plan
 * and the layout with a growing index until it fits, then attaches the layout and warns about
 * clipped lines.
 */
#include "plan/Planner.h"

#include <cstddef>
#include <limits>
#include <utility>

#include "model/Labels.h"
#include "model/Text.h"

namespace plenwick::Planner {

namespace {

// A warning of the planner's own: no document or pages to point at.
Warning planWarning(std::string text) { return {Warning::Kind::plan, std::nullopt, {}, {}, std::move(text)}; }

// A document already placed but not yet described: its reference needs page numbers, which are
// assigned only after the last page. `s` and `d` index the project's section and the document in
// it; `first` and `last` are inclusive page indices from 0.
struct Pending {
    Uuid id;
    std::int64_t s = 0;
    std::int64_t d = 0;
    std::string tab;
    std::optional<std::int64_t> tabPage;
    std::int64_t first = 0;
    std::int64_t last = 0;
};

// A section that produced a page. One with neither a divider nor a document with pages is not
// kept, so it gets no entry, heading or bookmark. `first` is the divider when there is one,
// otherwise the first document's tab sheet or first page.
struct KeptSection {
    std::int64_t section = 0;
    std::optional<std::int64_t> dividerPage;
    std::int64_t first = 0;
    std::int64_t last = 0;
};

// Adds `n` pages to a running count, refusing beyond the page limit. The
// count stays within [0, maxPages], so no page index can overflow.
void addPages(std::int64_t& count, std::int64_t n) {
    // Compared with the room left, since `count + n` could overflow for a huge page count. With
    // count at 999,990 the room is 10, so n = 20 is refused.
    if (n > maxPages - count)
        throw Refusal(planText::tooManyPages(maxPages));
    count += n;
}

// The exact number of pages `plan` will make (blanks included), counted
// before anything is allocated. Refuses a project beyond the page limit.
std::int64_t countPages(const BundleProject& project, std::int64_t indexPages) {
    const BundleOptions& o = project.options;
    std::int64_t count = 0;
    // An odd count means the next page would fall on the back of a sheet. After a lone cover
    // (count 1) this adds a blank, so the next part starts at index 2.
    auto pad = [&] {
        if (o.doubleSided && count % 2 == 1) addPages(count, 1);
    };
    if (project.cover.include) addPages(count, 1);
    if (indexPages > 0 && o.includeIndex) {
        pad();
        addPages(count, indexPages);
    }
    for (const BundleSection& section : project.sections) {
        if (section.divider) {
            pad();
            addPages(count, 1);
        }
        for (const BundleDocument& document : section.documents) {
            // Skipped as in plan, so a document without pages costs neither a tab sheet nor a
            // blank.
            if (document.pageCount <= 0) continue;
            if (o.tabs.tabSheets) {
                pad();
                addPages(count, 1);
            }
            pad();
            addPages(count, document.pageCount);
        }
    }
    return count;
}

// At most `limit` characters of a title for a message, cut at a character
// boundary, with an ellipsis when cut.
std::string shortened(std::string_view s, std::size_t limit) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted, so a cut can
        // only fall before a character's first byte.
        if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
        // With a limit of 60 the 61st character triggers the cut; a text of exactly 60 comes back
        // whole.
        if (chars++ == limit) return std::string(s.substr(0, i)) + "\u2026";
    }
    return std::string(s);
}

// Warnings for lines of the laid-out index that were cut at the page bottom.
void warnAboutClippedLines(BundlePlan& plan) {
    bool titleWarned = false;
    for (const IndexPage& page : plan.index.pages)
        for (const IndexLine& line : page.lines) {
            if (!line.clipped) continue;
            // The layout may come from a caller's function, so its row index is checked against
            // the rows before use.
            if (line.row && *line.row >= 0 && static_cast<std::size_t>(*line.row) < plan.rows.size()) {
                plan.warnings.push_back(planWarning(planText::indexEntryTooLong(shortened(plan.rows[*line.row].title, 60))));
            } else if (!line.row && !titleWarned) {
                // One warning covers the title, however many index pages cut it.
                titleWarned = true;
                plan.warnings.push_back(planWarning(planText::indexTitleTooLong()));
            }
        }
}

}  // namespace

BundlePlan plan(const BundleProject& project, std::int64_t indexPages) {
    const BundleOptions& o = project.options;
    const PageLabelOptions& labels = o.labels;
    const std::int64_t expected = countPages(project, indexPages);

    std::vector<PageKind> kinds;
    kinds.reserve(static_cast<std::size_t>(expected));
    BundlePlan result;
    auto count = [&] { return static_cast<std::int64_t>(kinds.size()); };
    auto pad = [&] {
        if (o.doubleSided && count() % 2 == 1) {
            kinds.push_back(PageKind::blank());
            ++result.blanksAdded;
        }
    };

    if (project.cover.include) {
        result.coverPage = 0;
        kinds.push_back(PageKind::cover());
    }
    if (indexPages > 0 && o.includeIndex) {
        pad();
        const std::int64_t start = count();
        for (std::int64_t n = 0; n < indexPages; ++n) kinds.push_back(PageKind::index(n));
        result.indexPages = PageRange{start, start + indexPages};
    }
    // The index just after the cover and index pages, where numbering may begin.
    const std::int64_t t = count();

    std::vector<Pending> pending;
    std::vector<KeptSection> kept;
    std::int64_t planned = 0;  // documents planned so far: the tab counter less its start
    for (std::size_t si = 0; si < project.sections.size(); ++si) {
        const BundleSection& section = project.sections[si];
        const auto s = static_cast<std::int64_t>(si);
        std::optional<std::int64_t> dividerPage, first;
        if (section.divider) {
            pad();
            dividerPage = first = count();
            kinds.push_back(PageKind::divider(s));
        }
        for (std::size_t di = 0; di < section.documents.size(); ++di) {
            const BundleDocument& document = section.documents[di];
            const auto d = static_cast<std::int64_t>(di);
            if (document.pageCount <= 0) {
                result.warnings.push_back(planWarning(planText::noPages(document.title)));
                continue;
            }
            std::int64_t tabNumber;
            // Only documents with pages advance `planned`: with startAt 5 and the second of three
            // documents empty, the other two get 5 and 6.
            if (__builtin_add_overflow(o.tabs.startAt, planned, &tabNumber)) throw Refusal(planText::tabsTooLarge());
            ++planned;
            Pending p{document.id, s, d, Labels::tab(tabNumber, o.tabs.style), std::nullopt, 0, 0};
            if (o.tabs.tabSheets) {
                pad();
                p.tabPage = count();
                kinds.push_back(PageKind::tab(s, d));
            }
            pad();
            p.first = count();
            for (std::int64_t page = 0; page < document.pageCount; ++page) kinds.push_back(PageKind::document(s, d, page));
            p.last = count() - 1;
            // Without a divider the section starts at its first document, counting the tab sheet
            // but not a blank before it.
            if (!first) first = o.tabs.tabSheets ? *p.tabPage : p.first;
            pending.push_back(std::move(p));
        }
        // Blanks are added only ahead of a page, so the last page so far belongs to the section
        // and is not padding.
        if (first) kept.push_back(KeptSection{s, dividerPage, *first, count() - 1});
    }

    // Numbering. The numbers run from `start` up to `total`, so checking the
    // total checks them all.
    const std::int64_t offset = o.labels.numberFrom == NumberFrom::afterIndex ? t : 0;
    const std::int64_t N = count();
    // Example: a cover, two index pages and seven document pages without blanks, numbered after
    // the index from 1, give N = 10, offset = 3 and total = 10 - 3 - 1 + 1 = 7. With no page past
    // the offset, total keeps its default.
    if (N > offset && __builtin_add_overflow(N - offset - 1, labels.start, &result.total))
        throw Refusal(planText::numbersTooLarge());

    result.pages.reserve(kinds.size());
    for (std::int64_t i = 0; i < N; ++i) {
        PlannedPage page{kinds[static_cast<std::size_t>(i)], std::nullopt, std::nullopt};
        if (i >= offset) {
            const std::int64_t number = i - offset + labels.start;
            page.number = number;
            // Without stampCover a numbered cover still uses up its number; only the label is left
            // out, so later pages keep theirs.
            if (!page.kind.is(PageKind::Case::cover) || labels.stampCover)
                page.label = Labels::label(number, result.total, labels);
        }
        result.pages.push_back(std::move(page));
    }

    auto reference = [&](std::int64_t a, std::int64_t b) -> std::string {
        const auto& na = result.pages[static_cast<std::size_t>(a)].number;
        const auto& nb = result.pages[static_cast<std::size_t>(b)].number;
        // Pages before the offset have no number, and a range that begins or ends on one gets an
        // empty reference.
        if (!na || !nb) return {};
        return Labels::reference(*na, *nb, labels);
    };

    result.documents.reserve(pending.size());
    // The pages must be complete by now, as numbers and references are read back from them.
    for (Pending& p : pending) {
        result.documents.push_back(DocumentEntry{p.id, p.s, p.d, std::move(p.tab), p.tabPage, p.first, p.last,
                                                 result.pages[static_cast<std::size_t>(p.first)].number,
                                                 result.pages[static_cast<std::size_t>(p.last)].number,
                                                 reference(p.first, p.last)});
    }
    result.sections.reserve(kept.size());
    for (const KeptSection& k : kept) {
        result.sections.push_back(SectionEntry{k.section, project.sections[static_cast<std::size_t>(k.section)].title,
                                               k.dividerPage, k.first, k.last, reference(k.first, k.last)});
    }

    // Index rows and outline, section by section; the document entries are in
    // section order, so one cursor walks them.
    if (project.cover.include) result.outline.push_back(OutlineNode{"Cover", *result.coverPage, {}});
    if (!result.indexPages.empty()) {
        result.outline.push_back(OutlineNode{text::isBlank(o.indexTitle) ? std::string("Index")
                                                                          : Labels::titleCase(o.indexTitle),
                                             result.indexPages.lowerBound, {}});
    }
    const std::string tabWord = text::isBlank(o.tabs.word) ? std::string() : text::trimHorizontal(o.tabs.word);
    std::size_t cursor = 0;
    for (const SectionEntry& entry : result.sections) {
        const bool titled = !text::isBlank(entry.title);
        if (titled)
            result.rows.push_back(IndexRow{IndexRow::Kind::heading, {}, entry.title, {}, entry.reference, entry.firstPage});
        std::vector<OutlineNode> nodes;
        // A planned document sets `first` for its section, so that section was kept and the cursor
        // cannot stall on a document without a section entry.
        for (; cursor < result.documents.size() && result.documents[cursor].section == entry.section; ++cursor) {
            const DocumentEntry& doc = result.documents[cursor];
            const BundleDocument& document =
                project.sections[static_cast<std::size_t>(doc.section)].documents[static_cast<std::size_t>(doc.document)];
            result.rows.push_back(
                IndexRow{IndexRow::Kind::document, doc.tab, document.title, document.date, doc.reference, doc.firstPage});
            // A title that shows nothing gives its bookmark the tab alone
            // (Tab 3, Exhibit B, 7), never an empty entry.
            const std::string tab = (tabWord.empty() ? std::string() : tabWord + " ") + doc.tab;
            std::string title = document.title;
            if (text::isBlank(title))
                title = tab;
            else if (o.tabs.inBookmarks)
                title = tab + ": " + title;
            nodes.push_back(OutlineNode{std::move(title), doc.firstPage, {}});
        }
        if (titled) {
            result.outline.push_back(OutlineNode{entry.title, entry.firstPage, std::move(nodes)});
        } else {
            // An untitled section has no node to hold its documents, so their bookmarks move up to
            // the top level.
            for (OutlineNode& node : nodes) result.outline.push_back(std::move(node));
        }
    }
    return result;
}

BundlePlan solve(const BundleProject& project, const LayoutFunction& layout) {
    // Without an index the layout is not called and no settling is needed.
    if (!project.options.includeIndex) return plan(project, 0);
    constexpr int tries = 12;
    std::int64_t h = 1, m = 1;
    for (int attempt = 0; attempt < tries; ++attempt) {
        BundlePlan result = plan(project, h);
        IndexLayout index = layout(result);
        m = static_cast<std::int64_t>(index.pages.size());
        // A shorter layout is filled up to h pages, because the plan has already numbered the
        // later pages around h index pages. Accepting m < h also ends the case where 2 planned
        // pages need 3 but 3 need only 2.
        if (m <= h) {
            while (static_cast<std::int64_t>(index.pages.size()) < h) index.pages.push_back(IndexPage{{}, true});
            result.index = std::move(index);
            warnAboutClippedLines(result);
            return result;
        }
        // m is greater than h here, so the planned index grows with each round and cannot swing
        // back and forth.
        h = m;
    }
    // After twelve rounds the last count is taken as it is, and the warning asks the user to check
    // the index's page numbers.
    BundlePlan result = plan(project, m);
    result.index = layout(result);
    warnAboutClippedLines(result);
    result.warnings.push_back(planWarning(planText::indexUnsettled()));
    return result;
}

BundlePlan solve(const BundleProject& project) {
    // Holding `project` by reference is enough, as the function is used only during this call.
    return solve(project, [&project](const BundlePlan& p) { return IndexLayout::make(p.rows, project); });
}

}  // namespace plenwick::Planner
