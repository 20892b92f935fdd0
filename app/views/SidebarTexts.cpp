/*
 * Turns project and plan values into the finished strings of the sidebar: the fixed rows, the
 * lines of sections and documents, their spoken labels and a totals caption. The functions change
 * nothing they are given and share only small formatting helpers. What depends on a plan comes in
 * as an optional, and without it a text falls back or drops that piece. A spoken document label
 * contains the same detail line that is shown. The two line-break functions at the end are a
 * separate pass, which the functions above them do not apply.
 */
#include "app/views/SidebarTexts.h"

#include <algorithm>

#include "model/Labels.h"
#include "model/Text.h"

namespace plenwick::app::sidebar {

namespace {
// fromStdString reads the bytes as UTF-8, so project strings must be held in that encoding.
QString q(const std::string& s) { return QString::fromStdString(s); }
QString num(std::int64_t n) { return q(text::decimal(n)); }
const QString dot = QStringLiteral(" · ");
}  // namespace

bool isBlank(const std::string& title) { return text::isBlank(title); }

std::vector<FixedRowInfo> fixedRows(const BundleProject& project, const std::optional<BundlePlan>& plan) {
    std::vector<FixedRowInfo> rows;
    if (project.cover.include) {
        FixedRowInfo r;
        r.kind = FixedRowInfo::Kind::cover;
        r.title = QStringLiteral("Cover");
        r.detail = q(project.title());
        r.icon = QStringLiteral("x-office-document");
        // Without a plan the row is still listed, but its page stays unset.
        if (plan) r.page = plan->coverPage;
        rows.push_back(r);
    }
    if (project.options.includeIndex) {
        FixedRowInfo r;
        r.kind = FixedRowInfo::Kind::index;
        // A heading that shows nothing (blanks, hidden characters) would give
        // an empty title: the row shows "Index" then, as for no heading.
        const std::string& heading = project.options.indexTitle;
        r.title = isBlank(heading) ? QStringLiteral("Index") : q(Labels::titleCase(heading));
        // Before there is a plan the index counts as one page, so the row reads "1 page, made for
        // you"; a plan with 3 index pages gives "3 pages, made for you".
        const std::int64_t n = plan ? plan->indexPages.count() : 1;
        r.detail = num(n) + QStringLiteral(" page") + (n == 1 ? QString() : QStringLiteral("s")) +
                   QStringLiteral(", made for you");
        r.icon = QStringLiteral("view-list-details");
        // An empty range has no first page, so the row then keeps its page unset.
        if (plan && !plan->indexPages.empty()) r.page = plan->indexPages.lowerBound;
        rows.push_back(r);
    }
    return rows;
}

// Only a count of 1 goes without the "s", so 0 gives "0 pages"; the word must be one whose plural
// is formed that way.
QString countText(std::int64_t n, const char* word) {
    return num(n) + QLatin1Char(' ') + QLatin1String(word) + (n == 1 ? QString() : QStringLiteral("s"));
}

QString sectionTitleLine(const BundleSection& section) {
    return isBlank(section.title) ? QStringLiteral("Documents") : q(section.title);
}

QString sectionDetail(const BundleSection& section, const std::optional<SectionEntry>& entry) {
    // The count is there even for an empty section, so the line is never blank; later pieces join
    // only when they have text, which leaves no stray separator.
    QStringList pieces{countText(static_cast<std::int64_t>(section.documents.size()), "document")};
    if (section.divider) pieces << QStringLiteral("divider");
    if (entry && !entry->reference.empty()) pieces << q(entry->reference);
    return pieces.join(dot);
}

QString sectionSpokenLabel(const BundleSection& section) {
    return isBlank(section.title) ? QStringLiteral("Documents without a section heading")
                                  : QStringLiteral("Section %1").arg(q(section.title));
}

QString moveToSectionTitle(const BundleSection& section) {
    return isBlank(section.title) ? QStringLiteral("Documents (no heading)") : q(section.title);
}

QString documentBadge(const std::optional<DocumentEntry>& entry) {
    return entry ? q(entry->tab) : QStringLiteral("\u2013");
}

QString documentDetail(const BundleDocument& doc, const std::optional<DocumentEntry>& entry, LabelFormat format) {
    QStringList pieces;
    if (entry && !entry->reference.empty())
        pieces << (format == LabelFormat::bates ? q(entry->reference) : QStringLiteral("pp. ") + q(entry->reference));
    pieces << countText(doc.pageCount, "page");
    // The comparison is exact, case included: with the title "Lease", "Lease.pdf" adds nothing
    // while "Lease.PDF" is shown.
    if (doc.fileName != doc.title + ".pdf") pieces << q(doc.fileName);
    return pieces.join(dot);
}

QString documentSpokenLabel(const BundleDocument& doc, const std::optional<DocumentEntry>& entry,
                            const std::string& tabWord, LabelFormat format, bool missing) {
    QString out;
    // The tab word is spoken only with a plan entry: "Tab", "A" and a four-page "Lease" give "Tab
    // A, Lease, 4 pages", and without the entry "Lease, 4 pages".
    if (entry) {
        // With no tab word (or one that shows nothing) the label starts
        // with the tab itself, not a blank.
        QStringList tab;
        if (!isBlank(tabWord)) tab << q(tabWord);
        if (!entry->tab.empty()) tab << q(entry->tab);
        if (!tab.isEmpty()) out += tab.join(QLatin1Char(' ')) + QStringLiteral(", ");
    }
    out += q(doc.title) + QStringLiteral(", ") + documentDetail(doc, entry, format);
    if (missing) out += QStringLiteral(", file missing");
    return out;
}

QString countsCaption(const BundleProject& project) {
    return QStringLiteral("%1 docs · %2 pp.").arg(num(project.documentCount()), num(project.sourcePageCount()));
}

namespace {
QString lineBreaksAs(const QString& text, QChar replacement) {
    auto isBreak = [](QChar c) {
        return (c.unicode() >= 0x0A && c.unicode() <= 0x0D) || c.unicode() == 0x85 || c == QChar::LineSeparator ||
               c == QChar::ParagraphSeparator;
    };
    // A text without breaks, the usual case, goes back as a shared copy with no rebuilding.
    if (std::none_of(text.begin(), text.end(), isBreak)) return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!isBreak(text[i])) {
            out += text[i];
            continue;
        }
        // CR LF is one break, so its LF is skipped: "a\r\nb" gets one replacement, "a\n\rb" two.
        // The length test keeps a CR at the very end from reading past the text.
        if (text[i] == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) ++i;
        out += replacement;
    }
    return out;
}
}  // namespace

QString withLineSeparators(const QString& text) { return lineBreaksAs(text, QChar::LineSeparator); }
QString onOneLine(const QString& text) { return lineBreaksAs(text, QLatin1Char(' ')); }

}  // namespace plenwick::app::sidebar
