/*
 * Model signals drive this column: each one leads to a method that reads the model afresh and
 * writes the result into the widgets, so no copy of the model's state is kept here. The
 * constructor connects the signals and then runs those methods once by hand, because signals
 * report changes and not the state at the start. Two things are measured in code and not left to
 * layouts: the progress capsule, which is moved by hand over the preview, and the warning list,
 * whose height is worked out from its wrapped texts. Whether the notice sits beside or under the
 * counts is tested again whenever either text or the width changes.
 */
#include "PreviewPane.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTimerEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include "Colors.h"
#include "Icons.h"
#include "PdfPreview.h"
#include "StatusLine.h"
#include "app/model/AppModel.h"
#include "lintelworks/PlainText.h"

namespace plenwick::app {

namespace {

QColor secondary(const QPalette& palette) {
    QColor c = palette.color(QPalette::WindowText);
    c.setAlphaF(0.62f);
    return readableOn(c, palette.color(QPalette::Window));
}

// The capsule behind the progress indicator.
class Capsule : public QWidget {
public:
    explicit Capsule(QWidget* parent) : QWidget(parent) {}

protected:
    // The colours are taken from the palette at each paint, so a change of theme shows at the next
    // repaint without further work.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = palette().color(QPalette::Window);
        fill.setAlphaF(0.92f);
        QColor edge = palette().color(QPalette::WindowText);
        edge.setAlphaF(0.15f);
        p.setPen(QPen(edge, 1));
        p.setBrush(fill);
        // The half-pixel inset keeps the 1-pixel outline inside the widget, where it would
        // otherwise be cut at the edge. Half the height as radius makes the ends half circles: a
        // capsule 32 high gives a rectangle 31 high and a radius of 15.5.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    }
};

}  // namespace

// ---- Spinner ------------------------------------------------------------------------

Spinner::Spinner(QWidget* parent) : QWidget(parent) { setFixedSize(16, 16); }

void Spinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor c = palette().color(QPalette::WindowText);
    // The stroke is 2 wide and reaches 1 pixel beyond the circle, so the inset of 2 leaves it
    // clear of the 16-pixel edge.
    const QRectF r = QRectF(rect()).adjusted(2, 2, -2, -2);
    c.setAlphaF(0.18f);
    p.setPen(QPen(c, 2));
    p.drawEllipse(r);
    c.setAlphaF(0.75f);
    p.setPen(QPen(c, 2, Qt::SolidLine, Qt::RoundCap));
    // Qt counts these angles in sixteenths of a degree and counterclockwise. The minus sign
    // therefore makes the arc turn clockwise as angle_ grows, and 100 * 16 is an arc of 100
    // degrees.
    p.drawArc(r, -angle_ * 16, 100 * 16);
}

void Spinner::showEvent(QShowEvent*) {
    // The timer runs only between show and hide, so a hidden spinner causes no wakeups. timer_ is
    // 0 when none runs; the test keeps a repeated show from starting a second timer whose id would
    // then be lost.
    if (!timer_) timer_ = startTimer(40);
}

void Spinner::hideEvent(QHideEvent*) {
    if (timer_) killTimer(timer_);
    timer_ = 0;
}

void Spinner::timerEvent(QTimerEvent*) {
    // 24 degrees every 40 ms is 15 steps, or 600 ms, for a full turn. The remainder keeps the
    // angle below 360.
    angle_ = (angle_ + 24) % 360;
    update();
}

// ---- WarningList ----------------------------------------------------------------------

WarningList::WarningList(QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    // The rows take the width of the viewport, which is what makes long warnings wrap and not run
    // out to the side.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With a fixed vertical policy the parent layout gives the list exactly the height in
    // sizeHint. Whatever changes that height must therefore call updateGeometry, or the list keeps
    // its old size.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    rows_ = new QWidget;
    rows_->setAutoFillBackground(false);
    layout_ = new QVBoxLayout(rows_);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(6);
    setWidget(rows_);
    rows_->installEventFilter(this);
    viewport()->setAutoFillBackground(false);
    hide();
}

void WarningList::setWarnings(const std::vector<Warning>& warnings) {
    // A layout item does not own its widget, so both are deleted. They go at once and not through
    // deleteLater, since contentHeight finds its labels by searching the children of rows_ and
    // would still count old ones.
    while (QLayoutItem* item = layout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    QFont callout = font();
    callout.setPointSizeF(callout.pointSizeF() * 0.92);
    // Drawn for the screen's pixel ratio so that it stays sharp. Its 14 pixels are also counted in
    // contentHeight, and the two must change together.
    const QPixmap mark = icon(IconName::warning).pixmap(QSize(14, 14), devicePixelRatioF());
    for (const Warning& warning : warnings) {
        const QString text = lintelworks::shownText(QString::fromStdString(warning.text));
        auto* row = new QWidget(rows_);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        auto* symbol = new QLabel(row);
        symbol->setPixmap(mark);
        symbol->setAlignment(Qt::AlignTop);
        auto* label = new QLabel(text, row);
        // warnings() and contentHeight() find the text labels by this name; the symbol labels have
        // none and are passed over.
        label->setObjectName(QStringLiteral("warning"));
        // A label left to guess the format could take a warning that quotes a file name with tags
        // in it for rich text.
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setFont(callout);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, warningColor(palette()));
        label->setPalette(pal);
        line->addWidget(symbol, 0, Qt::AlignTop);
        line->addWidget(label, 1);
        layout_->addWidget(row);
        // A child made under a parent that is already visible starts hidden, so it is shown
        // explicitly.
        row->show();
    }
    verticalScrollBar()->setValue(0);  // a new list starts at its first warning
    // With no warnings the whole list is hidden, and so takes neither height nor spacing in the
    // status area.
    setVisible(!warnings.empty());
    updateGeometry();
}

QStringList WarningList::warnings() const {
    QStringList out;
    for (QLabel* label : rows_->findChildren<QLabel*>(QStringLiteral("warning"))) out << label->text();
    return out;
}

int WarningList::rowCount() const { return layout_->count(); }

int WarningList::contentHeight() const {
    // Measured from the texts at the width the rows get, whether or not the
    // rows are shown yet: a hidden row counts as empty to a layout, and rows
    // added to a shown list are shown only later.
    const auto labels = rows_->findChildren<QLabel*>(QStringLiteral("warning"));
    if (labels.isEmpty()) return 0;
    const int full = width() > 0 ? width() : rows_->sizeHint().width();
    auto total = [&](int rowWidth) {
        // What is left for the text after the symbol and the gap beside it: a row 300 wide leaves
        // 300 - 14 - 6 = 280. The gap is read from the column's spacing, so setWarnings must give
        // the rows the same one. The floor of 40 keeps the width usable in a very narrow pane.
        const int textWidth = std::max(rowWidth - 14 - layout_->spacing(), 40);
        int h = 0;
        // A row is at least as high as its symbol. Each adds one gap and the last is taken off
        // again: three rows of 16 make 3 * 22 - 6 = 60.
        for (QLabel* label : labels) h += std::max(14, label->heightForWidth(textWidth)) + layout_->spacing();
        return h - layout_->spacing();
    };
    const int h = total(full);
    // Past the limit the scroll bar takes its share of the width.
    return h <= maximumRowsHeight ? h : total(full - verticalScrollBar()->sizeHint().width());
}

QSize WarningList::sizeHint() const {
    return {rows_->sizeHint().width(), std::min(contentHeight(), maximumRowsHeight)};
}

// The minimum height equals the wanted one, so a short window takes its space from the preview and
// not from the list. A width of 0 lets the column become as narrow as it likes.
QSize WarningList::minimumSizeHint() const { return {0, sizeHint().height()}; }

void WarningList::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    const int wanted = std::min(contentHeight(), maximumRowsHeight);
    // Another width wraps the texts differently and so changes the height needed. A new layout is
    // asked for only when the height is off, which ends the exchange once the two agree.
    if (wanted != height()) updateGeometry();
}

bool WarningList::eventFilter(QObject* watched, QEvent* event) {
    // The rows' own layout changed (rows shown, fonts, wrapping): the list's
    // height follows; a scroll area does not pass this on by itself.
    if (watched == rows_ && event->type() == QEvent::LayoutRequest) updateGeometry();
    return QScrollArea::eventFilter(watched, event);
}

// ---- PreviewPane -----------------------------------------------------------------------

PreviewPane::PreviewPane(AppModel* model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("previewPane"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The preview, with the building indicator floating over its top.
    area_ = new QWidget(this);
    auto* areaLayout = new QVBoxLayout(area_);
    areaLayout->setContentsMargins(0, 0, 0, 0);
    preview_ = new PdfPreview(area_);
    areaLayout->addWidget(preview_);
    // A child of area_ that is left out of its layout: it floats over the preview, and
    // placeIndicator has to set its size and position.
    auto* capsule = new Capsule(area_);
    capsule->setAccessibleName(tr("Building the bundle"));
    capsule->setToolTip(tr("Building the bundle"));
    auto* capsuleLayout = new QHBoxLayout(capsule);
    capsuleLayout->setContentsMargins(8, 8, 8, 8);
    capsuleLayout->setSpacing(6);
    capsuleLayout->addWidget(new Spinner(capsule));
    exporting_ = new QLabel(tr("Exporting\u2026"), capsule);
    exporting_->hide();
    capsuleLayout->addWidget(exporting_);
    capsule->adjustSize();
    building_ = capsule;
    building_->hide();
    // The filter centres the capsule again when the area is resized, as no layout does it.
    area_->installEventFilter(this);
    column->addWidget(area_, 1);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    QPalette dividerPalette = divider->palette();
    QColor line = palette().color(QPalette::WindowText);
    line.setAlphaF(0.18f);
    // A plain frame line is drawn in the WindowText colour, so this is what tints the divider.
    dividerPalette.setColor(QPalette::WindowText, line);
    divider->setPalette(dividerPalette);
    column->addWidget(divider);

    statusArea_ = new QWidget(this);
    auto* rows = new QVBoxLayout(statusArea_);
    rows->setContentsMargins(16, 10, 16, 10);
    rows->setSpacing(6);
    statusGrid_ = new QGridLayout;
    statusGrid_->setHorizontalSpacing(8);
    statusGrid_->setVerticalSpacing(4);
    auto* mark = new QLabel(statusArea_);
    mark->setPixmap(tintedPixmap(fallbackIcon(IconName::documents), QSize(16, 16), palette().color(QPalette::Highlight),
                                 devicePixelRatioF()));
    statusGrid_->addWidget(mark, 0, 0);
    status_ = new ElidedLabel(statusArea_);
    status_->setObjectName(QStringLiteral("statusLine"));
    // Cut between the pieces, so every count shown is whole.
    status_->setSeparator(QStringLiteral(" \u00B7 "));
    // The label takes the width its column gives and never asks for that of its whole text, which
    // would keep the pane from becoming narrow.
    status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    statusGrid_->addWidget(status_, 0, 1);
    statusGrid_->setColumnStretch(1, 1);
    notice_ = new ElidedLabel(statusArea_);
    notice_->setObjectName(QStringLiteral("notice"));
    notice_->setMaxLines(2);
    QPalette noticePalette = notice_->palette();
    noticePalette.setColor(QPalette::WindowText, secondary(palette()));
    notice_->setPalette(noticePalette);
    dismiss_ = new QToolButton(statusArea_);
    dismiss_->setAutoRaise(true);
    dismiss_->setIcon(fallbackIcon(IconName::dismiss));
    dismiss_->setIconSize(QSize(14, 14));
    dismiss_->setAccessibleName(tr("Dismiss message"));
    dismiss_->setToolTip(tr("Dismiss message"));
    // Tab reaches the button, but a click leaves the keyboard focus where it was.
    dismiss_->setFocusPolicy(Qt::TabFocus);
    statusGrid_->addWidget(notice_, 0, 2);
    statusGrid_->addWidget(dismiss_, 0, 3, Qt::AlignTop);
    rows->addLayout(statusGrid_);
    warnings_ = new WarningList(statusArea_);
    rows->addWidget(warnings_);
    column->addWidget(statusArea_, 0);
    // The click changes the model alone; the label and the button follow in updateNotice when the
    // model reports the change.
    connect(dismiss_, &QToolButton::clicked, model_, [this] { model_->setNotice(std::nullopt); });

    connect(model_, &AppModel::previewPathChanged, this, &PreviewPane::updatePreview);
    connect(model_, &AppModel::jumpChanged, this, &PreviewPane::updatePreview);
    connect(model_, &AppModel::buildingChanged, this, &PreviewPane::updateBuilding);
    connect(model_, &AppModel::exportingChanged, this, &PreviewPane::updateBuilding);
    // This only sets a flag that the next load of a file uses up, so the signal has to come before
    // the new bundle's path reaches updatePreview.
    connect(model_, &AppModel::bundleReplaced, preview_, &PdfPreview::startAfresh);
    for (auto signal : {&AppModel::planChanged, &AppModel::buildingChanged, &AppModel::pagesLeftOutChanged,
                        &AppModel::fieldsLeftOutChanged, &AppModel::buildSecondsChanged})
        connect(model_, signal, this, &PreviewPane::updateStatus);
    connect(model_, &AppModel::noticeChanged, this, &PreviewPane::updateNotice);
    connect(model_, &AppModel::warningsChanged, this, [this] { warnings_->setWarnings(model_->warnings()); });

    updatePreview();
    updateBuilding();
    updateStatus();
    updateNotice();
    warnings_->setWarnings(model_->warnings());
}

// Path and go-to request are passed together whichever of them changed. Repeating the call costs
// little: PreviewState reloads only for another path or modification time and carries out a
// request once by its serial.
void PreviewPane::updatePreview() { preview_->update(model_->previewPath(), model_->jump()); }

void PreviewPane::updateBuilding() {
    // An export writes the whole bundle and may take a while: it says so.
    const bool exporting = model_->exporting() > 0;
    // The text is shown or hidden before the capsule is placed, because the capsule's width
    // depends on it.
    exporting_->setVisible(exporting);
    const QString name = exporting ? tr("Exporting the bundle") : tr("Building the bundle");
    building_->setAccessibleName(name);
    building_->setToolTip(name);
    building_->setVisible(model_->building() || exporting);
    // isVisible is false while a parent is hidden, even after setVisible(true); placing is then
    // skipped.
    if (building_->isVisible()) {
        placeIndicator();
        building_->raise();
    }
}

void PreviewPane::updateStatus() {
    status_->setText(statusLine(statusFacts(*model_)));
    arrangeStatus();
}

void PreviewPane::updateNotice() {
    const auto& notice = model_->notice();
    notice_->setText(notice.value_or(QString()));
    notice_->setVisible(notice.has_value());
    // Both widgets must have their new visibility before arrangeStatus, which treats a hidden
    // notice as fitting.
    dismiss_->setVisible(notice.has_value());
    arrangeStatus();
}

void PreviewPane::arrangeStatus() {
    // The room for both texts: the width less the two side margins, the mark, the three gaps
    // between four columns and the button. With 600 pixels and a button of 22 that is 600 - 48 -
    // 24 - 22 = 506, so texts of 300 and 200 share the row while 300 and 210 do not. The three 16s
    // repeat sizes set in the constructor and must follow them.
    const int room = statusArea_->contentsRect().width() - 16 - 16 - 16 - 3 * statusGrid_->horizontalSpacing() -
                     dismiss_->sizeHint().width();
    // isVisibleTo asks about the notice's own state within the pane. isVisible would be false for
    // every notice until the window is on screen.
    const bool beside = !notice_->isVisibleTo(this) || status_->fullWidth() + notice_->fullWidth() <= room;
    // Resizing comes here at every step, so the grid is touched only when the answer changes.
    // noticeBeside_ starts as true to match the constructor's placement.
    if (beside == noticeBeside_) return;
    noticeBeside_ = beside;
    statusGrid_->removeWidget(notice_);
    statusGrid_->removeWidget(dismiss_);
    if (beside) {
        statusGrid_->addWidget(notice_, 0, 2);
        statusGrid_->addWidget(dismiss_, 0, 3, Qt::AlignTop);
    } else {
        // On the second row the notice starts under the counts and spans their column and the
        // next, with the button still in the last.
        statusGrid_->addWidget(notice_, 1, 1, 1, 2);
        statusGrid_->addWidget(dismiss_, 1, 3, Qt::AlignTop);
    }
}

void PreviewPane::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrangeStatus();
}

void PreviewPane::placeIndicator() {
    // The size comes first since the centring uses it: a capsule 32 wide in an area of 600 goes to
    // x = 284.
    building_->adjustSize();
    building_->move((area_->width() - building_->width()) / 2, 10);
}

bool PreviewPane::eventFilter(QObject* watched, QEvent* event) {
    if (watched == area_ && event->type() == QEvent::Resize) placeIndicator();
    return QWidget::eventFilter(watched, event);
}

}  // namespace plenwick::app
