#pragma once
// The module's own texts, in the module's language (English or Spanish, see
// lintelworks/PackageLanguage.h). A text is looked up by its English form, in
// which every inserted value stands as "%@"; the values are then put in, in
// order. A text missing from the table shows in English.
#include <QString>
#include <QStringList>

namespace tollbrook {

QString text(const char* english, const QStringList& values = {});
// The same for an explicit language ("en" or "es"); for tests.
QString textIn(const QString& language, const char* english, const QStringList& values = {});
// Puts the values into the "%@" places in one pass (values are not scanned again).
QString fillPlaceholders(const QString& pattern, const QStringList& values);

}  // namespace tollbrook
