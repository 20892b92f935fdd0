#pragma once
// The inspector's Layout pane: paper and fitting, two-sided printing,
// the documents' own bookmarks.
#include "app/views/Bindings.h"

class QCheckBox;
class QComboBox;

namespace plenwick::app {

class LayoutPane : public FormPane {
    Q_OBJECT
public:
    explicit LayoutPane(AppModel* model, QWidget* parent = nullptr);

    QComboBox* paper() const { return paper_; }
    QCheckBox* normalize() const { return normalize_; }
    QCheckBox* roomForLabel() const { return room_; }
    QCheckBox* doubleSided() const { return doubleSided_; }
    QCheckBox* blankPageText() const { return blank_; }

private:
    QComboBox* paper_;
    QCheckBox* normalize_;
    QCheckBox* room_;
    QCheckBox* doubleSided_;
    QCheckBox* blank_;
};

}  // namespace plenwick::app
