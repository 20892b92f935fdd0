#pragma once
// The interface language a reusable module chooses once per process: English
// or Spanish, English by default. Each module looks its own texts up in that
// language.
#include <QString>
#include <QStringList>

namespace lintelworks {

// The rule, as a pure function. `appLanguages` are the application's own
// localisations in its preferred order (for a Linux application: the user's
// UI languages matched against the translations it ships, best first);
// `userLanguages` the user's preferred languages (QLocale::uiLanguages()).
// The first language code, of the application's list when it has any other
// than "Base" and else of the user's, that is "en" or "es"; else "en".
QString packageLanguage(const QStringList& appLanguages, const QStringList& userLanguages);

// The application declares the languages it is translated into ("en" for
// an English-only application), before any module text is shown. Its
// preferred localisation is then the first of the user's UI languages it
// offers, else its first language, and the modules follow it. Without a
// declaration (an empty list) the modules follow the user's languages.
void setApplicationLanguages(const QStringList& offered);

// The language of this process, worked out on first use and then kept.
QString currentPackageLanguage();

// Test seam: forget the remembered language (next call works it out again).
void resetPackageLanguageForTests();

// Picks the text of the current language: `es` when it is Spanish, else `en`.
inline QString localized(const QString& en, const QString& es) {
    return currentPackageLanguage() == QLatin1String("es") ? es : en;
}

}  // namespace lintelworks
