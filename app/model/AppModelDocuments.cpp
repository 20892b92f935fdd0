// Reading sources, adding documents, re-reading them, project files.
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QPointer>
#include <QStandardPaths>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <vector>

#include "app/model/AppModel.h"
#include "app/model/Bookmark.h"
#include "app/model/FolderOrder.h"
#include "app/model/MainThread.h"
#include "base/Faults.h"
#include "model/ProjectFile.h"

namespace plenwick::app {

namespace {

const QString projectExtension = QStringLiteral("plenwick");

// The second shows every file: a PDF saved without an extension is a PDF too.
QStringList documentFilters() {
    return {QStringLiteral("PDFs and images (*.pdf *.PDF *.jpg *.JPG *.jpeg *.JPEG *.png *.PNG *.heic *.HEIC "
                           "*.heif *.HEIF *.tif *.TIF *.tiff *.TIFF)"),
            QStringLiteral("All files (*)")};
}

QStringList projectFilters() { return {QStringLiteral("Plenwick projects (*.plenwick *.PLENWICK)")}; }

QString fileNameOf(const QString& path) { return QFileInfo(path).fileName(); }

// The file name without its last extension; a name that is only a dot
// followed by text (".notes") has no extension.
QString nameWithoutExtension(const QString& fileName) {
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0) return fileName;
    return fileName.left(dot);
}

// A PDF by its extension, or by the type the desktop knows for it.
bool isPdfName(const QString& path) {
    const QFileInfo info(path);
    if (info.suffix().compare(QStringLiteral("pdf"), Qt::CaseInsensitive) == 0) return true;
    if (info.suffix().isEmpty()) return false;
    static const QMimeDatabase mimes;
    return mimes.mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension)
        .inherits(QStringLiteral("application/pdf"));
}

QString absolute(const QString& path) { return QFileInfo(path).absoluteFilePath(); }

std::filesystem::path fsPath(const QString& path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

// Every section and document has its own id. A file where two share one is
// damaged: two documents of one id would both render the same bytes.
bool idsAreUnique(const BundleProject& project) {
    std::set<Uuid> seen;
    for (const BundleSection& s : project.sections) {
        if (!seen.insert(s.id).second) return false;
        for (const BundleDocument& d : s.documents)
            if (!seen.insert(d.id).second) return false;
    }
    return true;
}

BundleProject freshProject() {
    BundleProject p;
    p.cover = CoverInfo{};
    p.sections = {BundleSection{Uuid::random(), "", false, {}}};
    p.options = BundleOptions{};
    p.preset = std::nullopt;
    p.apply(Preset::courtBundle);
    p.cover.title.clear();
    return p;
}

QString countedDocuments(std::int64_t n) {
    return QString::number(n) + (n == 1 ? QStringLiteral(" document") : QStringLiteral(" documents"));
}

}  // namespace

// One document of a walk: where its file was found, its bookmark (renewed
// when stale), its file's date, and the file it takes its bytes from, when
// it is read.
struct AppModel::DocumentWalk {
    struct Found {
        Uuid id;
        QString path;
        std::optional<std::vector<std::uint8_t>> bookmark;
        std::optional<ReferenceDate> date;
        std::optional<std::size_t> read;  // its entry in `reads`
    };
    std::vector<Found> found;  // in the documents' order
    std::set<Uuid> lost;       // documents whose file was not found
    std::vector<QString> reads;
};

// ---- Reading one source file ----------------------------------------------------

base::Result<AppModel::ReadSuccess, AppModel::ReadRefusal> AppModel::readSource(const QString& path, Paper paper) {
    FileAccess access(path);
    const QString name = fileNameOf(path);
    const auto refused = [](const SourceRefusal& r, std::shared_ptr<const std::string> bytes = nullptr) {
        // Without bytes of its own, a file whose refusal has a stand-in (an
        // image too large) gives the build that, so that its warning says why.
        return ReadRefusal{QString::fromStdString(r.message), bytes ? std::move(bytes) : r.standIn};
    };
    SourceBackend* backend = services_.sources.get();
    if (!backend) return refused(SourceRefusal::of(SourceRefusal::Kind::cannotRead, name.toStdString()));
    // A name that says neither PDF nor image leaves it to the content: an
    // image is read as an image; a Word file is told to be exported first,
    // other bytes that they are neither; a PDF, an empty file and one that
    // cannot be looked at are read as a PDF, which says what is wrong with them.
    const bool imageName = backend->isImage(path);
    const api::SourceContent content =
        imageName || isPdfName(path) ? api::SourceContent::unknown : backend->contentOf(path);
    if (content == api::SourceContent::word)
        return refused(SourceRefusal::of(SourceRefusal::Kind::wordFile, name.toStdString()));
    if (content == api::SourceContent::other)
        return refused(SourceRefusal::of(SourceRefusal::Kind::notADocument, name.toStdString()));
    if (imageName || content == api::SourceContent::image) {
        auto pdf = backend->imagePdf(path, paper);
        if (!pdf) return refused(pdf.error());
        ImagePdf made = std::move(pdf).value();
        return ReadSuccess{std::move(made.bytes), SourceKind::image, made.pageCount};
    }
    auto read = backend->readFile(path);
    if (!read) return refused(read.error());
    auto bytes = std::move(read).value();
    const auto checked = backend->checkPdf(bytes, name);
    if (!checked) return refused(checked.error(), std::move(bytes));
    return ReadSuccess{std::move(bytes), SourceKind::pdf, *checked};
}

// ---- Adding documents ------------------------------------------------------------

void AppModel::chooseDocuments() {
    OpenRequest r;
    r.title = QStringLiteral("Add Documents");
    r.message = QStringLiteral("Choose PDFs, photos or scans (JPEG, PNG, HEIC, TIFF).");
    r.nameFilters = documentFilters();
    r.multiple = true;
    r.folder = lastAddFolder_;
    const QStringList chosen = services_.ui->openFiles(r);
    if (chosen.isEmpty()) return;
    lastAddFolder_ = QFileInfo(absolute(chosen.front())).absolutePath();
    addDocuments(chosen);
}

void AppModel::chooseFolder() {
    OpenRequest r;
    r.title = QStringLiteral("Add Folder");
    r.message =
        QStringLiteral("Choose a folder of PDFs, photos or scans (JPEG, PNG, HEIC, TIFF). They’re added in name order.");
    r.folders = true;
    r.folder = lastAddFolder_;
    const QStringList chosen = services_.ui->openFiles(r);
    if (chosen.isEmpty()) return;
    lastAddFolder_ = QFileInfo(absolute(chosen.front())).absolutePath();  // beside the folder taken
    addDocuments(chosen);
}

std::int64_t AppModel::insertionSection() const {
    const auto last = [&]() -> std::int64_t {
        return project_.sections.empty() ? 0 : static_cast<std::int64_t>(project_.sections.size()) - 1;
    };
    if (!selection_) return last();
    for (std::size_t i = 0; i < project_.sections.size(); ++i)
        if (project_.sections[i].id == *selection_) return static_cast<std::int64_t>(i);
    if (const auto at = project_.locate(*selection_)) return at->section;
    return last();
}

bool AppModel::folderDocument(const QString& path) const {
    if (isPdfName(path)) return true;
    SourceBackend* backend = services_.sources.get();
    if (!backend) return false;
    if (backend->isImage(path)) return true;
    // A file whose name says neither (a scan saved without an extension) by its content.
    const api::SourceContent content = backend->contentOf(path);
    return content == api::SourceContent::pdf || content == api::SourceContent::image;
}

namespace {

// What an add stopped by a Cancel added, in one sentence: the names of the
// files added, and that the other files given were not.
QString stoppedAdding(const QStringList& added, qsizetype given) {
    if (added.isEmpty())
        return QStringLiteral("Adding was stopped before any of the ") + QString::number(given) +
               QStringLiteral(" files was added.");
    const qsizetype others = given - added.size();
    return QStringLiteral("Adding was stopped: ") + AppModel::quotedNames(added) +
           (added.size() == 1 ? QStringLiteral(" was added; ") : QStringLiteral(" were added; ")) +
           (others == 1 ? QStringLiteral("the other file wasn’t.")
                        : QStringLiteral("the other ") + QString::number(others) + QStringLiteral(" files weren’t."));
}

}  // namespace

QString AppModel::quotedNames(const QStringList& names) {
    if (names.isEmpty()) return {};
    constexpr qsizetype shown = 5;
    QStringList quoted;
    for (qsizetype i = 0; i < std::min(names.size(), shown); ++i)
        quoted << QStringLiteral("“") + names[i] + QStringLiteral("”");
    const qsizetype others = names.size() - quoted.size();
    if (others > 0)
        quoted << QString::number(others) + (others == 1 ? QStringLiteral(" other") : QStringLiteral(" others"));
    QString list = quoted.takeLast();
    if (!quoted.isEmpty()) list = quoted.join(QStringLiteral(", ")) + QStringLiteral(" and ") + list;
    return list;
}

void AppModel::addDocuments(const QStringList& paths, std::optional<std::int64_t> section,
                            std::function<void()> done) {
    // Added after the reading under way, in the order asked.
    if (waitsForReading([this, paths, section, done] { addDocuments(paths, section, done); })) return;

    // 1. Gathering: folders one level deep in name order, files as given.
    QStringList candidates;
    QStringList emptyFolders;  // folders that held no document
    for (const QString& given : paths) {
        const QFileInfo info(given);
        if (info.isDir()) {
            FileAccess access(given);
            QStringList inside;
            for (const QString& f : folderFiles(given))
                if (folderDocument(f)) inside.push_back(f);
            sortByName(inside);
            if (inside.isEmpty()) emptyFolders << info.fileName();
            candidates += inside;
        } else if (info.suffix().compare(projectExtension, Qt::CaseInsensitive) == 0) {
            // A project among the documents replaces the bundle; nothing is added.
            if (confirmDiscard()) openProject(given);
            if (done) done();
            return;
        } else {
            candidates.push_back(given);
        }
    }

    // The section that receives them, as it is now (by id: the sections may
    // move while the files are read).
    std::optional<Uuid> target;
    if (!project_.sections.empty()) {
        const auto lastIndex = static_cast<std::int64_t>(project_.sections.size()) - 1;
        const std::int64_t at = std::clamp<std::int64_t>(section ? *section : insertionSection(), 0, lastIndex);
        target = project_.sections[static_cast<std::size_t>(at)].id;
    }

    // 2. Reading, in list order, off this thread.
    const QString text = QStringLiteral("Adding ") + countedDocuments(static_cast<std::int64_t>(candidates.size())) +
                         QStringLiteral("\u2026");
    std::vector<QString> files(candidates.begin(), candidates.end());
    readFiles(text, files, project_.options.paper,
              [this, files, target, emptyFolders, done](const std::vector<std::optional<ReadOutcome>>& outcomes,
                                                        std::size_t taken, bool stopped) {
        QStringList refusals;
        QStringList addedNames;
        std::vector<BundleDocument> made;
        Sources added;
        for (std::size_t k = 0; k < taken; ++k) {
            const auto& read = *outcomes[k];
            const QString name = fileNameOf(files[k]);
            if (!read) {
                refusals << read.error().text;
                continue;
            }
            const auto& ok = *read;
            const QString path = absolute(files[k]);
            BundleDocument d;
            d.id = Uuid::random();
            d.title = nameWithoutExtension(name).toStdString();
            d.date.clear();
            d.fileName = name.toStdString();
            d.kind = ok.kind;
            d.pageCount = ok.pageCount;
            d.path = path.toStdString();
            d.bookmark = makeBookmark(path);
            d.modified = modificationDate(path);
            added.emplace(d.id, ok.bytes);
            addedNames << name;
            made.push_back(std::move(d));
        }

        // 3. Storing, when anything was made.
        if (!made.empty()) {
            Sources sources = sources_;
            for (auto& [id, bytes] : added) sources[id] = std::move(bytes);
            setSources(std::move(sources));

            BundleProject p = project_;
            if (p.sections.empty()) p.sections.push_back(BundleSection{Uuid::random(), "", false, {}});
            // The section chosen when the add began, else (gone since) the
            // one that receives documents now.
            std::int64_t at = -1;
            for (std::size_t i = 0; target && i < p.sections.size(); ++i)
                if (p.sections[i].id == *target) at = static_cast<std::int64_t>(i);
            if (at < 0) at = insertionSection();
            at = std::clamp<std::int64_t>(at, 0, static_cast<std::int64_t>(p.sections.size()) - 1);
            std::vector<Uuid> suggest;
            for (BundleDocument& d : made) {
                if (d.kind == SourceKind::pdf && QString::fromStdString(d.title) ==
                                                     nameWithoutExtension(QString::fromStdString(d.fileName)))
                    suggest.push_back(d.id);
                p.sections[static_cast<std::size_t>(at)].documents.push_back(std::move(d));
            }
            setProject(std::move(p));
            suggestTitles(suggest);
            announce(QStringLiteral("Added ") + countedDocuments(static_cast<std::int64_t>(made.size())));
        }
        QStringList problems;
        if (!refusals.isEmpty())
            problems << QStringLiteral("Couldn’t add ") + refusals.join(QStringLiteral("; ")) + QLatin1Char('.');
        // A folder whose documents all sit in sub-folders (which are not
        // searched) would otherwise add nothing and say nothing.
        QStringList empty;
        for (const QString& folder : emptyFolders)
            empty << QStringLiteral("No documents were found in “") + folder +
                         QStringLiteral("”. Only PDFs, photos and scans directly in the folder are added, not those "
                                        "in folders inside it.");
        // A Cancel: what was added, and that the rest was not.
        QStringList stop;
        if (stopped && taken < files.size())
            stop << stoppedAdding(addedNames, static_cast<qsizetype>(files.size()));
        if (!problems.isEmpty()) {
            fail(addDocumentsTitle(), (problems + empty + stop).join(QLatin1Char(' ')));
        } else if (!stop.isEmpty()) {
            services_.ui->inform(Information{QStringLiteral("Adding stopped"), (stop + empty).join(QLatin1Char(' '))});
            announce(stop.front());
        } else if (!empty.isEmpty()) {
            // Nothing went wrong: the folder holds no document. Said as information.
            services_.ui->inform(Information{QStringLiteral("No documents found"), empty.join(QLatin1Char(' '))});
        }
        if (done) done();
    });
}

void AppModel::loadSample(api::SampleName name) {
    std::shared_ptr<SourceBackend> backend = services_.sources;
    if (!backend) return;
    const std::uint64_t ticket = ++sampleTicket_;
    ++drawingSamples_;
    QPointer<AppModel> self(this);
    pool_.start([self, backend, name, ticket, before = project_] {
        api::BuildJob job = backend->sample(name);
        postToMainThread([self, ticket, before = std::move(before), job = std::move(job)]() mutable {
            if (!self) return;
            --self->drawingSamples_;
            if (self->sampleTicket_ != ticket || self->project_ != before) return;
            self->loadBundle(std::move(job.project), std::move(job.sources));
        });
    });
}

void AppModel::loadBundle(BundleProject project, Sources sources) {
    dropReading();  // what it reads was for the bundle that goes
    startAnotherBundle();
    setSources(std::move(sources));
    setMissing({});
    setTitleSuggestions({});
    setProjectPath(std::nullopt);
    setProject(std::move(project));
    setEdited(false);
    setSelection(std::nullopt);
}

// ---- Project files -------------------------------------------------------------------

bool AppModel::confirmDiscard() {
    if (!edited_) return true;
    if (project_.documentCount() == 0) return true;
    if (!persist_) return true;
    Question q;
    q.title = QStringLiteral("Save changes to “") + defaultName() + QStringLiteral("”?");
    q.message = QStringLiteral(
        "Your bundle’s order, titles and options will be lost if you don’t save them. Your documents aren’t "
        "changed either way.");
    q.buttons = {QStringLiteral("Save…"), QStringLiteral("Don’t Save"), QStringLiteral("Cancel")};
    q.cancelButton = 2;
    switch (services_.ui->ask(q)) {
    case 0:
        saveProject();
        return !edited_;
    case 1: return true;
    default: return false;
    }
}

void AppModel::newBundle() {
    if (!confirmDiscard()) return;
    loadBundle(freshProject(), {});
}

void AppModel::chooseProject() {
    if (!confirmDiscard()) return;
    OpenRequest r;
    r.title = QStringLiteral("Open Project");
    r.message = QStringLiteral("Choose a Plenwick project. Its documents are read again from where they were.");
    r.nameFilters = projectFilters();
    r.multiple = false;
    r.folder = projectFolder();
    const QStringList chosen = services_.ui->openFiles(r);
    if (chosen.isEmpty() || chosen.front().isEmpty()) return;
    openProject(chosen.front());
}

void AppModel::openProject(const QString& given) {
    const QString path = absolute(given);
    FileAccess access(path);
    std::optional<BundleProject> decoded;
    QString wrong;  // what the reader found wrong, for the alert's details
    bool damaged = false;  // not even JSON: cut short or garbled, not a version's
    // Regular files only (a pipe or a device named as a project could block
    // or never end), no larger than any project.
    if (auto result = ProjectFile::read(fsPath(path)); !result) {
        wrong = QString::fromStdString(result.error().message);
        damaged = result.error().damaged;
    } else if (!idsAreUnique(*result)) {
        wrong = QStringLiteral("Two sections or documents have the same id.");
    } else {
        decoded = std::move(result).value();
    }
    if (!decoded) {
        const QString opening = QStringLiteral("Couldn’t open “") + fileNameOf(path);
        // A PDF (by its content, whatever its name) is a document to add.
        if (!damaged && services_.sources && services_.sources->contentOf(path) == api::SourceContent::pdf) {
            fail(openProjectTitle(), opening + QStringLiteral("”. It’s a PDF, not a Plenwick project: documents are "
                                                              "added with Add Documents…"));
            return;
        }
        fail(openProjectTitle(),
             opening + (damaged ? QStringLiteral("”. The file is damaged.")
                                : QStringLiteral("”. It isn’t a Plenwick project this version can read.")),
             wrong);
        return;
    }
    // Another project replaces the bundle: what is being read for this one
    // is not wanted. The bundle on screen stays until the new one's
    // documents are read.
    dropReading();
    openDecoded(path, std::move(*decoded));
}

void AppModel::openDecoded(const QString& path, BundleProject decoded) {
    auto walk = std::make_shared<DocumentWalk>(findDocuments(decoded, false));
    std::vector<QString> reads = walk->reads;
    const Paper paper = decoded.options.paper;
    const QString text = QStringLiteral("Reading ") + countedDocuments(static_cast<std::int64_t>(reads.size())) +
                         QStringLiteral("\u2026");
    readFiles(text, std::move(reads), paper,
              [this, path, walk, decoded = std::move(decoded)](const std::vector<std::optional<ReadOutcome>>& outcomes,
                                                               std::size_t taken, bool stopped) mutable {
        if (stopped && taken < walk->reads.size()) {
            // Nothing of it is taken: the bundle on screen stays as it was.
            const QString said = QStringLiteral("“") + fileNameOf(path) +
                                 QStringLiteral("” wasn’t opened: reading its documents was stopped. The bundle on "
                                                "screen is as it was.");
            services_.ui->inform(Information{QStringLiteral("Opening stopped"), said});
            announce(said);
            return;
        }
        startAnotherBundle();
        setSources({});
        setMissing({});
        setTitleSuggestions({});
        setProjectPath(path);
        rememberProjectFolder(path);
        takeDocuments(decoded, *walk, outcomes, taken, false);
        setProject(std::move(decoded));
        setEdited(false);
        setSelection(std::nullopt);
        services_.ui->addRecentDocument(path);
    });
}

bool AppModel::saveProject() { return saveTo(false); }
bool AppModel::saveProjectAs() { return saveTo(true); }

bool AppModel::saveTo(bool askLocation) {
    QString target;
    if (askLocation || !projectPath_) {
        SaveRequest r;
        r.title = askLocation ? QStringLiteral("Save Project As") : QStringLiteral("Save Project");
        r.suggestedName = safeFileName(defaultName()) + QStringLiteral(".plenwick");
        // Beside the project, else where a project was last opened or saved.
        r.folder = projectPath_ ? QFileInfo(*projectPath_).absolutePath() : projectFolder();
        r.extension = projectExtension;
        r.nameFilters = projectFilters();
        r.message = QStringLiteral(
            "Saves the order, titles, sections and options, with links to your documents (not copies), so you "
            "can rebuild later.");
        // What a project may not be written over (a named pipe, device or
        // folder, one of the bundle's documents, a read-only file) is
        // refused in the panel, which stays open for another name; only
        // then does it append the extension and ask before replacing a file.
        r.refusal = [this](const QString& path) -> std::optional<QString> {
            if (auto allowed = api::checkTarget(project_, QFile::encodeName(path).toStdString(), std::nullopt);
                !allowed)
                return QString::fromStdString(allowed.error().message);
            return std::nullopt;
        };
        const QString chosen = services_.ui->saveFile(r);
        if (chosen.isEmpty()) return false;
        target = absolute(chosen);
    } else {
        target = *projectPath_;
    }
    if (auto written = ProjectFile::writeFile(fsPath(target), project_); !written) {
        fail(QStringLiteral("Couldn’t Save the Project"),
             QStringLiteral("Couldn’t save the project: ") + QString::fromStdString(written.error()));
        return false;
    }
    setProjectPath(target);
    rememberProjectFolder(target);
    setEdited(false);
    services_.ui->addRecentDocument(target);
    return true;
}

QString AppModel::projectFolder() const {
    QString folder = lastProjectFolder_;
    if (folder.isEmpty() && persist_)
        if (auto stored = services_.settings->value(QStringLiteral("projectFolder"))) folder = stored->toString();
    if (!folder.isEmpty() && QFileInfo(folder).isDir()) return folder;
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

void AppModel::rememberProjectFolder(const QString& projectFile) {
    lastProjectFolder_ = QFileInfo(projectFile).absolutePath();
    if (persist_) services_.settings->setValue(QStringLiteral("projectFolder"), lastProjectFolder_);
}

// ---- Re-reading documents ---------------------------------------------------------------

AppModel::DocumentWalk AppModel::findDocuments(const BundleProject& project, bool refreshing) const {
    DocumentWalk walk;
    BookmarkResolver resolver;
    // Each document's file, found through its bookmark, else at its stored
    // path, and whether it is read again (not when known unchanged). One file
    // named by many documents is read once per walk.
    std::map<QString, std::pair<std::optional<ReferenceDate>, std::size_t>> readAlready;
    for (const BundleSection& section : project.sections) {
        for (const BundleDocument& d : section.documents) {
            std::optional<QString> found;
            auto bookmark = d.bookmark;
            if (d.bookmark) {
                if (auto resolved = resolver.resolve(*d.bookmark)) {
                    if (resolved->stale) {
                        FileAccess access(resolved->path);
                        if (auto renewed = makeBookmark(resolved->path)) bookmark = std::move(renewed);
                    }
                    found = resolved->path;
                }
            }
            if (!found && d.path) {
                const QString stored = QString::fromStdString(*d.path);
                if (stored.startsWith(QLatin1Char('/')) && isReadableFile(stored)) found = stored;  // never relative
            }
            if (!found) {
                walk.lost.insert(d.id);
                continue;
            }
            DocumentWalk::Found f{d.id, *found, std::move(bookmark), modificationDate(*found), std::nullopt};
            if (!(refreshing && sources_.count(d.id) > 0 && f.date == d.modified)) {
                auto cached = readAlready.find(f.path);
                if (cached == readAlready.end() || cached->second.first != f.date) {
                    cached = readAlready.insert_or_assign(f.path, std::pair(f.date, walk.reads.size())).first;
                    walk.reads.push_back(f.path);
                }
                f.read = cached->second.second;
            }
            walk.found.push_back(std::move(f));
        }
    }
    return walk;
}

std::int64_t AppModel::takeDocuments(BundleProject& project, const DocumentWalk& walk,
                                     const std::vector<std::optional<ReadOutcome>>& outcomes, std::size_t taken,
                                     bool refreshing, std::int64_t* unread) {
    Sources sources = sources_;
    std::set<Uuid> missing = missing_;
    for (const Uuid& id : walk.lost)
        if (project.locate(id)) missing.insert(id);

    // The outcomes taken in the documents' order.
    std::int64_t count = 0;
    for (const DocumentWalk::Found& f : walk.found) {
        const auto at = project.locate(f.id);
        if (!at) continue;  // removed while its file was read
        BundleDocument& d =
            project.sections[static_cast<std::size_t>(at->section)].documents[static_cast<std::size_t>(at->document)];
        if (f.read && *f.read >= taken) {
            // Not read: a Cancel stopped the reading first. Left as it was.
            if (unread) ++*unread;
            continue;
        }
        const bool hadBytes = sources.count(d.id) > 0;
        bool refused = false;
        if (f.read) {
            const auto& outcome = *outcomes[*f.read];
            if (!outcome) {
                const ReadRefusal& refusal = outcome.error();
                refused = true;
                missing.insert(d.id);
                // Bytes it had stay; without any, a build gets the refused
                // file's, so that its warning says why.
                if (!hadBytes && refusal.bytes) sources[d.id] = refusal.bytes;
            } else {
                const auto& ok = *outcome;
                if (hadBytes || refreshing) ++count;
                sources[d.id] = ok.bytes;
                d.pageCount = ok.pageCount;
                d.kind = ok.kind;
                d.modified = f.date;
            }
        }

        // Written back with its renewed bookmark and its path, and the
        // name of the file it now has (renamed since, perhaps), so the
        // sidebar and the CSV never name a file that is gone.
        d.bookmark = f.bookmark;
        d.path = f.path.toStdString();
        d.fileName = fileNameOf(f.path).toStdString();
        if (!refused) missing.erase(d.id);
    }
    setSources(std::move(sources));
    setMissing(std::move(missing));
    return count;
}

void AppModel::refreshDocuments() {
    // Read again after the reading under way (its documents among them).
    if (waitsForReading([this] { refreshDocuments(); })) return;
    const std::set<Uuid> before = missing_;
    auto walk = std::make_shared<DocumentWalk>(findDocuments(project_, true));
    std::vector<QString> reads = walk->reads;
    const QString text =
        QStringLiteral("Reading ") + countedDocuments(static_cast<std::int64_t>(reads.size())) + QStringLiteral("\u2026");
    readFiles(text, std::move(reads), project_.options.paper,
              [this, before, walk](const std::vector<std::optional<ReadOutcome>>& outcomes, std::size_t taken,
                                   bool) {
        // The project as it is now: edits made while the files were read stay.
        BundleProject p = project_;
        std::int64_t unread = 0;
        const std::int64_t n = takeDocuments(p, *walk, outcomes, taken, true, &unread);
        setProject(std::move(p));
        scheduleBuild(std::chrono::milliseconds(0));

        rebuildNotice_ = RebuildNotice{n, before, unread};
        const QString text = rebuildNoticeText();
        shownRebuildNotice_ = text;
        setNotice(text);
        announce(text);
    });
}

QString AppModel::rebuildNoticeText() const {
    if (!rebuildNotice_) return {};
    // Documents found but refused count as missing too: their warnings say
    // why, and Locate… mends both.
    const std::int64_t n = rebuildNotice_->readAgain;
    std::int64_t m = 0, k = 0;
    for (const Uuid& id : missing_) {
        if (!project_.locate(id)) continue;
        ++m;
        if (!rebuildNotice_->missingBefore.count(id)) ++k;
    }
    QStringList sentences;
    if (n > 0)
        sentences << countedDocuments(n) + QStringLiteral(" changed and ") +
                         (n == 1 ? QStringLiteral("was") : QStringLiteral("were")) + QStringLiteral(" read again.");
    else
        sentences << QStringLiteral("No documents changed.");
    if (m > 0)
        sentences << QString::number(m) + QStringLiteral(" can’t be found") +
                         (k > 0 ? QStringLiteral(" (") + QString::number(k) + QStringLiteral(" new)") : QString()) +
                         QStringLiteral(": use Locate… on ") +
                         (m == 1 ? QStringLiteral("it") : QStringLiteral("each")) + QLatin1Char('.');
    // A Cancel stopped the reading before these were looked at.
    if (const std::int64_t u = rebuildNotice_->unchecked; u > 0)
        sentences << QStringLiteral("Reading was stopped: ") + countedDocuments(u) +
                         (u == 1 ? QStringLiteral(" wasn’t checked.") : QStringLiteral(" weren’t checked."));
    return sentences.join(QLatin1Char(' '));
}

void AppModel::locate(const Uuid& id) {
    const auto at = project_.locate(id);
    if (!at) return;
    const BundleDocument& current = project_.sections[static_cast<std::size_t>(at->section)]
                                        .documents[static_cast<std::size_t>(at->document)];
    OpenRequest r;
    r.title = QStringLiteral("Locate");
    r.message = QStringLiteral("Find “") + QString::fromStdString(current.fileName) + QStringLiteral("”.");
    r.nameFilters = documentFilters();
    r.multiple = false;
    if (current.path) r.folder = QFileInfo(QString::fromStdString(*current.path)).absolutePath();
    const QStringList chosen = services_.ui->openFiles(r);
    if (chosen.isEmpty() || chosen.front().isEmpty()) return;
    const QString path = absolute(chosen.front());
    auto read = readSource(path, project_.options.paper);
    if (!read) {
        fail(QStringLiteral("Couldn’t Read the File"), QStringLiteral("Couldn’t read ") + read.error().text +
                                                             QLatin1Char('.'));
        return;
    }
    auto& ok = *read;
    BundleProject p = project_;
    BundleDocument& d =
        p.sections[static_cast<std::size_t>(at->section)].documents[static_cast<std::size_t>(at->document)];
    d.fileName = fileNameOf(path).toStdString();
    d.path = path.toStdString();
    d.bookmark = makeBookmark(path);
    d.pageCount = ok.pageCount;
    d.kind = ok.kind;
    d.modified = modificationDate(path);
    Sources sources = sources_;
    sources[id] = std::move(ok.bytes);
    setSources(std::move(sources));
    std::set<Uuid> missing = missing_;
    missing.erase(id);
    setMissing(std::move(missing));
    setProject(std::move(p));
    // The Rebuild notice still shown counts the documents that are missing now.
    if (rebuildNotice_ && notice_ == shownRebuildNotice_) {
        shownRebuildNotice_ = rebuildNoticeText();
        setNotice(shownRebuildNotice_);
    }
}

}  // namespace plenwick::app
