#pragma once
// What the detail column shows while the bundle has no documents: an
// invitation to drop files, the three ways to start, a disclaimer, and a
// dashed frame that takes the accent colour while files are dragged over the
// window. It has no drop target of its own: the window receives drops and
// sets `targeted`.
#include <QWidget>

class QLabel;
class QMenu;
class QPushButton;
class QToolButton;

namespace plenwick::app {

class AppModel;

class EmptyState : public QWidget {
    Q_OBJECT
public:
    explicit EmptyState(AppModel* model, QWidget* parent = nullptr);

    bool targeted() const { return targeted_; }
    void setTargeted(bool targeted);

    QPushButton* addDocumentsButton() const { return addDocuments_; }
    QMenu* sampleMenu() const { return sampleMenu_; }

    // The frame's colour now.
    QColor frameColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateColors();

    AppModel* model_;
    bool targeted_ = false;
    QPushButton* addDocuments_ = nullptr;
    QPushButton* openProject_ = nullptr;
    QPushButton* sample_ = nullptr;
    QMenu* sampleMenu_ = nullptr;
    QLabel* picture_ = nullptr;
    QLabel* description_ = nullptr;
    QLabel* disclaimer_ = nullptr;
};

}  // namespace plenwick::app
