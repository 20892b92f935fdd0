/*
 * Builds the list and its bottom bar and keeps the list's selection equal to the model's in both
 * directions. A row picked in the list reaches the model through listSelectionChanged; a change in
 * the model comes back through showSelection, and showing_ with the equality checks stops the two
 * from answering each other. Rows that cannot be selected take a separate path, from the tree's
 * mouse handlers through a signal to a page jump and the bundle tab. updateBar ends in fitBar
 * because a new caption or button changes the room needed.
 */
#include "app/views/ContentsSidebar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/model/AppModel.h"
#include "app/views/SidebarActions.h"
#include "app/views/SidebarDelegate.h"
#include "app/views/SidebarMenus.h"
#include "app/views/SidebarModel.h"
#include "app/views/SidebarTexts.h"

namespace plenwick::app {

// ---- SidebarTree ------------------------------------------------------------------

SidebarTree::SidebarTree(QWidget* parent) : QTreeView(parent) {
    setHeaderHidden(true);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setExpandsOnDoubleClick(false);
    setIndentation(12);
    setUniformRowHeights(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setFrameShape(QFrame::NoFrame);
    setAccessibleName(tr("Contents"));
}

// Lets QTreeView pick the next row, then walks on in the direction of travel until a selectable
// row turns up. Up from a section below two fixed rows tries both, runs off the top and returns
// the current index, so nothing moves.
QModelIndex SidebarTree::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    QModelIndex next = QTreeView::moveCursor(action, modifiers);
    const bool up = action == MoveUp || action == MovePrevious || action == MovePageUp || action == MoveLeft;
    const bool fromTop = action == MoveHome;
    const bool forward = !up || fromTop;
    // Rows that cannot be selected are stepped over; at either end of the
    // list the cursor stays where it was.
    for (int guard = 0; next.isValid() && !(next.flags() & Qt::ItemIsSelectable); ++guard) {
        if (guard > 10000) return currentIndex();
        next = forward ? indexBelow(next) : indexAbove(next);
    }
    if (!next.isValid()) return currentIndex();
    return next;
}

// A press on a fixed row is only remembered here; the signal waits for the release. Any other
// press forgets it and takes the usual path of selecting and dragging.
void SidebarTree::mousePressEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid() && !(index.flags() & Qt::ItemIsSelectable)) {
        // Moving the current row onto it would clear the selection.
        pressedFixed_ = index;
        event->accept();
        return;
    }
    pressedFixed_ = QPersistentModelIndex();
    QTreeView::mousePressEvent(event);
}

// Emits only when the release is over the row that was pressed, as a button does. The member is
// cleared before the signal goes out, so a slot finds no press pending. If the model is reset in
// between, the persistent index turns invalid and the release goes to QTreeView.
void SidebarTree::mouseReleaseEvent(QMouseEvent* event) {
    if (pressedFixed_.isValid()) {
        const QModelIndex index = indexAt(event->position().toPoint());
        const QModelIndex pressed = pressedFixed_;
        pressedFixed_ = QPersistentModelIndex();
        event->accept();
        if (index == pressed) emit fixedRowPressed(index);
        return;
    }
    QTreeView::mouseReleaseEvent(event);
}

// Row heights depend on the width, so only a change of width asks for a new layout; laidOutWidth_
// starts at -1, which makes the first resize count.
void SidebarTree::resizeEvent(QResizeEvent* event) {
    QTreeView::resizeEvent(event);
    if (viewport()->width() != laidOutWidth_) {  // titles wrap to the new width
        laidOutWidth_ = viewport()->width();
        scheduleDelayedItemsLayout();
    }
}

// ---- ContentsSidebar ---------------------------------------------------------------

ContentsSidebar::ContentsSidebar(AppModel* model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    tree_ = new SidebarTree(this);
    items_ = new SidebarModel(model_, this);
    delegate_ = new SidebarDelegate(tree_);
    delegate_->onLocate = [this](const Uuid& id) { model_->locate(id); };
    tree_->setModel(items_);
    tree_->setItemDelegate(delegate_);
    tree_->expandAll();
    tree_->installEventFilter(this);
    // A double-click renames the row, as F2 and the menus' Rename… do.
    connect(tree_, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (const auto id = items_->idAt(index)) model_->editTitle(*id);
    });
    column->addWidget(tree_, 1);

    // The bottom bar.
    auto* bar = new QWidget(this);
    bar->setAutoFillBackground(true);
    bar->setBackgroundRole(QPalette::Window);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(6);
    auto button = [&](const QString& text, const QString& icon, const QString& help) {
        auto* b = new QToolButton(bar);
        b->setText(text);
        b->setIcon(sidebarIcon(icon));
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setAutoRaise(true);
        b->setToolTip(help);
        row->addWidget(b);
        return b;
    };
    // The shortcuts named belong to the menu commands that do the same.
    const auto keys = [](Qt::Key key) {
        return QKeySequence(Qt::CTRL | Qt::SHIFT | key).toString(QKeySequence::NativeText);
    };
    add_ = button(tr("Add"), QStringLiteral("list-add"),
                  tr("Add documents to the selected section (%1)").arg(keys(Qt::Key_O)));
    section_ = button(tr("Section"), QStringLiteral("folder-new"), tr("Add a section (%1)").arg(keys(Qt::Key_N)));
    useTitles_ = button(tr("Use Titles"), QStringLiteral("emblem-ok"), QString());
    row->addStretch(1);
    caption_ = noteLabel(QString(), bar);
    caption_->setWordWrap(false);
    caption_->setTextInteractionFlags(Qt::NoTextInteraction);
    row->addWidget(caption_);
    column->addWidget(bar);

    connect(add_, &QToolButton::clicked, this, [this] { model_->chooseDocuments(); });
    connect(section_, &QToolButton::clicked, this, [this] { model_->addSection(); });
    // undoStack() is asked at the click, not while building, since setUndoStack can only be called
    // after construction.
    connect(useTitles_, &QToolButton::clicked, this, [this] { model_->useAllSuggestedTitles(undoStack()); });

    connect(items_, &SidebarModel::structureReset, this, [this] {
        // Read first and put back last, because showSelection can scroll the tree to the selected
        // row. The rows are opened in between so that a document inside a section can be shown.
        const int scroll = tree_->verticalScrollBar()->value();
        tree_->expandAll();
        showSelection();
        tree_->verticalScrollBar()->setValue(scroll);
    });
    // This must follow setModel above, which gives the tree a new selection model; a connection to
    // the earlier one would hear nothing.
    connect(tree_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &ContentsSidebar::listSelectionChanged);
    connect(model_, &AppModel::selectionChanged, this, &ContentsSidebar::showSelection);
    connect(tree_, &SidebarTree::fixedRowPressed, this, &ContentsSidebar::fixedRowPressed);
    connect(tree_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        if (QMenu* menu = menuFor(tree_->indexAt(at))) {
            // popup returns at once, so the menu has to outlive this lambda and frees itself when
            // it closes.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(tree_->viewport()->mapToGlobal(at));
        }
    });
    for (auto signal : {&AppModel::projectChanged, &AppModel::titleSuggestionsChanged})
        connect(model_, signal, this, &ContentsSidebar::updateBar);
    useTitles_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    updateBar();
    showSelection();
    setMinimumWidth(220);
}

QMenu* ContentsSidebar::menuFor(const QModelIndex& index) {
    const auto id = items_->idAt(index);
    if (!id) return nullptr;
    if (items_->kindAt(index) == SidebarModel::RowKind::section) return sectionMenu(model_, undoStack(), *id, this);
    return documentMenu(model_, undoStack(), *id, this);
}

// Does nothing when the list already shows the model's selection, so a row picked in the list
// causes no second scroll. With no valid row to show, the list's selection is cleared and the
// model is left alone.
void ContentsSidebar::showSelection() {
    const QModelIndex target = model_->selection() ? items_->indexOf(*model_->selection()) : QModelIndex();
    QItemSelectionModel* sel = tree_->selectionModel();
    const QModelIndexList now = sel->selectedRows();
    if (target.isValid() && now.size() == 1 && now.front() == target) return;
    if (!target.isValid() && now.isEmpty()) return;
    // The calls below emit selectionChanged before they return; the flag makes
    // listSelectionChanged ignore it, so a cleared list is not sent back as the user's choice.
    showing_ = true;
    if (target.isValid()) {
        sel->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        tree_->scrollTo(target);
    } else {
        sel->clearSelection();
    }
    showing_ = false;
}

// Anything but exactly one selected row counts as no selection. The comparison keeps an unchanged
// choice from being sent to the model again.
void ContentsSidebar::listSelectionChanged() {
    if (showing_) return;
    const QModelIndexList rows = tree_->selectionModel()->selectedRows();
    std::optional<Uuid> id;
    if (rows.size() == 1) id = items_->idAt(rows.front());
    if (id == model_->selection()) return;
    model_->select(id);
}

// Acts on the cover and index rows only. Without a page to jump to, the bundle tab is still
// opened.
void ContentsSidebar::fixedRowPressed(const QModelIndex& index) {
    if (!index.isValid()) return;
    const auto kind = items_->kindAt(index);
    if (kind != SidebarModel::RowKind::cover && kind != SidebarModel::RowKind::index) return;
    const QVariant page = index.data(SidebarModel::PageRole);
    if (page.isValid()) model_->jumpToPage(page.toLongLong());
    if (model_->inspectorTab() != InspectorTab::bundle) model_->setInspectorTab(InspectorTab::bundle);
}

// Visibility and caption are settled before fitBar measures them. With nothing pending the titles
// button is hidden and gives up its room.
void ContentsSidebar::updateBar() {
    const auto pending = TitleSuggestions::pending(model_->titleSuggestions(), model_->project());
    useTitles_->setVisible(!pending.empty());
    useTitles_->setToolTip(tr("Use every suggested index title (%1); you can still edit each one")
                               .arg(static_cast<qulonglong>(pending.size())));
    const QString caption = sidebar::countsCaption(model_->project());
    if (caption_->text() != caption) caption_->setText(caption);
    fitBar();
}

void ContentsSidebar::fitBar() {
    // Add and Section drop their words (keeping icon, tooltip and name) when
    // the bar is too narrow for every label and the counts.
    caption_->setMinimumWidth(caption_->sizeHint().width());
    // The words have to be back before the size hints are read; measuring icon-only buttons would
    // find room that the words do not have.
    for (QToolButton* b : {add_, section_}) {
        b->setAccessibleName(b->text());
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    }
    // 20 is the row's left and right margins, 4 * 6 allows four gaps of its spacing; keep both in
    // step with the constructor. With hints of 60, 80 and 90 for the buttons and 120 for the
    // caption, 394 are needed, or 304 while Use Titles is hidden, so a bar 350 wide keeps its
    // words only in the second case.
    int needed = 20 + caption_->sizeHint().width() + 4 * 6;
    for (QToolButton* b : {add_, section_, useTitles_})
        if (!b->isHidden()) needed += b->sizeHint().width();
    if (needed > width())
        for (QToolButton* b : {add_, section_}) b->setToolButtonStyle(Qt::ToolButtonIconOnly);
}

void ContentsSidebar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitBar();
}

// Sees the tree's key presses before the tree does, as the constructor installs it there;
// returning true keeps the key from the tree. Delete works on the model's selection, F2 on the
// tree's current row.
bool ContentsSidebar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == tree_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Delete)) {
            removeSelectionUndoably(model_, undoStack());
            return true;
        }
        // F2 renames the row, as in file managers.
        if (key->key() == Qt::Key_F2 && !(key->modifiers() & ~Qt::KeypadModifier)) {
            if (const auto id = items_->idAt(tree_->currentIndex())) model_->editTitle(*id);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace plenwick::app
