#pragma once
// The inspector's Selection pane: the selected document's index title, date,
// title suggestion and facts, or the selected section's title and divider,
// or a line of guidance. Fields are bound by the selected item's id: a
// write for an id that no longer exists is dropped.
#include <optional>

#include "app/views/Bindings.h"
#include "lintelworks/ElidedLabel.h"
#include "model/Uuid.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace plenwick::app {

class SelectionPane : public FormPane {
    Q_OBJECT
public:
    SelectionPane(AppModel* model, UndoStack* undo, QWidget* parent = nullptr);

    enum class Shown { hint, document, section };
    Shown shown() const { return shown_; }

    // Puts the keyboard focus into the shown title field on a later turn of
    // the event loop.
    void focusTitle();

    QLabel* hint() const { return hint_; }
    QLineEdit* documentTitle() const { return docTitle_; }
    QLineEdit* documentDate() const { return docDate_; }
    lintelworks::ElidedLabel* fileLabel() const { return file_; }
    lintelworks::ElidedLabel* suggestion() const { return suggestion_; }
    QPushButton* useButton() const { return use_; }
    QPushButton* dismissButton() const { return dismiss_; }
    QPushButton* suggestButton() const { return suggest_; }
    QProgressBar* progress() const { return progress_; }
    lintelworks::ElidedLabel* inBundle() const { return inBundle_; }
    lintelworks::ElidedLabel* tabLabel() const { return tabLabel_; }
    lintelworks::ElidedLabel* tabValue() const { return tabValue_; }
    QPushButton* locateButton() const { return locate_; }
    QPushButton* removeDocumentButton() const { return removeDoc_; }
    QLineEdit* sectionTitle() const { return secTitle_; }
    QCheckBox* dividerSwitch() const { return divider_; }
    FormGrid* documentForm() const { return docForm_; }

private:
    void refresh();
    // The selected document or section of a project, looked up by id.
    template <class P> auto* document(P& p) const;
    template <class P> auto* section(P& p) const;

    UndoStack* undo_;
    Shown shown_ = Shown::hint;
    std::optional<Uuid> id_;

    QLabel* hint_;
    QWidget* docGroup_;
    QWidget* docRemoveGroup_;
    QWidget* secGroup_;
    QWidget* secFooter_;
    QWidget* secRemoveGroup_;
    FormGrid* docForm_;
    QLineEdit* docTitle_;
    QWidget* suggestionRow_;
    lintelworks::ElidedLabel* suggestion_;
    QPushButton* use_;
    QPushButton* dismiss_;
    QLabel* progressLabel_;
    QProgressBar* progress_;
    QPushButton* suggest_;
    QLineEdit* docDate_;
    lintelworks::ElidedLabel* file_;
    QLabel* pages_;
    lintelworks::ElidedLabel* inBundle_;
    lintelworks::ElidedLabel* tabLabel_;
    lintelworks::ElidedLabel* tabValue_;
    QPushButton* locate_;
    QPushButton* removeDoc_;
    QLineEdit* secTitle_;
    QCheckBox* divider_;
    QPushButton* removeSec_;
};

}  // namespace plenwick::app
