/*
 * Builds the form for the project's preset, cover page and index and keeps it in step with the
 * model. The constructor makes the controls and binds most of them to project fields, so their
 * edits go straight to the model. A project or selection change runs the two refresh functions,
 * which set the preset row and hide the rows under a switch that is off. The details box refits
 * its height when its text or size changes.
 */
#include "app/views/BundlePane.h"

#include <QCheckBox>
#include <QEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QVBoxLayout>

#include "app/model/AppModel.h"

namespace plenwick::app {

namespace {
QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
}  // namespace

BundlePane::BundlePane(AppModel* model, QWidget* parent) : FormPane(model, parent) {
    // Preset.
    FormSection presets = addFormSection(
        column(), QString(),
        tr("Presets are examples. Check the rules that apply to you (court, lender, funder) for numbering, tabs and paper."));
    preset_ = new QComboBox;
    bind::shrinkable(preset_);
    preset_->setAccessibleName(tr("Preset"));
    presets.form->addRow(tr("Preset"), preset_);
    summary_ = noteLabel(QString());
    presets.form->addRow(summary_);
    // The activated signal comes only from a user's choice, not from setCurrentIndex, so
    // refreshPreset can move the row without applying a preset again.
    connect(preset_, &QComboBox::activated, this, [this](int i) {
        const QVariant data = preset_->itemData(i);
        if (!data.isValid()) return;  // "Custom" does nothing
        // The row's data is the enumeration value refreshPreset stored, so the choice stays right
        // when a Custom row shifts the indexes by one.
        model_->applyPreset(static_cast<Preset>(data.toInt()));
    });

    // Cover.
    FormSection cover = addFormSection(column(), tr("Cover"));
    coverForm_ = cover.form;
    cover_ = new QCheckBox(tr("Cover page"));
    cover.form->addRow(cover_);
    bind::check(cover_, model_, PW_FIELD(cover.include));
    auto line = [&](FormGrid* form, const QString& label, const QString& prompt, Field<std::string> field) {
        auto* edit = new QLineEdit;
        edit->setPlaceholderText(prompt);
        form->addRow(label, edit);
        bind::lineEdit(edit, model_, std::move(field));
        return edit;
    };
    title_ = line(cover.form, tr("Title"), tr("Hearing Bundle"), PW_FIELD(cover.title));
    line(cover.form, tr("Subtitle"), tr("Case, property or project"), PW_FIELD(cover.subtitle));
    details_ = new QPlainTextEdit;
    details_->setPlaceholderText(tr("Court, case number, parties…"));
    // Tab moves on to the next control instead of typing a tab.
    details_->setTabChangesFocus(true);
    details_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    cover.form->addRow(tr("Details"), details_);
    bind::plainText(details_, model_, PW_FIELD(cover.details));
    connect(details_->document(), &QTextDocument::contentsChanged, this, &BundlePane::fitDetails);
    // The width the text wraps at changes with the layout, so eventFilter measures again on resize
    // and show.
    details_->installEventFilter(this);
    line(cover.form, tr("Prepared by"), QString(), PW_FIELD(cover.preparedBy));
    line(cover.form, tr("Date"), tr("3 November 2026"), PW_FIELD(cover.date));

    // Index.
    FormSection index = addFormSection(column(), tr("Index"));
    indexForm_ = index.form;
    index_ = new QCheckBox(tr("Index pages"));
    index.form->addRow(index_);
    bind::check(index_, model_, PW_FIELD(options.includeIndex));
    heading_ = line(index.form, tr("Heading"), QString(), PW_FIELD(options.indexTitle));
    auto* style = new QComboBox;
    index.form->addRow(tr("Style"), style);
    bind::combo(style, model_, PW_FIELD(options.indexStyle));
    auto* tabColumn = new QCheckBox(tr("Tab column"));
    index.form->addRow(tabColumn);
    bind::check(tabColumn, model_, PW_FIELD(options.showTabColumn));
    auto* dateColumn = new QCheckBox(tr("Date column"));
    dateColumn->setToolTip(tr("Shown when at least one document has a date (set it under Selection)"));
    index.form->addRow(dateColumn);
    bind::check(dateColumn, model_, PW_FIELD(options.showDateColumn));

    finish();
    // Comes after the controls are made because it refreshes at once, and both functions use
    // preset_, summary_ and the two forms.
    bind::onProject(model_, this, [this] {
        refreshPreset();
        refreshVisibility();
    });
    fitDetails();
}

void BundlePane::refreshPreset() {
    const auto preset = model_->project().preset;
    const bool custom = !preset.has_value();
    const bool hasCustomRow = preset_->count() > 0 && !preset_->itemData(0).isValid();
    const QSignalBlocker block(preset_);
    // Refilled only when the list is empty or the Custom row has to come or go. When a custom
    // project gets a preset, custom is false and hasCustomRow true, so the list is filled again
    // without that row.
    if (preset_->count() == 0 || custom != hasCustomRow) {
        preset_->clear();
        if (custom) preset_->addItem(tr("Custom"));
        for (Preset p : allCases<Preset>()) preset_->addItem(q(plenwick::title(p)), static_cast<int>(p));
    }
    const int row = custom ? 0 : preset_->findData(static_cast<int>(*preset));
    if (preset_->currentIndex() != row) preset_->setCurrentIndex(row);
    const QString summary = custom ? QString() : q(Presets::summary(*preset));
    if (summary_->text() != summary) summary_->setText(summary);
    summary_->setVisible(!custom);
}

void BundlePane::refreshVisibility() {
    const BundleProject& p = model_->project();
    // Every row under the switch follows it.
    auto follow = [](FormGrid* form, bool on) {
        // Starts at 1 because row 0 holds the switch itself, which must stay visible to turn the
        // section on again.
        for (int row = 1; row < form->rows(); ++row)
            if (QWidget* field = form->fieldAt(row)) showRow(form, field, on);
    };
    follow(coverForm_, p.cover.include);
    follow(indexForm_, p.options.includeIndex);
}

void BundlePane::fitDetails() {
    // Two to five lines high, growing with the text as it wraps at the box's
    // width. Measured here rather than read from the document's layout,
    // which is not laid out yet while the pane is being made or is hidden.
    const QFontMetrics fm(details_->font());
    const int margin = static_cast<int>(details_->document()->documentMargin());
    const int frame = details_->frameWidth() * 2 + details_->contentsMargins().left() + details_->contentsMargins().right();
    // The width the text wraps at, less a scroll bar's share: a line too
    // many is better than a line hidden.
    const int width = std::max(details_->width() - frame - 2 * margin - details_->verticalScrollBar()->sizeHint().width(),
                               fm.averageCharWidth() * 8);
    int lines = 0;
    // Stops once the count passes five, since the clamp below cuts it there anyway and a long text
    // need not be measured to its end.
    for (QTextBlock b = details_->document()->begin(); b.isValid() && lines <= 5; b = b.next()) {
        const QRect wrapped = fm.boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap, b.text());
        // Rounds to the nearest whole line and counts an empty paragraph as one. With a line
        // spacing of 16, a wrapped height of 31 gives (31 + 8) / 16 = 2 lines.
        lines += std::max(1, (wrapped.height() + fm.lineSpacing() / 2) / fm.lineSpacing());
    }
    lines = std::clamp(lines, 2, 5);
    const int margins = 2 * margin + details_->frameWidth() * 2 + details_->contentsMargins().top() +
                        details_->contentsMargins().bottom();
    const int height = lines * fm.lineSpacing() + margins;
    // setFixedHeight can resize the box, which comes back here through eventFilter; the test ends
    // that round once the height is set. minimumHeight is tested too, because a box that merely
    // happens to have this height is not yet fixed at it.
    if (details_->height() != height || details_->minimumHeight() != height) details_->setFixedHeight(height);
}

bool BundlePane::eventFilter(QObject* watched, QEvent* event) {
    if (watched == details_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) fitDetails();
    return FormPane::eventFilter(watched, event);
}

}  // namespace plenwick::app
