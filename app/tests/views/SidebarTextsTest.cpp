// The texts of the sidebar's rows, as tables of the rows' facts.
#include <QApplication>
#include <QFontMetrics>

#include <gtest/gtest.h>

#include "app/views/SidebarDelegate.h"
#include "app/views/SidebarTexts.h"

namespace plenwick::app::sidebar {
namespace {

// The index pages are a half-open range counted from 0: planWithIndex(1, 3) holds pages 1 and 2,
// so its row says 2 pages, and equal bounds mean an index without pages. The cover is put on page
// 0.
BundlePlan planWithIndex(std::int64_t lower, std::int64_t upper) {
    BundlePlan plan;
    plan.coverPage = 0;
    plan.indexPages = {lower, upper};
    return plan;
}

TEST(SidebarTexts, FixedRows) {
    BundleProject p;
    p.cover.include = true;
    // Spaces and a line feed alone count as no title, so the Cover row falls back to "Bundle".
    p.cover.title = "  \n";
    p.options.includeIndex = true;
    // A heading all in capitals is shown in title case, "INDEX" as "Index"; one in mixed case
    // keeps its letters, as the table below shows.
    p.options.indexTitle = "INDEX";
    auto rows = fixedRows(p, std::nullopt);
    // ASSERT, not EXPECT: the lines below index into rows, and a shorter list would be read past
    // its end.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].title, "Cover");
    EXPECT_EQ(rows[0].detail, "Bundle");
    EXPECT_FALSE(rows[0].page);
    EXPECT_EQ(rows[1].title, "Index");
    EXPECT_EQ(rows[1].detail, "1 page, made for you");  // no plan yet: 1
    EXPECT_FALSE(rows[1].page);

    struct Case {
        std::string heading;
        std::optional<BundlePlan> plan;
        QString title, detail;
        std::optional<std::int64_t> page;
    };
    // The cases vary the heading and the plan separately. Spaces around a heading go, and without
    // a plan the page count reads 1 but there is no page to go to.
    const Case cases[] = {
        {"", planWithIndex(1, 3), "Index", "2 pages, made for you", 1},
        {" \t ", planWithIndex(1, 2), "Index", "1 page, made for you", 1},  // blank heading: never an empty title
        {"EXHIBIT LIST", planWithIndex(0, 0), "Exhibit List", "0 pages, made for you", std::nullopt},
        {"  Contents of the Bundle", std::nullopt, "Contents of the Bundle", "1 page, made for you", std::nullopt},
    };
    for (const Case& c : cases) {
        p.options.indexTitle = c.heading;
        // The cover is still included here, so the Index row is r[1].
        const auto r = fixedRows(p, c.plan);
        EXPECT_EQ(r[1].title, c.title) << c.heading;
        EXPECT_EQ(r[1].detail, c.detail) << c.heading;
        // The page is the lower bound of the range, still counted from 0. The empty range (0, 0)
        // must give no page at all, although its lower bound would pass for one.
        EXPECT_EQ(r[1].page, c.page) << c.heading;
    }
    p.cover.title = " Hearing Bundle ";
    EXPECT_EQ(fixedRows(p, planWithIndex(1, 2))[0].detail, "Hearing Bundle");
    // This is an optional that holds 0, the plan's cover page, and not an empty one as without a
    // plan.
    EXPECT_EQ(fixedRows(p, planWithIndex(1, 2))[0].page, 0);
    // Each row depends on its own switch alone: without the cover the Index row is left, and with
    // both off the list is empty.
    p.cover.include = false;
    EXPECT_EQ(fixedRows(p, std::nullopt).size(), 1u);
    p.options.includeIndex = false;
    EXPECT_TRUE(fixedRows(p, std::nullopt).empty());
}

// A title or heading that shows nothing once its hidden characters go, or
// holds VT and FF alone, is blank: the Cover row reads "Bundle", the Index row
// "Index", a section "Documents", as for an empty text.
TEST(SidebarTexts, TextsThatShowNothingAreBlank) {
    for (const char* nothing : {"\u200b", "\u202e", "\u2066\u2069", "\ufeff", "\u2060", "\v", "\f", "\v\f"}) {
        // The texts are invisible in a failure message, so they are traced quoted and with their
        // bytes escaped.
        SCOPED_TRACE(::testing::PrintToString(std::string(nothing)));
        BundleProject p;
        p.cover.include = true;
        p.cover.title = nothing;
        p.options.includeIndex = true;
        p.options.indexTitle = nothing;
        const auto rows = fixedRows(p, planWithIndex(1, 2));
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0].detail, "Bundle");
        EXPECT_EQ(rows[1].title, "Index");
        const BundleSection s{Uuid::random(), nothing, false, {}};
        // All the wordings for a section without a heading hang on this check, so it is tested
        // beside them.
        EXPECT_TRUE(isBlank(s.title));
        EXPECT_EQ(sectionTitleLine(s), "Documents");
        EXPECT_EQ(sectionSpokenLabel(s), "Documents without a section heading");
        EXPECT_EQ(moveToSectionTitle(s), "Documents (no heading)");
    }
    // FixedRows still expects a cover title of spaces and a line feed to read "Bundle", so the two
    // checks must not be taken for one.
    EXPECT_FALSE(isBlank("\n"));  // a line feed is a character
}

// Only blank titles are replaced. The spaces before "  Pleadings" stay in every text, unlike those
// of a cover title or an index heading, so its spoken label has three spaces in a row.
TEST(SidebarTexts, SectionRows) {
    BundleSection s{Uuid::random(), "", false, {}};
    SectionEntry e;
    e.reference = "5\u201312";
    struct Case {
        std::string title;
        bool divider;
        int documents;
        std::optional<SectionEntry> entry;
        QString line, detail, spoken, menu;
    };
    // The detail joins the count, the word "divider" and the reference with a middle dot, and a
    // part with nothing to say brings no dot. An entry without a reference therefore reads like no
    // entry at all.
    const Case cases[] = {
        {"", false, 0, std::nullopt, "Documents", "0 documents", "Documents without a section heading", "Documents (no heading)"},
        {"   ", true, 1, e, "Documents", "1 document · divider · 5\u201312", "Documents without a section heading",
         "Documents (no heading)"},
        {"  Pleadings", false, 2, e, "  Pleadings", "2 documents · 5\u201312", "Section   Pleadings", "  Pleadings"},
        {"Letters", true, 3, SectionEntry{}, "Letters", "3 documents · divider", "Section Letters", "Letters"},
    };
    for (const Case& c : cases) {
        s.title = c.title;
        s.divider = c.divider;
        // Only the number of documents matters to the texts, so default ones do. assign replaces
        // the list, and no count carries over from the case before.
        s.documents.assign(static_cast<std::size_t>(c.documents), BundleDocument{});
        EXPECT_EQ(sectionTitleLine(s), c.line);
        EXPECT_EQ(sectionDetail(s, c.entry), c.detail);
        EXPECT_EQ(sectionSpokenLabel(s), c.spoken);
        EXPECT_EQ(moveToSectionTitle(s), c.menu);
    }
}

// The detail has the reference first, then the page count, then the file name. The name is left
// out where it is just the title with ".pdf" behind it, letter for letter: "Lease.pdf" goes for
// the title "Lease", but "lease.pdf", "Will.PDF" and "Photo.jpg" stay.
TEST(SidebarTexts, DocumentRows) {
    DocumentEntry entry;
    entry.tab = "3";
    entry.reference = "7\u20139";
    DocumentEntry single = entry;
    // A reference to a single page still gets the plural "pp.", as in "pp. 4".
    single.reference = "4";
    DocumentEntry bates = entry;
    // Bates numbers stand without "pp.", as they are no page numbers of the bundle.
    bates.reference = "PROD000007\u2013PROD000009";
    DocumentEntry unnumbered = entry;
    unnumbered.reference = "";

    struct Case {
        std::string title, fileName;
        SourceKind kind;
        std::int64_t pages;
        std::optional<DocumentEntry> entry;
        LabelFormat format;
        // A word of hidden characters alone counts as no word, so the label then starts with the
        // tab itself.
        std::string word;
        bool missing;
        QString badge, detail, spoken;
    };
    const Case cases[] = {
        {"Lease", "Lease.pdf", SourceKind::pdf, 3, entry, LabelFormat::number, "Tab", false, "3", "pp. 7\u20139 · 3 pages",
         "Tab 3, Lease, pp. 7\u20139 · 3 pages"},
        {"Lease", "lease.pdf", SourceKind::pdf, 1, single, LabelFormat::pageOf, "Exhibit", true, "3",
         "pp. 4 · 1 page · lease.pdf", "Exhibit 3, Lease, pp. 4 · 1 page · lease.pdf, file missing"},
        {"Deed", "Deed.pdf", SourceKind::pdf, 3, bates, LabelFormat::bates, "Tab", false, "3",
         "PROD000007\u2013PROD000009 · 3 pages", "Tab 3, Deed, PROD000007\u2013PROD000009 · 3 pages"},
        // Not in the plan yet: a dash, no reference, the label starts with the title.
        {"Photo", "Photo.jpg", SourceKind::image, 1, std::nullopt, LabelFormat::number, "Tab", false, "\u2013",
         "1 page · Photo.jpg", "Photo, 1 page · Photo.jpg"},
        // No tab word: the label starts with the tab, never with a blank.
        {"Will", "Will.pdf", SourceKind::pdf, 2, unnumbered, LabelFormat::none, "", false, "3", "2 pages",
         "3, Will, 2 pages"},
        {"Will", "Will.pdf", SourceKind::pdf, 2, unnumbered, LabelFormat::none, "\u200b\u202e", false, "3", "2 pages",
         "3, Will, 2 pages"},
        {"Will", "Will.PDF", SourceKind::pdf, 0, std::nullopt, LabelFormat::none, "", true, "\u2013",
         "0 pages · Will.PDF", "Will, 0 pages · Will.PDF, file missing"},
    };
    for (const Case& c : cases) {
        // The values go by the order of BundleDocument's members, so a member added between them
        // shifts the rest.
        BundleDocument d{Uuid::random(), c.title, "", c.fileName, c.kind, c.pages, std::nullopt, std::nullopt, std::nullopt};
        EXPECT_EQ(documentBadge(c.entry), c.badge) << c.title;
        EXPECT_EQ(documentDetail(d, c.entry, c.format), c.detail) << c.title;
        // The spoken label holds the whole detail, so new wording in documentDetail changes the
        // expected text in both columns.
        EXPECT_EQ(documentSpokenLabel(d, c.entry, c.word, c.format, c.missing), c.spoken) << c.title;
    }
}

// Neither word has a singular, hence "1 docs". Pages are summed over all sections: 1 in the first
// and 12 in the second make 13.
TEST(SidebarTexts, CountsCaptionHasOneWordingForEveryCount) {
    BundleProject p;
    p.sections = {BundleSection{}};
    EXPECT_EQ(countsCaption(p), "0 docs · 0 pp.");
    p.sections[0].documents.push_back(BundleDocument{Uuid::random(), "a", "", "a.pdf", SourceKind::pdf, 1, std::nullopt, std::nullopt, std::nullopt});
    EXPECT_EQ(countsCaption(p), "1 docs · 1 pp.");
    p.sections.push_back(BundleSection{});
    p.sections[1].documents.push_back(BundleDocument{Uuid::random(), "b", "", "b.pdf", SourceKind::pdf, 12, std::nullopt, std::nullopt, std::nullopt});
    EXPECT_EQ(countsCaption(p), "2 docs · 13 pp.");
}

// Every line break breaks a title's line, as our own pages break it, and is a
// space in the one-line detail: none shows as a box or as nothing.
TEST(SidebarTexts, EveryLineBreakIsOne) {
    // CR LF is one break, not two, so it must give a single separator and a single space like the
    // rest.
    for (const char16_t* br : {u"\n", u"\r", u"\r\n", u"\v", u"\f", u"\u0085", u"\u2028", u"\u2029"}) {
        const QString text = QStringLiteral("Line%1break").arg(QString::fromUtf16(br));
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(withLineSeparators(text), QStringLiteral("Line\u2028break"));
        EXPECT_EQ(onOneLine(text), QStringLiteral("Line break"));
    }
    // Pairing goes from left to right: CR, then CR LF, then LF, which makes three breaks of four
    // characters.
    EXPECT_EQ(withLineSeparators(QStringLiteral("\r\r\n\n")), QStringLiteral("\u2028\u2028\u2028"));
    // A tab, a no-break space and an accented letter are no line breaks and come through
    // unchanged.
    EXPECT_EQ(withLineSeparators(QStringLiteral("Caf\u00e9\tno\u00a0break")), QStringLiteral("Caf\u00e9\tno\u00a0break"));
}

// A file name that does not fit keeps the start of its name and its
// extension, the ellipsis in place of the rest and of the dot; cut to fewer
// than six letters it goes. Never four dots in a row, never a stub.
TEST(SidebarTexts, FileNamesShortenToTheirStartOrGo) {
    QFont font = QApplication::font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    const QFontMetrics fm(font);
    const struct {
        QString name;
        QString room;  // the text whose width is the room
        QString shown;
    } cases[] = {
        {"layered-exhibits.pdf", "layered-exhibits.pdf", "layered-exhibits.pdf"},
        {"layered-exhibits.pdf", "layered-exh\u2026pdf", "layered-exh\u2026pdf"},
        {"Witness statement.pdf", "Witness \u2026pdf", "Witness\u2026pdf"},
        {"Claim form v2.final.pdf", "Claim form v2.\u2026pdf", "Claim form v2\u2026pdf"},
        {"Scan 2019 March", "Scan 2019 \u2026", "Scan 2019\u2026"},
        {"layered.pdf", "lay\u2026pdf", ""},
        {"a1b.pdf", "a1\u2026", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString() + " in " + c.room.toStdString());
        EXPECT_EQ(elidedFileName(c.name, fm, fm.horizontalAdvance(c.room)), c.shown);
    }
    // The names bring in dots and spaces inside the name, and accents both as one character and as
    // a combining mark.
    for (const QString& name : {QStringLiteral("layered.pdf"), QStringLiteral("laye.r.pdf"),
                               QStringLiteral("distinct letter.pdf"), QStringLiteral("R\u00e9sum\u00e9 of ca\u0301se.jpeg")}) {
        bool gone = false;
        // Every width from the full name down to 0 is tried, pixel by pixel, so each possible cut
        // is seen once.
        for (int width = fm.horizontalAdvance(name); width >= 0; --width) {
            const QString shown = elidedFileName(name, fm, width);
            SCOPED_TRACE(name.toStdString() + " at " + std::to_string(width) + ": " + shown.toStdString());
            EXPECT_LE(fm.horizontalAdvance(shown), width);
            EXPECT_FALSE(shown.contains(QStringLiteral(".\u2026")) || shown.contains(QStringLiteral("\u2026.")));
            // gone still holds the result of the width before, one pixel wider. A name that came
            // back in less room would flicker while a column is resized.
            if (gone) {
                EXPECT_EQ(shown, QString()) << "once gone it stays gone";
            }
            gone = shown.isEmpty();
            // What follows looks at a cut name, and an empty or whole one has no ellipsis to find.
            if (shown.isEmpty() || shown == name) continue;
            const qsizetype cut = shown.indexOf(QChar(0x2026));
            // Without an ellipsis cut would be -1, and left(-1) gives the whole text, which would
            // spoil the checks below.
            ASSERT_GT(cut, 0);
            EXPECT_TRUE(name.startsWith(shown.left(cut)));
            // The extension follows without its dot. Each name in this list needs one: with no
            // dot, lastIndexOf gives -1 and the whole name would be compared.
            EXPECT_EQ(shown.mid(cut + 1), name.mid(name.lastIndexOf(QLatin1Char('.')) + 1));
            // Only letters and digits count towards the six, so the spaces, dots and combining
            // marks of a start do not help it. "laye.r" has five.
            EXPECT_GE(std::count_if(shown.begin(), shown.begin() + cut, [](QChar ch) { return ch.isLetterOrNumber(); }),
                      6);
        }
        // At width 0 nothing fits, so a name still shown by then was never given up.
        EXPECT_TRUE(gone);
    }
}

}  // namespace
}  // namespace plenwick::app::sidebar
