#include "lintelworks/PackageLanguage.h"

#include <QLocale>

#include <gtest/gtest.h>

using lintelworks::packageLanguage;

TEST(PackageLanguage, RuleTable) {
    struct Case {
        QStringList app, user;
        const char* expected;
    };
    const Case cases[] = {
        {{}, {}, "en"},
        {{}, {"fr-FR", "es-MX", "en-US"}, "es"},
        {{}, {"de", "it"}, "en"},
        {{}, {"es_ES"}, "es"},
        {{"Base"}, {"es"}, "es"},            // "Base" alone does not count
        {{"Base", "es"}, {"en"}, "es"},      // the application's own list wins
        {{"fr"}, {"es"}, "en"},              // its first localisation only
        {{"EN-gb"}, {"es"}, "en"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(packageLanguage(c.app, c.user).toStdString(), c.expected) << c.app.join(",").toStdString() << " / "
                                                                             << c.user.join(",").toStdString();
}

TEST(PackageLanguage, FollowsTheLanguagesTheApplicationOffers) {
    QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Mexico));
    struct Case {
        QStringList offered;
        const char* expected;
    };
    const Case cases[] = {
        {{}, "es"},            // no declaration: the user's languages
        {{"en"}, "en"},        // an English-only application
        {{"en", "es"}, "es"},  // translated: the user's language
        {{"fr", "en"}, "en"},  // no Spanish: its first language, not supported -> English
    };
    for (const Case& c : cases) {
        lintelworks::setApplicationLanguages(c.offered);
        EXPECT_EQ(lintelworks::currentPackageLanguage().toStdString(), c.expected) << c.offered.join(",").toStdString();
    }
    lintelworks::setApplicationLanguages({});
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    lintelworks::resetPackageLanguageForTests();
}
