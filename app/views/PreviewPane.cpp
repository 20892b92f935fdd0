#include "PreviewPane.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTimerEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include "Icons.h"
#include "PdfPreview.h"
#include "StatusLine.h"
#include "app/model/AppModel.h"

namespace plenwick::app {

namespace {

const QColor warningOrange(0xc8, 0x62, 0x00);

QColor secondary(const QPalette& palette) {
    QColor c = palette.color(QPalette::WindowText);
    c.setAlphaF(0.62f);
    return c;
}

// The capsule behind the progress indicator.
class Capsule : public QWidget {
public:
    explicit Capsule(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = palette().color(QPalette::Window);
        fill.setAlphaF(0.92f);
        QColor edge = palette().color(QPalette::WindowText);
        edge.setAlphaF(0.15f);
        p.setPen(QPen(edge, 1));
        p.setBrush(fill);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    }
};

}  // namespace

// ---- ElidedLabel -------------------------------------------------------------------

ElidedLabel::ElidedLabel(QWidget* parent) : QFrame(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ElidedLabel::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    setToolTip(text);
    setAccessibleName(text);
    updateGeometry();
    update();
}

QString ElidedLabel::displayedText() const {
    QString oneLine = text_;
    oneLine.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return fontMetrics().elidedText(oneLine, Qt::ElideRight, contentsRect().width());
}

QSize ElidedLabel::sizeHint() const {
    return {fontMetrics().horizontalAdvance(text_) + 2, fontMetrics().height()};
}

QSize ElidedLabel::minimumSizeHint() const { return {fontMetrics().horizontalAdvance(QStringLiteral("Abc\u2026")), fontMetrics().height()}; }

void ElidedLabel::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter, displayedText());
}

// ---- Spinner ------------------------------------------------------------------------

Spinner::Spinner(QWidget* parent) : QWidget(parent) { setFixedSize(16, 16); }

void Spinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor c = palette().color(QPalette::WindowText);
    const QRectF r = QRectF(rect()).adjusted(2, 2, -2, -2);
    c.setAlphaF(0.18f);
    p.setPen(QPen(c, 2));
    p.drawEllipse(r);
    c.setAlphaF(0.75f);
    p.setPen(QPen(c, 2, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(r, -angle_ * 16, 100 * 16);
}

void Spinner::showEvent(QShowEvent*) {
    if (!timer_) timer_ = startTimer(40);
}

void Spinner::hideEvent(QHideEvent*) {
    if (timer_) killTimer(timer_);
    timer_ = 0;
}

void Spinner::timerEvent(QTimerEvent*) {
    angle_ = (angle_ + 24) % 360;
    update();
}

// ---- WarningList ----------------------------------------------------------------------

WarningList::WarningList(QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    rows_ = new QWidget;
    rows_->setAutoFillBackground(false);
    layout_ = new QVBoxLayout(rows_);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(6);
    setWidget(rows_);
    viewport()->setAutoFillBackground(false);
    hide();
}

void WarningList::setWarnings(const QStringList& warnings) {
    while (QLayoutItem* item = layout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    QFont callout = font();
    callout.setPointSizeF(callout.pointSizeF() * 0.92);
    const QPixmap mark = icon(IconName::warning).pixmap(QSize(14, 14), devicePixelRatioF());
    for (const QString& text : warnings) {
        auto* row = new QWidget(rows_);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        auto* symbol = new QLabel(row);
        symbol->setPixmap(mark);
        symbol->setAlignment(Qt::AlignTop);
        auto* label = new QLabel(text, row);
        label->setObjectName(QStringLiteral("warning"));
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setFont(callout);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, warningOrange);
        label->setPalette(pal);
        line->addWidget(symbol, 0, Qt::AlignTop);
        line->addWidget(label, 1);
        layout_->addWidget(row);
    }
    setVisible(!warnings.isEmpty());
    updateGeometry();
}

QStringList WarningList::warnings() const {
    QStringList out;
    for (QLabel* label : rows_->findChildren<QLabel*>(QStringLiteral("warning"))) out << label->text();
    return out;
}

int WarningList::rowCount() const { return layout_->count(); }

int WarningList::contentHeight() const {
    const int width = viewport()->width() > 0 ? viewport()->width() : rows_->sizeHint().width();
    const int h = rows_->heightForWidth(width);
    return h > 0 ? h : rows_->sizeHint().height();
}

QSize WarningList::sizeHint() const {
    return {rows_->sizeHint().width(), std::min(contentHeight(), maximumRowsHeight)};
}

QSize WarningList::minimumSizeHint() const { return {0, sizeHint().height()}; }

void WarningList::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    const int wanted = std::min(contentHeight(), maximumRowsHeight);
    if (wanted != height()) updateGeometry();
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
    auto* capsule = new Capsule(area_);
    capsule->setAccessibleName(tr("Building the bundle"));
    capsule->setToolTip(tr("Building the bundle"));
    auto* capsuleLayout = new QHBoxLayout(capsule);
    capsuleLayout->setContentsMargins(8, 8, 8, 8);
    capsuleLayout->addWidget(new Spinner(capsule));
    capsule->adjustSize();
    building_ = capsule;
    building_->hide();
    area_->installEventFilter(this);
    column->addWidget(area_, 1);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    QPalette dividerPalette = divider->palette();
    QColor line = palette().color(QPalette::WindowText);
    line.setAlphaF(0.18f);
    dividerPalette.setColor(QPalette::WindowText, line);
    divider->setPalette(dividerPalette);
    column->addWidget(divider);

    auto* statusArea = new QWidget(this);
    auto* rows = new QVBoxLayout(statusArea);
    rows->setContentsMargins(16, 10, 16, 10);
    rows->setSpacing(6);
    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(8);
    auto* mark = new QLabel(statusArea);
    mark->setPixmap(tintedPixmap(fallbackIcon(IconName::documents), QSize(16, 16), palette().color(QPalette::Highlight),
                                 devicePixelRatioF()));
    statusRow->addWidget(mark);
    status_ = new QLabel(statusArea);
    status_->setTextFormat(Qt::PlainText);
    status_->setObjectName(QStringLiteral("statusLine"));
    statusRow->addWidget(status_);
    statusRow->addStretch(1);
    notice_ = new ElidedLabel(statusArea);
    QPalette noticePalette = notice_->palette();
    noticePalette.setColor(QPalette::WindowText, secondary(palette()));
    notice_->setPalette(noticePalette);
    dismiss_ = new QToolButton(statusArea);
    dismiss_->setAutoRaise(true);
    dismiss_->setIcon(fallbackIcon(IconName::dismiss));
    dismiss_->setIconSize(QSize(14, 14));
    dismiss_->setAccessibleName(tr("Dismiss message"));
    dismiss_->setToolTip(tr("Dismiss message"));
    dismiss_->setFocusPolicy(Qt::TabFocus);
    statusRow->addWidget(notice_, 0);
    statusRow->addWidget(dismiss_);
    // The notice gives way to the status line's counts, never the other way.
    status_->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    notice_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    rows->addLayout(statusRow);
    warnings_ = new WarningList(statusArea);
    rows->addWidget(warnings_);
    column->addWidget(statusArea, 0);
    connect(dismiss_, &QToolButton::clicked, model_, [this] { model_->setNotice(std::nullopt); });

    connect(model_, &AppModel::previewPathChanged, this, &PreviewPane::updatePreview);
    connect(model_, &AppModel::jumpChanged, this, &PreviewPane::updatePreview);
    connect(model_, &AppModel::buildingChanged, this, &PreviewPane::updateBuilding);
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

void PreviewPane::updatePreview() { preview_->update(model_->previewPath(), model_->jump()); }

void PreviewPane::updateBuilding() {
    building_->setVisible(model_->building());
    if (model_->building()) {
        placeIndicator();
        building_->raise();
    }
}

void PreviewPane::updateStatus() { status_->setText(statusLine(statusFacts(*model_))); }

void PreviewPane::updateNotice() {
    const auto& notice = model_->notice();
    notice_->setText(notice.value_or(QString()));
    notice_->setVisible(notice.has_value());
    dismiss_->setVisible(notice.has_value());
}

void PreviewPane::placeIndicator() {
    building_->adjustSize();
    building_->move((area_->width() - building_->width()) / 2, 10);
}

bool PreviewPane::eventFilter(QObject* watched, QEvent* event) {
    if (watched == area_ && event->type() == QEvent::Resize) placeIndicator();
    return QWidget::eventFilter(watched, event);
}

}  // namespace plenwick::app
