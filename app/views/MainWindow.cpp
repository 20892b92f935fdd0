#include "MainWindow.h"

#include <QLabel>
#include <QSplitter>

#include "ContentsSidebar.h"
#include "InspectorView.h"
#include "app/model/AppModel.h"

namespace plenwick::app {

MainWindow::MainWindow(AppModel* model, QWidget* parent) : QMainWindow(parent), model_(model) {
    setObjectName(QStringLiteral("main"));
    resize(1360, 860);
    setMinimumSize(1040, 640);
    auto* splitter = new QSplitter(this);
    sidebar_ = new ContentsSidebar(model, splitter);
    auto* detail = new QLabel(QStringLiteral("Preview"), splitter);
    detail->setAlignment(Qt::AlignCenter);
    inspector_ = new InspectorView(model, splitter);
    splitter->addWidget(sidebar_);
    splitter->addWidget(detail);
    splitter->addWidget(inspector_);
    setCentralWidget(splitter);
    connect(model, &AppModel::projectChanged, this, &MainWindow::updateTitle);
    connect(model, &AppModel::editedChanged, this, &MainWindow::updateTitle);
    connect(model, &AppModel::projectPathChanged, this, &MainWindow::updateTitle);
    updateTitle();
}

void MainWindow::updateTitle() {
    QString title = model_->defaultName();
    if (model_->edited()) title += QStringLiteral(" \u2014 Edited");
    setWindowTitle(title);
}

}  // namespace plenwick::app
