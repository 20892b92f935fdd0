/*
 * Builds the main toolbar from a table of actions, with a menu of presets and a style that lays
 * out the buttons. The constructor adds the actions first, since the buttons it then restyles
 * exist only after that, and last connects them to calls on the model. The preset button only
 * opens its menu, whose entries call the model themselves. Changes come back through model
 * signals, which set the inspector's check mark and enable or disable rebuilding and export.
 */
#include "Toolbar.h"

#include "Colors.h"

#include <QCursor>
#include <QMouseEvent>
#include <QProxyStyle>
#include <QStyleOptionToolButton>
#include <QTimer>
#include <QPainter>
#include <QToolButton>

#include "Icons.h"
#include "app/model/AppModel.h"

namespace plenwick::app {

namespace {

// The entry's face in the menu: title and summary, highlighted while the
// menu's keyboard or mouse selection is on it.
class PresetEntryWidget : public QWidget {
public:
    // The menu may be null, when the entry is shown in something other than a QMenu; each use of
    // it is guarded for that.
    PresetEntryWidget(QWidgetAction* action, QMenu* menu, QWidget* parent)
        : QWidget(parent), action_(action), menu_(menu) {
        setFocusPolicy(Qt::NoFocus);  // keys stay with the menu, which moves and triggers
        setMouseTracking(true);
        setAttribute(Qt::WA_Hover);
        QFont small = font();
        small.setPointSizeF(small.pointSizeF() * 0.9);
        small_ = small;
        // Arrow keys move the menu's selection without any event reaching this widget, so each
        // entry repaints when the menu reports a newly highlighted action.
        if (menu_) connect(menu_, &QMenu::hovered, this, [this] { update(); });
    }

    QSize sizeHint() const override {
        const QFontMetrics title(font()), summary(small_);
        const int width = std::max(title.horizontalAdvance(action_->text()),
                                   summary.horizontalAdvance(action_->toolTip()));
        // The extra pixel is the gap that paintEvent leaves between the two lines. With a title 16
        // high and a summary 14 high the entry is 16 + 14 + 8 + 1 = 39 high. Change both places
        // together.
        return {width + 2 * padX, title.height() + summary.height() + 2 * padY + 1};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The menu's active action decides the highlight, not this widget's own hover state, so
        // mouse and keyboard never light up two entries at once.
        const bool active = menu_ && menu_->activeAction() == action_;
        if (active) p.fillRect(rect(), palette().color(QPalette::Highlight));
        const QColor text = palette().color(active ? QPalette::HighlightedText : QPalette::Text);
        QColor dim = text;
        // The summary is faded only on the plain background; on the highlight it keeps the full
        // highlighted text colour.
        if (!active) {
            dim.setAlphaF(0.65f);
            dim = readableOn(dim, palette().color(QPalette::Base));
        }
        const QFontMetrics title(font());
        QRect r = rect().adjusted(padX, padY, -padX, -padY);
        p.setPen(text);
        p.setFont(font());
        p.drawText(QRect(r.left(), r.top(), r.width(), title.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   action_->text());
        p.setPen(dim);
        p.setFont(small_);
        p.drawText(QRect(r.left(), r.top() + title.height() + 1, r.width(), QFontMetrics(small_).height()),
                   Qt::AlignLeft | Qt::AlignVCenter, action_->toolTip());
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Letting go outside the entry cancels the click.
        if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
        // This handler accepts the release, so QMenu does not act on it and closing and triggering
        // are both done here. The menu closes first, so the preset is applied with the popup
        // already out of the way.
        if (menu_) menu_->close();
        action_->trigger();
    }
    void enterEvent(QEnterEvent*) override {
        // Makes the entry under the pointer the active one, so paintEvent highlights it and the
        // arrow keys carry on from there.
        if (menu_) menu_->setActiveAction(action_);
        update();
    }

private:
    static constexpr int padX = 14;
    static constexpr int padY = 4;
    QWidgetAction* action_;
    QMenu* menu_;
    QFont small_;
};

// The toolbar's buttons: a little room between each icon and its title
// (Qt's own leaves two pixels, and icons drawn to their edge then touch the
// text), and for a button with a menu its arrow drawn inside the button
// beside the title instead of over the corner of its frame.
class ToolbarButtonStyle : public QProxyStyle {
public:
    static constexpr int arrowWidth = 12;
    static constexpr int iconGap = 5;  // besides Qt's own two pixels

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override {
        const auto* button = qstyleoption_cast<const QStyleOptionToolButton*>(option);
        if (control != CC_ToolButton || !button || !(button->features & QStyleOptionToolButton::HasMenu)) {
            // The base style draws the label of a button without a menu through its proxy, which
            // is this object, so the gap made in drawControl applies there too.
            QProxyStyle::drawComplexControl(control, option, painter, widget);
            return;
        }
        // The button is painted in three layers: the frame, the label, the arrow. This copy has no
        // text or icon, so the base style paints just the frame, and no menu flag, which would
        // make it add its own arrow in the corner.
        QStyleOptionToolButton panel(*button);
        panel.features &= ~QStyleOptionToolButton::HasMenu;
        panel.text.clear();
        panel.icon = QIcon();
        QProxyStyle::drawComplexControl(control, &panel, painter, widget);
        QStyleOptionToolButton label(*button);
        label.features &= ~QStyleOptionToolButton::HasMenu;
        // Keeps the label clear of the arrow's strip on the right. In a button 100 wide starting
        // at x 0, the label's area ends at x 85 and the arrow, 8 wide, starts there.
        label.rect = button->rect.adjusted(2, 2, -arrowWidth - 2, -2);
        // Called on this class and not on QProxyStyle like the calls around it, so that the label
        // is split into icon and title with the gap.
        drawControl(CE_ToolButtonLabel, &label, painter, widget);
        QStyleOption arrow(*button);
        arrow.rect = QRect(button->rect.right() - arrowWidth - 2, button->rect.center().y() - 3, 8, 6);
        QProxyStyle::drawPrimitive(PE_IndicatorArrowDown, &arrow, painter, widget);
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        const auto* button = qstyleoption_cast<const QStyleOptionToolButton*>(option);
        if (element != CE_ToolButtonLabel || !besideIcon(button)) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        // The icon in its own part, the title after the gap.
        const int iconPart = button->iconSize.width() + 4;
        // The label is drawn as two labels, one with only the icon and one with only the text.
        // Both go straight to the base class, so this override is not entered again.
        QStyleOptionToolButton icon(*button);
        icon.toolButtonStyle = Qt::ToolButtonIconOnly;
        icon.text.clear();
        icon.rect = QRect(button->rect.left(), button->rect.top(), iconPart, button->rect.height());
        QProxyStyle::drawControl(CE_ToolButtonLabel, &icon, painter, widget);
        QStyleOptionToolButton text(*button);
        text.toolButtonStyle = Qt::ToolButtonTextOnly;
        text.icon = QIcon();
        // With icons 18 wide the icon's part is 22, so the title starts 22 + 5 = 27 pixels from
        // the left edge of the label.
        text.rect = button->rect.adjusted(iconPart + iconGap, 0, 0, 0);
        QProxyStyle::drawControl(CE_ToolButtonLabel, &text, painter, widget);
    }

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override {
        const auto* button = qstyleoption_cast<const QStyleOptionToolButton*>(option);
        if (type != CT_ToolButton || !button) return QProxyStyle::sizeFromContents(type, option, size, widget);
        // The base style measures the button as if it had no menu, then the room that the drawing
        // code uses is added: 5 for the gap and 12 for the arrow, so 17 for a button with icon,
        // title and menu. If the drawing constants and these sums drift apart, titles get cut off.
        QStyleOptionToolButton plain(*button);
        plain.features &= ~QStyleOptionToolButton::HasMenu;
        QSize base = QProxyStyle::sizeFromContents(type, &plain, size, widget);
        if (besideIcon(button)) base.rwidth() += iconGap;
        if (button->features & QStyleOptionToolButton::HasMenu) base.rwidth() += arrowWidth;
        return base;
    }

private:
    static bool besideIcon(const QStyleOptionToolButton* button) {
        // Accepts null, which is what the callers' cast gives for other kinds of option. With no
        // icon or no title there is nothing to keep apart, so no gap is drawn or measured.
        return button && button->toolButtonStyle == Qt::ToolButtonTextBesideIcon && !button->icon.isNull() &&
               !button->text.isEmpty();
    }
};

// A string_view need not end in a null, so its length is passed along.
QString fromView(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace

PresetEntry::PresetEntry(Preset preset, QObject* parent) : QWidgetAction(parent), preset_(preset) {
    // The entry's widget reads its title from the action's text and its summary from the tooltip,
    // both when measuring and when painting.
    setText(fromView(title(preset)));
    setToolTip(fromView(Presets::summary(preset)));
}

QWidget* PresetEntry::createWidget(QWidget* parent) {
    // The cast gives null for a parent that is not a menu; the entry then still draws and
    // triggers, but shows no highlight.
    return new PresetEntryWidget(this, qobject_cast<QMenu*>(parent), parent);
}

PresetMenu::PresetMenu(AppModel* model, QWidget* parent) : QMenu(parent) {
    setTitle(tr("Preset"));
    for (Preset preset : allCases<Preset>()) {
        auto* entry = new PresetEntry(preset, this);
        // The preset is captured by value because the loop variable is gone by the time an entry
        // is triggered. With the model as context, the connection ends if the model is destroyed.
        connect(entry, &QAction::triggered, model, [model, preset] { model->applyPreset(preset); });
        addAction(entry);
    }
}

PresetEntry* PresetMenu::entry(Preset preset) const {
    for (QAction* a : actions())
        if (auto* e = qobject_cast<PresetEntry*>(a); e && e->preset() == preset) return e;
    // Reached when no entry stands for this preset, so callers must allow for null.
    return nullptr;
}

Toolbar::Toolbar(AppModel* model, QWidget* parent) : QToolBar(tr("Toolbar"), parent), model_(model) {
    // QMainWindow recognises a toolbar by its object name when it saves and restores its state, so
    // the name must stay the same and not be translated.
    setObjectName(QStringLiteral("mainToolbar"));
    setMovable(false);
    setFloatable(false);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setIconSize(QSize(18, 18));
    // Otherwise a right click would pass to the parent, and a QMainWindow answers it with a menu
    // that can hide the toolbar.
    setContextMenuPolicy(Qt::PreventContextMenu);

    struct Item {
        ToolbarAction which;
        const char* title;
        IconName icon;
        const char* help;
    };
    // The order here is the order on the toolbar. Each "%1" stands for the shortcut; the preset
    // has none and so no placeholder.
    const Item items[] = {
        {ToolbarAction::addDocuments, "Add Documents", IconName::addDocuments, "Add PDFs or images (%1)"},
        {ToolbarAction::addSection, "Add Section", IconName::addSection, "Add a section with a divider sheet (%1)"},
        {ToolbarAction::preset, "Preset", IconName::preset, "Start from a preset (examples; check your own rules)"},
        {ToolbarAction::rebuild, "Rebuild", IconName::rebuild, "Read changed documents again and rebuild (%1)"},
        {ToolbarAction::exportPdf, "Export PDF", IconName::exportPdf, "Export the bundle as one PDF (%1)"},
        {ToolbarAction::inspector, "Inspector", IconName::inspector, "Show or hide the options (%1)"},
    };
    // The shortcuts named in the tooltips belong to the menu commands that do
    // the same things; the toolbar's actions carry none of their own.
    const QKeySequence keys[] = {
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N), QKeySequence(),
        QKeySequence(Qt::CTRL | Qt::Key_R), QKeySequence(Qt::CTRL | Qt::Key_E), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_I),
    };
    // Items and keys are paired by position, so a new item needs a key at the same place, an empty
    // one if it has no shortcut. The finished actions are stored by enum value instead, whatever
    // the order of the table.
    for (std::size_t i = 0; i < std::size(items); ++i) {
        const Item& item = items[i];
        auto* action = new QAction(icon(item.icon), tr(item.title), this);
        QString help = tr(item.help);
        // Calling arg on a text without a placeholder makes Qt log a warning, so the preset's help
        // skips it.
        if (!keys[i].isEmpty()) help = help.arg(keys[i].toString(QKeySequence::NativeText));
        action->setToolTip(help);
        action->setStatusTip(help);
        // Taken from the untranslated title, so the name is the same in every language: "Export
        // PDF" gives "ExportPDF".
        action->setObjectName(QString::fromLatin1(item.title).remove(QLatin1Char(' ')));
        actions_[static_cast<std::size_t>(item.which)] = action;
        if (item.which == ToolbarAction::preset) {
            presetMenu_ = new PresetMenu(model_, this);
            action->setMenu(presetMenu_);
        }
        addAction(action);
    }

    auto* buttonStyle = new ToolbarButtonStyle;
    // QWidget::setStyle does not take ownership. The one style is shared by all the buttons and
    // lives as long as the toolbar.
    buttonStyle->setParent(this);
    for (QAction* a : actions_)
        if (auto* button = qobject_cast<QToolButton*>(widgetForAction(a))) button->setStyle(buttonStyle);
    QAction* preset = action(ToolbarAction::preset);
    if (auto* button = qobject_cast<QToolButton*>(widgetForAction(preset))) {
        // A press anywhere on the button opens the menu without triggering the action, which is
        // why the preset action has no connection below.
        button->setPopupMode(QToolButton::InstantPopup);
        // The menu took the mouse: once it closes, the button looks hovered
        // only while the pointer is really over it.
        connect(presetMenu_, &QMenu::aboutToHide, button, [button] {
            // aboutToHide comes before the menu has gone, so the check waits for the next turn of
            // the event loop. The button as context cancels it if the button is destroyed first.
            QTimer::singleShot(0, button, [button] {
                if (button->rect().contains(button->mapFromGlobal(QCursor::pos()))) return;
                button->setAttribute(Qt::WA_UnderMouse, false);
                button->update();
            });
        });
    }

    QAction* inspector = action(ToolbarAction::inspector);
    inspector->setCheckable(true);
    inspector->setChecked(model_->inspectorShown());

    connect(action(ToolbarAction::addDocuments), &QAction::triggered, model_, [this] { model_->chooseDocuments(); });
    connect(action(ToolbarAction::addSection), &QAction::triggered, model_, [this] { model_->addSection(); });
    connect(action(ToolbarAction::rebuild), &QAction::triggered, model_, [this] { model_->refreshDocuments(); });
    connect(action(ToolbarAction::exportPdf), &QAction::triggered, model_, [this] { model_->exportBundle(); });
    // Uses triggered and not toggled: setChecked emits toggled, so setting the mark from code
    // would otherwise switch the inspector again.
    connect(inspector, &QAction::triggered, model_, [this] {
        model_->setInspectorShown(!model_->inspectorShown());
        // The click has already flipped the check mark by itself. Reading the model back makes the
        // mark show what the model holds, even if it did not take the change.
        action(ToolbarAction::inspector)->setChecked(model_->inspectorShown());
    });
    connect(model_, &AppModel::inspectorShownChanged, this,
            [this] { action(ToolbarAction::inspector)->setChecked(model_->inspectorShown()); });
    connect(model_, &AppModel::projectChanged, this, &Toolbar::updateEnabled);
    // Sets the first state, since no projectChanged need come before the toolbar is shown.
    updateEnabled();
}

void Toolbar::updateEnabled() {
    // With no documents there is nothing to read again or export, so both actions are off until
    // the first one is added.
    const bool any = model_->project().documentCount() > 0;
    action(ToolbarAction::rebuild)->setEnabled(any);
    action(ToolbarAction::exportPdf)->setEnabled(any);
}

}  // namespace plenwick::app
