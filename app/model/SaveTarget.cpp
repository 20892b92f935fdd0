/*
 * Appends the extension when the chosen name lacks it, and asks before the completed name replaces
 * something.
 */
#include "app/model/SaveTarget.h"

#include <QDir>
#include <QFileInfo>

namespace plenwick::app {

std::optional<QString> completeSaveTarget(UiServices& ui, const QString& chosen, const QString& extension) {
    // Only the part after the last dot counts: for "pdf", "a.PDF" is kept and "report.v2" becomes
    // "report.v2.pdf".
    if (QFileInfo(chosen).suffix().compare(extension, Qt::CaseInsensitive) == 0) return chosen;
    const QString target = chosen + QLatin1Char('.') + extension;
    const QFileInfo info(target);
    // exists() follows links, so a dangling link needs its own test.
    if (!info.exists() && !info.isSymLink()) return target;
    Question q;
    q.title =
        QStringLiteral("“") + info.fileName() + QStringLiteral("” already exists. Do you want to replace it?");
    q.message = QStringLiteral("A file with the same name already exists in “") + info.dir().dirName() +
                QStringLiteral("”. Replacing it will overwrite its current contents.");
    q.buttons = {QStringLiteral("Cancel"), QStringLiteral("Replace")};
    q.cancelButton = 0;
    if (ui.ask(q) != 1) return std::nullopt;
    return target;
}

}  // namespace plenwick::app
