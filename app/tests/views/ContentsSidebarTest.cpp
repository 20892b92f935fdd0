// The contents sidebar on the offscreen platform, over a real model.
#include <QAction>
#include <QLabel>
#include <QScrollBar>
#include <QMenu>
#include <QApplication>
#include <QTreeView>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QUndoStack>
#include <QTextDocument>
#include <QUrl>

#include <gtest/gtest.h>

#include "app/views/ContentsSidebar.h"
#include "app/views/SidebarDelegate.h"
#include "app/views/SidebarModel.h"
#include "ViewHarness.h"

namespace plenwick::app {
namespace {

using test::ViewHarness;

// Drives the contents sidebar over a built court bundle: a test acts through keys, clicks, menus,
// drops or project writes, then compares the model's project, selection and preview jumps with
// what the rows, bottom bar and tooltips show. The harness loads and builds before it makes the
// sidebar, so the rows start with page ranges from a finished plan. Rows are looked up by id,
// because a structural change resets the item model and moves them. The later tests measure row
// heights, painted pixels and the shortening of the detail line, and the last of them calls its
// function directly without a harness.
struct SidebarHarness : ViewHarness {
    // Works on a bare pointer to the model that the base struct holds. As a member of the derived
    // struct it is destroyed before the base's members, so the model outlives it.
    std::unique_ptr<ContentsSidebar> sidebar;
    SidebarHarness() : ViewHarness(true) {
        loadCourt();
        build();
        sidebar = std::make_unique<ContentsSidebar>(model.get());
        sidebar->resize(310, 760);
        sidebar->show();
    }
    SidebarModel* items() const { return sidebar->itemModel(); }
    // Asks the item model afresh at each call. An index kept across a reset would no longer be
    // valid, while the id still finds its row.
    QModelIndex row(const Uuid& id) const { return items()->indexOf(id); }
    // The reference leads into the model's project, so whatever must outlast a project change is
    // copied first, as the ids and the `docs` list are in the tests below.
    const BundleSection& section(std::size_t i) const { return model->project().sections[i]; }
};

// Separators stay in the list as "--", so a position in the texts is also the position in
// `actions()`. In the section menu, for example, 2 is a separator and "Move Section Up" is 3.
QStringList actionTexts(QMenu* menu) {
    QStringList out;
    for (QAction* a : menu->actions()) out << (a->isSeparator() ? QStringLiteral("--") : a->text());
    return out;
}

TEST(ContentsSidebar, ArrowKeysWalkEverySelectableRowAndSkipCoverAndIndex) {
    SidebarHarness h;
    ASSERT_TRUE(h.model->plan());
    const auto ids = h.itemIds();
    QTreeView* tree = h.sidebar->tree();
    tree->setFocus();
    QTest::keyClick(tree, Qt::Key_Home);
    // Home must already have selected a row, since the selection is dereferenced here without a
    // check.
    std::vector<Uuid> walked{*h.model->selection()};
    const auto serial = h.model->serial();
    // With n ids, n - 1 presses reach the last row and n + 1 are made. The two extra ones must
    // leave the selection where it is, and the comparison below keeps them from adding a repeated
    // id.
    for (std::size_t i = 1; i < ids.size() + 2; ++i) {
        QTest::keyClick(tree, Qt::Key_Down);
        if (*h.model->selection() != walked.back()) walked.push_back(*h.model->selection());
    }
    EXPECT_EQ(walked, ids);
    // The serial was read on the first row, so the n - 1 steps that follow must each have moved it
    // on: 3 sections and 10 documents make 13 rows and at least 12 steps.
    EXPECT_GE(h.model->serial(), serial + static_cast<std::int64_t>(ids.size()) - 1);  // the preview walked along
    // Two more presses than there are ids, enough to run into the fixed rows above the first
    // section if they could be selected.
    for (std::size_t i = 0; i < ids.size() + 2; ++i) QTest::keyClick(tree, Qt::Key_Up);
    EXPECT_EQ(*h.model->selection(), ids.front());  // never on Cover or Index
    EXPECT_EQ(tree->selectionModel()->selectedRows().size(), 1);
    QTest::keyClick(tree, Qt::Key_End);
    EXPECT_EQ(*h.model->selection(), ids.back());
}

TEST(ContentsSidebar, ModelUpdatesKeepTheRowsSelectionAndScrollWithoutSelectingAgain) {
    SidebarHarness h;
    const Uuid doc = h.section(2).documents[3].id;
    h.model->select(doc);
    QTreeView* tree = h.sidebar->tree();
    EXPECT_EQ(tree->selectionModel()->selectedRows().value(0), h.row(doc));
    // The spies are made after the selection above, so its own signals are not counted and a zero
    // below speaks for the title edits alone.
    QSignalSpy resets(h.items(), &QAbstractItemModel::modelAboutToBeReset);
    QSignalSpy changed(h.items(), &QAbstractItemModel::dataChanged);
    QSignalSpy jumps(h.model.get(), &AppModel::jumpChanged);
    QSignalSpy selects(h.model.get(), &AppModel::selectionChanged);
    const int scroll = tree->verticalScrollBar()->value();
    for (const char* t : {"C", "Co", "Con"}) {  // one project write per keystroke
        BundleProject p = h.model->project();
        p.sections[2].documents[3].title = t;
        h.model->setProject(p);
    }
    EXPECT_EQ(resets.count(), 0);
    // Asserted rather than expected, because the next check reads the first recorded signal and
    // would run past the end of an empty list.
    ASSERT_EQ(changed.count(), 3);  // the one row, once per keystroke
    EXPECT_EQ(changed[0][0].value<QModelIndex>(), h.row(doc));
    EXPECT_EQ(h.row(doc).data().toString(), "Con");
    EXPECT_EQ(tree->selectionModel()->selectedRows().value(0), h.row(doc));
    EXPECT_EQ(jumps.count(), 0);
    EXPECT_EQ(selects.count(), 0);
    EXPECT_EQ(tree->verticalScrollBar()->value(), scroll);
    // A structural change (a move) resets the rows and shows the selection again.
    h.model->moveSection(h.section(2).id, -1);
    // The move goes through a reset, which clears a tree's selection, so the sidebar has to select
    // the row again. The model's selection stayed the same, hence still no `selectionChanged`.
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(tree->selectionModel()->selectedRows().value(0), h.row(doc));
    EXPECT_EQ(selects.count(), 0);
}

TEST(ContentsSidebar, DeleteRemovesTheSelectionAndKeepsASectionsDocuments) {
    SidebarHarness h;
    QTreeView* tree = h.sidebar->tree();
    tree->setFocus();
    // A copy of the whole project, so the comparison after the key press would show a change to
    // any field that takes part in equality.
    const BundleProject before = h.model->project();
    QTest::keyClick(tree, Qt::Key_Delete);  // nothing selected
    EXPECT_EQ(h.model->project(), before);

    // The id is copied because the section it is read from is gone after the deletion.
    const Uuid second = h.section(1).id;
    h.model->select(second);
    QTest::keyClick(tree, Qt::Key_Delete);
    ASSERT_EQ(h.model->project().sections.size(), 2u);
    EXPECT_EQ(h.model->project().documentCount(), before.documentCount());
    // The first section held 4 documents and the removed one 2, which makes 6, while the total
    // stays the same.
    EXPECT_EQ(h.section(0).documents.size(), 6u);  // moved to the end of the section before
    EXPECT_EQ(h.section(0).documents.back().title, "Witness Statement of Orrin Fleetwood");
}

TEST(ContentsSidebar, UndoAfterRemoveBringsTheDocumentBackWithItsBytesAndRebuilds) {
    SidebarHarness h;
    QUndoStack stack;
    h.sidebar->setUndoStack(&stack);
    BundleProject p = h.model->project();
    // An edited title and date tell a document brought back as it was from one brought back as it
    // was loaded.
    p.sections[0].documents[1].title = "Particulars (amended)";
    p.sections[0].documents[1].date = "1 Mar 2026";
    h.model->setProject(p);
    h.build();
    const BundleProject before = h.model->project();
    const Uuid doc = before.sections[0].documents[1].id;
    // Taken before the removal, since the document's entry leaves the model's sources together
    // with the document.
    const auto bytes = h.model->sources().at(doc);
    h.model->select(doc);
    // The mark that the file is missing is a state beside the project, so undo has to restore it
    // separately. The check after the undo looks for it.
    h.model->setMissing({doc});
    h.sidebar->tree()->setFocus();
    QTest::keyClick(h.sidebar->tree(), Qt::Key_Delete);
    EXPECT_FALSE(h.model->project().locate(doc));
    EXPECT_FALSE(h.model->sources().count(doc));
    EXPECT_FALSE(h.model->selection());
    ASSERT_EQ(stack.count(), 1);
    // Finishes the build without the document, so the preview path read next belongs to the
    // shortened bundle and must differ once undo has rebuilt.
    h.build();

    const auto preview = h.model->previewPath();
    stack.undo();
    EXPECT_EQ(h.model->project(), before);
    EXPECT_EQ(h.model->sources().at(doc), bytes);
    EXPECT_TRUE(h.model->missing().count(doc));
    // Undo has to start a build by itself: this is checked before the harness is asked to finish
    // one.
    EXPECT_TRUE(h.model->building());
    ASSERT_TRUE(h.build());
    EXPECT_NE(h.model->previewPath(), preview);  // rebuilt, with the document's bytes
    EXPECT_TRUE(h.model->entry(doc));
    // A build that lacked the document's bytes could still succeed with a warning, so no warning
    // may name the document.
    for (const Warning& w : h.model->warnings()) EXPECT_EQ(w.text.find("Particulars"), std::string::npos) << w.text;
    stack.redo();
    EXPECT_FALSE(h.model->project().locate(doc));

    // A removed section comes back with its documents.
    stack.undo();
    // Undoing this removal must also take the section's documents back out of the section before,
    // where the deletion moved them. The comparison of whole projects below covers both.
    h.model->select(h.section(1).id);
    QTest::keyClick(h.sidebar->tree(), Qt::Key_Delete);
    EXPECT_EQ(h.model->project().sections.size(), 2u);
    stack.undo();
    EXPECT_EQ(h.model->project(), before);
}

TEST(ContentsSidebar, DropsOfFilesGoToTheSectionRowAndDocumentsMoveOnlyInTheirSection) {
    SidebarHarness h;
    std::vector<std::pair<QStringList, std::int64_t>> added;
    // Replaces the handler for dropped files by one that records its arguments, so the paths need
    // not exist and nothing is read.
    h.items()->addFiles = [&](const QStringList& paths, std::int64_t section) { added.emplace_back(paths, section); };
    h.model->select(h.section(0).documents[0].id);  // another section's item is selected
    QMimeData files;
    // The names are deliberately out of alphabetical order: the paths must arrive in the order of
    // the drop.
    files.setUrls({QUrl::fromLocalFile("/tmp/b.pdf"), QUrl::fromLocalFile("/tmp/a.pdf")});
    const QModelIndex third = h.row(h.section(2).id);
    // Row -1 means a drop on the parent row itself and not between its children. A document row
    // refuses files there, as Cover does, while the section row accepts them.
    EXPECT_FALSE(h.items()->canDropMimeData(&files, Qt::CopyAction, -1, 0, h.row(h.section(2).documents[0].id)));
    EXPECT_FALSE(h.items()->canDropMimeData(&files, Qt::CopyAction, -1, 0, h.items()->index(0, 0)));  // Cover
    ASSERT_TRUE(h.items()->dropMimeData(&files, Qt::CopyAction, -1, 0, third));
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].first, QStringList({"/tmp/b.pdf", "/tmp/a.pdf"}));
    // The target row decides the section: index 2 is given although the selected item lies in
    // section 0.
    EXPECT_EQ(added[0].second, 2);

    // Reordering by drag: the first document dropped before the third.
    const auto docs = h.section(0).documents;
    // The returned data belongs to the caller, so a smart pointer holds it. The same drag serves
    // the three attempts that follow.
    std::unique_ptr<QMimeData> drag(h.items()->mimeData({h.row(docs[0].id)}));
    ASSERT_TRUE(drag);
    EXPECT_FALSE(h.items()->canDropMimeData(drag.get(), Qt::MoveAction, 0, 0, third));  // not into another section
    const auto generation = h.model->generation();
    // The row number is a place to insert before, counted while the dragged document is still in
    // the list. The first document dropped at 1 therefore lands where it already is.
    ASSERT_TRUE(h.items()->dropMimeData(drag.get(), Qt::MoveAction, 1, 0, h.row(h.section(0).id)));  // own place
    EXPECT_EQ(h.model->generation(), generation);  // an equal project: nothing built
    // Dropped at 2, the first document goes before the third. Once it is taken out of its old
    // place that is position 1, so the order becomes second, first, third.
    ASSERT_TRUE(h.items()->dropMimeData(drag.get(), Qt::MoveAction, 2, 0, h.row(h.section(0).id)));
    EXPECT_EQ(h.section(0).documents[0].id, docs[1].id);
    EXPECT_EQ(h.section(0).documents[1].id, docs[0].id);
    EXPECT_EQ(*h.model->selection(), docs[0].id);  // the selection does not change
}

TEST(ContentsSidebar, FixedRowsMoveThePreviewAndShowTheBundlePane) {
    SidebarHarness h;
    // Starts on another tab, so that the change to the bundle tab can be seen.
    h.model->setInspectorTab(InspectorTab::layout);
    const QModelIndex index = h.items()->index(1, 0);
    ASSERT_EQ(index.data().toString(), "Index");
    EXPECT_FALSE(index.flags() & Qt::ItemIsSelectable);
    QTreeView* tree = h.sidebar->tree();
    // `visualRect` gives coordinates of the viewport, so the click is sent to the viewport and not
    // to the tree. The row can't be selected, yet a press on it must still act.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(index).center());
    ASSERT_TRUE(h.model->jump());
    EXPECT_EQ(h.model->jump()->page, h.model->plan()->indexPages.lowerBound);
    EXPECT_EQ(h.model->inspectorTab(), InspectorTab::bundle);
    EXPECT_FALSE(h.model->selection());

    // Pressing Cover with a document selected keeps the selection and moves the preview.
    const Uuid doc = h.section(1).documents[1].id;
    h.model->select(doc);
    const auto serial = h.model->serial();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(h.items()->index(0, 0)).center());
    EXPECT_EQ(h.model->jump()->page, 0);
    // Exactly one step: a press that moved the preview twice, say once for the row and once for
    // the selection put back, would fail here.
    EXPECT_EQ(h.model->serial(), serial + 1);
    EXPECT_EQ(h.model->selection(), doc);
    EXPECT_EQ(tree->selectionModel()->selectedRows().value(0), h.row(doc));
    // The current index is checked apart from the selection, because the arrow keys start from it.
    // Left on Cover, the next key press would walk from the wrong row.
    EXPECT_EQ(tree->currentIndex(), h.row(doc));
}

TEST(ContentsSidebar, MenusOfSectionAndDocumentRows) {
    SidebarHarness h;
    std::unique_ptr<QMenu> menu(h.sidebar->menuFor(h.row(h.section(0).id)));
    ASSERT_TRUE(menu);
    EXPECT_EQ(actionTexts(menu.get()), QStringList({"Rename…", "Divider Sheet", "--", "Move Section Up",
                                                    "Move Section Down", "--", "Remove Section (keep its documents)"}));
    auto actions = menu->actions();
    EXPECT_TRUE(actions[1]->isCheckable() && actions[1]->isChecked());
    // The first section has nowhere to go up to, while two sections follow it.
    EXPECT_FALSE(actions[3]->isEnabled());
    EXPECT_TRUE(actions[4]->isEnabled());
    actions[1]->toggle();
    EXPECT_FALSE(h.section(0).divider);
    EXPECT_FALSE(h.sidebar->menuFor(h.items()->index(0, 0)));  // Cover has none

    const Uuid doc = h.section(1).documents[0].id;
    BundleProject p = h.model->project();
    // A title of spaces counts as no heading, so the submenu below has to show the section under a
    // substitute name.
    p.sections[1].title = "  ";
    h.model->setProject(p);
    h.model->setMissing({doc});
    // A suggestion comes with the title it was made for. The second text must equal the document's
    // present title, otherwise the suggestion does not apply.
    h.model->setTitleSuggestions({{doc, {"Statement of J. Pendrick", "Witness Statement of Jessamy Pendrick"}}});
    menu.reset(h.sidebar->menuFor(h.row(doc)));
    EXPECT_EQ(actionTexts(menu.get()), QStringList({"Rename…", "Use Suggested Title", "Move Up", "Move Down",
                                                    "Move to Section", "Locate…", "--", "Remove from Bundle"}));
    QMenu* to = menu->actions()[4]->menu();
    ASSERT_TRUE(to);
    EXPECT_EQ(actionTexts(to), QStringList({"Statements of Case", "Documents (no heading)", "Correspondence and Records"}));
    // The document's own section stays in the list but is disabled, so the positions in the
    // submenu match the sections: 2 is the third section.
    EXPECT_FALSE(to->actions()[1]->isEnabled());
    to->actions()[2]->trigger();
    EXPECT_EQ(h.section(2).documents.back().id, doc);
    // This menu was made before the move, so its action has to find the document by id and not by
    // its former section and row.
    menu->actions()[1]->trigger();
    EXPECT_EQ(h.section(2).documents.back().title, "Statement of J. Pendrick");

    // Rename… selects without moving the preview and asks for the title field.
    const auto serial = h.model->serial();
    menu->actions()[0]->trigger();
    EXPECT_EQ(*h.model->selection(), doc);
    EXPECT_EQ(h.model->inspectorTab(), InspectorTab::item);
    EXPECT_EQ(h.model->serial(), serial);
}

TEST(ContentsSidebar, BottomBarCountsAndUseTitles) {
    SidebarHarness h;
    EXPECT_EQ(h.sidebar->caption()->text(), "10 docs · 41 pp.");
    // `isHidden` tells whether the button itself was hidden, whatever the state of its parents,
    // which `isVisible` would mix in.
    EXPECT_TRUE(h.sidebar->useTitlesButton()->isHidden());
    const Uuid doc = h.section(0).documents[0].id;
    h.model->setTitleSuggestions({{doc, {"Claim Form N1", "Claim Form"}}});
    EXPECT_FALSE(h.sidebar->useTitlesButton()->isHidden());
    EXPECT_TRUE(h.sidebar->useTitlesButton()->toolTip().contains("(1)"));
    EXPECT_EQ(h.row(doc).data(SidebarModel::SuggestedRole).toString(), "Claim Form N1");
    BundleProject p = h.model->project();
    // The suggestion was made for "Claim Form". With the title now "Claim" the two differ, so
    // nothing is left to use and the button hides.
    p.sections[0].documents[0].title = "Claim";  // edited since: no longer applies
    h.model->setProject(p);
    EXPECT_TRUE(h.sidebar->useTitlesButton()->isHidden());
}

// A title or suggestion from outside: no direction control reaches a row,
// and a tooltip that looks like markup reads literally.
TEST(ContentsSidebar, OutsideTextShowsAsItStands) {
    SidebarHarness h;
    const Uuid doc = h.section(0).documents[0].id;
    BundleProject p = h.model->project();
    p.sections[0].documents[0].title = "<b>Claim</b>\u202e Form";
    h.model->setProject(p);
    // The second text repeats the stored title with its direction control, since the match is with
    // the title as stored and not as shown.
    h.model->setTitleSuggestions({{doc, {"\u202eClaim\u200b Form", "<b>Claim</b>\u202e Form"}}});
    EXPECT_EQ(h.row(doc).data(Qt::DisplayRole).toString(), "<b>Claim</b> Form");
    EXPECT_EQ(h.row(doc).data(SidebarModel::SuggestedRole).toString(), "Claim Form");
    QTextDocument tip;
    // Reads the tooltip as rich text, the way a tooltip that looks like markup would be shown. The
    // tags survive as plain characters if they were escaped.
    tip.setHtml(h.row(doc).data(Qt::ToolTipRole).toString());
    EXPECT_EQ(tip.toPlainText(), "<b>Claim</b> Form");
}

// A line break of any kind in a title or a file name shows as a line break
// in the title and a space in the detail line, never as a box or as nothing.
TEST(ContentsSidebar, LineBreaksShowAsLineBreaks) {
    SidebarHarness h;
    BundleProject p = h.model->project();
    // The pointers lead into the local copy `p`, whose lists are not resized afterwards, so they
    // still give the ids after the project is set.
    std::vector<BundleDocument*> docs;
    for (BundleSection& s : p.sections)
        for (BundleDocument& d : s.documents) docs.push_back(&d);
    // The last entry is two characters but one break: "Line\r\nbreak 6" has to show a single line
    // separator, and its file name a single space.
    const char* breaks[] = {"\n", "\v", "\f", "\u0085", "\u2028", "\u2029", "\r\n"};
    ASSERT_GE(docs.size(), std::size(breaks));
    for (std::size_t i = 0; i < std::size(breaks); ++i) {
        docs[i]->title = std::string("Line") + breaks[i] + "break " + std::to_string(i);
        docs[i]->fileName = std::string("file") + breaks[i] + "name.pdf";
    }
    h.model->setProject(p);
    QApplication::processEvents();
    for (std::size_t i = 0; i < std::size(breaks); ++i) {
        SCOPED_TRACE(::testing::PrintToString(std::string(breaks[i])));
        const QModelIndex row = h.row(docs[i]->id);
        EXPECT_EQ(row.data(Qt::DisplayRole).toString(), QStringLiteral("Line\u2028break %1").arg(i));
        EXPECT_TRUE(row.data(SidebarModel::DetailRole).toString().endsWith(QStringLiteral(" · file name.pdf")))
            << row.data(SidebarModel::DetailRole).toString().toStdString();
    }
    test::shoot(h.sidebar.get(), "sidebar-line-breaks");
}

TEST(ContentsSidebar, RowsSpeakTheirLabels) {
    SidebarHarness h;
    const auto& doc = h.section(0).documents[0];
    // The section's pages are 3 to 19 and its divider takes the first, so the first document
    // starts on 4 and its 3 pages end on 6.
    EXPECT_EQ(h.row(doc.id).data(Qt::AccessibleTextRole).toString(),
              "Tab 1, Claim Form, pp. 4\u20136 · 3 pages");
    EXPECT_EQ(h.row(h.section(0).id).data(Qt::AccessibleTextRole).toString(), "Section Statements of Case");
    EXPECT_EQ(h.row(h.section(0).id).data(Qt::AccessibleDescriptionRole).toString(), "4 documents · divider · 3\u201319");

    // One missing document and one suggestion, the way the window shows them.
    const Uuid missing = h.section(2).documents[1].id;
    h.model->setMissing({missing});
    EXPECT_TRUE(h.row(missing).data(Qt::AccessibleTextRole).toString().endsWith(", file missing"));
    const Uuid suggested = h.section(1).documents[0].id;
    h.model->setTitleSuggestions({{suggested, {"Statement of Jessamy Pendrick", "Witness Statement of Jessamy Pendrick"}}});
    h.model->select(h.section(0).documents[1].id);
    QApplication::processEvents();
    test::shoot(h.sidebar.get(), "sidebar");
}

// A title that wraps only once the scroll bar has taken its width still
// gets a row of two lines: no detail line is drawn over the next row.
TEST(ContentsSidebar, RowsAreAsHighAsTheirTitlesAtTheWidthTheyReallyHave) {
    ViewHarness h;  // a fake build: no plan, rows without tabs
    BundleProject p = h.model->project();
    p.sections.clear();
    // The sections get their ids here and the documents are dealt out in turn by `i % 4`, nine to
    // each.
    for (int s = 0; s < 4; ++s) p.sections.push_back(BundleSection{Uuid::random(), "Section " + std::to_string(s + 1), true, {}});
    // Titles one letter longer each: some of them fill a line within a
    // scroll bar's width of its end.
    for (int i = 0; i < 36; ++i) {
        BundleDocument d;
        d.id = Uuid::random();
        d.title = "Witness statement " + std::string(static_cast<std::size_t>(8 + i), 'm');
        d.fileName = "damaged-xref.pdf";
        d.pageCount = 9;
        p.sections[static_cast<std::size_t>(i % 4)].documents.push_back(d);
    }
    // The sidebar is on screen before the documents come (a project
    // opened, a sample loaded): the scroll bar comes with them.
    ContentsSidebar sidebar(h.model.get());
    sidebar.resize(310, 600);
    sidebar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sidebar));
    QTreeView* tree = sidebar.tree();
    QTest::qWait(50);
    // The row heights must first be worked out without a scroll bar. If it were there from the
    // start, the narrowing this test is about would not happen.
    ASSERT_FALSE(tree->verticalScrollBar()->isVisible());
    h.model->setProject(p);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tree->verticalScrollBar()->isVisible(); }));
    QTest::qWait(50);
    auto* delegate = qobject_cast<SidebarDelegate*>(tree->itemDelegate());
    ASSERT_NE(delegate, nullptr);
    const int line = QFontMetrics(tree->font()).height();
    QFont caption = tree->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    const int detail = QFontMetrics(caption).height();
    int twoLines = 0;
    for (const Uuid& id : h.itemIds()) {
        const QModelIndex index = sidebar.itemModel()->indexOf(id);
        // The ids include those of sections, which `locate` does not find as documents. Their rows
        // are passed over here.
        if (!h.model->project().locate(id)) continue;
        const QRect row = tree->visualRect(index);
        const int lines = delegate->titleLineCount(index, row);
        if (lines == 2) ++twoLines;
        // A row needs its title lines, one pixel between and the smaller detail line. With a line
        // of 16 and a detail of 14 pixels, two title lines need 32 + 1 + 14 = 47.
        EXPECT_GE(row.height(), lines * line + 1 + detail) << index.data().toString().toStdString();
    }
    // Keeps the test from passing emptily: if no title wrapped, the height check would say nothing
    // about wrapped rows.
    EXPECT_GT(twoLines, 0);
}

// A section title with line breaks shows each of its lines, as the index
// does, on a row as high as they are: no line is drawn over another or over
// the row above.
TEST(ContentsSidebar, SectionRowsAreAsHighAsTheirLines) {
    SidebarHarness h;
    BundleProject p = h.model->project();
    ASSERT_GE(p.sections.size(), 3u);
    p.sections[0].title = "Part A\u2028Part B";
    p.sections[1].title = "One\vTwo\fThree\u0085Four";
    p.sections[2].title = "Statements\nof Case";
    h.model->setProject(p);
    QApplication::processEvents();
    QTreeView* tree = h.sidebar->tree();
    auto* delegate = qobject_cast<SidebarDelegate*>(tree->itemDelegate());
    ASSERT_NE(delegate, nullptr);
    QFont headline = tree->font();
    headline.setBold(true);
    QFont caption = tree->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    const int line = QFontMetrics(headline).height();
    const int detail = QFontMetrics(caption).height();
    // One more than the breaks in each title: the second has a vertical tab, a form feed and a
    // next-line character, so four lines.
    const int expected[] = {2, 4, 2};
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const QModelIndex index = h.row(h.section(i).id);
        const QRect row = tree->visualRect(index);
        SCOPED_TRACE(index.data().toString().toStdString());
        EXPECT_EQ(delegate->titleLineCount(index, row), expected[i]);
        EXPECT_GE(row.height(), expected[i] * line + 1 + detail);
    }
    test::shoot(h.sidebar.get(), "sidebar-section-lines");
}

// The detail line is as deep as its lowest marks: the underscores of a file
// name show (the name would otherwise read with spaces, a name that does not
// exist). A name of underscores against one of spaces: the first has more
// ink by the underscores'.
TEST(ContentsSidebar, TheDetailLineShowsItsUnderscores) {
    SidebarHarness h;
    const Uuid id = h.section(0).documents[0].id;
    auto inkOf = [&](const std::string& name) {
        BundleProject p = h.model->project();
        p.sections[0].documents[0].fileName = name + ".jpeg";
        h.model->setProject(p);
        // Lets the tree lay out and take up the new text before the row's rectangle is asked for
        // and its picture taken.
        QApplication::processEvents();
        QTreeView* tree = h.sidebar->tree();
        const QImage image = tree->viewport()->grab(tree->visualRect(h.row(id))).toImage();
        int ink = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) ink += qGray(image.pixel(x, y)) < 170 ? 1 : 0;
        return ink;
    };
    const int underscores = inkOf(std::string(16, '_'));
    const int spaces = inkOf(std::string(16, ' '));
    // Sixteen underscores with at least 3 dark pixels each make 48. Underscores cut off at the
    // bottom of the line would bring the difference near zero.
    EXPECT_GE(underscores - spaces, 16 * 3) << underscores << " against " << spaces;
}

// The detail line gives up the file name first; page ranges and counts stay
// whole at every width.
TEST(ContentsSidebar, TheDetailLineShortensTheFileNameFirst) {
    QFont font = QApplication::font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    const QFontMetrics fm(font);
    const QString range = QStringLiteral("pp. 405\u2013416");
    const QString count = QStringLiteral("12 pages");
    const QString name = QStringLiteral("2019-annual-report-seminar.pdf");
    const QString dot = QStringLiteral(" \u00B7 ");
    const QString full = range + dot + count + dot + name;
    // At exactly the full width nothing may be shortened, so the loop starts one pixel below it
    // and goes down until the page range alone just fits.
    EXPECT_EQ(elidedDetail(full, fm, fm.horizontalAdvance(full)), full);
    for (int width = fm.horizontalAdvance(full) - 1; width >= fm.horizontalAdvance(range); width -= 3) {
        const QString shown = elidedDetail(full, fm, width);
        SCOPED_TRACE(width);
        EXPECT_LE(fm.horizontalAdvance(shown), width);
        EXPECT_TRUE(shown.startsWith(range)) << shown.toStdString();
        // As long as range and count fit together, both must stay whole, and whatever room is left
        // goes to the file name.
        if (width >= fm.horizontalAdvance(range + dot + count)) {
            EXPECT_TRUE(shown.startsWith(range + dot + count)) << shown.toStdString();
        }
        const QStringList pieces = shown.split(dot);
        // A third piece is the file name: either whole or marked with an ellipsis, so that a cut
        // name can't be taken for a complete one.
        EXPECT_TRUE(pieces.size() < 3 || pieces[2].contains(QChar(0x2026)) || pieces[2] == name);
    }
    // Without a range, and without a file name.
    EXPECT_EQ(elidedDetail(count + dot + name, fm, fm.horizontalAdvance(count + QStringLiteral(" \u00B7 2019"))),
              count);
    // Four pixels beyond the range are too few for the separator and the count, so the count is
    // dropped whole and no part of it is left behind.
    EXPECT_EQ(elidedDetail(range + dot + count, fm, fm.horizontalAdvance(range) + 4), range);
}

}  // namespace
}  // namespace plenwick::app
