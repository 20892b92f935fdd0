#pragma once
// The detail column while the bundle has documents: the preview of the last
// finished build, a "Building the bundle" indicator while a build is
// scheduled or running, and under it the status line, the current notice with
// its dismiss button, and the last build's warnings.
#include <QColor>
#include <QFrame>
#include <QPalette>
#include <QScrollArea>
#include <QWidget>

#include <vector>

#include "lintelworks/ElidedLabel.h"
#include "plan/Warning.h"

class QGridLayout;
class QLabel;
class QToolButton;
class QVBoxLayout;

namespace plenwick::app {

class AppModel;
class PdfPreview;


using lintelworks::ElidedLabel;

// A small turning arc, the indeterminate progress indicator.
class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {16, 16}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    int angle_ = 0;
    int timer_ = 0;
};

// The warnings of the last build, one row each, under a maximum height and
// scrolled beyond it, so that many warnings never squeeze the preview away.
class WarningList : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int maximumRowsHeight = 132;
    explicit WarningList(QWidget* parent = nullptr);
    void setWarnings(const std::vector<Warning>& warnings);
    QStringList warnings() const;
    int rowCount() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int contentHeight() const;
    QWidget* rows_ = nullptr;
    QVBoxLayout* layout_ = nullptr;
};

class PreviewPane : public QWidget {
    Q_OBJECT
public:
    explicit PreviewPane(AppModel* model, QWidget* parent = nullptr);

    PdfPreview* preview() const { return preview_; }
    QWidget* buildingIndicator() const { return building_; }
    ElidedLabel* statusLabel() const { return status_; }
    ElidedLabel* noticeLabel() const { return notice_; }
    QToolButton* dismissButton() const { return dismiss_; }
    WarningList* warningList() const { return warnings_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updatePreview();
    void updateBuilding();
    void updateStatus();
    void updateNotice();
    void placeIndicator();
    // The notice beside the counts while both fit on one row, else on a row
    // of its own under them.
    void arrangeStatus();

    AppModel* model_;
    QWidget* area_ = nullptr;
    PdfPreview* preview_ = nullptr;
    QWidget* building_ = nullptr;
    QWidget* statusArea_ = nullptr;
    QGridLayout* statusGrid_ = nullptr;
    ElidedLabel* status_ = nullptr;
    QLabel* exporting_ = nullptr;
    ElidedLabel* notice_ = nullptr;
    bool noticeBeside_ = true;
    QToolButton* dismiss_ = nullptr;
    WarningList* warnings_ = nullptr;
};

}  // namespace plenwick::app
