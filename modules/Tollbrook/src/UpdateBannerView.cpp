#include "tollbrook/UpdateBannerView.h"

#include "lintelworks/PlainText.h"
#include "tollbrook/Texts.h"
#include "tollbrook/UpdateBanner.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStyle>
#include <QVBoxLayout>

#include <cmath>

namespace tollbrook {

namespace {

QFont smaller(QFont f) {
    if (f.pointSizeF() > 0) f.setPointSizeF(f.pointSizeF() * 0.92);
    return f;
}

QString installTitle(const UpdateBannerOffer& offer) {
    return offer.stage == UpdateBannerStage::installing ? text("Restart to Update") : text("Install");
}

void makeLinkStyle(QPushButton* b) {
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    QPalette p = b->palette();
    p.setColor(QPalette::ButtonText, p.color(QPalette::Link));
    b->setPalette(p);
}

void makeProminent(QPushButton* b) {
    QPalette p = b->palette();
    p.setColor(QPalette::Button, p.color(QPalette::Highlight));
    p.setColor(QPalette::ButtonText, p.color(QPalette::HighlightedText));
    b->setPalette(p);
    b->setAutoFillBackground(true);
}

}  // namespace

// ---- the text line

UpdateBannerText::UpdateBannerText(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

QFont UpdateBannerText::primaryFont() const {
    QFont f = font();
    f.setWeight(QFont::Medium);
    return f;
}

void UpdateBannerText::setTexts(const QString& name, const QString& running, const QString& shortText) {
    // The texts quote the feed: nothing in them may turn the bar's text around.
    name_ = lintelworks::shownText(name);
    running_ = lintelworks::shownText(running);
    short_ = lintelworks::shownText(shortText);
    updateGeometry();
    update();
    setAccessibleName(shownText());
}

std::vector<double> UpdateBannerText::widths() const {
    const QFontMetricsF primary(primaryFont());
    const QFontMetricsF secondary(font());
    const double name = std::ceil(primary.horizontalAdvance(name_));
    const double full = running_.isEmpty() ? name : name + 4 + std::ceil(secondary.horizontalAdvance(running_));
    return {full, name, std::ceil(primary.horizontalAdvance(short_))};
}

int UpdateBannerText::alternative() const { return UpdateBannerLogic::textAlternative(width(), widths()); }

QString UpdateBannerText::shownText() const {
    switch (alternative()) {
    case 0:
        return running_.isEmpty() ? name_ : name_ + QLatin1Char(' ') + running_;
    case 1:
        return name_;
    default:
        return short_;
    }
}

QSize UpdateBannerText::sizeHint() const {
    return {int(widths()[0]), QFontMetrics(primaryFont()).height()};
}

QSize UpdateBannerText::minimumSizeHint() const {
    return {int(widths()[2]), QFontMetrics(primaryFont()).height()};
}

void UpdateBannerText::resizeEvent(QResizeEvent*) { setAccessibleName(shownText()); }

void UpdateBannerText::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int alt = alternative();
    const QFont primary = primaryFont();
    const QString first = alt == 2 ? short_ : name_;
    p.setFont(primary);
    p.setPen(palette().color(QPalette::WindowText));
    const QFontMetrics fm(primary);
    const int baseline = (height() - fm.height()) / 2 + fm.ascent();
    p.drawText(0, baseline, fm.elidedText(first, Qt::ElideRight, width()));
    if (alt == 0 && !running_.isEmpty()) {
        QColor secondary = palette().color(QPalette::WindowText);
        secondary.setAlphaF(0.6f);
        p.setPen(secondary);
        p.setFont(font());
        p.drawText(int(std::ceil(QFontMetricsF(primary).horizontalAdvance(name_))) + 4, baseline, running_);
    }
}

// ---- the popover

UpdateNotesPopover::UpdateNotesPopover(UpdateBanner& banner, const UpdateBannerOffer& offer, QWidget* parent)
    : QDialog(parent, Qt::Popup) {
    setObjectName(QStringLiteral("UpdateNotesPopover"));
    setFixedWidth(380);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);

    auto* title = new QLabel(lintelworks::shownText(text("What’s New in %@ %@", {offer.appName, offer.version})), this);
    title->setObjectName(QStringLiteral("UpdateNotesTitle"));
    title->setTextFormat(Qt::PlainText);
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    column->addWidget(title);

    auto* notes = new QLabel(lintelworks::shownText(offer.notes));
    notes->setObjectName(QStringLiteral("UpdateNotesText"));
    notes->setWordWrap(true);
    notes->setTextFormat(Qt::PlainText);
    notes->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    notes->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    notes->setFont(smaller(notes->font()));
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("UpdateNotesScroll"));
    scroll->setWidget(notes);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setFrameShape(QFrame::NoFrame);
    // As tall as the notes need, never more than 320.
    const int inner = 380 - 28 - scroll->verticalScrollBar()->sizeHint().width();
    const int needed = notes->heightForWidth(inner);
    scroll->setFixedHeight(std::clamp(needed, 1, 320));
    notesArea_ = scroll;
    column->addWidget(scroll);

    auto* buttons = new QHBoxLayout;
    if (offer.notesURL) {
        releaseNotes_ = new QPushButton(text("Open Release Notes"), this);
        releaseNotes_->setObjectName(QStringLiteral("openReleaseNotesButton"));
        releaseNotes_->setAutoDefault(false);
        makeLinkStyle(releaseNotes_);
        const QUrl url = *offer.notesURL;
        connect(releaseNotes_, &QPushButton::clicked, this, [&banner, url] {
            if (banner.openURL) banner.openURL(url);
        });
        buttons->addWidget(releaseNotes_);
    }
    buttons->addStretch(1);
    auto* close = new QPushButton(text("Close"), this);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);  // Escape does the same
    buttons->addWidget(close);
    install_ = new QPushButton(installTitle(offer), this);
    install_->setObjectName(QStringLiteral("installButton"));
    install_->setDefault(true);  // Return
    makeProminent(install_);
    connect(install_, &QPushButton::clicked, this, [this] {
        accept();
        emit installChosen();
    });
    buttons->addWidget(install_);
    column->addLayout(buttons);
}

// ---- the bar

UpdateBannerView::UpdateBannerView(UpdateBanner& banner, QWidget* parent) : QWidget(parent), banner_(banner) {
    setObjectName(QStringLiteral("UpdateBanner"));
    setAccessibleName(text("Update available"));
    setAutoFillBackground(true);
    {
        // A faint wash of the accent colour sets the bar apart from the window.
        QPalette p = palette();
        const QColor base = p.color(QPalette::Window), accent = p.color(QPalette::Highlight);
        const auto mix = [](int a, int b) { return (a * 92 + b * 8) / 100; };
        p.setColor(QPalette::Window, QColor(mix(base.red(), accent.red()), mix(base.green(), accent.green()),
                                            mix(base.blue(), accent.blue())));
        setPalette(p);
    }
    setFont(smaller(font()));
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(12, 5, 12, 5);
    row_->setSpacing(8);
    icon_ = new QLabel(this);
    const int side = QFontMetrics(font()).height();
    icon_->setPixmap(QIcon::fromTheme(QStringLiteral("software-update-available"),
                                      style()->standardIcon(QStyle::SP_ArrowDown))
                         .pixmap(side, side));
    icon_->setAccessibleName(QString());
    row_->addWidget(icon_);
    text_ = new UpdateBannerText(this);
    row_->addWidget(text_, 1);
    row_->addSpacing(6);
    connect(&banner_, &UpdateBanner::offerChanged, this, &UpdateBannerView::rebuild);
    rebuild();
}

QKeySequence UpdateBannerView::shortcutFor(UpdateBannerAction action) {
    // Ctrl+Alt+Shift: free on the common Linux desktops (Ctrl+Alt+L locks the screen).
    const int mods = Qt::CTRL | Qt::ALT | Qt::SHIFT;
    switch (action) {
    case UpdateBannerAction::whatsNew:
        return QKeySequence(mods | Qt::Key_N);
    case UpdateBannerAction::skip:
        return QKeySequence(mods | Qt::Key_S);
    case UpdateBannerAction::later:
        return QKeySequence(mods | Qt::Key_L);
    case UpdateBannerAction::install:
        return QKeySequence(mods | Qt::Key_I);
    }
    return {};
}

QPushButton* UpdateBannerView::button(UpdateBannerAction action) const {
    for (const auto& [a, b] : buttons_)
        if (a == action) return b;
    return nullptr;
}

void UpdateBannerView::rebuild() {
    for (auto& [a, b] : buttons_) delete b;
    buttons_.clear();
    for (QShortcut* s : shortcuts_) delete s;
    shortcuts_.clear();
    if (popover_) popover_->deleteLater();

    const auto& offer = banner_.offer();
    icon_->setVisible(offer.has_value());
    text_->setVisible(offer.has_value());
    if (!offer) return;
    text_->setTexts(text("%@ %@ is available", {offer->appName, offer->version}),
                    offer->currentVersion.isEmpty() ? QString() : text("You have version %@.", {offer->currentVersion}),
                    text("Version %@", {offer->version}));

    for (UpdateBannerAction action : offer->actions()) {
        QString title, hint, name;
        switch (action) {
        case UpdateBannerAction::whatsNew:
            title = text("What’s New");
            hint = text("Shows what changed in version %@.", {offer->version});
            name = QStringLiteral("whatsNewButton");
            break;
        case UpdateBannerAction::skip:
            title = text("Skip This Version");
            hint = text("Won’t offer version %@ again. Later versions still show here.", {offer->version});
            name = QStringLiteral("skipButton");
            break;
        case UpdateBannerAction::later:
            title = text("Later");
            hint = text("Hides this until the next check.");
            name = QStringLiteral("laterButton");
            break;
        case UpdateBannerAction::install:
            title = installTitle(*offer);
            hint = text("Downloads the update, then restarts %@.", {offer->appName});
            name = QStringLiteral("installButton");
            break;
        }
        auto* b = new QPushButton(title, this);
        b->setObjectName(name);
        b->setAccessibleDescription(hint);
        b->setFont(font());
        const QKeySequence key = shortcutFor(action);
        b->setToolTip(key.toString(QKeySequence::NativeText));
        if (action == UpdateBannerAction::whatsNew) makeLinkStyle(b);
        if (action == UpdateBannerAction::install) makeProminent(b);
        auto act = [this, action] {
            if (!banner_.offer()) return;
            switch (action) {
            case UpdateBannerAction::whatsNew:
                openNotes();
                break;
            case UpdateBannerAction::skip:
                banner_.choose(UpdateBannerChoice::skip);
                break;
            case UpdateBannerAction::later:
                banner_.choose(UpdateBannerChoice::later);
                break;
            case UpdateBannerAction::install:
                banner_.choose(UpdateBannerChoice::install);
                break;
            }
        };
        connect(b, &QPushButton::clicked, this, act);
        auto* shortcut = new QShortcut(key, this, act, Qt::WindowShortcut);
        shortcuts_.push_back(shortcut);
        row_->addWidget(b);
        buttons_.emplace_back(action, b);
    }
    updateGeometry();
}

void UpdateBannerView::openNotes() {
    const auto& offer = banner_.offer();
    if (!offer) return;
    if (offer->notes.isEmpty() && offer->notesURL) {
        if (banner_.openURL) banner_.openURL(*offer->notesURL);
        return;
    }
    if (popover_) popover_->deleteLater();
    popover_ = new UpdateNotesPopover(banner_, *offer, this);
    connect(popover_, &UpdateNotesPopover::installChosen, this, [this] {
        if (banner_.offer()) banner_.choose(UpdateBannerChoice::install);
    });
    popover_->adjustSize();
    QWidget* anchor = button(UpdateBannerAction::whatsNew);
    if (!anchor) anchor = this;
    // Below the button, centred on it, kept inside the window horizontally.
    QPoint at = anchor->mapToGlobal(QPoint(anchor->width() / 2 - popover_->width() / 2, anchor->height()));
    if (QWidget* w = window()) {
        const QRect frame = w->geometry();
        at.setX(std::clamp(at.x(), frame.left(), std::max(frame.left(), frame.right() - popover_->width())));
    }
    popover_->move(at);
    popover_->show();
}

void UpdateBannerView::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    QPainter p(this);
    QColor divider = palette().color(QPalette::WindowText);
    divider.setAlphaF(0.18f);
    p.setPen(divider);
    p.drawLine(0, height() - 1, width(), height() - 1);
}

}  // namespace tollbrook
