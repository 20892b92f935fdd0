// Exports: the bundle PDF (rendered off the main thread), the index PDF and
// the CSV listing (planned and written on the main thread). Every file is
// written through a temporary file renamed over the target when complete.
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include "app/model/AppModel.h"
#include "app/model/MainThread.h"
#include "api/Build.h"
#include "base/AtomicFile.h"

namespace plenwick::app {

namespace {

const QStringList pdfFilters{QStringLiteral("PDF files (*.pdf *.PDF)")};
const QStringList csvFilters{QStringLiteral("CSV files (*.csv *.CSV)")};
// Title shared by the failures in exportBundleTo and finishBundleExport; the index and CSV exports
// carry their own titles.
const QString savePdfTitle = QStringLiteral("Couldn’t Save the PDF");

}  // namespace

// Builds the name one UTF-16 unit at a time. Refused characters are replaced rather than dropped,
// so "a/b" becomes "a-b" and the words stay apart. Letters outside ASCII pass through unchanged,
// and an empty name stays empty.
QString AppModel::safeFileName(const QString& name) {
    // Characters other systems' disks and court portals refuse. A colon
    // before a space reads as a dash: "Bundle: Smith" becomes "Bundle - Smith".
    QString out;
    // Only the " -" case lengthens the name, by one unit each time. Four spare units cover the
    // usual few, and the string still grows if there are more.
    out.reserve(name.size() + 4);
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        // The dash gets its own leading space only when the name has none there. "A : B" fails the
        // last test and takes the plain replacement below, giving "A - B" rather than a double
        // space. A colon at the very start or end also becomes a bare "-".
        if (c == QLatin1Char(':') && i + 1 < name.size() && name[i + 1] == QLatin1Char(' ') && i > 0 &&
            name[i - 1] != QLatin1Char(' ')) {
            out += QStringLiteral(" -");
        } else if (QStringView(u":/\\*?\"<>|").contains(c) || c.unicode() < 0x20 || c.unicode() == 0x7f) {
            out += QLatin1Char('-');
        } else {
            out += c;
        }
    }
    return out;
}

base::Result<void, QString> AppModel::checkExportTarget(const QString& path) const {
    // The core's own rule for a bundle's target (the bundle's documents, the
    // project file, a named pipe, device or folder, a read-only file), for
    // every export, asked before the panel closes and again before writing.
    std::optional<std::string> projectFile;
    // Stays unset for a project that has never been saved, so the check then has no project file
    // to protect.
    if (projectPath_) projectFile = QFile::encodeName(*projectPath_).toStdString();
    if (auto allowed = api::checkTarget(project_, QFile::encodeName(path).toStdString(), projectFile); !allowed)
        return QString::fromStdString(allowed.error().message);
    return {};
}

// ---- Bundle PDF ------------------------------------------------------------------

void AppModel::exportBundle() {
    if (project_.documentCount() == 0) return;
    const QString path = askExportPath(
        QStringLiteral("Export Bundle PDF"), defaultName() + QStringLiteral(".pdf"), QStringLiteral("pdf"), pdfFilters,
        QStringLiteral("One PDF with the cover, index links, dividers, page labels and bookmarks. Your documents "
                       "aren’t changed."));
    if (!path.isEmpty()) exportBundleTo(path);
}

// Runs on the main thread up to the hand-over to the pool. From the insert into exportTargets_
// onwards, each path must end in finishBundleExport, which undoes the three registrations made
// here: the target, the flag and beginExport.
void AppModel::exportBundleTo(const QString& path) {
    if (project_.documentCount() == 0) return;
    if (auto allowed = checkExportTarget(path); !allowed) {
        fail(savePdfTitle, QStringLiteral("Couldn’t save the PDF: ") + allowed.error());
        return;
    }
    // Keyed by absolute path, so a relative and a full spelling of the same file count as one
    // target and two builds don't write it at once.
    if (exportTargets_.count(QFileInfo(path).absoluteFilePath())) {
        fail(savePdfTitle, QStringLiteral("Couldn’t save the PDF: another export is still writing “") +
                               QFileInfo(path).fileName() + QStringLiteral("”."));
        return;
    }
    exportTargets_.insert(QFileInfo(path).absoluteFilePath());
    std::stop_source flag;
    // Copies of a stop_source share one stop state, so the copy kept here can stop the build that
    // holds the other.
    exportFlags_.push_back(flag);
    beginExport();
    runBundleExport(path, project_, sources_, false, flag);
}

// Takes the project and sources by value, so the worker reads its own copies while the user goes
// on editing. It may run twice for one export, the second time with allowHidden true, under the
// same flag and target.
void AppModel::runBundleExport(const QString& path, BundleProject project, Sources sources, bool allowHidden,
                               std::stop_source flag) {
    std::shared_ptr<BuildBackend> backend = services_.build;
    // The model may be destroyed while the build runs. The worker only carries this pointer; it is
    // tested and used back on the main thread.
    QPointer<AppModel> self(this);
    // Read here, before the hand-over, so the worker never touches the model's own member.
    const std::optional<QString> projectFile = projectPath_;
    pool_.start([self, backend, path, projectFile, project = std::move(project), sources = std::move(sources),
                 allowHidden, flag]() mutable {
        // This error stands as the answer when there is no backend, so that case also goes through
        // finishBundleExport and is cleaned up.
        BuildAnswer outcome = BuildError{BuildError::Kind::failed, QStringLiteral("Nothing can build it.")};
        if (backend)
            outcome = backend->build(project, sources, path, allowHidden, flag.get_token(), projectFile);
        postToMainThread(
            [self, path, flag, allowHidden, project = std::move(project), sources = std::move(sources),
             outcome = std::move(outcome)]() mutable {
                if (!self) return;
                // Asked only after a successful build that met hidden layers. The allowHidden test
                // keeps the second run from asking again, and a stopped export skips the question
                // so that quitting isn't held up.
                if (outcome && outcome->hiddenLayers && !allowHidden && !flag.stop_requested()) {
                    Question q;
                    q.title = QStringLiteral("Hidden content may show");
                    q.message = QStringLiteral(
                        "Some pages have layers that are off and would show in the bundle. Leave those pages out, "
                        "or put them in this time.");
                    q.buttons = {QStringLiteral("Skip Those Pages"), QStringLiteral("Put Them In")};
                    q.cancelButton = 0;
                    // Button 1 is "Put Them In". Any other answer, including the cancel button 0,
                    // falls through and finishes with the outcome already built.
                    if (self->services_.ui->ask(q) == 1) {
                        self->runBundleExport(path, std::move(project), std::move(sources), true, flag);
                        // Returns without finishing, since the export is still running: the target
                        // stays reserved and endExport waits for the second run.
                        return;
                    }
                }
                self->finishBundleExport(path, std::move(outcome), flag);
            });
    });
}

// Cleans up before looking at the outcome, so a failed or cancelled export also frees its target
// and can be tried again. The warnings and the lists of what was left out change only on success.
void AppModel::finishBundleExport(const QString& path, BuildAnswer outcome, const std::stop_source& flag) {
    exportTargets_.erase(QFileInfo(path).absoluteFilePath());
    // Stop sources compare equal when they share a stop state, so this removes this export's flag
    // and leaves the others.
    std::erase(exportFlags_, flag);
    endExport();
    if (!outcome) {
        if (outcome.error().kind == BuildError::Kind::cancelled) return;  // quitting: the old file stays as it was
        fail(savePdfTitle, QStringLiteral("Couldn’t save the PDF: ") + outcome.error().description);
        return;
    }
    const BuiltBundle& result = *outcome;
    setWarnings(result.warnings);
    setPagesLeftOut(result.pagesLeftOut);
    setFieldsLeftOut(result.unsureFields);
    const QString saved = QStringLiteral("Saved “") + QFileInfo(path).fileName() + QStringLiteral("”: ") +
                          QString::number(result.plan.pageCount()) + QStringLiteral(" pages.");
    // With 12 pages and 3 warnings the text reads "Saved “X.pdf”: 12 pages. 3 things to check,
    // listed below." With one warning it says "1 thing", and with none it equals the short form,
    // which is passed along separately.
    QString text = saved;
    const auto W = result.warnings.size();
    if (W > 0)
        text += QStringLiteral(" ") + QString::number(W) + QStringLiteral(" thing") +
                (W == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" to check, listed below.");
    showSavedNotice(text, saved);
}

// Only asks the builds to stop and doesn't wait. Each flag stays in the list until its own
// finishBundleExport removes it, and asking twice does no harm.
void AppModel::cancelExports() {
    for (auto& flag : exportFlags_) flag.request_stop();
}

// ---- Index PDF and CSV ----------------------------------------------------------------

QString AppModel::askExportPath(const QString& title, const QString& name, const QString& extension,
                                const QStringList& filters, const QString& message) {
    SaveRequest request;
    request.title = title;
    request.suggestedName = safeFileName(name);
    request.extension = extension;
    request.nameFilters = filters;
    request.message = message;
    // A file the export would refuse is refused in the panel, which stays
    // open for another name, with no question about replacing it first.
    request.refusal = [this](const QString& path) -> std::optional<QString> {
        if (auto allowed = checkExportTarget(path); !allowed) return allowed.error();
        return std::nullopt;
    };
    // Beside the project file, else beside the first document.
    if (projectPath_) {
        request.folder = QFileInfo(*projectPath_).absolutePath();
    } else {
        // The first document that has a path sets the folder, and the isEmpty test makes later
        // ones leave it alone. With no such document the folder stays empty.
        for (const auto& section : project_.sections)
            for (const auto& d : section.documents)
                if (request.folder.isEmpty() && d.path)
                    request.folder = QFileInfo(QString::fromStdString(*d.path)).absolutePath();
    }
    return services_.ui->saveFile(request);
}

// Shared first half of the index and CSV exports. An empty result means the failure has already
// been shown, so callers just return. A plan in hand also means services_.build is set, which
// exportIndexTo relies on when it calls renderIndex.
std::optional<BundlePlan> AppModel::planExport(const QString& title, const QString& prefix, const QString& path) {
    // Checked again although the panel did so, because the file may have changed since, and
    // exportIndexTo and exportCSVTo can be called with a path that never went through the panel.
    if (auto allowed = checkExportTarget(path); !allowed) {
        fail(title, prefix + allowed.error());
        return std::nullopt;
    }
    if (!services_.build) {
        fail(title, prefix + QStringLiteral("Nothing can build it."));
        return std::nullopt;
    }
    auto planned = services_.build->plan(project_);
    if (!planned) {
        fail(title, prefix + planned.error().description);
        return std::nullopt;
    }
    return std::move(planned).value();
}

void AppModel::exportIndex() {
    if (project_.documentCount() == 0) return;
    const QString path =
        askExportPath(QStringLiteral("Export Index as PDF"), defaultName() + QStringLiteral(" \u2013 Index.pdf"),
                      QStringLiteral("pdf"), pdfFilters,
                      QStringLiteral("The index pages on their own, with the bundle’s page numbers."));
    if (!path.isEmpty()) exportIndexTo(path);
}

// Planning and rendering both finish before this returns, so it needs no stop flag and no copy of
// the project.
void AppModel::exportIndexTo(const QString& path) {
    if (project_.documentCount() == 0) return;
    const QString title = QStringLiteral("Couldn’t Save the Index");
    const QString prefix = QStringLiteral("Couldn’t save the index: ");
    const auto plan = planExport(title, prefix, path);
    if (!plan) return;
    if (auto written = services_.build->renderIndex(project_, *plan, path); !written)
        fail(title, prefix + written.error().description);
}

void AppModel::exportCSV() {
    if (project_.documentCount() == 0) return;
    const QString path = askExportPath(
        QStringLiteral("Export Index as CSV"), defaultName() + QStringLiteral(" \u2013 Index.csv"), QStringLiteral("csv"),
        csvFilters, QStringLiteral("One line per document: tab, section, title, date and the bundle’s page numbers."));
    if (!path.isEmpty()) exportCSVTo(path);
}

// The backend supplies only the plan, which gives the page numbers; the text itself comes from
// api::indexCSV and is complete in memory before any file is written.
void AppModel::exportCSVTo(const QString& path) {
    if (project_.documentCount() == 0) return;
    const QString title = QStringLiteral("Couldn’t Save the CSV");
    const QString prefix = QStringLiteral("Couldn’t save the CSV: ");
    const auto plan = planExport(title, prefix, path);
    if (!plan) return;
    const std::string csv = api::indexCSV(project_, *plan);
    if (auto written = base::writeFileAtomically(QFile::encodeName(path).toStdString(), csv); !written)
        fail(title, prefix + QString::fromStdString(written.error()));
}

}  // namespace plenwick::app
