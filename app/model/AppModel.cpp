/*
 * Holds the state of the open bundle and keeps a preview PDF in step with it. An editing action
 * changes a copy of project_ and hands it to setProject; a real difference passes through
 * projectDidChange to scheduleBuild, which waits on a timer, builds on pool_ and brings the answer
 * back to the main thread for applyBuild. The worker gets copies, so the members themselves stay
 * with the main thread. generation_ tells whether an answer still belongs to the current project,
 * and cancel_ asks the build before it to stop. Quitting and destruction both stop the timer and
 * the build before anything else is wound up.
 */
#include "app/model/AppModel.h"
#include "app/model/MainThread.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

#include "app/model/DefaultServices.h"
#include "model/Text.h"

namespace plenwick::app {

// ---- InspectorTab -------------------------------------------------------------

QString rawValue(InspectorTab tab) {
    switch (tab) {
    case InspectorTab::bundle: return QStringLiteral("bundle");
    case InspectorTab::numbers: return QStringLiteral("numbers");
    case InspectorTab::layout: return QStringLiteral("layout");
    case InspectorTab::item: return QStringLiteral("item");
    }
    return {};
}

// The inverse of rawValue, found by trying each tab in allInspectorTabs, so the names are written
// in one place. Unknown text gives nullopt.
std::optional<InspectorTab> inspectorTabFromRaw(const QString& raw) {
    for (InspectorTab tab : allInspectorTabs)
        if (rawValue(tab) == raw) return tab;
    return std::nullopt;
}

QString title(InspectorTab tab) {
    switch (tab) {
    case InspectorTab::bundle: return QStringLiteral("Bundle");
    case InspectorTab::numbers: return QStringLiteral("Numbers");
    case InspectorTab::layout: return QStringLiteral("Layout");
    case InspectorTab::item: return QStringLiteral("Selection");
    }
    return {};
}

// ---- Setup ---------------------------------------------------------------------

namespace {

// A private per-process folder inside `root`, so that two running copies
// never delete each other's previews: each holds a lock in its own folder,
// and folders whose lock nobody holds are left over from ended runs.
QString processFolder(const QString& root) {
    return root + QStringLiteral("/run-") + QString::number(::getpid());
}

// mkpath leaves the mode to the umask; the chmod narrows it to the owner, for a folder that
// existed before as well.
void makePrivateFolder(const QString& path) {
    QDir().mkpath(path);
    ::chmod(QFile::encodeName(path).constData(), 0700);
}

void removeStaleRuns(const QString& root, const QString& ours) {
    QDir dir(root);
    const auto entries = dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo& info : entries) {
        if (info.absoluteFilePath() == QFileInfo(ours).absoluteFilePath()) continue;
        // The root may hold other things: only folders named like ours are candidates for removal.
        if (!info.fileName().startsWith(QLatin1String("run-"))) continue;
        QLockFile lock(info.absoluteFilePath() + QStringLiteral("/.lock"));
        // Zero switches off staleness by age, so a copy that has been open for hours is not taken
        // for an ended one.
        lock.setStaleLockTime(0);
        // Does not wait. Success means that no running copy holds the folder; the lock is let go
        // before the folder is deleted, since its file lies inside.
        if (lock.tryLock(0)) {
            lock.unlock();
            QDir(info.absoluteFilePath()).removeRecursively();
        }
    }
}

}  // namespace


AppModel::AppModel(bool persist, AppServices services, QObject* parent)
    : QObject(parent), persist_(persist), services_(std::move(services)) {
    // At least four threads, so that a build still winding down after its stop request leaves room
    // for the next: two cores give 4, twelve give 12.
    pool_.setMaxThreadCount(std::max(4, QThread::idealThreadCount()));
    if (!services_.timers) services_.timers = std::make_shared<QtTimers>(this);
    if (!services_.settings) services_.settings = std::make_shared<QSettingsStore>();
    if (!services_.ui) services_.ui = std::make_shared<SilentUi>();
    if (services_.previewFolder.isEmpty())
        services_.previewFolder =
            QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/PlenwickPreview");

    // 1. The default project: cover on, one untitled section without divider.
    BundleProject fresh;
    fresh.cover = CoverInfo{};
    fresh.sections = {BundleSection{Uuid::random(), "", false, {}}};
    fresh.options = BundleOptions{};
    fresh.preset = std::nullopt;
    // Assigned directly, not through setProject: that would schedule a build before the preview
    // folder is ready.
    project_ = fresh;

    // 2. The availability of the title model.
    if (services_.titles) aiStatus_ = services_.titles->availability();

    // 3. The title-suggestion switch.
    if (persist_) {
        if (auto stored = services_.settings->value(QStringLiteral("suggestTitles"))) suggestTitles_ = stored->toBool();
    }

    // 4. A fresh preview folder: ours emptied, those of ended runs removed.
    makePrivateFolder(services_.previewFolder);
    const QString ours = processFolder(services_.previewFolder);
    removeStaleRuns(services_.previewFolder, ours);
    // Process ids are reused, so a folder with our name may be left from an ended run.
    // removeStaleRuns skips it; it is emptied here and made anew before the lock file is put in
    // it.
    removePreviews();
    makePrivateFolder(ours);
    previewLock_ = std::make_unique<QLockFile>(ours + QStringLiteral("/.lock"));
    previewLock_->tryLock(0);

    // 5-7. The court-bundle preset with an empty cover title, not edited.
    BundleProject withPreset = project_;
    withPreset.apply(Preset::courtBundle);
    setProject(withPreset);
    BundleProject untitled = project_;
    untitled.cover.title.clear();
    // If this changes the project, it cancels the timer that the preset's change started, so a
    // single build follows.
    setProject(untitled);
    // Comes last, because a change made through setProject marks the project edited.
    setEdited(false);
}

// The order matters. The timer and the stop request come first, so that no further build starts
// and a running one can end early. The pool is then waited for, and only after that are the files
// removed, since a build may write into the folder until it ends.
AppModel::~AppModel() {
    if (buildTimer_) services_.timers->cancel(*buildTimer_);
    cancel_.request_stop();
    // Readers read with this model's services: they end before it does.
    dropReading();
    readerThreads_.clear();
    pool_.waitForDone();
    removePreviews();
}

void AppModel::removePreviews() {
    // The lock goes with the folder: nobody needs it once the files are gone.
    // It is let go first, so that it does not look for its file later.
    if (previewLock_) {
        previewLock_->unlock();
        previewLock_.reset();
    }
    QDir(processFolder(services_.previewFolder)).removeRecursively();
}

// ---- Setters ---------------------------------------------------------------------

#define PW_SETTER(Name, field, signal)        \
    void AppModel::Name(decltype(field) v) { \
        if (field == v) return;               \
        field = std::move(v);                 \
        emit signal();                        \
    }

// Each of these setters returns early on an equal value, so its signal means a real change and a
// slot that sets the same value again causes no loop. The parameter has the field's own type; for
// an optional field, nullopt clears it.
PW_SETTER(setSources, sources_, sourcesChanged)
PW_SETTER(setMissing, missing_, missingChanged)
PW_SETTER(setSelection, selection_, selectionChanged)
PW_SETTER(setInspectorTab, inspectorTab_, inspectorTabChanged)
PW_SETTER(setInspectorShown, inspectorShown_, inspectorShownChanged)
PW_SETTER(setProjectPath, projectPath_, projectPathChanged)
PW_SETTER(setEdited, edited_, editedChanged)
PW_SETTER(setPreviewPath, previewPath_, previewPathChanged)
PW_SETTER(setBuilding, building_, buildingChanged)
PW_SETTER(setProgress, progress_, progressChanged)
PW_SETTER(setBuildSeconds, buildSeconds_, buildSecondsChanged)
PW_SETTER(setPagesLeftOut, pagesLeftOut_, pagesLeftOutChanged)
PW_SETTER(setFieldsLeftOut, fieldsLeftOut_, fieldsLeftOutChanged)
PW_SETTER(setNotice, notice_, noticeChanged)
PW_SETTER(setAiStatus, aiStatus_, aiStatusChanged)
PW_SETTER(setTitleSuggestions, titleSuggestions_, titleSuggestionsChanged)
PW_SETTER(setSuggestingTitles, suggestingTitles_, suggestingTitlesChanged)

#undef PW_SETTER

void AppModel::setProject(BundleProject project) {
    // The old value is kept for projectDidChange to compare with. project_ holds the new one
    // before the signal goes out, so slots read the new state.
    BundleProject old = std::move(project_);
    const bool same = old == project;
    project_ = std::move(project);
    if (!same) emit projectChanged();
    projectDidChange(old);
}

void AppModel::setWarnings(std::vector<Warning> warnings) {
    if (warnings_ == warnings) return;
    warnings_ = std::move(warnings);
    emit warningsChanged();
    // A Saved notice counts the warnings listed below it: once the list is
    // another's, the count goes and the notice says only what was saved.
    if (savedNotice_ && notice_ == savedNotice_->text && warnings_ != savedNotice_->warnings) {
        // Copied before the reset, which destroys the string it comes from.
        const QString uncounted = savedNotice_->uncounted;
        savedNotice_.reset();
        setNotice(uncounted);
    }
}

// Keeps the warnings of this moment with the text. When setWarnings later brings another list, it
// puts `uncounted` in the notice's place, but only while the notice still shows `text`; a newer
// notice is left alone.
void AppModel::showSavedNotice(const QString& text, const QString& uncounted) {
    savedNotice_ = SavedNotice{text, uncounted, warnings_};
    setNotice(text);
    announce(text);
}

void AppModel::setError(std::optional<QString> error) {
    // A title left by fail() lets even an equal text through, so that the title and the detail are
    // cleared too.
    if (error_ == error && errorTitle_.isEmpty()) return;
    error_ = std::move(error);
    errorDetail_.reset();
    errorTitle_.clear();
    emit errorChanged();
}

// Sets title, text and detail before the one signal, so slots see them together. It emits even
// when the same failure comes again.
void AppModel::fail(const QString& title, QString error, QString detail) {
    errorTitle_ = title;
    error_ = std::move(error);
    errorDetail_ = detail.isEmpty() ? std::nullopt : std::optional<QString>(std::move(detail));
    emit errorChanged();
}

void AppModel::setPlan(std::optional<BundlePlan> plan) {
    plan_ = std::move(plan);
    emit planChanged();
}

void AppModel::setJump(std::optional<Jump> jump) {
    jump_ = jump;
    emit jumpChanged();
}

// A counter rather than a flag: each request changes the value, so two in a row are both noticed
// and nobody has to reset it.
void AppModel::raiseFocusTitleField() {
    ++focusTitleField_;
    emit focusTitleFieldChanged();
}

void AppModel::setSuggestTitles(bool on) {
    if (suggestTitles_ != on) {
        suggestTitles_ = on;
        emit suggestTitlesChanged();
    }
    // Written even when the switch did not move, so that a choice equal to the default is stored
    // as well.
    if (persist_) services_.settings->setValue(QStringLiteral("suggestTitles"), on);
}

// ---- Small operations ----------------------------------------------------------------

QString AppModel::previewFolder() const {
    const QString ours = processFolder(services_.previewFolder);
    // The cache may be emptied while we run, so the folder is looked for at each call and made
    // again if it has gone.
    if (!QFileInfo(ours).isDir()) {
        makePrivateFolder(services_.previewFolder);
        makePrivateFolder(ours);
    }
    return ours;
}

QString AppModel::defaultName() const {
    // Cuts at the last dot only: "Smith v. Jones.plenwick" gives "Smith v. Jones".
    if (projectPath_) return QFileInfo(*projectPath_).completeBaseName();
    // The title as the cover shows it (blanks kept): one of hidden
    // characters alone names nothing, nor may it turn a file name around.
    const std::string shown = text::shown(project_.cover.title);
    if (!shown.empty()) return QString::fromStdString(shown);
    return QStringLiteral("Untitled Bundle");
}

// Answers from the latest plan, not from the project: a document added since the last finished
// build has no entry yet.
std::optional<DocumentEntry> AppModel::entry(const Uuid& document) const {
    if (!plan_) return std::nullopt;
    for (const DocumentEntry& e : plan_->documents)
        if (e.id == document) return e;
    return std::nullopt;
}

void AppModel::announce(const QString& text) {
    if (text.isEmpty()) return;
    services_.ui->announce(text);
}

// ---- Preview builds ------------------------------------------------------------------------

void AppModel::projectDidChange(const BundleProject& old) {
    // setProject calls this for an equal project too; stopping here keeps it from being marked
    // edited or built again.
    if (project_ == old) return;
    if (!titleSuggestions_.empty()) {
        auto pruned = TitleSuggestions::pruned(titleSuggestions_, project_);
        if (pruned.size() < titleSuggestions_.size()) setTitleSuggestions(std::move(pruned));
    }
    setEdited(true);
    scheduleBuild(editDelay);
}

// Starts the wait anew at each call, so quick edits end in one build: with a delay of 300 ms,
// calls at 0 and 100 ms give a single build at 400 ms.
void AppModel::scheduleBuild(std::chrono::milliseconds delay) {
    if (buildTimer_) {
        services_.timers->cancel(*buildTimer_);
        buildTimer_.reset();
    }
    // The earlier build may be past its timer and running; cancelling the timer alone would not
    // reach it.
    cancel_.request_stop();
    if (quitting_) return;
    // Advanced even when nothing will be built below, so that an answer still under way for an
    // earlier state no longer matches in applyBuild.
    ++generation_;
    emit generationChanged();
    const std::int64_t G = generation_;

    // With neither documents nor a cover there is nothing to build, so the last result is cleared.
    // building_ has to be reset here, because applyBuild leaves it alone for an answer of an older
    // generation.
    if (project_.documentCount() == 0 && !project_.cover.include) {
        setPlan(std::nullopt);
        setPreviewPath(std::nullopt);
        setWarnings({});
        setPagesLeftOut(0);
        setFieldsLeftOut(0);
        setBuilding(false);
        return;
    }

    // Copies of a stop_source share one state, so cancel_ and the flag in the lambdas mean the
    // same build. Each build needs a new one, since a stop request cannot be taken back.
    std::stop_source flag;
    cancel_ = flag;
    emit cancelChanged();
    setBuilding(true);
    setProgress(0);

    // Copied now, on the main thread, so that the worker does not read members that a later edit
    // is changing.
    BundleProject projectCopy = project_;
    Sources sourcesCopy = sources_;  // pointers only
    // The plan names sections by position; these ids, in the order of the copied project, let
    // sectionEntry turn an id into such a position later.
    std::vector<Uuid> sectionIds;
    for (const BundleSection& s : project_.sections) sectionIds.push_back(s.id);
    // Turns null when the model is destroyed, which the posted answer may outlive.
    QPointer<AppModel> self(this);
    buildTimer_ = services_.timers->start(delay, [self, G, flag, sectionIds, projectCopy = std::move(projectCopy),
                                                  sourcesCopy = std::move(sourcesCopy)]() mutable {
        if (!self || flag.stop_requested()) return;
        self->buildTimer_.reset();
        // The generation in the name keeps a new build from writing over the file the preview
        // still shows.
        const QString path = self->previewFolder() + QStringLiteral("/preview-") + QString::number(G) +
                             QStringLiteral(".pdf");
        std::shared_ptr<BuildBackend> backend = self->services_.build;
        // The project's file as it is when the build starts (saved since
        // the edit, perhaps).
        const std::optional<QString> projectFile = self->projectPath_;
        // Raised here and lowered in the posted call, both on the main thread, so it needs no
        // lock. It covers cancelled builds too, until their answer has arrived.
        ++self->runningBuilds_;
        self->pool_.start([self, G, flag, path, backend, sectionIds, projectFile,
                           projectCopy = std::move(projectCopy),
                           sourcesCopy = std::move(sourcesCopy)]() {
            // The answer that stands when there is no build backend.
            BuildAnswer outcome = BuildError{BuildError::Kind::failed, QStringLiteral("Nothing can build it.")};
            if (backend)
                outcome = backend->buildPreview(projectCopy, sourcesCopy, path, flag.get_token(), projectFile);
            // Posted whatever the outcome, cancelled included: the count has to come down and a
            // file not wanted has to be removed.
            postToMainThread(
                [self, G, path, sectionIds, outcome = std::move(outcome)]() mutable {
                    if (!self) {
                        QFile::remove(path);
                        return;
                    }
                    --self->runningBuilds_;
                    self->applyBuild(G, path, sectionIds, std::move(outcome));
                });
        });
    });
}

// Takes in a build's answer on the main thread. If generation 7 answers when 8 is already
// scheduled, its file is deleted and building_ stays true for 8. Each of the three ways out emits
// buildFinished last, when the state is settled.
void AppModel::applyBuild(std::int64_t G, const QString& path, const std::vector<Uuid>& sectionIds,
                          BuildAnswer outcome) {
    // Once quitting has begun nothing is shown any more: a build that
    // finished anyway is not loaded (a large preview takes a while).
    if (generation_ != G || quitting_) {
        if (generation_ == G) setBuilding(false);  // the latest build is over, shown or not
        QFile::remove(path);
        emit buildFinished(G);
        return;
    }
    setBuilding(false);
    // A failed build leaves the plan, the warnings and the preview of the last good one in place;
    // a cancelled one says nothing.
    if (!outcome) {
        QFile::remove(path);
        if (outcome.error().kind != BuildError::Kind::cancelled) {
            // The preview's file is the application's own: a failure to
            // write it is said as the preview's, with the system's reason.
            const QString& description = outcome.error().description;
            const QString ownFile = QStringLiteral("\u201c") + QFileInfo(path).fileName() +
                                    QStringLiteral("\u201d can\u2019t be ");
            if (const qsizetype at = description.indexOf(ownFile); at >= 0) {
                const qsizetype open = description.indexOf(QStringLiteral(" ("), at + ownFile.size());
                fail(QStringLiteral("Couldn\u2019t Write the Preview"),
                     QStringLiteral("The preview couldn\u2019t be written") +
                         (open >= 0 ? description.mid(open) : QStringLiteral(".")));
            } else {
                fail(QStringLiteral("Couldn\u2019t Build the Bundle"),
                     QStringLiteral("Couldn\u2019t build the bundle: ") + description);
            }
        }
        emit buildFinished(G);
        return;
    }
    BuiltBundle& result = *outcome;
    // Set before the plan: a slot of planChanged may call sectionEntry, which reads the two
    // together.
    planSectionIds_ = sectionIds;
    setPlan(std::move(result.plan));
    // Removes the file shown until now; the comparison protects the one just built.
    if (previewPath_ && *previewPath_ != path) QFile::remove(*previewPath_);
    setPreviewPath(path);
    setBuildSeconds(result.seconds);
    setWarnings(std::move(result.warnings));
    setPagesLeftOut(result.pagesLeftOut);
    setFieldsLeftOut(result.unsureFields);
    emit buildFinished(G);
}

bool AppModel::waitForIdle(int timeoutMs) {
    // One deadline covers the loop and the settling after it: of 500 ms with 380 used, the backend
    // gets the remaining 120.
    QDeadlineTimer deadline(timeoutMs);
    while (building_ || exporting_ > 0 || runningBuilds_ > 0 || drawingSamples_ > 0 || readers_ > 0 ||
           titleWorkersRunning()) {
        if (deadline.hasExpired()) return false;
        // Events have to be processed while waiting: the answers are posted to this thread, and
        // without them runningBuilds_ would not fall.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    // What the last builds handed off is still being freed, perhaps.
    return !services_.build || services_.build->settle(static_cast<int>(std::max<qint64>(0, deadline.remainingTime())));
}

void AppModel::beginQuitting() {
    if (quitting_) return;
    // Set before anything is stopped, so that a change made by a slot on the way finds
    // scheduleBuild closed.
    quitting_ = true;
    // Only a build still waiting on its timer is ended here. One that has started keeps building_
    // true until applyBuild gets its answer, so waitForIdle goes on waiting for it.
    if (buildTimer_) {
        services_.timers->cancel(*buildTimer_);
        buildTimer_.reset();
        setBuilding(false);  // scheduled, never started
    }
    cancel_.request_stop();
    cancelExports();
    // The files being read are not taken: the readers stop after the files
    // they read, and nothing waits for them.
    dropReading();
    emit quittingBegan();
}

// Counted, as exports may overlap. Each call needs one endExport, failures included, or
// waitForIdle runs into its timeout.
void AppModel::beginExport() {
    ++exporting_;
    emit exportingChanged();
}

void AppModel::endExport() {
    --exporting_;
    emit exportingChanged();
}

void AppModel::startAnotherBundle() {
    ++sampleTicket_;
    // A go-to request of the bundle before must never move the next one.
    setJump(std::nullopt);
    rebuildNotice_.reset();
    // Cleared before the warnings: with a Saved notice still showing, setWarnings would put the
    // uncounted text in its place.
    setNotice(std::nullopt);
    setWarnings({});
    emit bundleReplaced();
}

// ---- Editing actions -------------------------------------------------------------------------

void AppModel::addSection() {
    // With two sections of which one has a heading, the new one is called "Section 2".
    std::int64_t titled = 0;
    for (const BundleSection& s : project_.sections)
        if (s.hasHeading()) ++titled;  // counted as the dividers count them
    BundleProject p = project_;
    BundleSection section{Uuid::random(), "Section " + std::to_string(titled + 1), true, {}};
    // Taken before the section is moved into the project; the selection below needs it.
    const Uuid id = section.id;
    p.sections.push_back(std::move(section));
    setProject(std::move(p));
    setSelection(id);
    setInspectorTab(InspectorTab::item);
    setInspectorShown(true);
    raiseFocusTitleField();
}

// Removes the section but keeps its documents. Of A, B and C, removing B appends them to A, and
// removing A appends them to B, which is then first. If it was the only section, a new untitled
// one takes them. An unknown id changes nothing.
void AppModel::removeSection(const Uuid& id) {
    BundleProject p = project_;
    auto it = std::find_if(p.sections.begin(), p.sections.end(), [&](const BundleSection& s) { return s.id == id; });
    if (it == p.sections.end()) return;
    const auto index = static_cast<std::size_t>(it - p.sections.begin());
    std::vector<BundleDocument> moved = std::move(it->documents);
    p.sections.erase(it);
    if (!moved.empty()) {
        if (p.sections.empty()) p.sections.push_back(BundleSection{Uuid::random(), "", false, {}});
        BundleSection& target = index == 0 ? p.sections.front() : p.sections[index - 1];
        for (BundleDocument& d : moved) target.documents.push_back(std::move(d));
    }
    // Reached with no sections when the only one was empty: the project keeps at least one, so
    // there is a place for documents.
    if (p.sections.empty()) p.sections.push_back(BundleSection{Uuid::random(), "", false, {}});
    setProject(std::move(p));
}

void AppModel::removeDocuments(const std::set<Uuid>& ids) {
    BundleProject p = project_;
    for (BundleSection& s : p.sections)
        std::erase_if(s.documents, [&](const BundleDocument& d) { return ids.count(d.id) > 0; });
    setProject(std::move(p));
    Sources sources = sources_;
    std::set<Uuid> missing = missing_;
    // Copied after setProject, which may have pruned the suggestions already.
    auto suggestions = titleSuggestions_;
    for (const Uuid& id : ids) {
        sources.erase(id);
        missing.erase(id);
        suggestions.erase(id);
    }
    setSources(std::move(sources));
    setMissing(std::move(missing));
    setTitleSuggestions(std::move(suggestions));
    if (selection_ && ids.count(*selection_)) setSelection(std::nullopt);
}

void AppModel::removeSelection() {
    if (!selection_) return;
    // A copy, because removeDocuments clears selection_ while the id is in use. The id may name a
    // document or a section; one that locate does not find is tried as a section.
    const Uuid id = *selection_;
    if (project_.locate(id))
        removeDocuments({id});
    else
        removeSection(id);
}

void AppModel::moveDocument(const Uuid& id, int offset) {
    const auto at = project_.locate(id);
    if (!at) return;
    BundleProject p = project_;
    const auto s = static_cast<std::size_t>(at->section);
    auto& docs = p.sections[s].documents;
    BundleDocument doc = std::move(docs[static_cast<std::size_t>(at->document)]);
    docs.erase(docs.begin() + at->document);
    // The position is counted with the document already taken out. In [A, B, C], B moved by 1
    // leaves [A, C] and t = 2, the end: [A, C, B]. C moved by 1 gives t = 3, past the end, so it
    // becomes the first of the next section. A moved by -1 goes to the end of the section before.
    // At either end of the bundle it stays in its section.
    const std::int64_t t = at->document + offset;
    if (t < 0) {
        if (s > 0)
            p.sections[s - 1].documents.push_back(std::move(doc));
        else
            docs.insert(docs.begin(), std::move(doc));
    } else if (t > static_cast<std::int64_t>(docs.size())) {
        if (s + 1 >= p.sections.size())
            docs.push_back(std::move(doc));
        else
            p.sections[s + 1].documents.insert(p.sections[s + 1].documents.begin(), std::move(doc));
    } else {
        docs.insert(docs.begin() + t, std::move(doc));
    }
    setProject(std::move(p));
    // The plan is still that of the last finished build, so the jump goes to the page the document
    // has in the preview now shown.
    select(id);
}

// Appends to the end of the target section. An unknown document, its own section or a position out
// of range changes nothing, so no build is scheduled.
void AppModel::moveDocumentToSection(const Uuid& id, std::int64_t target) {
    const auto at = project_.locate(id);
    if (!at || target == at->section || target < 0 || target >= static_cast<std::int64_t>(project_.sections.size()))
        return;
    BundleProject p = project_;
    auto& docs = p.sections[static_cast<std::size_t>(at->section)].documents;
    BundleDocument doc = std::move(docs[static_cast<std::size_t>(at->document)]);
    docs.erase(docs.begin() + at->document);
    p.sections[static_cast<std::size_t>(target)].documents.push_back(std::move(doc));
    setProject(std::move(p));
}

void AppModel::moveSection(const Uuid& id, int offset) {
    const auto& sections = project_.sections;
    auto it = std::find_if(sections.begin(), sections.end(), [&](const BundleSection& s) { return s.id == id; });
    if (it == sections.end()) return;
    const std::int64_t i = it - sections.begin();
    const std::int64_t t = i + offset;
    if (t < 0 || t >= static_cast<std::int64_t>(sections.size())) return;
    BundleProject p = project_;
    // A swap, not a shift: an offset of 2 turns A, B, C into C, B, A. Past either end the call has
    // already returned, without wrapping round.
    std::swap(p.sections[static_cast<std::size_t>(i)], p.sections[static_cast<std::size_t>(t)]);
    setProject(std::move(p));
}

void AppModel::applyPreset(Preset preset) {
    BundleProject p = project_;
    p.apply(preset);
    setProject(std::move(p));
    announce(QString::fromUtf8(std::string(plenwick::title(preset))) + QStringLiteral(" preset applied"));
}

void AppModel::editTitle(const Uuid& id) {
    setSelection(id);
    if (inspectorTab_ != InspectorTab::item) setInspectorTab(InspectorTab::item);
    setInspectorShown(true);
    // Raised last, when the selection, the tab and the inspector are in place for the field to
    // take the focus.
    raiseFocusTitleField();
}

void AppModel::select(std::optional<Uuid> id) {
    setSelection(id);
    if (!id || !plan_) return;
    for (const DocumentEntry& e : plan_->documents) {
        if (e.id == *id) {
            // A document with a tab page is shown from that page, otherwise from its first page.
            jumpToPage(e.tabPage ? *e.tabPage : e.firstPage);
            return;
        }
    }
    if (auto e = sectionEntry(*id)) jumpToPage(e->firstPage);
}

std::optional<SectionEntry> AppModel::sectionEntry(const Uuid& section) const {
    // The plan may be older than the project (after Move Section its
    // positions name other sections): match through the section ids of the
    // project the plan was made from.
    if (!plan_) return std::nullopt;
    // Example: the plan was made from A, B, C and the project is now B, A, C. A is still found at
    // 0 here, which matches the plan's entry with section 0.
    for (std::size_t i = 0; i < planSectionIds_.size(); ++i) {
        if (planSectionIds_[i] != section) continue;
        for (const SectionEntry& e : plan_->sections)
            if (e.section == static_cast<std::int64_t>(i)) return e;
        return std::nullopt;
    }
    return std::nullopt;
}

void AppModel::jumpToPage(std::int64_t page) {
    // The serial tells repeated requests apart: two jumps to page 5 become {5, 1} and {5, 2}, so
    // the second also counts as new after the reader has scrolled away.
    ++serial_;
    emit serialChanged();
    setJump(Jump{page, serial_});
}

}  // namespace plenwick::app
