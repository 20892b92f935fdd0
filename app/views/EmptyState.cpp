/*
 * Lays out the picture, texts and start buttons in a centred column and paints the dashed frame
 * around them. The buttons and the sample menu only call the model, which does the loading. The
 * tinted picture and the label colours are stored, so changeEvent has updateColors make them anew,
 * while the frame asks frameColor on each paint. Each resize fixes the width of the two wrapped
 * texts first and takes their height from it.
 */
#include "EmptyState.h"

#include "Colors.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include "Icons.h"
#include "app/model/AppModel.h"

namespace plenwick::app {

namespace {

// The window's text colour at 62% strength, which readableOn blends over the window colour and
// strengthens where it would read too faintly.
QColor secondary(const QPalette& palette) {
    QColor c = palette.color(QPalette::WindowText);
    c.setAlphaF(0.62f);
    return readableOn(c, palette.color(QPalette::Window));
}

QLabel* centredText(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(true);
    return label;
}

// The samples loaded through the model with the project's data: what the
// menu offers, in its order.
struct SampleEntry {
    const char* title;
    api::SampleName name;
};
constexpr SampleEntry sampleEntries[] = {
    {"Hearing bundle (made-up claim)", api::SampleName::court},
    {"Exhibit binder, A to F", api::SampleName::exhibit},
    {"Real-estate closing binder", api::SampleName::closing},
};

}  // namespace

EmptyState::EmptyState(AppModel* model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("emptyState"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(40, 40, 40, 40);
    outer->setSpacing(18);
    outer->addStretch(1);

    picture_ = new QLabel(this);
    picture_->setAlignment(Qt::AlignHCenter);
    picture_->setAccessibleName(QString());
    outer->addWidget(picture_, 0, Qt::AlignHCenter);

    auto* title = new QLabel(tr("Drop PDFs and images here"), this);
    title->setTextFormat(Qt::PlainText);
    title->setAlignment(Qt::AlignHCenter);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.45);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    outer->addWidget(title, 0, Qt::AlignHCenter);

    auto* description = centredText(
        tr("Plenwick turns a pile of documents into one bundle: a cover, an index with page numbers and links, "
           "divider and tab sheets, a page number on every page (or Bates numbers), and bookmarks."),
        this);
    description->setObjectName(QStringLiteral("description"));
    description_ = description;
    outer->addWidget(description, 0, Qt::AlignHCenter);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    addDocuments_ = new QPushButton(tr("Add Documents\u2026"), this);
    addDocuments_->setDefault(true);  // drawn as the default; Return is handled by the window
    openProject_ = new QPushButton(tr("Open Project\u2026"), this);
    sample_ = new QPushButton(tr("Try a Sample"), this);
    sampleMenu_ = new QMenu(sample_);
    for (const SampleEntry& entry : sampleEntries) {
        // Copied by value into the action's lambda, which runs long after this loop step.
        const api::SampleName name = entry.name;
        sampleMenu_->addAction(QString::fromUtf8(entry.title), this, [this, name] { model_->loadSample(name); });
    }
    // With a menu set, a click opens it, so this button has no clicked connection below.
    sample_->setMenu(sampleMenu_);
    buttons->addWidget(addDocuments_);
    buttons->addWidget(openProject_);
    buttons->addWidget(sample_);
    outer->addLayout(buttons);
    outer->setAlignment(buttons, Qt::AlignHCenter);
    connect(addDocuments_, &QPushButton::clicked, model_, [this] { model_->chooseDocuments(); });
    connect(openProject_, &QPushButton::clicked, model_, [this] { model_->chooseProject(); });

    outer->addSpacing(8);  // extra room above the disclaimer
    auto* disclaimer = centredText(
        QStringLiteral("Plenwick is a formatting aid, not legal advice. Presets are examples: check your court\u2019s, "
                       "lender\u2019s or funder\u2019s own rules for page numbering, tabs, paper and file size."),
        this);
    disclaimer->setObjectName(QStringLiteral("disclaimer"));
    disclaimer_ = disclaimer;
    QFont caption = disclaimer->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    disclaimer->setFont(caption);
    outer->addWidget(disclaimer, 0, Qt::AlignHCenter);
    outer->addStretch(1);

    // Must come after the picture and both labels are made, as updateColors uses them unchecked.
    updateColors();
}

// An unchanged value causes no repaint; a new one only schedules it, and paintEvent picks up the
// colour through frameColor.
void EmptyState::setTargeted(bool targeted) {
    if (targeted_ == targeted) return;
    targeted_ = targeted;
    update();
}

QColor EmptyState::frameColor() const {
    if (targeted_) return palette().color(QPalette::Highlight);
    QColor c = palette().color(QPalette::WindowText);
    c.setAlphaF(0.35f);
    return c;
}

// The label colour starts from this widget's own palette, not from the labels', which setTextColor
// alters, so repeated calls do not build on each other. The picture is made at the screen's scale:
// 60 by 60 points are 120 by 120 pixels at a ratio of 2.
void EmptyState::updateColors() {
    const QColor accent = palette().color(QPalette::Highlight);
    picture_->setPixmap(tintedPixmap(fallbackIcon(IconName::books), QSize(60, 60), accent, devicePixelRatioF()));
    for (QLabel* label : {description_, disclaimer_}) setTextColor(label, secondary(palette()));
}

void EmptyState::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) updateColors();
    QWidget::changeEvent(event);
}

void EmptyState::resizeEvent(QResizeEvent* event) {
    // Wrapped texts at most 460 points wide, each as tall as its lines need
    // at the width it gets (a centred label otherwise gets the height of a
    // wider one and loses lines).
    const int width = std::max(120, std::min(460, this->width() - 80));
    // Both texts share the width worked out above, which allows for the 40-point margin on each
    // side: a widget 700 wide gives 460, one of 400 gives 320, and one of 150 gives the floor of
    // 120 rather than 70.
    for (QLabel* label : {description_, disclaimer_}) {
        label->setFixedWidth(width);
        label->setFixedHeight(label->heightForWidth(width));
    }
    QWidget::resizeEvent(event);
}

void EmptyState::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A 2-point line drawn inside a rounded rectangle inset 24 points: its
    // centre runs one point further in.
    const QRectF frame = QRectF(rect()).adjusted(25, 25, -25, -25);
    // At 50 points or less in either direction the insets leave nothing to draw.
    if (frame.width() <= 0 || frame.height() <= 0) return;
    QPen pen(frameColor(), 2);
    pen.setDashPattern({4, 3});  // in line widths: 8-point dashes, 6-point gaps
    // Square caps would add half the line width at each end, turning 8-point dashes and 6-point
    // gaps into 10 and 4.
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The radius is that of the line's centre: the outer edge curves at 16, the inner at 14.
    painter.drawRoundedRect(frame, 15, 15);
}

}  // namespace plenwick::app
