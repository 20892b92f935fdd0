/*
 * Settles on one of two language codes, "en" or "es", and remembers the answer. The rule itself is
 * a pure function of two tag lists; the cached reader feeds it the user's UI languages and at most
 * one application language, picked from the declared list. The cache and that list share one
 * mutex, and replacing the list drops the cache so the next read works it out again.
 */
#include "lintelworks/PackageLanguage.h"

#include <QLocale>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>

namespace lintelworks {

namespace {

// "es-MX", "es_MX", "ES" -> "es"
QString languageCode(const QString& tag) {
    QString code = tag;
    const qsizetype cut = code.indexOf(QRegularExpression(QStringLiteral("[-_@.]")));
    if (cut >= 0) code.truncate(cut);
    return code.toLower();
}

QString firstSupported(const QStringList& tags) {
    for (const QString& tag : tags) {
        const QString code = languageCode(tag);
        if (code == QLatin1String("en") || code == QLatin1String("es")) return code;
    }
    return QStringLiteral("en");
}

QMutex lock;
QString remembered;
QStringList declared;  // the application's own languages

}  // namespace

QString packageLanguage(const QStringList& appLanguages, const QStringList& userLanguages) {
    QStringList own;
    for (const QString& tag : appLanguages)
        if (tag.compare(QLatin1String("Base"), Qt::CaseInsensitive) != 0) own << tag;
    // Once the application names a language the user's list no longer counts: {"fr"} with a
    // Spanish user gives "en".
    if (!own.isEmpty()) return firstSupported({own.first()});
    return firstSupported(userLanguages);
}

QString currentPackageLanguage() {
    QMutexLocker guard(&lock);
    // Empty means not worked out yet; firstSupported never returns an empty string.
    if (remembered.isEmpty()) {
        const QStringList user = QLocale().uiLanguages();
        QStringList app;
        if (!declared.isEmpty()) {
            // The application's preferred localisation: the first of the
            // user's languages it is translated into, else its own first.
            for (const QString& tag : user) {
                const QString code = languageCode(tag);
                for (const QString& offered : declared)
                    if (languageCode(offered) == code && app.isEmpty()) app << offered;
            }
            if (app.isEmpty()) app << declared.first();
        }
        remembered = packageLanguage(app, user);
    }
    return remembered;
}

void setApplicationLanguages(const QStringList& offered) {
    QMutexLocker guard(&lock);
    declared = offered;
    remembered.clear();
}

void resetPackageLanguageForTests() {
    QMutexLocker guard(&lock);
    remembered.clear();
}

}  // namespace lintelworks
