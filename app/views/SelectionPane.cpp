/*
 * Edits whatever is selected in the model: one form holds an editor for documents and one for
 * sections, and shows the one that fits, or a hint. The editable fields keep no values of their
 * own; they are bound to pairs of functions that look the item up in the project at each read and
 * write. The other rows are filled by refresh, which runs on a range of model signals and also
 * records the shown item's kind in shown_ and its id in id_. The buttons act on id_, while the
 * bound fields follow the model's selection directly. The constructor therefore builds the form,
 * runs refresh once and only then connects it.
 */
#include "app/views/SelectionPane.h"

#include "app/views/Colors.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/model/AppModel.h"
#include "app/views/SidebarActions.h"
#include "app/views/SidebarDelegate.h"
#include "lintelworks/PlainText.h"
#include "model/Text.h"

namespace plenwick::app {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// The pane's values quote titles, file names and the model's answers: every
// label shows its text as it stands, never as markup.
void setText(QLabel* label, const QString& text) {
    lintelworks::showPlain(label);
    // refresh runs on many signals, mostly with the same values; leaving an equal text alone
    // avoids needless layout work.
    if (label->text() != text) label->setText(text);
}

// A value that quotes outside text: as wide as the column lets it be, long
// words carried on to the next line (`lines` of them at most).
lintelworks::ElidedLabel* valueLabel(int lines) {
    // Made without a parent: the form takes the label over when the row is added.
    auto* label = new lintelworks::ElidedLabel;
    label->setMaxLines(lines);
    label->setBreakWords(true);
    return label;
}

// A file name too long for its row keeps its start and its extension, as in
// the sidebar.
QString shortFileName(const QString& name, const QFontMetrics& fm, int width) {
    const QString shortName = elidedFileName(name, fm, width);
    // When no shortened name comes back, the plain cut in the middle is used, so the row still
    // shows something of the name.
    return shortName.isEmpty() ? fm.elidedText(name, Qt::ElideMiddle, width) : shortName;
}

QPushButton* destructiveButton(const QString& text) {
    auto* b = new QPushButton(text);
    QPalette pal = b->palette();
    pal.setColor(QPalette::ButtonText, QColor(0xC0, 0x1C, 0x28));
    b->setPalette(pal);
    return b;
}

QPushButton* smallButton(const QString& text) {
    auto* b = new QPushButton(text);
    QFont f = b->font();
    f.setPointSizeF(f.pointSizeF() * 0.9);
    b->setFont(f);
    return b;
}

}  // namespace

// The selected document or section of `p`, by the model's selection at the
// moment of the read or write.
template <class P> auto* SelectionPane::document(P& p) const {
    using Doc = std::conditional_t<std::is_const_v<P>, const BundleDocument, BundleDocument>;
    // The selection is read here and not taken from id_, which is only as recent as the last
    // refresh. Constness follows the project passed in, so one template serves reading and
    // writing. Its return type is deduced, so the definition has to stand above the constructor
    // that uses it.
    const auto& id = model_->selection();
    if (!id) return static_cast<Doc*>(nullptr);
    // Finds nothing when the id belongs to a section or to an item already removed; callers must
    // expect null.
    const auto at = p.locate(*id);
    if (!at) return static_cast<Doc*>(nullptr);
    // This points into the project's own list and holds only until that list changes, so it is
    // used at once and never stored.
    return static_cast<Doc*>(&p.sections[static_cast<std::size_t>(at->section)].documents[static_cast<std::size_t>(at->document)]);
}

template <class P> auto* SelectionPane::section(P& p) const {
    using Sec = std::conditional_t<std::is_const_v<P>, const BundleSection, BundleSection>;
    const auto& id = model_->selection();
    if (!id) return static_cast<Sec*>(nullptr);
    // Sections are searched one by one. A selection that names none of them, such as a document,
    // ends in null.
    for (auto& s : p.sections)
        if (s.id == *id) return static_cast<Sec*>(&s);
    return static_cast<Sec*>(nullptr);
}

SelectionPane::SelectionPane(AppModel* model, UndoStack* undo, QWidget* parent)
    : FormPane(model, parent), undo_(undo) {
    hint_ = new QLabel(tr("Select a document or section to rename it, date it or change its divider."));
    hint_->setWordWrap(true);
    setTextColor(hint_, secondaryText(hint_->palette()));
    hint_->setContentsMargins(4, 4, 4, 4);
    column()->addWidget(hint_);

    // Fields of the shown document or section, found by id at every read
    // and write; a write for an item that is gone changes nothing.
    auto docField = [this](std::string BundleDocument::*member) {
        // The pointer to member picks the field, so the title and the date share this one pair of
        // functions. With no document selected the read gives an empty text.
        return Field<std::string>{[this, member](const BundleProject& p) {
                                      const BundleDocument* d = document(p);
                                      return d ? d->*member : std::string();
                                  },
                                  [this, member](BundleProject& p, const std::string& v) {
                                      if (BundleDocument* d = document(p)) d->*member = v;
                                  }};
    };

    // Document editor.
    FormSection doc = addFormSection(column(), tr("Document"));
    // The box is kept to show or hide the whole editor, the form to show or hide single rows in
    // it.
    docGroup_ = doc.box;
    docForm_ = doc.form;
    docTitle_ = new QLineEdit;
    doc.form->addRow(tr("Index title"), docTitle_);
    bind::lineEdit(docTitle_, model_, docField(&BundleDocument::title));

    // The suggestion and its two buttons share one widget, so that a single row of the form shows
    // or hides them together.
    suggestionRow_ = new QWidget;
    auto* sugColumn = new QVBoxLayout(suggestionRow_);
    sugColumn->setContentsMargins(0, 0, 0, 0);
    sugColumn->setSpacing(6);
    // The whole suggested title shows, on as many lines as it takes.
    suggestion_ = quotingNote(12);
    sugColumn->addWidget(suggestion_);
    auto* sugButtons = new QHBoxLayout;
    use_ = smallButton(tr("Use"));
    use_->setToolTip(tr("Use this title in the index and bookmarks (you can still edit it)"));
    dismiss_ = smallButton(tr("Dismiss"));
    sugButtons->addWidget(use_);
    sugButtons->addWidget(dismiss_);
    sugButtons->addStretch(1);
    sugColumn->addLayout(sugButtons);
    doc.form->addRow(suggestionRow_);
    progressLabel_ = new QLabel(tr("Suggested"));
    progress_ = new QProgressBar;
    // A range from 0 to 0 makes Qt show a busy bar without a percentage, as there is no measure of
    // how far the suggestion has come.
    progress_->setRange(0, 0);
    progress_->setMaximumHeight(12);
    progress_->setTextVisible(false);
    doc.form->addRow(progressLabel_, progress_);
    suggest_ = smallButton(tr("Suggest a Title"));
    suggest_->setToolTip(
        tr("The local language model reads the first page\u2019s text and the file name on this computer and suggests an index title"));
    doc.form->addRow(suggest_);
    docDate_ = new QLineEdit;
    // The date is bound as text like the title, with no parsing here, so any wording is kept.
    docDate_->setPlaceholderText(tr("Optional, shown as typed"));
    doc.form->addRow(tr("Date"), docDate_);
    bind::lineEdit(docDate_, model_, docField(&BundleDocument::date));
    file_ = new lintelworks::ElidedLabel;
    // The label calls this with its font and width, so the shortened name follows the column while
    // the full name stays as its text.
    file_->setShortener(shortFileName);
    doc.form->addRow(tr("File"), file_);
    pages_ = new QLabel;
    doc.form->addRow(tr("Pages"), pages_);
    inBundle_ = valueLabel(3);
    doc.form->addRow(tr("In the bundle"), inBundle_);
    // The tab word labels its row: no wider than the pane's longest label.
    tabLabel_ = new lintelworks::ElidedLabel;
    tabLabel_->setMaximumWidth(tabLabel_->fontMetrics().horizontalAdvance(tr("In the bundle")) + 2);
    tabValue_ = valueLabel(3);
    doc.form->addRow(tabLabel_, tabValue_);
    locate_ = new QPushButton(tr("Locate File…"));
    doc.form->addRow(locate_);

    // The button has a box of its own, apart from the fields, so refresh must switch this box
    // together with the document editor.
    FormSection docRemove = addFormSection(column(), QString());
    docRemoveGroup_ = docRemove.box;
    removeDoc_ = destructiveButton(tr("Remove from Bundle"));
    docRemove.form->addRow(removeDoc_);

    // Section editor.
    FormSection sec = addFormSection(column(), tr("Section"),
                                     tr("A section with a title gets a heading in the index and a bookmark. Leave it "
                                        "empty for documents without a heading."));
    secGroup_ = sec.box;
    secFooter_ = sec.footer;
    secTitle_ = new QLineEdit;
    secTitle_->setPlaceholderText(tr("No heading"));
    sec.form->addRow(tr("Title"), secTitle_);
    bind::lineEdit(secTitle_, model_,
                   Field<std::string>{[this](const BundleProject& p) {
                                          const BundleSection* s = section(p);
                                          return s ? s->title : std::string();
                                      },
                                      [this](BundleProject& p, const std::string& v) {
                                          if (BundleSection* s = section(p)) s->title = v;
                                      }});
    divider_ = new QCheckBox(tr("Divider sheet"));
    sec.form->addRow(divider_);
    bind::check(divider_, model_,
                Field<bool>{[this](const BundleProject& p) {
                                const BundleSection* s = section(p);
                                // Without a selected section the box reads as unchecked.
                                return s && s->divider;
                            },
                            [this](BundleProject& p, const bool& on) {
                                if (BundleSection* s = section(p)) s->divider = on;
                            }});
    FormSection secRemove = addFormSection(column(), QString());
    secRemoveGroup_ = secRemove.box;
    removeSec_ = destructiveButton(tr("Remove Section (keep its documents)"));
    secRemove.form->addRow(removeSec_);
    finish();

    connect(use_, &QPushButton::clicked, this, [this] {
        // id_ is the item refresh last showed, so the button acts on what is in view. It is empty
        // while the hint shows, and then nothing happens; the handlers below test it in the same
        // way.
        if (id_) model_->useSuggestedTitle(*id_, undo_);
    });
    connect(dismiss_, &QPushButton::clicked, this, [this] {
        if (id_) model_->dismissSuggestedTitle(*id_);
    });
    connect(suggest_, &QPushButton::clicked, this, [this] {
        // The model takes a list of documents here; the pane passes just the one shown.
        if (id_) model_->suggestTitles({*id_});
    });
    connect(locate_, &QPushButton::clicked, this, [this] {
        if (id_) model_->locate(*id_);
    });
    connect(removeDoc_, &QPushButton::clicked, this, [this] {
        // Removal goes through a helper that is given the undo stack, and not straight to the
        // model. The section button below does the same.
        if (id_) removeDocumentsUndoably(model_, undo_, {*id_});
    });
    connect(removeSec_, &QPushButton::clicked, this, [this] {
        if (id_) removeSectionUndoably(model_, undo_, *id_);
    });
    connect(model_, &AppModel::focusTitleFieldChanged, this, &SelectionPane::focusTitle);

    // What is shown is worked out before the bound fields read it.
    refresh();
    // Each of these can change which rows show or what they say, and refresh works everything out
    // again instead of tracking which one came. The loop needs signals that all have the same
    // signature.
    for (auto signal : {&AppModel::projectChanged, &AppModel::selectionChanged, &AppModel::planChanged,
                        &AppModel::missingChanged, &AppModel::titleSuggestionsChanged,
                        &AppModel::suggestingTitlesChanged, &AppModel::suggestTitlesChanged,
                        &AppModel::aiStatusChanged})
        connect(model_, signal, this, &SelectionPane::refresh);
}

void SelectionPane::refresh() {
    const BundleProject& p = model_->project();
    const auto& selected = model_->selection();
    // Taken over for now and cleared again below if the project holds no such item.
    id_ = selected;
    shown_ = Shown::hint;
    const BundleDocument* d = nullptr;
    if (selected) {
        // Documents are tried first, sections only when no document has the id. A selection found
        // in neither, for example just after a removal, leaves shown_ at the hint.
        if (const auto at = p.locate(*selected)) {
            shown_ = Shown::document;
            d = &p.sections[static_cast<std::size_t>(at->section)].documents[static_cast<std::size_t>(at->document)];
        } else {
            for (const BundleSection& candidate : p.sections)
                if (candidate.id == *selected) {
                    shown_ = Shown::section;
                    break;
                }
        }
    }
    // Clearing the id along with showing the hint keeps the buttons from acting on an item that is
    // gone.
    if (shown_ == Shown::hint) id_.reset();
    hint_->setVisible(shown_ == Shown::hint);
    docGroup_->setVisible(shown_ == Shown::document);
    docRemoveGroup_->setVisible(shown_ == Shown::document);
    secGroup_->setVisible(shown_ == Shown::section);
    secFooter_->setVisible(shown_ == Shown::section);
    secRemoveGroup_->setVisible(shown_ == Shown::section);
    // For a section or the hint the work ends here. The document rows keep their old values, but
    // their boxes are hidden and they are filled again before a document is shown.
    if (!d) return;

    // The suggestion area: a suggestion, else one under way, else the button.
    const auto suggested = model_->suggestedTitle(d->id);
    const bool running = model_->suggestingTitles().count(d->id) > 0;
    const bool missing = model_->missing().count(d->id) > 0;
    // The button needs all of this: no suggestion yet, none under way, suggestions turned on, the
    // language model available, and a PDF whose file is present. Otherwise its row is hidden, so a
    // document that is not a PDF and has no suggestion shows nothing in this area.
    const bool canSuggest = !suggested && !running && model_->suggestTitles() && model_->aiStatus().isAvailable() &&
                            d->kind == SourceKind::pdf && !missing;
    showRow(docForm_, suggestionRow_, suggested.has_value());
    // A finished suggestion wins over one still running: with both present, the text shows and the
    // bar does not.
    showRow(docForm_, progress_, !suggested && running);
    showRow(docForm_, suggest_, canSuggest);
    if (suggested) suggestion_->setText(tr("Suggested: %1").arg(*suggested));

    // The file's name; a project file can name documents anywhere on the
    // disk, so the tooltip holds the full path a received project reads.
    const QString fullPath = lintelworks::shownText(d->path ? q(*d->path) : q(d->fileName));
    const QString fileName = lintelworks::shownText(q(d->fileName));
    file_->setText(fileName);
    file_->setToolTip(lintelworks::plainToolTip(fullPath));
    file_->setAccessibleName(fileName);
    file_->setAccessibleDescription(fullPath);
    setText(pages_, q(text::decimal(d->pageCount)));
    // A document may have no entry in the current plan. The reference and tab rows are then
    // hidden, so that they do not show values of the document before.
    const auto entry = model_->entry(d->id);
    showRow(docForm_, inBundle_, entry.has_value());
    showRow(docForm_, tabValue_, entry.has_value());
    if (entry) {
        inBundle_->setText(q(entry->reference));
        const std::string& word = p.options.tabs.word;
        // The word comes from the project's options. A blank one would leave the row without a
        // name, so a general label stands in.
        tabLabel_->setText(text::isBlank(word) ? tr("Label") : q(word));
        tabValue_->setText(q(entry->tab));
    }
    // Offered only while the document's file is missing; the button asks the model to find it.
    showRow(docForm_, locate_, missing);
}

void SelectionPane::focusTitle() {
    QPointer<SelectionPane> self(this);
    // A delay of 0 runs this after the current event is done, so a selection changed in the same
    // step has reached refresh and the right editor is showing. The pane may be destroyed in
    // between, which is why it is held by a QPointer and tested.
    QTimer::singleShot(0, this, [self] {
        if (!self) return;
        // Chosen when the timer fires, not when the focus was asked for, so it fits the item then
        // shown. With the hint in view there is no field and nothing happens.
        QLineEdit* field = self->shown_ == Shown::document ? self->docTitle_
                           : self->shown_ == Shown::section ? self->secTitle_
                                                            : nullptr;
        if (!field) return;
        field->setFocus(Qt::OtherFocusReason);
        // The whole title selected, its start in view.
        field->setSelection(static_cast<int>(field->text().size()), -static_cast<int>(field->text().size()));
    });
}

}  // namespace plenwick::app
