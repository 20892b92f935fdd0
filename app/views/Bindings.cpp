/*
 * Ties form fields to values in the model's project and supplies the pieces such forms are built
 * of. Each field binding fills its widget at once and again on the model's project and selection
 * signals, with the widget's own signals blocked; a user's edit goes back through write, which
 * changes a copy of the project and hands it to the model. Widgets are touched only where they
 * differ from the project, so typing keeps its cursor and history. Text passes through fieldText
 * both ways, and an edit that needs cleaning is undone and made again clean.
 */
#include "app/views/Bindings.h"

#include "app/views/Colors.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpressionValidator>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>
#include <QUndoCommand>
#include <QVBoxLayout>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>

#include "app/model/AppModel.h"
#include "lintelworks/PlainText.h"
#include "model/Text.h"

namespace plenwick::app {

namespace {

// A command for something that has already happened. QUndoStack::push calls redo() straight away,
// so first_ swallows that one call; without it the change would be made twice. Either function may
// be empty, and that direction then does nothing.
class DoneCommand : public QUndoCommand {
public:
    DoneCommand(const QString& text, std::function<void()> undo, std::function<void()> redo)
        : QUndoCommand(text), undo_(std::move(undo)), redo_(std::move(redo)) {}
    void undo() override {
        if (undo_) undo_();
    }
    void redo() override {
        if (first_) {
            first_ = false;
            return;
        }
        if (redo_) redo_();
    }

private:
    std::function<void()> undo_, redo_;
    bool first_ = true;
};

QString q(const std::string& s) { return QString::fromStdString(s); }

// Reads the whole trimmed text as a decimal number or gives nothing: " +12 " is 12, while "12a", a
// lone sign, an empty text and a number beyond 64 bits are no value.
std::optional<std::int64_t> parseInteger(const QString& text) {
    const std::string s = text.trimmed().toStdString();
    if (s.empty()) return std::nullopt;
    std::int64_t v = 0;
    const char* b = s.data();
    const char* e = s.data() + s.size();
    // from_chars takes a minus sign but no plus.
    if (*b == '+') ++b;
    const auto [end, ec] = std::from_chars(b, e, v);
    // end stops short of e where something follows the digits, as in "12a".
    if (ec != std::errc() || end != e) return std::nullopt;
    return v;
}

}  // namespace

void QtUndoStack::push(const QString& text, std::function<void()> undo, std::function<void()> redo) {
    // The stack takes ownership of the command. Without a stack the step is dropped and cannot be
    // undone.
    if (stack_) stack_->push(new DoneCommand(text, std::move(undo), std::move(redo)));
}

namespace bind {

// The change works on a copy, so the model sees one finished project in setProject and never a
// half-made one.
void write(AppModel* model, const std::function<void(BundleProject&)>& change) {
    BundleProject p = model->project();
    change(p);
    model->setProject(std::move(p));
}

// Runs refresh once, so the widget is filled before any signal comes. The owner is the
// connections' context: they end with it, and refresh is not called for a widget that is gone.
void onProject(AppModel* model, QObject* owner, const std::function<void()>& refresh) {
    refresh();
    QObject::connect(model, &AppModel::projectChanged, owner, refresh);
    QObject::connect(model, &AppModel::selectionChanged, owner, refresh);
}

void check(QAbstractButton* box, AppModel* model, Field<bool> field) {
    QPointer<QAbstractButton> b(box);
    onProject(model, box, [b, model, get = field.get] {
        const bool v = get(model->project());
        if (b->isChecked() == v) return;
        // toggled fires for setChecked too, so without the block a refresh would write the project
        // back to the model.
        const QSignalBlocker block(b);
        b->setChecked(v);
    });
    QObject::connect(box, &QAbstractButton::toggled, box, [model, set = field.set](bool on) {
        write(model, [&](BundleProject& p) { set(p, on); });
    });
}

// Gives the text as a field shows it, with one line feed for each line break: CR LF loses its CR,
// and the other kinds are replaced in place.
QString fieldText(const QString& text) {
    QString out = lintelworks::shownText(text);
    // VT and FF break the line where the text shows something, as the bundle
    // does; a text that shows nothing is empty in the bundle, so it loses
    // them rather than become line feeds, which show.
    const bool nothing = text::isBlank(out.toStdString());
    for (qsizetype i = 0; i < out.size(); ++i) {
        const char16_t c = out[i].unicode();
        if (c == u'\r' && i + 1 < out.size() && out[i + 1] == QLatin1Char('\n')) {
            // The line feed moves into place i and is already right, so the loop may step past it.
            out.remove(i, 1);
        } else if (nothing && (c == u'\v' || c == u'\f')) {
            // i goes back by one, so that the character that moved into this place is looked at
            // next.
            out.remove(i--, 1);
        } else if (c == u'\r' || c == u'\v' || c == u'\f' || c == 0x85 || c == 0x2028 || c == 0x2029) {
            out[i] = QLatin1Char('\n');
        }
    }
    return out;
}

// Finds the one stretch of before to replace so that it becomes after. The common end is taken
// first, and only behind the cursor, which puts the change where the user typed: from "aa" to
// "aaa" with the cursor at 1, the letter goes in at 0 and ends at the cursor; with the cursor at 3
// it goes in at 2.
TextReplacement textReplacement(const QString& before, const QString& after, qsizetype cursor) {
    cursor = std::clamp<qsizetype>(cursor, 0, after.size());
    const qsizetype common = std::min(before.size(), after.size());
    qsizetype suffix = 0;
    while (suffix < std::min(common, after.size() - cursor) &&
           before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix])
        ++suffix;
    // The common start may not run into the common end, or the removed length could fall below 0.
    qsizetype prefix = 0;
    while (prefix < common - suffix && before[prefix] == after[prefix]) ++prefix;
    return {prefix, before.size() - suffix - prefix, after.mid(prefix, after.size() - suffix - prefix)};
}

namespace {

// Where the cursor of a text as typed stands in its field text.
qsizetype fieldCursor(const QString& typed, qsizetype cursor, const QString& shown) {
    // Cleaning what stands before the cursor tells how long it becomes: with the cursor after CR
    // LF, two characters count as one. The cap keeps the place inside the shown text.
    return std::min(fieldText(typed.left(cursor)).size(), shown.size());
}

// A field's edits, cleaned: what an edit that left `typed` in the field
// writes. A text that needs no cleaning is written as it is; otherwise
// `clean` makes the edit again without what shows nothing, and the field's
// text then is written. The field's signals of the steps the cleaning takes
// write nothing.
class Cleaning {
public:
    template <class Clean, class Read>
    std::optional<QString> written(const QString& typed, Clean clean, Read read) {
        // The undo and the insertion made by clean fire the field's signals, which lead back here
        // while the text is only half done.
        if (active_) return std::nullopt;
        const QString shown = fieldText(typed);
        if (shown == typed) return shown;
        active_ = true;
        clean(shown);
        active_ = false;
        // Read back from the field rather than taken from shown, so that the model gets what the
        // field really holds.
        return read();
    }

private:
    bool active_ = false;
};

// A one-line field's edit that brought in what no view shows: the edit is
// undone (with the run of typing it joined, as the field's undo takes it)
// and its text done again without those characters, one step of the
// field's history, so that Ctrl+Z brings back the text before it.
void cleanLineEdit(QLineEdit* e, const QString& typed, const QString& shown) {
    // Taken before the undo, which moves the cursor.
    const qsizetype cursor = fieldCursor(typed, e->cursorPosition(), shown);
    if (e->isUndoAvailable()) e->undo();
    const QString before = e->text();
    if (fieldText(before) != before) {
        // Nothing clean to go back to (no history): the text as it shows.
        e->setText(shown);
        // setText leaves the cursor at the end, so it is put back where the user had it.
        e->setCursorPosition(static_cast<int>(cursor));
        return;
    }
    const TextReplacement r = textReplacement(before, shown, cursor);
    // Only characters that do not show were typed: the undo has already brought back the right
    // text, and just the cursor is left to set.
    if (r.removed == 0 && r.inserted.isEmpty()) {
        e->setCursorPosition(static_cast<int>(r.start));
        return;
    }
    if (r.removed > 0)
        e->setSelection(static_cast<int>(r.start), static_cast<int>(r.removed));
    else
        e->setCursorPosition(static_cast<int>(r.start));
    // insert replaces the selection, or else goes in at the cursor, so the place had to be set
    // first. Removing and inserting in one call keeps this a single undo step.
    e->insert(r.inserted);
    if (e->cursorPosition() != cursor) e->setCursorPosition(static_cast<int>(cursor));
}

// The same for the multi-line field, on its document's history: the edit
// block that does the text again clean is the one step, and the undone
// edit is no step to redo.
void cleanPlainText(QPlainTextEdit* e, const QString& typed, const QString& shown) {
    const qsizetype cursor = fieldCursor(typed, e->textCursor().position(), shown);
    QTextDocument* doc = e->document();
    if (doc->isUndoAvailable()) e->undo();
    const QString before = e->toPlainText();
    // If even the undone text is not clean, the whole of it is replaced through the cursor;
    // setPlainText would throw away the document's history.
    const TextReplacement r = fieldText(before) == before ? textReplacement(before, shown, cursor)
                                                          : TextReplacement{0, before.size(), shown};
    QTextCursor c(doc);
    if (r.removed > 0 || !r.inserted.isEmpty()) {
        // Placed before the block begins: undoing the block puts the cursor
        // back there, at the end of the text it replaced.
        c.setPosition(static_cast<int>(r.start));
        c.setPosition(static_cast<int>(r.start + r.removed), QTextCursor::KeepAnchor);
        c.beginEditBlock();
        c.insertText(r.inserted);
        c.endEditBlock();
    }
    // Needed above all where nothing was inserted: a new edit drops the redo steps by itself, but
    // the undo alone would leave the unclean edit there for Ctrl+Y.
    doc->clearUndoRedoStacks(QTextDocument::RedoStack);
    // characterCount includes the closing paragraph mark, so the last place for a cursor is one
    // less; in an empty document that is 0.
    c.setPosition(static_cast<int>(std::min<qsizetype>(cursor, doc->characterCount() - 1)));
    e->setTextCursor(c);
}

}  // namespace

void lineEdit(QLineEdit* edit, AppModel* model, Field<std::string> field) {
    QPointer<QLineEdit> e(edit);
    onProject(model, edit, [e, model, get = field.get] {
        const QString v = fieldText(q(get(model->project())));
        // setText would clear the undo history and move the cursor, so a refresh that brings back
        // the user's own text must stop here.
        if (e->text() == v) return;
        const QSignalBlocker block(e);
        e->setText(v);
        // A text longer than the field shows its start, not its end, until
        // the user works in it.
        if (!e->hasFocus()) e->setCursorPosition(0);
    });
    // Shared, so that the handler, however often it is copied, has one active_ flag, which lives
    // as long as the connection.
    auto cleaning = std::make_shared<Cleaning>();
    // textEdited comes from the user's edits and not from setText, so filling the field writes
    // nothing.
    QObject::connect(edit, &QLineEdit::textEdited, edit, [e, model, set = field.set, cleaning](const QString& text) {
        const auto shown = cleaning->written(
            text, [&](const QString& clean) { cleanLineEdit(e, text, clean); }, [&] { return e->text(); });
        if (shown) write(model, [&](BundleProject& p) { set(p, shown->toStdString()); });
    });
}

void plainText(QPlainTextEdit* edit, AppModel* model, Field<std::string> field) {
    QPointer<QPlainTextEdit> e(edit);
    onProject(model, edit, [e, model, get = field.get] {
        const QString v = fieldText(q(get(model->project())));
        if (e->toPlainText() == v) return;
        // QPlainTextEdit has no textEdited, and textChanged fires for setPlainText as well, so
        // here the block alone keeps a refresh from writing.
        const QSignalBlocker block(e);
        e->setPlainText(v);
    });
    auto cleaning = std::make_shared<Cleaning>();
    QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [e, model, set = field.set, cleaning] {
        const QString typed = e->toPlainText();
        const auto shown = cleaning->written(
            typed, [&](const QString& clean) { cleanPlainText(e, typed, clean); }, [&] { return e->toPlainText(); });
        if (shown) write(model, [&](BundleProject& p) { set(p, shown->toStdString()); });
    });
}

void integer(QLineEdit* edit, AppModel* model, Field<std::int64_t> field) {
    // An empty text and a lone sign match too. QLineEdit sends editingFinished only for acceptable
    // input, and the handler below needs it for just these texts. Nineteen digits can still be too
    // large for 64 bits; parseInteger then gives no value.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[+-]?[0-9]{0,19}")), edit));
    QPointer<QLineEdit> e(edit);
    onProject(model, edit, [e, model, get = field.get] {
        const std::int64_t v = get(model->project());
        // Compared as numbers, so "007" or "+7" is not rewritten under the user's hands while the
        // value is 7.
        if (parseInteger(e->text()) == v) return;
        const QSignalBlocker block(e);
        e->setText(q(text::decimal(v)));
    });
    QObject::connect(edit, &QLineEdit::textEdited, edit, [model, set = field.set](const QString& text) {
        // A text that is no number yet, such as "-", leaves the stored value alone until more is
        // typed.
        if (const auto v = parseInteger(text)) write(model, [&](BundleProject& p) { set(p, *v); });
    });
    // Leaving the field with a text that is no number shows the stored value again.
    QObject::connect(edit, &QLineEdit::editingFinished, edit, [e, model, get = field.get] {
        const std::int64_t v = get(model->project());
        if (parseInteger(e->text()) != v) e->setText(q(text::decimal(v)));
    });
}

void shrinkable(QComboBox* combo) {
    // As narrow as a few letters when the column is (the longest row is cut),
    // else as wide as the column gives it.
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(6);
}

// Clearing and filling moves the current row, which must not reach listeners. Fill the rows before
// calling comboIndex, whose first refresh can only choose a row that exists.
void comboRows(QComboBox* combo, const std::vector<QString>& titles) {
    shrinkable(combo);
    const QSignalBlocker block(combo);
    combo->clear();
    for (const QString& t : titles) combo->addItem(t);
}

void comboIndex(QComboBox* combo, AppModel* model, Field<int> field) {
    QPointer<QComboBox> c(combo);
    onProject(model, combo, [c, model, get = field.get] {
        const int v = get(model->project());
        if (c->currentIndex() == v) return;
        const QSignalBlocker block(c);
        c->setCurrentIndex(v);
    });
    // activated is sent for the user's choice alone, not for setCurrentIndex.
    QObject::connect(combo, &QComboBox::activated, combo, [model, set = field.set](int i) {
        write(model, [&](BundleProject& p) { set(p, i); });
    });
}

}  // namespace bind

// ---- Steppers -------------------------------------------------------------------------

std::int64_t steppedInteger(std::int64_t value, int direction, std::int64_t lo, std::int64_t hi) {
    // On overflow the sum is held at the end of the 64-bit range it passed, then clamped. A value
    // already outside the limits lands on the nearer one: 50 with a step of +1 and a limit of 10
    // gives 10. lo must not exceed hi.
    std::int64_t next = 0;
    if (__builtin_add_overflow(value, static_cast<std::int64_t>(direction), &next))
        next = direction > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return std::clamp(next, lo, hi);
}

double steppedSize(double value, int direction, double lo, double hi) {
    // Clamping would let NaN through, as every comparison with it is false.
    if (std::isnan(value)) return lo;
    return std::clamp(value + direction, lo, hi);
}

QString digitsLabel(std::int64_t digits) {
    return QStringLiteral("Digits: %1").arg(q(text::decimal(digits)));
}

QString sizeLabel(double size) {
    // Cut to whole points; only values that fit the integer range are cast.
    const double cut = std::trunc(size);
    // Casting a double beyond the 64-bit range is undefined, and that range ends near 9.22e18. NaN
    // and infinity show the dash too; 11.9 shows 11.
    if (!std::isfinite(cut) || cut < -9.0e18 || cut > 9.0e18) return QStringLiteral("Size: \u2013 pt");
    return QStringLiteral("Size: %1 pt").arg(q(text::decimal(static_cast<std::int64_t>(cut))));
}

// The buttons do not touch the label: a click writes the project, and the label follows through
// onProject. Limits are the business of step, which is given just -1 or +1. The model must outlive
// the stepper, whose handlers hold a plain pointer to it.
Stepper::Stepper(AppModel* model, std::function<QString(const BundleProject&)> label,
                 std::function<void(BundleProject&, int)> step, QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    label_ = new QLabel(this);
    down_ = new QToolButton(this);
    up_ = new QToolButton(this);
    down_->setText(QStringLiteral("\u2212"));
    up_->setText(QStringLiteral("+"));
    down_->setAccessibleName(QStringLiteral("Decrement"));
    up_->setAccessibleName(QStringLiteral("Increment"));
    row->addWidget(label_, 1);
    row->addWidget(down_);
    row->addWidget(up_);
    bind::onProject(model, this, [this, model, label] {
        const QString t = label(model->project());
        if (label_->text() != t) label_->setText(t);
    });
    connect(down_, &QToolButton::clicked, this,
            [model, step] { bind::write(model, [&](BundleProject& p) { step(p, -1); }); });
    connect(up_, &QToolButton::clicked, this,
            [model, step] { bind::write(model, [&](BundleProject& p) { step(p, +1); }); });
}

// ---- Form pieces -------------------------------------------------------------------------

QLabel* noteLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    QFont f = label->font();
    f.setPointSizeF(f.pointSizeF() * 0.85);
    label->setFont(f);
    setTextColor(label, secondaryText(label->palette()));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

lintelworks::ElidedLabel* quotingNote(int maxLines) {
    // Made without a parent, so the caller has to place it in a layout or delete it.
    auto* label = new lintelworks::ElidedLabel;
    label->setMaxLines(maxLines);
    label->setBreakWords(true);
    QFont f = label->font();
    f.setPointSizeF(f.pointSizeF() * 0.85);
    label->setFont(f);
    setTextColor(label, secondaryText(label->palette()));
    return label;
}

WrappingCheckBox::WrappingCheckBox(const QString& text, QWidget* parent) : QCheckBox(text, parent) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this flag a layout does not ask heightForWidth, and wrapped lines would get no room.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// The room for the text beside the indicator, as the style places it at this width. It has
// practically no lower edge, so that measuring wrapped text is not cut short, and is at least 1
// wide.
QRect WrappingCheckBox::textRect(int width) const {
    QStyleOptionButton opt;
    initStyleOption(&opt);
    opt.rect = QRect(0, 0, width, fontMetrics().height());
    const QRect contents = style()->subElementRect(QStyle::SE_CheckBoxContents, &opt, this);
    return QRect(contents.left(), 0, std::max(1, width - contents.left()), QWIDGETSIZE_MAX);
}

QSize WrappingCheckBox::minimumSizeHint() const {
    // The indicator and the longest word.
    int word = 0;
    for (const QString& w : text().split(QLatin1Char(' '), Qt::SkipEmptyParts))
        word = std::max(word, fontMetrics().horizontalAdvance(w));
    const int width = textRect(QCheckBox::sizeHint().width()).left() + word + 4;
    // The height belongs to the narrow width, where the text wraps. A box of one short word is
    // never asked to be wider than its normal size.
    return {std::min(width, QCheckBox::sizeHint().width()), heightForWidth(width)};
}

int WrappingCheckBox::heightForWidth(int width) const {
    // The same limit as in paintEvent. The two must agree, or text would be painted wrapped in the
    // height of one line, or the reverse.
    if (width >= QCheckBox::sizeHint().width()) return QCheckBox::sizeHint().height();
    const QRect r = textRect(width);
    const int textHeight = fontMetrics().boundingRect(r, textFlags(), text()).height();
    return std::max(QCheckBox::sizeHint().height(), textHeight + 2);
}

void WrappingCheckBox::paintEvent(QPaintEvent* event) {
    if (width() >= QCheckBox::sizeHint().width()) {
        QCheckBox::paintEvent(event);
        return;
    }
    // Narrower than its text: the indicator beside the first line, the
    // text wrapped under it.
    QStylePainter p(this);
    QStyleOptionButton opt;
    initStyleOption(&opt);
    // Only as high as an unwrapped box, so that the style centres the indicator on the first line
    // and not on the whole widget.
    opt.rect = QRect(0, 0, width(), QCheckBox::sizeHint().height());
    QStyleOptionButton indicator = opt;
    indicator.rect = style()->subElementRect(QStyle::SE_CheckBoxIndicator, &opt, this);
    p.drawPrimitive(QStyle::PE_IndicatorCheckBox, indicator);
    QRect r = textRect(width());
    // Centres the first line on the indicator: with a normal height of 20 and a font height of 16
    // the text starts at 2.
    r.setTop(std::max(0, (QCheckBox::sizeHint().height() - fontMetrics().height()) / 2));
    r.setHeight(height() - r.top());
    style()->drawItemText(&p, r, textFlags(), opt.palette, isEnabled(), text(), QPalette::WindowText);
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = fontMetrics().boundingRect(r, textFlags(), text()).adjusted(-1, 0, 1, 0);
        p.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}

FormSection addFormSection(QVBoxLayout* column, const QString& title, const QString& footer) {
    FormSection s;
    s.box = new QGroupBox(title);
    s.form = new FormGrid(s.box);
    column->addWidget(s.box);
    if (!footer.isEmpty()) {
        s.footer = noteLabel(footer);
        s.footer->setContentsMargins(4, 0, 4, 6);
        column->addWidget(s.footer);
    }
    return s;
}

FormGrid::FormGrid(QWidget* parent) : QGridLayout(parent) {
    setColumnStretch(1, 1);
    setHorizontalSpacing(8);
    setVerticalSpacing(6);
}

void FormGrid::addRow(const QString& label, QWidget* field) { addRow(new QLabel(label), field); }

// rows_ is the next free row, and all three addRow forms must keep it so. The buddy lets a label's
// shortcut reach its field; label widgets of other types get none.
void FormGrid::addRow(QWidget* label, QWidget* field) {
    addWidget(label, rows_, 0, Qt::AlignRight | Qt::AlignVCenter);
    addWidget(field, rows_, 1);
    if (auto* l = qobject_cast<QLabel*>(label)) l->setBuddy(field);
    ++rows_;
}

// The widget starts in column 0 and covers both, which is how labelForField tells it from a field
// with a label.
void FormGrid::addRow(QWidget* spanning) { addWidget(spanning, rows_++, 0, 1, 2); }

QWidget* FormGrid::labelForField(QWidget* field) const {
    const int i = indexOf(field);
    // indexOf gives -1 for a widget that is not in this grid.
    if (i < 0) return nullptr;
    int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
    getItemPosition(i, &row, &column, &rowSpan, &columnSpan);
    if (column != 1) return nullptr;
    QLayoutItem* label = itemAtPosition(row, 0);
    return label ? label->widget() : nullptr;
}

QWidget* FormGrid::fieldAt(int row) const {
    // A spanning widget is found under column 1 as well, since it covers that cell.
    QLayoutItem* item = itemAtPosition(row, 1);
    if (!item) item = itemAtPosition(row, 0);
    return item ? item->widget() : nullptr;
}

void showRow(FormGrid* form, QWidget* field, bool on) {
    // isHidden is the widget's own state, whereas isVisible is also false while the window is
    // closed. The label follows the field's state, so hide a field through here and not directly,
    // or its label stays behind.
    if (field->isHidden() == !on) return;
    field->setVisible(on);
    if (QWidget* label = form->labelForField(field)) label->setVisible(on);
}

bool rowShown(QWidget* field) { return !field->isHidden(); }

FormPane::FormPane(AppModel* model, QWidget* parent) : QScrollArea(parent), model_(model) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    // With no sideways scrolling, a row wider than the pane would be cut off. Fields have to be
    // able to narrow, as shrinkable and WrappingCheckBox let them.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(this);
    column_ = new QVBoxLayout(content);
    column_->setContentsMargins(10, 10, 10, 10);
    column_->setSpacing(6);
    // Set after the layout is in place, as QScrollArea requires.
    setWidget(content);
}

// Call it after the last section: the stretch takes the spare height and keeps the sections at the
// top, and anything added later would land below it.
void FormPane::finish() { column_->addStretch(1); }

}  // namespace plenwick::app
