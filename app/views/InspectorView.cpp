/*
 * Shows one options pane at a time, chosen by the model's inspector tab. A click on a segment only
 * sets the tab in the model; the model's signal then runs showTab, which checks the matching
 * segment and replaces the pane, so a tab change made elsewhere takes the same path.
 */
#include "app/views/InspectorView.h"

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/model/AppModel.h"
#include "app/views/BundlePane.h"
#include "app/views/LayoutPane.h"
#include "app/views/NumbersPane.h"
#include "app/views/SelectionPane.h"

namespace plenwick::app {

InspectorView::InspectorView(AppModel* model, QWidget* parent) : QWidget(parent), model_(model) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);

    // The tab picker: one segment per tab, exclusive, 10 points in.
    auto* picker = new QWidget(this);
    picker->setAccessibleName(tr("Options pane"));
    picker->setToolTip(QString());
    auto* row = new QHBoxLayout(picker);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(0);
    segments_ = new QButtonGroup(this);
    segments_->setExclusive(true);
    for (InspectorTab tab : allInspectorTabs) {
        auto* b = new QToolButton(picker);
        b->setText(title(tab));
        b->setCheckable(true);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        b->setAccessibleDescription(tr("Options"));
        // The tab's number serves as the button's id; the click handler turns it back into a tab,
        // and segment finds the button by it.
        segments_->addButton(b, static_cast<int>(tab));
        row->addWidget(b);
    }
    column_->addWidget(picker);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    column_->addWidget(line);

    // setChecked does not emit idClicked, so showTab can check a segment without sending the tab
    // back to the model.
    connect(segments_, &QButtonGroup::idClicked, this, [this](int id) {
        model_->setInspectorTab(static_cast<InspectorTab>(id));  // an equal tab changes nothing
    });
    connect(model_, &AppModel::inspectorTabChanged, this, &InspectorView::showTab);
    showTab();
    setMinimumWidth(300);
}

QAbstractButton* InspectorView::segment(InspectorTab tab) const { return segments_->button(static_cast<int>(tab)); }

void InspectorView::showTab() {
    const InspectorTab tab = model_->inspectorTab();
    if (QAbstractButton* b = segment(tab); b && !b->isChecked()) b->setChecked(true);
    // The old pane is deleted later, not here, since the tab change may come from one of its own
    // signals; hiding it covers the time until then.
    if (pane_) {
        column_->removeWidget(pane_);
        pane_->hide();
        pane_->deleteLater();
    }
    switch (tab) {
    case InspectorTab::bundle: pane_ = new BundlePane(model_, this); break;
    case InspectorTab::numbers: pane_ = new NumbersPane(model_, this); break;
    case InspectorTab::layout: pane_ = new LayoutPane(model_, this); break;
    // This pointer is not null even before setUndoStack is called, unlike what orNull() may give.
    case InspectorTab::item: pane_ = new SelectionPane(model_, &undo_, this); break;
    }
    column_->addWidget(pane_, 1);
    pane_->show();
}

}  // namespace plenwick::app
