// The Settings window offscreen: tabs by availability, the switch, the
// remembered tab, the privacy statements.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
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
        // Whatever the server answers, the tab with its address field stays.
        {AIAvailability::unavailable(AIUnavailableReason::notModelServer), {"titles", "privacy", "more"}, false,
         "The server at http://127.0.0.1:8080 answered, but not as a model server: check the address.", 5},
        {AIAvailability::unavailable(AIUnavailableReason::slowToAnswer), {"titles", "privacy", "more"}, false,
         "The model server at http://127.0.0.1:8080 is slow to answer; titles will be suggested when it responds.", 5},
        {AIAvailability::unavailable(AIUnavailableReason::unknown), {"titles", "privacy", "more"}, false,
         "The local language model isn’t available right now.", 5},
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
        EXPECT_EQ(w.statusLabel()->isHidden(), c.status.isEmpty());
        EXPECT_EQ(w.size(), QSize(560, 460));
        for (int i = 0; i < w.tabs()->count(); ++i) EXPECT_FALSE(w.tabs()->tabIcon(i).isNull()) << "every tab has its icon";
    }
}

// The privacy statements say what goes online (update checks only in a build
// that looks for updates) and that it is the same for everyone; the
// disclaimer is written as the empty state writes it.
TEST(SettingsWindow, PrivacyStatementsAndOneTypography) {
    SettingsHarness h(AIAvailability::available());
    SettingsWindow withoutFeed(h.model.get());
    QStringList plain;
    for (QLabel* l : withoutFeed.findChildren<QLabel*>()) plain << l->text();
    const QString offline = plain.filter(QStringLiteral("goes online")).value(0);
    EXPECT_FALSE(offline.contains(QStringLiteral("update"))) << offline.toStdString();
    EXPECT_TRUE(offline.contains(QStringLiteral("list of other apps")) &&
                offline.contains(QStringLiteral("same file for everyone")))
        << offline.toStdString();

    SettingsWindow w(h.model.get(), {}, true);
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

// The availability changing under an open window changes the status, never
// the tabs: the address can always be put right where it was typed. An
// address typed with the protocol's endpoint is kept as the server's own.
TEST(SettingsWindow, TheTitlesTabStaysAndAnEndpointIsReducedToTheServer) {
    SettingsHarness h(AIAvailability::available());
    SettingsWindow w(h.model.get());
    w.tabs()->setCurrentIndex(0);
    QWidget* titlesPage = w.tabs()->currentWidget();
    for (AIUnavailableReason reason : augurine::allUnavailableReasons) {
        h.model->setAiStatus(AIAvailability::unavailable(reason));
        EXPECT_EQ(w.tabTags(), (QStringList{"titles", "privacy", "more"})) << augurine::rawValue(reason);
        EXPECT_EQ(w.tabs()->currentWidget(), titlesPage);
        EXPECT_FALSE(w.statusLabel()->isHidden());
        EXPECT_EQ(w.privacyStatements(), 5);
    }
    const struct {
        const char* typed;
        const char* kept;
    } addresses[] = {
        {"http://127.0.0.1:47222/v1/chat/completions", "http://127.0.0.1:47222"},
        {" http://localhost:8080/llm/v1/models/ ", "http://localhost:8080/llm"},
        {"http://[::1]:11434/v1", "http://[::1]:11434/v1"},
        {"http://127.0.0.1:8080/v1/chat/completions?x", "http://127.0.0.1:8080/v1/chat/completions?x"},  // not local
    };
    for (const auto& a : addresses) {
        w.serverField()->setText(QString::fromUtf8(a.typed));
        emit w.serverField()->editingFinished();
        EXPECT_EQ(w.serverField()->text(), QString::fromUtf8(a.kept));
        EXPECT_EQ(h.settings->values["modelServer"].toString(), QString::fromUtf8(a.kept));
    }
}

// A refused address is told what is wrong with it: its host, or else its
// path, its port…
TEST(SettingsWindow, ARefusedAddressIsToldWhatIsWrongWithIt) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://127.0.0.1:8080/<b>v1",
         "The path in the model server address can have only letters, digits and - . _ ~ / %."},
        {"http://192.168.1.10:8080/<b>v1", "The model server must run on this computer (127.0.0.1, ::1 or localhost)."},
        {"http://localhost:99999", "The port in the model server address must be a number from 1 to 65535."},
        {"https://[::1]:8080", "The model server address must start with http://."},
    };
    for (const auto& [address, text] : cases)
        EXPECT_EQ(titlesStatusText(AIUnavailableReason::addressNotLocal, QString::fromUtf8(address)),
                  QString::fromUtf8(text))
            << address;
}

// Each address typed is told in its own words, also when the next one is
// refused for the same reason as the last (the same availability).
TEST(SettingsWindow, EachRefusedAddressGetsItsOwnReason) {
    SettingsHarness h(AIAvailability::unavailable(AIUnavailableReason::addressNotLocal));
    SettingsWindow w(h.model.get());
    w.tabs()->setCurrentIndex(0);
    const std::pair<const char*, const char*> typed[] = {
        {"http://192.168.1.10:8080", "The model server must run on this computer (127.0.0.1, ::1 or localhost)."},
        {"http://localhost:99999", "The port in the model server address must be a number from 1 to 65535."},
        {"https://[::1]:8080", "The model server address must start with http://."},
    };
    for (const auto& [address, reason] : typed) {
        w.serverField()->setText(QString::fromUtf8(address));
        emit w.serverField()->editingFinished();
        EXPECT_EQ(w.statusLabel()->text(), QString::fromUtf8(reason)) << address;
    }
    // Refused for a reason that names the address: the address named is the one typed.
    h.titles->now = AIAvailability::unavailable(AIUnavailableReason::runtimeNotRunning);
    for (const char* address : {"http://127.0.0.1:8080", "http://127.0.0.1:11434"}) {
        w.serverField()->setText(QString::fromUtf8(address));
        emit w.serverField()->editingFinished();
        EXPECT_EQ(w.statusLabel()->text(),
                  QStringLiteral("Start a local model server at %1 to get title suggestions.").arg(address));
    }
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
