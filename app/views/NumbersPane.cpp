/*
 * Builds the form for page-label and tab options and keeps it in step with the project. The
 * constructor ties the controls to fields of the model's project, through the bind helpers or a
 * Stepper's pair of functions. What depends on several fields at once is left to refresh(): which
 * rows show, how the prefix row is worded, and the example line. It is hooked to project changes
 * and to plan changes, because the example uses the plan's page total as well as the options.
 */
#include "app/views/NumbersPane.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <limits>

#include "app/model/AppModel.h"
#include "model/Labels.h"

namespace plenwick::app {

QString exampleLabel(const PageLabelOptions& labels, std::optional<std::int64_t> planTotal) {
    std::int64_t total = planTotal.value_or(500);
    std::int64_t n = 0;
    // Signed overflow is undefined in C++, so the sum is checked and pinned to the largest value.
    // With start 1 and no plan, n is 12 and total 500: the example shows page 12 of 500.
    if (__builtin_add_overflow(labels.start, std::int64_t{11}, &n)) n = std::numeric_limits<std::int64_t>::max();
    if (labels.start > total) total = labels.start;
    const auto text = Labels::label(n, total, labels);
    // Labels::label can yield nothing; the phrase then stands in for the label, so the line still
    // says something.
    const QString example = text ? QString::fromStdString(*text)
                                 : QObject::tr("no label stamped (numbers still used in the index)");
    return QObject::tr("Example: %1").arg(example);
}

NumbersPane::NumbersPane(AppModel* model, QWidget* parent) : FormPane(model, parent) {
    // Returns the box so that a caller can keep it; only the cover toggle is kept, since refresh()
    // shows and hides its row.
    auto toggle = [&](FormGrid* form, const QString& text, Field<bool> field) {
        auto* box = new WrappingCheckBox(text);
        form->addRow(box);
        bind::check(box, model_, std::move(field));
        return box;
    };

    FormSection labels = addFormSection(column(), tr("Page labels"));
    labelsForm_ = labels.form;
    format_ = new QComboBox;
    labels.form->addRow(tr("Format"), format_);
    bind::combo(format_, model_, PW_FIELD(options.labels.format));
    prefix_ = new QLineEdit;
    // A label of its own rather than a plain string, because refresh() rewords it for Bates
    // numbering.
    prefixLabel_ = new QLabel(tr("Text before"));
    labels.form->addRow(prefixLabel_, prefix_);
    bind::lineEdit(prefix_, model_, PW_FIELD(options.labels.prefix));
    start_ = new QLineEdit;
    labels.form->addRow(tr("Start at"), start_);
    bind::integer(start_, model_, PW_FIELD(options.labels.start));
    // The first function gives the text to show for a project, the second applies a step to it,
    // with 1 and 10 as the limits.
    digits_ = new Stepper(
        model_, [](const BundleProject& p) { return digitsLabel(p.options.labels.digits); },
        [](BundleProject& p, int step) { p.options.labels.digits = steppedInteger(p.options.labels.digits, step, 1, 10); });
    labels.form->addRow(digits_);
    auto* position = new QComboBox;
    labels.form->addRow(tr("Position"), position);
    bind::combo(position, model_, PW_FIELD(options.labels.position));
    auto* count = new QComboBox;
    labels.form->addRow(tr("Count"), count);
    bind::combo(count, model_, PW_FIELD(options.labels.numberFrom));
    size_ = new Stepper(
        model_, [](const BundleProject& p) { return sizeLabel(p.options.labels.fontSize); },
        [](BundleProject& p, int step) { p.options.labels.fontSize = steppedSize(p.options.labels.fontSize, step, 7, 16); });
    labels.form->addRow(size_);
    toggle(labels.form, tr("Bold"), PW_FIELD(options.labels.bold));
    toggle(labels.form, tr("White box behind the label"), PW_FIELD(options.labels.whiteBox));
    stampCover_ = toggle(labels.form, tr("Stamp the cover too"), PW_FIELD(options.labels.stampCover));
    // The example quotes the prefix as typed: a long one wraps.
    example_ = quotingNote(4);
    example_->setContentsMargins(4, 0, 4, 6);
    column()->addWidget(example_);

    FormSection tabs = addFormSection(column(), tr("Tabs and exhibits"));
    auto* style = new QComboBox;
    tabs.form->addRow(tr("Labels"), style);
    bind::combo(style, model_, PW_FIELD(options.tabs.style));
    word_ = new QLineEdit;
    word_->setPlaceholderText(tr("Tab, Exhibit, Appendix"));
    tabs.form->addRow(tr("Word"), word_);
    bind::lineEdit(word_, model_, PW_FIELD(options.tabs.word));
    firstLabel_ = new QLineEdit;
    firstLabel_->setToolTip(tr("1 starts at 1 or A; 4 starts at 4 or D"));
    tabs.form->addRow(tr("First label"), firstLabel_);
    bind::integer(firstLabel_, model_, PW_FIELD(options.tabs.startAt));
    toggle(tabs.form, tr("Tab sheet before each document"), PW_FIELD(options.tabs.tabSheets));
    toggle(tabs.form, tr("Stamp the label on each first page"), PW_FIELD(options.tabs.stampFirstPage));
    toggle(tabs.form, tr("Label in bookmarks"), PW_FIELD(options.tabs.inBookmarks));
    finish();

    // The member pointers have no initial value, so refresh() may be hooked up only after the
    // controls it touches exist.
    bind::onProject(model_, this, [this] { refresh(); });
    connect(model_, &AppModel::planChanged, this, &NumbersPane::refresh);
}

void NumbersPane::refresh() {
    const BundleProject& p = model_->project();
    const PageLabelOptions& o = p.options.labels;
    const bool bates = o.format == LabelFormat::bates;
    const bool withPrefix = o.format == LabelFormat::number || bates;
    showRow(labelsForm_, prefix_, withPrefix);
    prefixLabel_->setText(bates ? tr("Bates prefix") : tr("Text before"));
    prefix_->setPlaceholderText(bates ? tr("VEXO") : tr("p. "));
    showRow(labelsForm_, digits_, bates);
    // The choice matters only if counting starts at the first page and a cover is included. Hiding
    // the row here leaves the stored option as it was.
    showRow(labelsForm_, stampCover_, o.numberFrom == NumberFrom::firstPage && p.cover.include);
    const auto& plan = model_->plan();
    // Without a plan an empty total is passed, and exampleLabel falls back to 500.
    const QString example = exampleLabel(o, plan ? std::optional(plan->total) : std::nullopt);
    if (example_->text() != example) example_->setText(example);
}

}  // namespace plenwick::app
