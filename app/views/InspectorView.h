#pragma once
// The options inspector: Bundle, Numbers, Layout and Selection panes.
#include <QWidget>

namespace plenwick::app {

class AppModel;

class InspectorView : public QWidget {
    Q_OBJECT
public:
    explicit InspectorView(AppModel* model, QWidget* parent = nullptr);

private:
    AppModel* model_;
};

}  // namespace plenwick::app
