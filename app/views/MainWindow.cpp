#include "MainWindow.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QTextEdit>
#include <QUrl>
#include <QVBoxLayout>

#include "Colors.h"
#include "ContentsSidebar.h"
#include "EmptyState.h"
#include "InspectorView.h"
#include "PreviewPane.h"
#include "app/model/AppModel.h"
#include "lintelworks/PlainText.h"

namespace plenwick::app {

namespace {

// A column of the splitter with its own width limits, around a view that
// sets none.
QWidget* column(QWidget* content, int minimum, int maximum, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    box->setMinimumWidth(minimum);
    box->setMaximumWidth(maximum);
    return box;
}

// A column divider: a hairline in the middle of a handle wide enough to grab.
class DividerHandle : public QSplitterHandle {
public:
    using QSplitterHandle::QSplitterHandle;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QColor line = palette().color(QPalette::WindowText);
        line.setAlphaF(0.16f);
        p.fillRect(QRect(width() / 2, 0, 1, height()), line);
    }
};

class ColumnSplitter : public QSplitter {
public:
    using QSplitter::QSplitter;

protected:
    QSplitterHandle* createHandle() override { return new DividerHandle(orientation(), this); }
};

bool takesText(const QWidget* w) {
    if (!w) return false;
    if (qobject_cast<const QLineEdit*>(w) || qobject_cast<const QTextEdit*>(w) ||
        qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w))
        return true;
    if (auto* combo = qobject_cast<const QComboBox*>(w)) return combo->isEditable();
    return false;
}

// The message as written: a file name with markup in it stays text.
// The alert is titled by what it says ("Couldn’t Add Documents"); an error
// set without a title is titled as a failure of no kind in particular.
void showErrorText(QMessageBox* alert, const QString& title, const QString& text,
                   const std::optional<QString>& detail) {
    const QString heading = title.isEmpty() ? QObject::tr("Something went wrong") : title;
    alert->setWindowTitle(heading);
    alert->setText(heading);
    alert->setInformativeText(lintelworks::shownText(text));
    // What exactly went wrong, behind Show Details….
    alert->setDetailedText(detail ? lintelworks::shownText(*detail) : QString());
    if (auto* label = alert->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        label->setTextFormat(Qt::PlainText);
        label->setMinimumWidth(320);
    }
}

}  // namespace

QStringList droppedPaths(const QMimeData* mime) {
    QStringList paths;
    if (!mime || !mime->hasUrls()) return paths;
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile()) paths << url.toLocalFile();
    return paths;
}

MainWindow::MainWindow(AppModel* model, QWidget* parent) : QMainWindow(parent), model_(model) {
    setObjectName(QStringLiteral("main"));
    readablePlaceholders();
    resize(1360, 860);
    setMinimumSize(1040, 640);
    setAcceptDrops(true);

    toolbar_ = new Toolbar(model_, this);
    addToolBar(Qt::TopToolBarArea, toolbar_);
    setUnifiedTitleAndToolBarOnMac(true);

    splitter_ = new ColumnSplitter(Qt::Horizontal, this);
    splitter_->setChildrenCollapsible(false);
    splitter_->setHandleWidth(5);
    sidebar_ = new ContentsSidebar(model_);
    sidebarColumn_ = column(sidebar_, sidebarMinimum, sidebarMaximum, splitter_);
    sidebarColumn_->setObjectName(QStringLiteral("sidebarColumn"));

    detail_ = new QStackedWidget(splitter_);
    detail_->setObjectName(QStringLiteral("detail"));
    emptyState_ = new EmptyState(model_, detail_);
    detail_->addWidget(emptyState_);

    inspector_ = new InspectorView(model_);
    inspectorColumn_ = column(inspector_, inspectorMinimum, inspectorMaximum, splitter_);
    inspectorColumn_->setObjectName(QStringLiteral("inspectorColumn"));

    splitter_->addWidget(sidebarColumn_);
    splitter_->addWidget(detail_);
    splitter_->addWidget(inspectorColumn_);
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 1);
    splitter_->setStretchFactor(2, 0);
    // Only the inspector folds away when dragged shut.
    splitter_->setCollapsible(0, false);
    splitter_->setCollapsible(1, false);
    splitter_->setCollapsible(2, true);
    splitter_->setSizes({sidebarIdeal, width() - sidebarIdeal - inspectorIdeal, inspectorIdeal});
    setCentralWidget(splitter_);
    connect(splitter_, &QSplitter::splitterMoved, this, [this] {
        const QList<int> sizes = splitter_->sizes();
        if (sizes.size() < 3) return;
        if (sizes[2] == 0 && model_->inspectorShown())
            model_->setInspectorShown(false);
        else if (sizes[2] > 0)
            inspectorWidth_ = sizes[2];
    });

    connect(model_, &AppModel::projectChanged, this, &MainWindow::updateTitle);
    connect(model_, &AppModel::editedChanged, this, &MainWindow::updateTitle);
    connect(model_, &AppModel::projectPathChanged, this, &MainWindow::updateTitle);
    connect(model_, &AppModel::projectChanged, this, &MainWindow::updateDetail);
    connect(model_, &AppModel::inspectorShownChanged, this, &MainWindow::updateInspector);
    connect(model_, &AppModel::errorChanged, this, &MainWindow::updateAlert);

    // Drags are watched for the whole window before any of its widgets sees
    // them: text fields would otherwise take dropped files as text.
    qApp->installEventFilter(this);

    updateTitle();
    updateDetail();
    updateInspector();
    updateAlert();
}

MainWindow::~MainWindow() {
    qApp->removeEventFilter(this);
    if (alert_) alert_->disconnect(this);
}

void MainWindow::updateTitle() {
    QString title = lintelworks::shownText(model_->defaultName());
    if (model_->edited()) title += QStringLiteral(" \u2014 Edited");
    setWindowTitle(title);
}

void MainWindow::orderTabs() {
    // Tab goes through the columns from left to right: the sidebar, the
    // preview (made after the inspector, so last by default), the inspector.
    QList<QWidget*> chain;
    for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) chain << w;
    QList<QWidget*> ordered;
    for (QWidget* column : {static_cast<QWidget*>(sidebarColumn_), static_cast<QWidget*>(detail_),
                            static_cast<QWidget*>(inspectorColumn_)})
        for (QWidget* w : chain)
            if (column->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy()) ordered << w;
    for (qsizetype i = 1; i < ordered.size(); ++i) QWidget::setTabOrder(ordered[i - 1], ordered[i]);
}

bool MainWindow::showsEmptyState() const { return detail_->currentWidget() == emptyState_; }

void MainWindow::updateDetail() {
    const bool any = model_->project().documentCount() > 0;
    if (any && !previewPane_) {
        // A fresh pane each time the first document arrives: it starts with
        // no document and picks up the current preview and go-to request.
        previewPane_ = new PreviewPane(model_, detail_);
        detail_->addWidget(previewPane_);
        detail_->setCurrentWidget(previewPane_);
        orderTabs();
    } else if (!any && previewPane_) {
        detail_->setCurrentWidget(emptyState_);
        detail_->removeWidget(previewPane_);
        previewPane_->deleteLater();
        previewPane_ = nullptr;
    }
    if (!any) detail_->setCurrentWidget(emptyState_);
}

void MainWindow::updateInspector() {
    const bool shown = model_->inspectorShown();
    if (shown == inspectorColumn_->isVisibleTo(this) && (!shown || splitter_->sizes().value(2) > 0)) return;
    if (!shown) {
        inspectorColumn_->hide();
        return;
    }
    inspectorColumn_->show();
    QList<int> sizes = splitter_->sizes();
    const int width = std::clamp(inspectorWidth_, int(inspectorMinimum), int(inspectorMaximum));
    const int total = sizes.value(0) + sizes.value(1) + sizes.value(2);
    splitter_->setSizes({sizes.value(0), std::max(0, total - sizes.value(0) - width), width});
}

void MainWindow::updateAlert() {
    const auto& error = model_->error();
    if (!error) {
        if (alert_) alert_->done(QMessageBox::Ok);  // clears nothing more: error is already empty
        return;
    }
    if (!alert_) {
        auto* alert = new QMessageBox(this);
        alert->setIcon(QMessageBox::Warning);
        alert->setTextFormat(Qt::PlainText);
        alert->setStandardButtons(QMessageBox::Ok);
        alert->setEscapeButton(QMessageBox::Ok);
        alert->setWindowModality(Qt::WindowModal);
        alert->setObjectName(QStringLiteral("errorAlert"));
        // However the alert goes away (its button, Escape, the window
        // manager's close button), the error is cleared, so the next failure
        // shows it again.
        connect(alert, &QDialog::finished, this, [this, alert] {
            alert->deleteLater();
            if (alert_ == alert) alert_ = nullptr;
            model_->setError(std::nullopt);
        });
        alert_ = alert;
        showErrorText(alert, model_->errorTitle(), *error, model_->errorDetail());
        if (auto* heading = alert->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
            QFont bold = heading->font();
            bold.setBold(true);
            heading->setFont(bold);
        }
        alert->open();  // window-modal, without a nested event loop
        return;
    }
    showErrorText(alert_, model_->errorTitle(), *error, model_->errorDetail());
}

void MainWindow::setDropTargeted(bool targeted) {
    if (dropTargeted_ == targeted) return;
    dropTargeted_ = targeted;
    emptyState_->setTargeted(targeted);
}

bool MainWindow::inSidebar(const QWidget* widget) const {
    return widget && (widget == sidebarColumn_ || sidebarColumn_->isAncestorOf(widget));
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::DragLeave && type != QEvent::Drop)
        return QMainWindow::eventFilter(watched, event);
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != this) return QMainWindow::eventFilter(watched, event);
    if (type == QEvent::DragLeave) {
        // Moving between widgets gives a leave, then an enter.
        setDropTargeted(false);
        return QMainWindow::eventFilter(watched, event);
    }
    auto* drop = static_cast<QDropEvent*>(event);
    const QStringList paths = droppedPaths(drop->mimeData());
    if (paths.isEmpty()) return QMainWindow::eventFilter(watched, event);
    if (type == QEvent::DragEnter) setDropTargeted(true);
    if (type == QEvent::Drop) setDropTargeted(false);
    // The sidebar's rows have drop targets of their own (but a title being
    // edited there would take the files as text).
    if (inSidebar(widget) && !takesText(widget)) return QMainWindow::eventFilter(watched, event);
    // Files are read, never moved: copy when the source offers it.
    if (drop->possibleActions() & Qt::CopyAction) {
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
    } else {
        drop->acceptProposedAction();
    }
    if (type == QEvent::Drop) {
        emit filesDropped(paths);
        model_->addDocuments(paths);
    }
    return true;
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    const bool returnKey = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const auto mods = event->modifiers() & ~Qt::KeypadModifier;
    if (returnKey && mods == Qt::NoModifier && showsEmptyState() && !takesText(QApplication::focusWidget())) {
        emptyState_->addDocumentsButton()->click();  // the window's default button
        event->accept();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

}  // namespace plenwick::app
