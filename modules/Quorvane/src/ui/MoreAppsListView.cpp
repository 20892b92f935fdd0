/*
 * Draws the list of apps as clickable rows in a scrolling, rounded group with a footer below. The
 * view builds its fixed frame once, then recreates all rows whenever the list signals a change;
 * each row gets its texts, tint, icon and link from one feed entry. A click, whether by mouse,
 * keyboard or assistive technology, ends in open(), which hands the link to a replaceable opener.
 * Showing the view starts a refresh of the list, and its result comes back through the same change
 * signal. Text colours are worked out again after each rebuild and each palette change.
 */
#include "quorvane/MoreAppsListView.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QShowEvent>
#include <QStyle>
#include <QVBoxLayout>
#include <map>

#include "lintelworks/ElidedLabel.h"
#include "lintelworks/PackageLanguage.h"
#include "lintelworks/PlainText.h"
#include "lintelworks/ReadableColors.h"
#include "quorvane/MoreAppsHosts.h"
#include "quorvane/MoreAppsList.h"

namespace quorvane {

using lintelworks::localized;

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }
QString makerHost() { return qs(moreAppsHosts().maker); }
QString storeName() { return qs(moreAppsHosts().appStoreName); }

}  // namespace

// --- Texts -----------------------------------------------------------------------

namespace MoreAppsTexts {

QString title() { return localized(QStringLiteral("More Apps"), QStringLiteral("Más aplicaciones")); }

// The two-argument arg() fills both places in one pass, so an app name that itself contains "%2"
// is left as it stands.
QString madeBy(const QString& appName) {
    return localized(QStringLiteral("%1 is made by %2, who also make other small apps."),
                     QStringLiteral("%1 es obra de %2, que también crea otras pequeñas aplicaciones."))
        .arg(appName, qs(moreAppsHosts().makerName));
}

// The wording follows the filter in MoreAppsList::visible: a list that is not direct holds only
// store entries, so one destination covers them all.
QString footer(bool isDirect) {
    if (isDirect)
        return localized(QStringLiteral("Apps on %1 open on %1; the others open on %2."),
                         QStringLiteral("Las aplicaciones de %1 se abren en %1; las demás, en %2."))
            .arg(storeName(), makerHost());
    return localized(QStringLiteral("Each one opens on %1."), QStringLiteral("Todas se abren en %1."))
        .arg(storeName());
}

// The store is tested first, then the maker's site. A link to neither gets a name that promises
// only the browser, since no known host can be stated.
QString rowAccessibleName(const MoreAppsEntry& entry, const QString& name) {
    if (entry.isAppStore())
        return localized(QStringLiteral("Opens %1 on %2"), QStringLiteral("Abre %1 en %2")).arg(name, storeName());
    if (entry.isMakerSiteLink())
        return localized(QStringLiteral("Opens %1 on %2"), QStringLiteral("Abre %1 en %2")).arg(name, makerHost());
    return localized(QStringLiteral("Opens %1 in your browser"), QStringLiteral("Abre %1 en tu navegador")).arg(name);
}

QString seeAll() {
    return localized(QStringLiteral("See all apps on %1"), QStringLiteral("Ver todas las aplicaciones en %1"))
        .arg(makerHost());
}

}  // namespace MoreAppsTexts

// --- Colours, glyphs, links ---------------------------------------------------------

QColor tintColor(const std::string& tint) {
    static const std::map<std::string, QColor> colours{
        {"red", QColor(0xE0, 0x1B, 0x24)},    {"orange", QColor(0xF6, 0x61, 0x51)},
        {"yellow", QColor(0xE5, 0xA5, 0x0A)}, {"green", QColor(0x2E, 0xC2, 0x7E)},
        {"mint", QColor(0x26, 0xC6, 0xA4)},   {"teal", QColor(0x21, 0x90, 0xA4)},
        {"cyan", QColor(0x1C, 0xB0, 0xD8)},   {"indigo", QColor(0x58, 0x56, 0xD6)},
        {"purple", QColor(0x91, 0x41, 0xAC)}, {"pink", QColor(0xE6, 0x4C, 0x8C)},
        {"brown", QColor(0x98, 0x6A, 0x44)},  {"gray", QColor(0x8E, 0x8E, 0x93)},
    };
    const auto it = colours.find(tint);
    // A tint that is not in the map becomes blue, so "blue" itself needs no entry and a misspelt
    // or new tint still gives a usable tile.
    return it == colours.end() ? QColor(0x35, 0x84, 0xE4) : it->second;  // blue
}

namespace {

// Called for its side effect alone. iconFor needs it first, because the ":/quorvane/icons" paths
// open only once the resources are registered.
void initResourcesOnce() { (void)MoreAppsList::shippedFeed(); }  // registers the module's resources

// Feed symbol names and the freedesktop theme names that draw them, best first.
const std::map<std::string, std::vector<const char*>>& symbolMap() {
    // A symbol with an empty list is known but has no theme name, so iconFor goes straight to its
    // shipped glyph. A symbol missing here counts as unknown.
    static const std::map<std::string, std::vector<const char*>> map{
        {"app.fill", {"application-x-executable-symbolic"}},
        {"doc", {"text-x-generic-symbolic"}},
        {"doc.text", {"text-x-generic-symbolic"}},
        {"doc.text.fill", {"text-x-generic-symbolic"}},
        {"doc.richtext", {"x-office-document-symbolic"}},
        {"doc.on.doc", {"edit-copy-symbolic"}},
        {"doc.text.magnifyingglass", {"system-search-symbolic"}},
        {"magnifyingglass", {"system-search-symbolic"}},
        {"folder", {"folder-symbolic"}},
        {"folder.fill", {"folder-symbolic"}},
        {"tray.full", {"folder-documents-symbolic", "folder-symbolic"}},
        {"photo", {"image-x-generic-symbolic"}},
        {"photo.fill", {"image-x-generic-symbolic"}},
        {"camera", {"camera-photo-symbolic"}},
        {"camera.fill", {"camera-photo-symbolic"}},
        {"calendar", {"x-office-calendar-symbolic"}},
        {"clock", {"alarm-symbolic"}},
        {"timer", {"alarm-symbolic"}},
        {"envelope", {"mail-unread-symbolic"}},
        {"envelope.fill", {"mail-unread-symbolic"}},
        {"music.note", {"audio-x-generic-symbolic"}},
        {"film", {"video-x-generic-symbolic"}},
        {"list.bullet", {"view-list-symbolic"}},
        {"list.bullet.rectangle", {"view-list-symbolic"}},
        {"checklist", {"view-list-symbolic"}},
        {"tablecells", {"x-office-spreadsheet-symbolic"}},
        {"lock", {"changes-prevent-symbolic"}},
        {"lock.fill", {"changes-prevent-symbolic"}},
        {"printer", {"printer-symbolic"}},
        {"scissors", {"edit-cut-symbolic"}},
        {"pencil", {"document-edit-symbolic"}},
        {"book", {"accessories-dictionary-symbolic"}},
        {"books.vertical", {"accessories-dictionary-symbolic"}},
        {"square.grid.2x2", {"view-app-grid-symbolic", "view-grid-symbolic"}},
        {"square.grid.2x2.fill", {"view-app-grid-symbolic", "view-grid-symbolic"}},
        {"arrow.up.forward.app", {}},
    };
    return map;
}

// Glyphs shipped with the module, for symbols the theme cannot draw.
const std::map<std::string, const char*>& shippedGlyphs() {
    // Each key here must also be in symbolMap, since iconFor gives up on a symbol that is absent
    // there before it looks at this map.
    static const std::map<std::string, const char*> map{
        {"app.fill", ":/quorvane/icons/app.svg"},
        {"square.grid.2x2", ":/quorvane/icons/grid.svg"},
        {"square.grid.2x2.fill", ":/quorvane/icons/grid.svg"},
        {"arrow.up.forward.app", ":/quorvane/icons/open.svg"},
    };
    return map;
}

// Tries the theme names in order, then the shipped glyph, and returns a null icon if neither
// exists. For "tray.full" that means the documents folder, then the plain folder, then nothing, as
// no glyph is shipped for it.
QIcon iconFor(const std::string& symbol) {
    initResourcesOnce();
    const auto it = symbolMap().find(symbol);
    if (it == symbolMap().end()) return {};
    for (const char* name : it->second)
        if (QIcon::hasThemeIcon(QLatin1String(name))) return QIcon::fromTheme(QLatin1String(name));
    const auto shipped = shippedGlyphs().find(symbol);
    if (shipped != shippedGlyphs().end()) return QIcon(QLatin1String(shipped->second));
    return {};
}

// The icon's shape filled with one colour (theme icons come in many colours).
QPixmap glyph(const QIcon& icon, int size, const QColor& colour, qreal dpr) {
    QPixmap pm = icon.pixmap(QSize(size, size), dpr);
    // An icon that yields no pixels is handed back as it is, because a painter cannot be opened on
    // a null pixmap.
    if (pm.isNull()) return pm;
    QPainter p(&pm);
    // SourceIn keeps the alpha already in the pixmap and replaces only the colour, so the smooth
    // edges of the icon survive. The rectangle is in device pixels: at a ratio of 2, a glyph of
    // size 20 is filled with 40 by 40, which more than covers it.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(pm.rect(), colour);
    return pm;
}

// The rounded, gradient-filled tile with a white glyph.
class Tile : public QWidget {
public:
    Tile(QColor tint, QIcon icon, QWidget* parent) : QWidget(parent), tint_(tint), icon_(std::move(icon)) {
        setFixedSize(36, 36);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient g(0, 0, 0, height());
        // The tile runs from lighter at the top to darker at the bottom: brightness is multiplied
        // by 1.18 at one end and divided by 1.08 at the other.
        g.setColorAt(0, tint_.lighter(118));
        g.setColorAt(1, tint_.darker(108));
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 8, 8);
        p.fillPath(path, g);
        const QPixmap pm = glyph(icon_, 20, Qt::white, devicePixelRatioF());
        // A 20 pixel glyph in the 36 pixel tile leaves 16, hence the offset of 8 on each side. A
        // change to one of these sizes needs the others changed too. Without a glyph the plain
        // tile remains.
        if (!pm.isNull()) p.drawPixmap(QRect(8, 8, 20, 20), pm);
    }

private:
    QColor tint_;
    QIcon icon_;
};

// One clickable row: tile, texts, the open-link glyph.
class RowButton : public QAbstractButton {
public:
    RowButton(QColor tint, const QIcon& icon, const QString& name, const QString& detail, QWidget* parent)
        : QAbstractButton(parent) {
        setCursor(Qt::PointingHandCursor);
        // The row is reached with the Tab key but takes no focus from a click; otherwise the
        // highlight that paintEvent draws for focus would stay on after the mouse has left.
        setFocusPolicy(Qt::TabFocus);
        // As wide as the list, however long its texts: they wrap instead.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(12, 8, 12, 8);
        layout->setSpacing(12);
        layout->addWidget(new Tile(tint, icon, this), 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        // A row quotes the catalogue feed: shown as it stands, never wider
        // than the list (a name on two lines at most, a description on four;
        // a word longer than a line goes on over the next, the rest is cut
        // with an ellipsis; the whole texts are the tooltips).
        auto* nameLabel = new lintelworks::ElidedLabel(this);
        QFont headline = nameLabel->font();
        headline.setBold(true);
        nameLabel->setFont(headline);
        nameLabel->setMaxLines(2);
        nameLabel->setBreakWords(true);
        nameLabel->setText(name);
        texts->addWidget(nameLabel);
        // A row without a description, such as the one that leads to all apps, gets no second
        // label, so no spacing is left under its name.
        if (!detail.isEmpty()) {
            auto* detailLabel = new lintelworks::ElidedLabel(this);
            detailLabel->setMaxLines(4);
            detailLabel->setBreakWords(true);
            detailLabel->setText(detail);
            detailLabel->setObjectName(QStringLiteral("moreAppsDetail"));  // the secondary colour (updateColors)
            texts->addWidget(detailLabel);
        }
        layout->addLayout(texts, 1);
        auto* arrow = new QLabel(this);
        const QColor accent = palette().color(QPalette::Highlight);
        arrow->setPixmap(glyph(symbolIcon("arrow.up.forward.app"), 16, accent, devicePixelRatioF()));
        layout->addWidget(arrow, 0, Qt::AlignVCenter);
        // The mouse passes through the children, so that hovering and clicking anywhere in the row
        // reaches the button itself. This has to come last, because findChildren sees only the
        // widgets that exist by now.
        for (auto* child : findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    QSize sizeHint() const override { return layout()->sizeHint(); }
    QSize minimumSizeHint() const override { return layout()->minimumSize(); }
    bool hasHeightForWidth() const override { return layout()->hasHeightForWidth(); }
    // The labels wrap, so a narrower list makes a taller row. The layout works out the height for
    // the given width; the size hint serves only when height does not depend on width.
    int heightForWidth(int w) const override {
        return layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(w) : sizeHint().height();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // At rest the row paints nothing and the group's background shows through. Keyboard focus
        // is drawn like hovering, with an alpha of 28 out of 255, about 11 percent; a pressed row
        // gets 60, about 24 percent.
        if (!underMouse() && !isDown() && !hasFocus()) return;
        QPainter p(this);
        QColor c = palette().color(QPalette::Highlight);
        c.setAlpha(isDown() ? 60 : 28);
        p.fillRect(rect(), c);
    }
    void enterEvent(QEnterEvent* e) override {
        // paintEvent reads underMouse(), so entering and leaving must each ask for a repaint or
        // the highlight would lag behind the pointer.
        update();
        QAbstractButton::enterEvent(e);
    }
    void leaveEvent(QEvent* e) override {
        update();
        QAbstractButton::leaveEvent(e);
    }
};

// A row is one accessible element, a link: its texts are not read out one by
// one; its name says where it leads and its description is the app's.
class RowAccessible : public QAccessibleWidget {
public:
    explicit RowAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Link) {}
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return widget()->accessibleName();
        if (t == QAccessible::Description) return widget()->accessibleDescription();
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& action) override {
        // Goes through click(), so assistive technology takes the same path as the mouse and the
        // link opens through the same connection. The cast holds because the factory builds this
        // interface for RowButton objects only. Other action names are ignored.
        if (action == pressAction()) static_cast<QAbstractButton*>(widget())->click();
    }
};

QAccessibleInterface* rowAccessibleFactory(const QString&, QObject* object) {
    // RowButton declares no meta-object of its own, so the class name passed in cannot tell it
    // from other buttons and the object is tested instead. A null result leaves the object to the
    // other factories.
    if (auto* row = dynamic_cast<RowButton*>(object)) return new RowAccessible(row);
    return nullptr;
}

// The grouped section's rounded background.
class Group : public QFrame {
public:
    explicit Group(QWidget* parent) : QFrame(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The half pixel inset puts the one pixel outline on whole pixels: centred on 0.5, it
        // covers 0 to 1. On the bare rectangle, half of the line would fall outside the widget and
        // be cut off.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        p.fillPath(path, palette().color(QPalette::Base));
        QColor line = palette().color(QPalette::WindowText);
        line.setAlpha(40);
        p.setPen(line);
        p.drawPath(path);
    }
};

}  // namespace

QIcon symbolIcon(const std::string& symbol, bool* found) {
    QIcon icon = iconFor(symbol);
    // Set before the fallback below, so it reports on the symbol that was asked for. An unknown
    // symbol gives false here and still returns the "app.fill" icon, which has a shipped glyph if
    // the theme lacks one.
    if (found) *found = !icon.isNull();
    if (icon.isNull()) icon = iconFor("app.fill");
    return icon;
}

QUrl seeAllLink(const std::string& utmSource) {
    // A source that fails the check is replaced by "mac-app" instead of being put into the query,
    // so the link is formed in either case.
    const std::string source = isValidCampaignSource(utmSource) ? utmSource : std::string("mac-app");
    return QUrl(QStringLiteral("https://%1/mac?utm_source=%2&utm_medium=mac-app&utm_campaign=more-apps&utm_content=all")
                    .arg(makerHost(), qs(source)));
}

// --- The view ---------------------------------------------------------------------

MoreAppsListView::MoreAppsListView(const MoreAppsConfig& config, QWidget* parent)
    : QWidget(parent), list_(new MoreAppsList(config, MoreAppsList::defaultLoader(), true, this)) {
    build();
}

// The list is not reparented here, unlike the one made by the other constructor, which belongs to
// the view. It must not be null, and it must be alive whenever the view is shown or rebuilt.
MoreAppsListView::MoreAppsListView(MoreAppsList* list, QWidget* parent) : QWidget(parent), list_(list) { build(); }

void MoreAppsListView::build() {
    // The static makes the installation happen once per process, however many views are built.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(&rowAccessibleFactory);
        return true;
    }();
    (void)factoryInstalled;
    // The default opener hands links to the desktop. open() looks the member up at each click, so
    // a replacement also applies to rows that already exist.
    opener_ = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content takes the width of the viewport, and with the horizontal bar off nothing could
    // scroll sideways; the rows therefore have to wrap their texts.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);

    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(6);
    auto* group = new Group(content);
    rowsLayout_ = new QVBoxLayout(group);
    rowsLayout_->setContentsMargins(0, 4, 0, 4);
    rowsLayout_->setSpacing(0);
    column->addWidget(group);

    footer_ = new QLabel(MoreAppsTexts::footer(list_->config().isDirect), content);
    footer_->setWordWrap(true);
    footer_->setTextFormat(Qt::PlainText);
    QFont caption = footer_->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    footer_->setFont(caption);
    footer_->setContentsMargins(12, 0, 12, 0);
    column->addWidget(footer_);
    // Takes up the spare height, so that a short list stays at the top with the footer right under
    // it.
    column->addStretch(1);
    scroll->setWidget(content);

    connect(list_, &MoreAppsList::appsChanged, this, &MoreAppsListView::rebuildRows);
    // The list may have been filled in its own constructor, before the connection above existed,
    // so the first rows are built by hand.
    rebuildRows();
}

void MoreAppsListView::rebuildRows() {
    // Deletion is deferred, so a row whose click is still being handled is not destroyed under its
    // own handler. Emptying the layout afterwards frees only the layout items, not the widgets.
    for (QWidget* w : rowWidgets_) w->deleteLater();
    rowWidgets_.clear();
    rowInfo_.clear();
    while (QLayoutItem* item = rowsLayout_->takeAt(0)) delete item;

    const std::string language = lintelworks::currentPackageLanguage().toStdString();
    const MoreAppsConfig& config = list_->config();
    // Puts a separator before each row but the first. Separators go into rowWidgets_ as well,
    // while rowInfo_ gets one element per row: three rows give five widgets and three infos, so
    // the two must not share an index.
    auto addRow = [&](QAbstractButton* button, RowInfo info) {
        if (!rowWidgets_.empty()) {
            auto* line = new QFrame(rowsLayout_->parentWidget());
            line->setFrameShape(QFrame::HLine);
            line->setFrameShadow(QFrame::Plain);
            QPalette pal = line->palette();
            QColor c = pal.color(QPalette::WindowText);
            c.setAlpha(30);
            pal.setColor(QPalette::WindowText, c);
            line->setPalette(pal);
            // Starts the line under the texts rather than the tile: the row's left margin of 12,
            // the tile's 36 and the spacing of 12 make 60.
            line->setContentsMargins(60, 0, 0, 0);
            rowsLayout_->addWidget(line);
            rowWidgets_.push_back(line);
        }
        // Copied before info is moved from below; the connection then owns its link and does not
        // depend on rowInfo_, which a rebuild clears.
        const QUrl link = info.link;
        connect(button, &QAbstractButton::clicked, this, [this, link] { open(link); });
        rowsLayout_->addWidget(button);
        rowWidgets_.push_back(button);
        rowInfo_.push_back(std::move(info));
    };

    for (const MoreAppsEntry& app : list_->apps()) {
        // The campaign source goes into each entry's link when the row is built, and the click
        // opens exactly that link.
        const auto link = app.link(config.utmSource);
        if (!link) continue;  // an entry whose link cannot be formed gets no row
        const QString name = qs(app.nameFor(language));
        const QString detail = qs(app.detailFor(language));
        auto* button = new RowButton(tintColor(app.tint), symbolIcon(app.symbol), name, detail,
                                     rowsLayout_->parentWidget());
        RowInfo info{name, detail, MoreAppsTexts::rowAccessibleName(app, name), QUrl(qs(*link))};
        button->setAccessibleName(info.accessibleName);
        button->setAccessibleDescription(detail);
        button->setToolTip(lintelworks::plainToolTip(info.link.toString()));
        addRow(button, std::move(info));
    }
    if (config.isDirect) {
        auto* button = new RowButton(tintColor("gray"), symbolIcon("square.grid.2x2.fill"), MoreAppsTexts::seeAll(),
                                     QString(), rowsLayout_->parentWidget());
        RowInfo info{MoreAppsTexts::seeAll(), QString(), QString(), seeAllLink(config.utmSource)};
        button->setAccessibleName(info.text);
        button->setToolTip(info.link.toString());
        addRow(button, std::move(info));
    }
    // With no rows the whole group is hidden, since its margins of 4 above and below would
    // otherwise leave a small empty box.
    rowsLayout_->parentWidget()->setVisible(!rowInfo_.empty());
    // The description labels are new and still have their default colour, so this must follow the
    // creation of the rows.
    updateColors();
}

void MoreAppsListView::updateColors() {
    // The palette's placeholder grey reads at 4.0:1 on white: the texts are
    // darkened (lightened on a dark palette) until they read at 4.5:1 on the
    // group's base (descriptions) and on the window (the footer).
    const QPalette& pal = palette();
    auto setText = [](QWidget* label, const QColor& colour) {
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, colour);
        // An equal palette is not set again, which spares the label a needless change event.
        if (p != label->palette()) label->setPalette(p);
    };
    const QColor grey = pal.color(QPalette::PlaceholderText);
    const QColor onBase = lintelworks::readableOn(grey, pal.color(QPalette::Base));
    // The descriptions are found by object name, so a label that should take the secondary colour
    // must carry this name.
    for (QWidget* detail : findChildren<QWidget*>(QStringLiteral("moreAppsDetail"))) setText(detail, onBase);
    setText(footer_, lintelworks::readableOn(grey, pal.color(QPalette::Window)));
}

void MoreAppsListView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A switch between light and dark while the view exists arrives here; without it the texts
    // would keep colours chosen for the old background.
    if (event->type() == QEvent::PaletteChange) updateColors();
}

std::vector<MoreAppsListView::RowInfo> MoreAppsListView::rows() const { return rowInfo_; }

QString MoreAppsListView::footerText() const { return footer_->text(); }

// The index counts rows, not widgets. In button, line, button, index 1 is the third widget: the
// line fails the cast and, as the test stops there, does not advance the counter. A negative index
// or one past the end does nothing.
void MoreAppsListView::clickRow(int index) {
    int seen = -1;
    for (QWidget* w : rowWidgets_)
        if (auto* b = qobject_cast<QAbstractButton*>(w); b && ++seen == index) {
            b->click();
            return;
        }
}

void MoreAppsListView::open(const QUrl& url) {
    if (opener_) opener_(url);
}

void MoreAppsListView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored; only a show made by the program itself starts a check.
    if (!event->spontaneous()) list_->refresh();
}

}  // namespace quorvane
