#pragma once
// The inspector's Numbers pane: page labels (format, prefix, start, digits,
// position, count, size, bold, white box, cover stamp) with an example
// label, and the tab and exhibit options.
#include <optional>

#include "app/views/Bindings.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace plenwick::app {

// The example under the page-label options: "Example: " and the label of
// page start + 11 (saturating at the largest number) out of the plan's total
// (500 without a plan), the total raised to `start` when that is larger.
QString exampleLabel(const PageLabelOptions& labels, std::optional<std::int64_t> planTotal);

class NumbersPane : public FormPane {
    Q_OBJECT
public:
    explicit NumbersPane(AppModel* model, QWidget* parent = nullptr);

    QComboBox* format() const { return format_; }
    QLineEdit* prefix() const { return prefix_; }
    QLabel* prefixLabel() const { return prefixLabel_; }
    QLineEdit* start() const { return start_; }
    Stepper* digits() const { return digits_; }
    Stepper* size() const { return size_; }
    QCheckBox* stampCover() const { return stampCover_; }
    QLineEdit* word() const { return word_; }
    lintelworks::ElidedLabel* example() const { return example_; }
    FormGrid* labelsForm() const { return labelsForm_; }

private:
    void refresh();

    QComboBox* format_;
    QLineEdit* prefix_;
    QLabel* prefixLabel_;
    QLineEdit* start_;
    Stepper* digits_;
    Stepper* size_;
    QCheckBox* stampCover_;
    QLineEdit* word_;
    QLineEdit* firstLabel_;
    lintelworks::ElidedLabel* example_;
    FormGrid* labelsForm_;
};

}  // namespace plenwick::app
