/*
 * Turns the English interface strings into the user's language and fills in their values. The
 * English text itself is the lookup key: text() asks for the current language, textIn() picks the
 * pattern and fillPlaceholders() puts the values in. A string with no translation comes out in
 * English, so a mismatch between a caller and the table shows up as an untranslated text and not
 * as an error.
 */
#include "tollbrook/Texts.h"

#include "lintelworks/PackageLanguage.h"

#include <QHash>

namespace tollbrook {

namespace {

// The table is built on the first call and kept from then on; C++ guarantees that a local static
// is initialised once, even if two threads arrive together. English users don't pay for it,
// because textIn() calls this for Spanish alone.
const QHash<QString, QString>& spanish() {
    static const QHash<QString, QString> table = [] {
        // A key must equal the caller's string character for character, including the curly
        // apostrophe in "What’s New" and the single-character ellipsis in "Checking for updates…".
        // Where a literal is split over lines doesn't matter, as the compiler joins the pieces.
        // Placeholders are filled by position, so a translation has to keep the values in the
        // English order: in "%@ %@ is available" the name comes first and the version second, in
        // both languages.
        const std::pair<const char*, const char*> entries[] = {
            // The bar and its popover
            {"%@ %@ is available. The update bar is at the top of the window.",
             "%@ %@ ya está disponible. La barra de actualización está en la parte superior de la ventana."},
            {"%@ %@ is available", "%@ %@ ya está disponible"},
            {"You have version %@.", "Tienes la versión %@."},
            {"Version %@", "Versión %@"},
            {"What’s New", "Novedades"},
            {"Skip This Version", "Omitir esta versión"},
            {"Later", "Más tarde"},
            {"Install", "Instalar"},
            {"Restart to Update", "Reiniciar para actualizar"},
            {"Shows what changed in version %@.", "Muestra los cambios de la versión %@."},
            {"Won’t offer version %@ again. Later versions still show here.",
             "No se volverá a ofrecer la versión %@. Las versiones posteriores seguirán apareciendo aquí."},
            {"Hides this until the next check.", "Oculta este aviso hasta la próxima comprobación."},
            {"Downloads the update, then restarts %@.", "Descarga la actualización y después reinicia %@."},
            {"Update available", "Actualización disponible"},
            {"What’s New in %@ %@", "Novedades de %@ %@"},
            {"Open Release Notes", "Abrir las notas de la versión"},
            {"Close", "Cerrar"},
            // The manual check
            {"You’re up to date", "Ya tienes la última versión"},
            {"%@ %@ is the newest version. %@ checks for updates on its own and will let you know when there’s a new one.",
             "%@ %@ es la versión más reciente. %@ busca actualizaciones por su cuenta y te avisará cuando haya una nueva."},
            {"Couldn’t check for updates", "No se han podido buscar actualizaciones"},
            {"Check your internet connection and try again. %@ also checks on its own about once a day.",
             "Comprueba tu conexión a internet y vuelve a intentarlo. %@ también busca actualizaciones por su cuenta "
             "una vez al día, más o menos."},
            {"Check your internet connection and try again.", "Comprueba tu conexión a internet y vuelve a intentarlo."},
            {"OK", "Aceptar"},
            {"This app", "Esta aplicación"},
            // The standard dialogs
            {"Check for updates automatically?", "¿Buscar actualizaciones automáticamente?"},
            {"Should %@ check for updates on its own? It checks about once a day and always asks before installing "
             "anything.",
             "¿Quieres que %@ busque actualizaciones por su cuenta? Lo hace más o menos una vez al día y siempre "
             "pregunta antes de instalar nada."},
            {"Check Automatically", "Buscar automáticamente"},
            {"Don’t Check", "No buscar"},
            {"Checking for updates…", "Buscando actualizaciones…"},
            {"Cancel", "Cancelar"},
            {"A new version of %@ is available", "Hay una nueva versión de %@"},
            {"%@ %@ is available. You have version %@.", "%@ %@ ya está disponible. Tienes la versión %@."},
            {"Remind Me Later", "Recordármelo más tarde"},
            {"Open Download Page", "Abrir la página de descarga"},
            {"This copy of %@ was installed by the system’s package manager: update it the same way, or get the new "
             "version from the download page.",
             "Esta copia de %@ se instaló con el gestor de paquetes del sistema: actualízala del mismo modo o "
             "descarga la nueva versión desde la página de descarga."},
            {"This copy of %@ does not install updates itself: get the new version from the download page.",
             "Esta copia de %@ no instala actualizaciones por sí misma: descarga la nueva versión desde la página de "
             "descarga."},
            {"Update Error", "Error de actualización"},
            {"Downloading update…", "Descargando la actualización…"},
            {"Checking the update…", "Verificando la actualización…"},
            {"Ready to Install", "Lista para instalar"},
            {"%@ %@ has been downloaded and checked. Install it now? %@ will restart.",
             "%@ %@ se ha descargado y verificado. ¿Quieres instalarla ahora? %@ se reiniciará."},
            {"Install and Restart", "Instalar y reiniciar"},
            {"Installing update…", "Instalando la actualización…"},
            {"%@ has been updated", "%@ se ha actualizado"},
            {"Version %@ starts the next time you open %@.", "La versión %@ se abrirá la próxima vez que abras %@."},
            // Errors
            {"The update information could not be read.", "No se ha podido leer la información de la actualización."},
            {"The update server could not be reached.", "No se ha podido conectar con el servidor de actualizaciones."},
            {"The download could not be completed.", "No se ha podido completar la descarga."},
            {"The download was refused: it comes from a server updates may not come from.",
             "Se ha rechazado la descarga: viene de un servidor del que no pueden venir las actualizaciones."},
            {"The downloaded update is not the one that was published, so it was not installed.",
             "La actualización descargada no es la que se publicó, así que no se ha instalado."},
            {"The update could not be installed: %@", "No se ha podido instalar la actualización: %@"},
            {"%@ %@ is the newest version.", "%@ %@ es la versión más reciente."},
        };
        QHash<QString, QString> t;
        // Both sides are decoded as UTF-8, as textIn() does with its key, so accented letters and
        // curly quotes compare equal. A key entered twice keeps its last translation, because
        // insert() replaces the value.
        for (const auto& [en, es] : entries) t.insert(QString::fromUtf8(en), QString::fromUtf8(es));
        return t;
    }();
    return table;
}

}  // namespace

// Replaces each "%@" with the next value, from left to right. For "%@ %@ is available" with "Demo"
// and "2.1", the first match at 0 adds "Demo" and moves on to 2; the match at 3 adds the space and
// "2.1" and moves on to 5; the rest is then appended, giving "Demo 2.1 is available".
QString fillPlaceholders(const QString& pattern, const QStringList& values) {
    QString out;
    qsizetype next = 0, from = 0;
    for (;;) {
        // The search runs over the pattern and not over the output, so a value that itself
        // contains "%@" is copied as it is and takes no later value.
        const qsizetype at = pattern.indexOf(QLatin1String("%@"), from);
        if (at < 0) break;
        out += QStringView(pattern).mid(from, at - from);
        // Too few values leave the remaining placeholders empty; surplus values are ignored.
        out += next < values.size() ? values[next] : QString();
        ++next;
        // Steps over the two characters of the placeholder.
        from = at + 2;
    }
    // Adds the text after the last placeholder. A pattern without one arrives here with from still
    // 0 and is copied whole.
    out += QStringView(pattern).mid(from);
    return out;
}

// The language has to be exactly "es" to get Spanish; other codes, including a regional form such
// as "es_MX", get the English text. The key is also the default value of the lookup, which is what
// makes a missing translation fall back to English.
QString textIn(const QString& language, const char* english, const QStringList& values) {
    const QString key = QString::fromUtf8(english);
    QString pattern = key;
    if (language == QLatin1String("es")) pattern = spanish().value(key, key);
    return fillPlaceholders(pattern, values);
}

// The language is asked for on every call and not kept here, so a text follows the language at the
// time it is made; strings already put into widgets aren't touched.
QString text(const char* english, const QStringList& values) {
    return textIn(lintelworks::currentPackageLanguage(), english, values);
}

}  // namespace tollbrook
