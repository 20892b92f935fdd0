#include "lintelworks/PackageLanguage.h"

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
