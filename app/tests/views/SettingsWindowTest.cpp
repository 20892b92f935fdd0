// The Settings window offscreen: tabs by availability, the switch, the
// remembered tab, the privacy statements.
#include <QCheckBox>
#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app/model/AppModel.h"
#include "app/views/EmptyState.h"
#include "app/views/SettingsWindow.h"
#include "support/Fakes.h"

namespace plenwick::app {
namespace {

class FakeTitles : public TitleService {
public:
    AIAvailability availability() override { return now; }
    AIAvailability now = AIAvailability::available();
};

struct SettingsHarness {
    QTemporaryDir folder;
    std::shared_ptr<test::FakeSettings> settings = std::make_shared<test::FakeSettings>();
    std::shared_ptr<FakeTitles> titles = std::make_shared<FakeTitles>();
    std::unique_ptr<AppModel> model;
    explicit SettingsHarness(AIAvailability at) {
        titles->now = at;
        AppServices s;
        s.timers = std::make_shared<test::FakeTimers>();
        s.settings = settings;
        s.titles = titles;
        s.previewFolder = folder.path();
        model = std::make_unique<AppModel>(true, s);
    }
};

TEST(SettingsWindow, TabsFollowAvailability) {
    struct Case {
        AIAvailability at;
        QStringList tabs;
        bool switchEnabled;
        QString status;
        int statements;
    };
    const Case cases[] = {
        {AIAvailability::available(), {"titles", "privacy", "more"}, true, "", 5},
        {AIAvailability::unavailable(AIUnavailableReason::runtimeNotRunning), {"titles", "privacy", "more"}, false,
         "Start a local model server at http://127.0.0.1:8080 to get title suggestions.", 5},
        {AIAvailability::unavailable(AIUnavailableReason::modelNotReady), {"titles", "privacy", "more"}, false,
         "The local model is still loading. Suggestions start when it\u2019s done.", 5},
        {AIAvailability::unavailable(AIUnavailableReason::unknown), {"privacy", "more"}, false, "", 4},
    };
    for (const Case& c : cases) {
        SettingsHarness h(c.at);
        SettingsWindow w(h.model.get());
        EXPECT_EQ(w.tabTags(), c.tabs);
        EXPECT_EQ(w.suggestSwitch()->isEnabled(), c.switchEnabled);
        if (!c.status.isEmpty()) {
            EXPECT_EQ(w.statusLabel()->text(), c.status);
        }
        EXPECT_EQ(w.privacyStatements(), c.statements);
        EXPECT_EQ(w.size(), QSize(560, 460));
        for (int i = 0; i < w.tabs()->count(); ++i) EXPECT_FALSE(w.tabs()->tabIcon(i).isNull()) << "every tab has its icon";
    }
}

// The privacy statements say what goes online and that it is the same for
// everyone; the disclaimer is written as the empty state writes it.
TEST(SettingsWindow, PrivacyStatementsAndOneTypography) {
    SettingsHarness h(AIAvailability::available());
    SettingsWindow w(h.model.get());
    EmptyState empty(h.model.get());
    QStringList texts;
    for (QLabel* l : w.findChildren<QLabel*>()) texts << l->text();
    const QString online = texts.filter(QStringLiteral("goes online")).value(0);
    EXPECT_TRUE(online.contains(QStringLiteral("updates")) && online.contains(QStringLiteral("same file for everyone")))
        << online.toStdString();
    QString disclaimer;
    for (QLabel* l : empty.findChildren<QLabel*>())
        if (l->text().startsWith(QStringLiteral("Plenwick is a formatting aid"))) disclaimer = l->text();
    ASSERT_FALSE(disclaimer.isEmpty());
    EXPECT_TRUE(texts.contains(disclaimer)) << "the same text, the same apostrophes";
    EXPECT_FALSE(disclaimer.contains(QLatin1Char('\'')));
}

TEST(SettingsWindow, RemembersItsTabAndRefreshesAvailability) {
    SettingsHarness h(AIAvailability::unavailable(AIUnavailableReason::runtimeNotRunning));
    {
        SettingsWindow w(h.model.get());
        EXPECT_EQ(w.tabs()->currentIndex(), 0);  // "titles" by default
        w.tabs()->setCurrentIndex(1);
        EXPECT_EQ(h.settings->values["settingsTab"].toString(), "privacy");
    }
    SettingsWindow again(h.model.get());
    EXPECT_EQ(again.tabs()->currentIndex(), 1);

    // The model server starts; showing the Titles tab reads the availability again.
    h.titles->now = AIAvailability::available();
    again.tabs()->setCurrentIndex(0);
    EXPECT_TRUE(h.model->aiStatus().isAvailable());
    EXPECT_TRUE(again.suggestSwitch()->isEnabled());
    again.suggestSwitch()->setChecked(false);
    EXPECT_FALSE(h.model->suggestTitles());
    EXPECT_EQ(h.settings->values["suggestTitles"].toBool(), false);
}

}  // namespace
}  // namespace plenwick::app
