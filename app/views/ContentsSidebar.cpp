#include "ContentsSidebar.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/model/AppModel.h"

namespace plenwick::app {

ContentsSidebar::ContentsSidebar(AppModel* model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Contents"), this));
    layout->addStretch();
}

}  // namespace plenwick::app
