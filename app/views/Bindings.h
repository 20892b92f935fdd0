#pragma once
// Two-way bindings between option controls and fields of the open project,
// written once for every pane. A widget change copies the project, sets the
// field and assigns the copy to the model (which marks the bundle edited and
// schedules a preview build). A model change updates the widget only when
// its value differs, with the widget's signals blocked, so a field being
// typed in keeps its cursor and undo history and never echoes a write.
//
// Also here: the adapter from a window's QUndoStack to the model's
// UndoStack, the small text rules of the steppers, and the form pieces the
// panes share.
#include <QCheckBox>
#include <QGridLayout>
#include <QPointer>
#include <QScrollArea>
#include <QString>
#include <QUndoStack>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>

#include "app/model/Services.h"
#include "lintelworks/ElidedLabel.h"
#include "model/Enums.h"
#include "model/Model.h"

class QAbstractButton;
class QComboBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QToolButton;
class QVBoxLayout;

namespace plenwick::app {

class AppModel;

// A step pushed on a QUndoStack for an edit that has already been done:
// the first redo (QUndoStack::push calls it) does nothing.
class QtUndoStack : public UndoStack {
public:
    void setStack(QUndoStack* stack) { stack_ = stack; }
    QUndoStack* stack() const { return stack_; }
    // This adapter while a stack is set, else none.
    UndoStack* orNull() { return stack_ ? this : nullptr; }
    void push(const QString& text, std::function<void()> undo, std::function<void()> redo) override;

private:
    QPointer<QUndoStack> stack_;
};

// One field of the project: how to read it and how to write it into a copy.
template <class T> struct Field {
    std::function<T(const BundleProject&)> get;
    std::function<void(BundleProject&, const T&)> set;
};

// A field reached by a member path, e.g. PW_FIELD(cover.include).
#define PW_FIELD(path)                                                                          \
    ::plenwick::app::Field<std::decay_t<decltype(std::declval<::plenwick::BundleProject>().path)>> { \
        [](const ::plenwick::BundleProject& p) { return p.path; },                              \
            [](::plenwick::BundleProject& p, const auto& v) { p.path = v; }                     \
    }

namespace bind {

// Writes one change into a copy of the project and assigns it.
void write(AppModel* model, const std::function<void(BundleProject&)>& change);

// Calls `refresh` now and on every change of the project or the selection
// while `owner` lives.
void onProject(AppModel* model, QObject* owner, const std::function<void()>& refresh);

void check(QAbstractButton* box, AppModel* model, Field<bool> field);

// A text field shows what the bundle prints: a stored text as fieldText
// gives it, and what is typed or pasted loses the same characters as it
// comes in, so that only what shows is written (a project that holds hidden
// characters keeps them until its field is edited; the bundle never prints
// them). The cleaning is part of the edit it cleans: the field's own
// history holds one step for both, so one undo brings back the text before
// the edit and one redo the cleaned text. A one-line field shows a line
// break as Qt's line edit shows a line feed, as a space, and keeps it in the
// text, so that the title still breaks there in the bundle; the multi-line
// field breaks its line there.
void lineEdit(QLineEdit* edit, AppModel* model, Field<std::string> field);
void plainText(QPlainTextEdit* edit, AppModel* model, Field<std::string> field);

// A text as a field holds it: without the characters no view shows
// (lintelworks::shownText: controls and the characters Unicode says show
// nothing, but the joiners and variation selectors), each line break
// (CR LF, CR, VT, FF, NEL, LS, PS) a line feed; but a text that shows
// nothing (text::isBlank) loses its VT and FF, so that it stays empty as the
// bundle takes it rather than become line feeds.
QString fieldText(const QString& text);

// The one edit that turns `before` into `after`: the range of `before` it
// replaces and the text it puts there. What follows `cursor` (a position in
// `after`) is matched with the end of `before` first, so that the edit ends
// at or after the cursor, where the typing or pasting was.
struct TextReplacement {
    qsizetype start = 0;
    qsizetype removed = 0;
    QString inserted;
};
TextReplacement textReplacement(const QString& before, const QString& after, qsizetype cursor);
// A whole number of 64 bits, shown and written as typed (never clamped);
// a text that is no such number is not written.
void integer(QLineEdit* edit, AppModel* model, Field<std::int64_t> field);

// A picker that shrinks with its column instead of keeping its longest row.
void shrinkable(QComboBox* combo);
// One row per case of the enumeration in case order, each by its title
// (shrinkable).
void comboRows(QComboBox* combo, const std::vector<QString>& titles);
void comboIndex(QComboBox* combo, AppModel* model, Field<int> field);

template <class E> void combo(QComboBox* box, AppModel* model, Field<E> field) {
    std::vector<QString> titles;
    for (E e : ::plenwick::allCases<E>()) titles.push_back(QString::fromUtf8(std::string(::plenwick::title(e))));
    comboRows(box, titles);
    comboIndex(box, model,
               Field<int>{[get = field.get](const BundleProject& p) {
                              const auto cases = ::plenwick::allCases<E>();
                              for (std::size_t i = 0; i < cases.size(); ++i)
                                  if (cases[i] == get(p)) return static_cast<int>(i);
                              return -1;
                          },
                          [set = field.set](BundleProject& p, const int& i) {
                              const auto cases = ::plenwick::allCases<E>();
                              if (i >= 0 && static_cast<std::size_t>(i) < cases.size())
                                  set(p, cases[static_cast<std::size_t>(i)]);
                          }});
}

}  // namespace bind

// ---- Steppers ---------------------------------------------------------------

// One step from `value` within lo...hi: a stored value outside the range
// (from a file) is shown as it is and pulled into the range by the step.
std::int64_t steppedInteger(std::int64_t value, int direction, std::int64_t lo, std::int64_t hi);
// The same for a font size; a size that is not a number steps to `lo`.
double steppedSize(double value, int direction, double lo, double hi);
// "Digits: 6".
QString digitsLabel(std::int64_t digits);
// "Size: 10 pt" with the size cut to whole points; a size that is no
// finite number within the integer range shows an en dash.
QString sizeLabel(double size);

// A label with a minus and a plus button: the stepper of the panes.
class Stepper : public QWidget {
    Q_OBJECT
public:
    Stepper(AppModel* model, std::function<QString(const BundleProject&)> label,
            std::function<void(BundleProject&, int)> step, QWidget* parent = nullptr);
    QLabel* label() const { return label_; }
    QToolButton* down() const { return down_; }
    QToolButton* up() const { return up_; }

private:
    QLabel* label_;
    QToolButton* down_;
    QToolButton* up_;
};

// ---- Form pieces --------------------------------------------------------------

// A note under a control or a section: caption size, secondary colour, wrapping.
QLabel* noteLabel(const QString& text, QWidget* parent = nullptr);
// A note that quotes outside text (a prefix, a suggested title): as a note,
// but never wider than its column: a word longer than a line goes on over
// the next lines, up to `maxLines`.
lintelworks::ElidedLabel* quotingNote(int maxLines);

// A switch whose text wraps onto more lines when the column is narrower
// than the text, instead of pushing the column wider.
class WrappingCheckBox : public QCheckBox {
    Q_OBJECT
public:
    explicit WrappingCheckBox(const QString& text, QWidget* parent = nullptr);
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

private:
    // Where the text goes in a box `width` wide, and the indicator's room.
    QRect textRect(int width) const;
    int textFlags() const { return Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap | Qt::TextShowMnemonic; }
};

// A two-column form: labels on the left, fields on the right, some rows
// spanning both. A grid rather than QFormLayout, whose Qt 6.4 geometry code
// writes past its own arrays once rows with wrapping labels are hidden;
// a row whose widgets are all hidden takes no room at all.
class FormGrid : public QGridLayout {
    Q_OBJECT
public:
    explicit FormGrid(QWidget* parent = nullptr);
    void addRow(const QString& label, QWidget* field);
    void addRow(QWidget* label, QWidget* field);
    void addRow(QWidget* spanning);
    QWidget* labelForField(QWidget* field) const;
    QWidget* fieldAt(int row) const;
    int rows() const { return rows_; }

private:
    int rows_ = 0;
};

struct FormSection {
    QGroupBox* box = nullptr;
    FormGrid* form = nullptr;
    QLabel* footer = nullptr;
};
// A titled group with a form inside and an optional note under it, added to `column`.
FormSection addFormSection(QVBoxLayout* column, const QString& title, const QString& footer = {});

// Shows or hides a form row: its field and the field's label.
void showRow(FormGrid* form, QWidget* field, bool on);
bool rowShown(QWidget* field);

// A pane of the inspector: a column of form sections that scrolls by itself.
class FormPane : public QScrollArea {
    Q_OBJECT
public:
    explicit FormPane(AppModel* model, QWidget* parent = nullptr);
    QVBoxLayout* column() const { return column_; }
    AppModel* model() const { return model_; }

protected:
    // Call once every section is added: keeps them at the top.
    void finish();

    AppModel* model_;

private:
    QVBoxLayout* column_;
};

}  // namespace plenwick::app
