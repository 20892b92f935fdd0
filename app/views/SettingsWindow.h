#pragma once
// The Settings window: Titles (the title-suggestion switch, the local model
// server's address, whether the model can be used; always there), Privacy,
// More Apps. One modeless window; the selected tab is kept in the setting
// "settingsTab".
#include <QPointer>
#include <QTabWidget>
#include <QWidget>

#include <functional>

#include "app/model/Services.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QFormLayout;

namespace plenwick::app {

class AppModel;

// The Titles tab's status line for an unavailable model.
QString titlesStatusText(AIUnavailableReason reason, const QString& address);

inline const QString defaultModelServer = QString::fromUtf8(augurine::defaultModelServer.data(),
                                                           qsizetype(augurine::defaultModelServer.size()));

class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    // `moreApps` makes the More Apps tab's content (the catalogue's view);
    // `checksForUpdates`: this build looks for updates (the privacy
    // statement says so only then).
    SettingsWindow(AppModel* model, std::function<QWidget*(QWidget*)> moreApps = {}, bool checksForUpdates = false,
                   QWidget* parent = nullptr);

    QTabWidget* tabs() const { return tabs_; }
    // The tags of the tabs shown, in order ("titles", "privacy", "more").
    QStringList tabTags() const;
    QCheckBox* suggestSwitch() const { return switch_; }
    QLabel* statusLabel() const { return status_; }
    QLineEdit* serverField() const { return server_; }
    int privacyStatements() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuildTabs();
    void refreshTitles();
    void refreshAvailability();
    QString storedTab() const;

    AppModel* model_;
    QTabWidget* tabs_;
    QWidget* titles_;
    QWidget* privacy_;
    QWidget* more_;
    QCheckBox* switch_ = nullptr;
    QLabel* status_ = nullptr;
    QLineEdit* server_ = nullptr;
    QLabel* aiStatement_ = nullptr;
    bool rebuilding_ = false;
};

}  // namespace plenwick::app
