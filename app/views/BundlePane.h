#pragma once
// The inspector's Bundle pane: the preset, the cover page and the index.
#include "app/views/Bindings.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace plenwick::app {

class BundlePane : public FormPane {
    Q_OBJECT
public:
    explicit BundlePane(AppModel* model, QWidget* parent = nullptr);

    QComboBox* presetPicker() const { return preset_; }
    QLabel* presetSummary() const { return summary_; }
    QCheckBox* coverSwitch() const { return cover_; }
    QLineEdit* coverTitle() const { return title_; }
    QPlainTextEdit* coverDetails() const { return details_; }
    QCheckBox* indexSwitch() const { return index_; }
    QLineEdit* indexHeading() const { return heading_; }
    FormGrid* coverForm() const { return coverForm_; }
    FormGrid* indexForm() const { return indexForm_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refreshPreset();
    void refreshVisibility();
    void fitDetails();

    QComboBox* preset_;
    QLabel* summary_;
    QCheckBox* cover_;
    QLineEdit* title_;
    QPlainTextEdit* details_ = nullptr;  // the form's filter sees events before the field is made
    QCheckBox* index_;
    QLineEdit* heading_;
    FormGrid* coverForm_;
    FormGrid* indexForm_;
};

}  // namespace plenwick::app
