#pragma once
// The catalogue's view: one grouped list with a row per app, a "See all" row
// in direct-sale builds, and a footer saying where the links open. Clicking a
// row opens the app's page. Each time the view is shown it asks its list for
// a background check. Never shows an error, a spinner or where the list came
// from. Texts in English or Spanish (lintelworks::currentPackageLanguage()).
#include <QColor>
#include <QIcon>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <functional>

#include "quorvane/MoreAppsConfig.h"
#include "quorvane/MoreAppsFeed.h"

class QVBoxLayout;
class QLabel;

namespace quorvane {

class MoreAppsList;

// The module's texts, in the module's language.
namespace MoreAppsTexts {
QString title();                       // "More Apps"
QString madeBy(const QString& appName);  // "<app> is made by <maker>, who also make other small apps."
QString footer(bool isDirect);
QString rowAccessibleName(const MoreAppsEntry& entry, const QString& name);
QString seeAll();                      // "See all apps on <maker host>"
}  // namespace MoreAppsTexts

// The colour of a tint name; anything unknown (including "Blue") is blue.
QColor tintColor(const std::string& tint);
// The glyph drawn in a row's tile for a feed symbol name: the mapped
// freedesktop theme icon when the theme has it, else the shipped generic app
// glyph. `found` tells whether the symbol was known.
QIcon symbolIcon(const std::string& symbol, bool* found = nullptr);
// The "See all" link for a campaign source ("mac-app" when the source is not valid).
QUrl seeAllLink(const std::string& utmSource);

class MoreAppsListView : public QWidget {
    Q_OBJECT
public:
    // Makes its own list (default loader, process-wide memory).
    explicit MoreAppsListView(const MoreAppsConfig& config, QWidget* parent = nullptr);
    // Shows a list made by the caller (not owned).
    explicit MoreAppsListView(MoreAppsList* list, QWidget* parent = nullptr);

    MoreAppsList* list() const { return list_; }
    // How links are opened; QDesktopServices::openUrl by default.
    void setUrlOpener(std::function<void(const QUrl&)> opener) { opener_ = std::move(opener); }

    // What the rows show, in order (for tests and accessibility checks).
    struct RowInfo {
        QString text;            // the name, or the "See all" text
        QString detail;          // the description (empty for "See all")
        QString accessibleName;  // empty for "See all"
        QUrl link;
    };
    std::vector<RowInfo> rows() const;
    QString footerText() const;
    // Clicks row `index` as a user would.
    void clickRow(int index);

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void build();
    void rebuildRows();
    // The secondary texts (descriptions, the footer) in a grey that reads on
    // what they stand on, from the palette in use.
    void updateColors();
    void open(const QUrl& url);

    MoreAppsList* list_ = nullptr;
    std::function<void(const QUrl&)> opener_;
    QVBoxLayout* rowsLayout_ = nullptr;
    QLabel* footer_ = nullptr;
    std::vector<RowInfo> rowInfo_;
    std::vector<QWidget*> rowWidgets_;
};

}  // namespace quorvane
