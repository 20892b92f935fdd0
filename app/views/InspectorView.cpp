#include "InspectorView.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/model/AppModel.h"

namespace plenwick::app {

InspectorView::InspectorView(AppModel* model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Inspector"), this));
    layout->addStretch();
}

}  // namespace plenwick::app
