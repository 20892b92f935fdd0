#pragma once
// The sidebar of sections and documents.
#include <QWidget>

namespace plenwick::app {

class AppModel;

class ContentsSidebar : public QWidget {
    Q_OBJECT
public:
    explicit ContentsSidebar(AppModel* model, QWidget* parent = nullptr);

private:
    AppModel* model_;
};

}  // namespace plenwick::app
