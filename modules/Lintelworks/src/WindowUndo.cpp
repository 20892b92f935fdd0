/*
 * Ties an undo stack to a top-level window and drives a pair of Undo and Redo actions from it. The
 * stack hangs on the window through a named child object; setting a different one makes the
 * registered readers look again, and a visible reader calls its callback when the stack it sees
 * has changed. The route listens to such a reader, to focus changes, to the focused field and to
 * the stack, and all of these lead to one refresh that recomputes both actions. The focused
 * field's own history goes before the window's stack.
 */
#include "lintelworks/WindowUndo.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <vector>

namespace lintelworks {

namespace {

const char* const holderName = "lintelworksWindowUndoStack";

// The window's stack, kept by a child of the window so it goes with it.
class StackHolder : public QObject {
public:
    explicit StackHolder(QWidget* window) : QObject(window) { setObjectName(QString::fromLatin1(holderName)); }
    // Not owned: a stack deleted elsewhere reads as null here.
    QPointer<QUndoStack> stack;
};

// Weak pointers to the readers of the whole process. A destroyed reader leaves a null entry, swept
// out at the next stack change.
std::vector<QPointer<WindowUndoManagerReader>>& readers() {
    static std::vector<QPointer<WindowUndoManagerReader>> all;
    return all;
}

// False for a read-only field and for a widget of another kind, which is what sends the command on
// to the window's stack.
bool fieldCan(QWidget* field, bool undo) {
    if (auto* line = qobject_cast<QLineEdit*>(field))
        return !line->isReadOnly() && (undo ? line->isUndoAvailable() : line->isRedoAvailable());
    if (auto* text = qobject_cast<QTextEdit*>(field))
        return !text->isReadOnly() && (undo ? text->document()->isUndoAvailable() : text->document()->isRedoAvailable());
    if (auto* plain = qobject_cast<QPlainTextEdit*>(field))
        return !plain->isReadOnly() &&
               (undo ? plain->document()->isUndoAvailable() : plain->document()->isRedoAvailable());
    return false;
}

void fieldRun(QWidget* field, bool undo) {
    if (auto* line = qobject_cast<QLineEdit*>(field)) undo ? line->undo() : line->redo();
    else if (auto* text = qobject_cast<QTextEdit*>(field)) undo ? text->undo() : text->redo();
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(field)) undo ? plain->undo() : plain->redo();
}

}  // namespace

// The stack goes to the top-level window of whichever widget is passed. Null takes the current
// stack away; setting the same one again tells no reader.
void setWindowUndoStack(QWidget* window, QUndoStack* stack) {
    if (!window) return;
    window = window->window();
    // Direct children only: a dialog can be a child of this window and have a holder of its own,
    // which a deeper search could return.
    auto* holder = window->findChild<StackHolder*>(QString::fromLatin1(holderName), Qt::FindDirectChildrenOnly);
    if (!holder) holder = new StackHolder(window);
    if (holder->stack == stack) return;
    holder->stack = stack;
    auto& all = readers();
    std::erase_if(all, [](const auto& r) { return r.isNull(); });
    // Walks a copy, since check() runs a caller's callback that may create a reader and grow the
    // list. The pointer is tested again because an earlier callback may have deleted that reader.
    for (const auto& reader : std::vector(all))
        if (reader) reader->check();
}

QUndoStack* windowUndoStack(const QWidget* widget) {
    if (!widget) return nullptr;
    const QWidget* window = widget->window();
    auto* holder = window->findChild<StackHolder*>(QString::fromLatin1(holderName), Qt::FindDirectChildrenOnly);
    return holder ? holder->stack.data() : nullptr;
}

// ---- WindowUndoManagerReader ---------------------------------------------------------

WindowUndoManagerReader::WindowUndoManagerReader(QWidget* content, std::function<void(QUndoStack*)> found)
    : QObject(content), content_(content), found_(std::move(found)) {
    content->installEventFilter(this);
    readers().push_back(this);
    check();
}

bool WindowUndoManagerReader::eventFilter(QObject* watched, QEvent* event) {
    // Moving the content to another window can change its stack without any call to
    // setWindowUndoStack, so a new parent is a reason to look too.
    if (watched == content_ && (event->type() == QEvent::Show || event->type() == QEvent::ParentChange))
        check();
    return QObject::eventFilter(watched, event);
}

void WindowUndoManagerReader::check() {
    if (!content_->isVisible()) return;  // reports once on screen
    QUndoStack* now = windowUndoStack(content_);
    // reported_ lets the first report through even when it is null; without it a window with no
    // stack would never be reported.
    if (reported_ && now == last_.data()) return;
    reported_ = true;
    last_ = now;
    if (found_) found_(now);
}

// The reader is a child of `content` and goes with it, so the caller has nothing to delete.
WindowUndoManagerReader* windowUndoManager(QWidget* content, std::function<void(QUndoStack*)> found) {
    return content ? new WindowUndoManagerReader(content, std::move(found)) : nullptr;
}

// ---- UndoRoute ---------------------------------------------------------------------

UndoRoute::UndoRoute(QWidget* window, QObject* parent)
    : QObject(parent),
      window_(window ? window->window() : nullptr),
      undo_(new QAction(QStringLiteral("Undo"), this)),
      redo_(new QAction(QStringLiteral("Redo"), this)) {
    undo_->setObjectName(QStringLiteral("undo"));
    redo_->setObjectName(QStringLiteral("redo"));
    undo_->setShortcut(QKeySequence::Undo);
    redo_->setShortcut(QKeySequence::Redo);
    connect(undo_, &QAction::triggered, this, [this] { run(true); });
    connect(redo_, &QAction::triggered, this, [this] { run(false); });
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        connect(app, &QApplication::focusChanged, this, &UndoRoute::refresh);
    // The window's stack, through the same reader the views use; the window
    // may still be hidden, so it is read directly as well.
    if (window_) windowUndoManager(window_, [this](QUndoStack*) { refresh(); });
    refresh();
}

// An editable combo box stands for its inner line edit; one that cannot be edited gives null, as
// does focus in another window.
QWidget* UndoRoute::focusedField() const {
    QWidget* focus = QApplication::focusWidget();
    if (!focus || !window_ || focus->window() != window_) return nullptr;
    if (auto* combo = qobject_cast<QComboBox*>(focus)) return combo->lineEdit();
    if (qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus))
        return focus;
    return nullptr;
}

// Moves the event filter and the change connection from the old field to the new one, so that
// typing updates the actions and an unfocused field no longer does.
void UndoRoute::watchField(QWidget* field) {
    if (field == field_) return;
    if (field_) field_->removeEventFilter(this);
    QObject::disconnect(fieldConnection_);
    field_ = field;
    if (!field) return;
    field->installEventFilter(this);
    if (auto* line = qobject_cast<QLineEdit*>(field))
        fieldConnection_ = connect(line, &QLineEdit::textChanged, this, &UndoRoute::refresh);
    else if (auto* text = qobject_cast<QTextEdit*>(field))
        fieldConnection_ = connect(text->document(), &QTextDocument::contentsChanged, this, &UndoRoute::refresh);
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(field))
        fieldConnection_ = connect(plain->document(), &QTextDocument::contentsChanged, this, &UndoRoute::refresh);
}

void UndoRoute::refresh() {
    QUndoStack* stack = windowUndoStack(window_);
    // Reconnects only when the stack is a different one; otherwise each refresh would add another
    // set of connections.
    if (stack != stack_.data()) {
        for (auto& c : stackConnections_) QObject::disconnect(c);
        stack_ = stack;
        if (stack) {
            stackConnections_[0] = connect(stack, &QUndoStack::canUndoChanged, this, &UndoRoute::refresh);
            stackConnections_[1] = connect(stack, &QUndoStack::canRedoChanged, this, &UndoRoute::refresh);
            stackConnections_[2] = connect(stack, &QUndoStack::undoTextChanged, this, &UndoRoute::refresh);
            stackConnections_[3] = connect(stack, &QUndoStack::redoTextChanged, this, &UndoRoute::refresh);
        }
    }
    QWidget* field = focusedField();
    watchField(field);
    auto update = [&](QAction* action, bool undo) {
        const QString verb = undo ? QStringLiteral("Undo") : QStringLiteral("Redo");
        if (field && fieldCan(field, undo)) {
            action->setEnabled(true);
            action->setText(verb);
            return;
        }
        const bool can = stack_ && (undo ? stack_->canUndo() : stack_->canRedo());
        // A stack whose next command is called "Move" gives "Undo Move"; with nothing to undo, or
        // a command without text, the bare verb stays.
        const QString what = !stack_ ? QString() : undo ? stack_->undoText() : stack_->redoText();
        action->setEnabled(can);
        action->setText(can && !what.isEmpty() ? verb + QLatin1Char(' ') + what : verb);
    };
    update(undo_, true);
    update(redo_, false);
}

// The choice is made for each direction apart: a field whose typing is all undone still takes
// Redo, while Undo already goes to the stack.
void UndoRoute::run(bool undo) {
    QWidget* field = focusedField();
    if (field && fieldCan(field, undo))
        fieldRun(field, undo);
    else if (stack_)
        undo ? stack_->undo() : stack_->redo();
    refresh();
}

bool UndoRoute::eventFilter(QObject* watched, QEvent* event) {
    // A field claims Ctrl+Z for itself even with nothing of its own to undo;
    // then the key goes to the window's stack through the menu item.
    if (watched == field_ && event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool isUndo = key->matches(QKeySequence::Undo), isRedo = key->matches(QKeySequence::Redo);
        if ((isUndo || isRedo) && !fieldCan(field_, isUndo)) {
            // Ignored, the override leaves the key free to match a shortcut; returning true keeps
            // it from the field, which would accept it.
            event->ignore();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace lintelworks
