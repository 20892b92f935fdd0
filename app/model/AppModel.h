#pragma once
// The one application model behind every window, view and menu command. Lives
// on the main thread; every observed field has a change signal that fires
// only on a real change (except `plan`, `jump` and `cancel`, which fire on
// every assignment, and the counters, which fire on every raise).
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QLockFile>
#include <QThreadPool>

#include <atomic>
#include <deque>
#include <functional>
#include <stop_token>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "app/model/Services.h"
#include "model/Model.h"
#include "plan/BundlePlan.h"


namespace plenwick::app {

enum class InspectorTab { bundle, numbers, layout, item };
QString rawValue(InspectorTab tab);
std::optional<InspectorTab> inspectorTabFromRaw(const QString& raw);
QString title(InspectorTab tab);  // "Bundle", "Numbers", "Layout", "Selection"
inline constexpr InspectorTab allInspectorTabs[] = {InspectorTab::bundle, InspectorTab::numbers, InspectorTab::layout,
                                                    InspectorTab::item};

struct Jump {
    std::int64_t page = 0;
    std::int64_t serial = 0;
    bool operator==(const Jump&) const = default;
};

// What the model is made with. Missing services get harmless defaults
// (nothing built, no panels), which suits tests of one area.
struct AppServices {
    std::shared_ptr<BuildBackend> build;
    std::shared_ptr<SourceBackend> sources;
    std::shared_ptr<UiServices> ui;
    std::shared_ptr<Timers> timers;      // default: QTimer
    std::shared_ptr<SettingsStore> settings;  // default: QSettings
    std::shared_ptr<TitleService> titles;
    QString previewFolder;  // default: the user's cache folder + "/PlenwickPreview"
};

class AppModel : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds editDelay{350};

    AppModel(bool persist, AppServices services, QObject* parent = nullptr);
    ~AppModel() override;

    // ---- State -----------------------------------------------------------
    bool persist() const { return persist_; }

    const BundleProject& project() const { return project_; }
    void setProject(BundleProject project);

    const Sources& sources() const { return sources_; }
    void setSources(Sources sources);

    const std::set<Uuid>& missing() const { return missing_; }
    void setMissing(std::set<Uuid> missing);

    const std::optional<Uuid>& selection() const { return selection_; }
    void setSelection(std::optional<Uuid> selection);

    InspectorTab inspectorTab() const { return inspectorTab_; }
    void setInspectorTab(InspectorTab tab);

    bool inspectorShown() const { return inspectorShown_; }
    void setInspectorShown(bool shown);

    std::int64_t focusTitleField() const { return focusTitleField_; }
    void raiseFocusTitleField();

    const std::optional<QString>& projectPath() const { return projectPath_; }
    void setProjectPath(std::optional<QString> path);

    bool edited() const { return edited_; }
    void setEdited(bool edited);

    bool discardConfirmed() const { return discardConfirmed_; }
    void setDiscardConfirmed(bool v) { discardConfirmed_ = v; }

    const std::optional<BundlePlan>& plan() const { return plan_; }
    void setPlan(std::optional<BundlePlan> plan);

    const std::optional<QString>& previewPath() const { return previewPath_; }
    void setPreviewPath(std::optional<QString> path);

    // A preview build is scheduled or running.
    bool building() const { return building_; }
    void setBuilding(bool building);
    // Exports under way (a separate count, so one job's end never hides another's).
    int exporting() const { return exporting_; }

    double progress() const { return progress_; }
    void setProgress(double progress);

    const std::optional<double>& buildSeconds() const { return buildSeconds_; }
    void setBuildSeconds(std::optional<double> seconds);

    const std::vector<Warning>& warnings() const { return warnings_; }
    void setWarnings(std::vector<Warning> warnings);

    std::int64_t pagesLeftOut() const { return pagesLeftOut_; }
    void setPagesLeftOut(std::int64_t n);

    std::int64_t fieldsLeftOut() const { return fieldsLeftOut_; }
    void setFieldsLeftOut(std::int64_t n);

    const std::optional<Jump>& jump() const { return jump_; }
    void setJump(std::optional<Jump> jump);

    std::int64_t serial() const { return serial_; }

    const std::optional<QString>& error() const { return error_; }
    // Clearing the error clears its title and detail too.
    void setError(std::optional<QString> error);
    const std::optional<QString>& errorDetail() const { return errorDetail_; }
    // An error titled by what it says ("Couldn’t Add Documents"), with what
    // exactly went wrong when there is more to tell (empty: nothing).
    void fail(const QString& title, QString error, QString detail = {});
    // The title of the error's alert; empty for an error set without one.
    const QString& errorTitle() const { return errorTitle_; }
    // The titles of failures to add documents and to open a project, also
    // where the shell reports them (files named on the command line).
    static QString addDocumentsTitle() { return QStringLiteral("Couldn’t Add Documents"); }
    static QString openProjectTitle() { return QStringLiteral("Couldn’t Open the Project"); }

    const std::optional<QString>& notice() const { return notice_; }
    void setNotice(std::optional<QString> notice);

    std::int64_t generation() const { return generation_; }
    const std::stop_source& cancel() const { return cancel_; }

    bool suggestTitles() const { return suggestTitles_; }
    void setSuggestTitles(bool on);

    const AIAvailability& aiStatus() const { return aiStatus_; }
    void setAiStatus(AIAvailability status);

    const std::map<Uuid, TitleSuggestion>& titleSuggestions() const { return titleSuggestions_; }
    void setTitleSuggestions(std::map<Uuid, TitleSuggestion> suggestions);

    const std::set<Uuid>& suggestingTitles() const { return suggestingTitles_; }
    void setSuggestingTitles(std::set<Uuid> ids);

    // ---- Small operations --------------------------------------------------
    QString previewFolder() const;  // creates it (0700) on every read
    QString defaultName() const;
    std::optional<DocumentEntry> entry(const Uuid& document) const;
    // The current plan's entry for the section with this id (never by
    // position: the plan may be older than the project).
    std::optional<SectionEntry> sectionEntry(const Uuid& section) const;
    void announce(const QString& text);

    // ---- Preview builds ----------------------------------------------------
    void scheduleBuild(std::chrono::milliseconds delay);

    // ---- Editing actions -----------------------------------------------------
    void addSection();
    void removeSection(const Uuid& id);
    void removeDocuments(const std::set<Uuid>& ids);
    void removeSelection();
    void moveDocument(const Uuid& id, int offset);
    void moveDocumentToSection(const Uuid& id, std::int64_t section);
    void moveSection(const Uuid& id, int offset);
    void applyPreset(Preset preset);
    void editTitle(const Uuid& id);
    void select(std::optional<Uuid> id);
    void jumpToPage(std::int64_t page);

    // ---- Documents and project files -----------------------------------------
    struct ReadSuccess {
        std::shared_ptr<const std::string> bytes;
        SourceKind kind = SourceKind::pdf;
        std::int64_t pageCount = 0;
    };
    struct ReadRefusal {
        QString text;  // "name (reason)"
        // A PDF that the core refused: its bytes as read (an image refused
        // as too large: its stand-in). A build given them refuses them again
        // and its warning says why.
        std::shared_ptr<const std::string> bytes;
    };
    // One file read and checked, or why not. Thread-safe.
    base::Result<ReadSuccess, ReadRefusal> readSource(const QString& path, Paper paper);
    using ReadOutcome = base::Result<ReadSuccess, ReadRefusal>;
    // Threads reading files at once, off the window's thread, when documents
    // are added, a project opens or its documents are read again.
    static constexpr std::size_t kReadThreads = 4;
    // Files are being read (AppModelReading.cpp): the documents added, those
    // of a project being opened, or those read again. Only one reading runs
    // at a time: adding or reading again asked for meanwhile waits for it,
    // in the order asked; opening a project, a new bundle or a sample drops
    // it (what it read is not taken). The model's state changes only when a
    // reading ends, on this thread.
    bool reading() const { return reading_ != nullptr; }
    // Stops the reading under way after the files being read; what they
    // gave is taken, and the model says what was added (or read again).
    void cancelReading();
    // Waits (taking events) until no file is being read and no reader runs;
    // for tests.
    bool waitForReading(int timeoutMs);
    void chooseDocuments();
    void chooseFolder();
    // Adds the files and folders' documents (read off this thread). `done`
    // runs once the documents were stored and what went wrong was said
    // (also after a Cancel), not when the reading was dropped.
    void addDocuments(const QStringList& paths, std::optional<std::int64_t> section = std::nullopt,
                      std::function<void()> done = {});
    // Draws the sample on a worker thread and loads it then, unless another
    // bundle was started or the project changed in the meantime.
    void loadSample(api::SampleName name);
    bool drawingSample() const { return drawingSamples_ > 0; }
    // Replaces the bundle with `project` and its documents' bytes, unedited.
    void loadBundle(BundleProject project, Sources sources);
    void newBundle();
    void chooseProject();
    void openProject(const QString& path);
    bool saveProject();    // false when cancelled or failed
    bool saveProjectAs();  // false when cancelled or failed
    bool confirmDiscard();
    void refreshDocuments();
    void locate(const Uuid& id);
    // “a.pdf”, “a.pdf” and “b.pdf”, …: at most five names, then how many
    // others ("and 3 others").
    static QString quotedNames(const QStringList& names);
    // The section that receives added documents when none is given: the
    // selected section, the selected document's section, else the last.
    std::int64_t insertionSection() const;
    // Whether a file found in a folder being added is a document, by its
    // name or, when that says neither PDF nor image, by its content.
    bool folderDocument(const QString& path) const;

    // ---- Exports ---------------------------------------------------------------
    void exportBundle();
    void exportIndex();
    void exportCSV();
    // The bundle export to a chosen file, without the save panel.
    void exportBundleTo(const QString& path);
    void exportIndexTo(const QString& path);
    void exportCSVTo(const QString& path);
    // Whether an export may write `path`; not over one of the bundle's own
    // documents, the open project file, a named pipe, device or folder, or a
    // read-only file (the sentence why, ending "Choose another name.").
    base::Result<void, QString> checkExportTarget(const QString& path) const;
    // Raises the cancel flag of every running bundle export; each leaves its
    // target as it was.
    void cancelExports();
    // The file name an export suggests: each of : / \ * ? " < > | and the
    // control characters becomes "-" (a colon before a space " -").
    static QString safeFileName(const QString& name);

    // ---- Title suggestions -------------------------------------------------------
    void suggestTitles(const std::vector<Uuid>& ids);
    // The document's suggestion while it still applies.
    std::optional<QString> suggestedTitle(const Uuid& id) const;
    void useSuggestedTitle(const Uuid& id, UndoStack* undo);
    void useAllSuggestedTitles(UndoStack* undo);
    void dismissSuggestedTitle(const Uuid& id);
    void registerTitleUndo(const std::map<Uuid, std::string>& titles, UndoStack* undo);

    // Services, for the application shell and the title-suggestion loop.
    const AppServices& services() const { return services_; }
    QThreadPool& pool() { return pool_; }

    // Waits (processing events) until no preview build is scheduled or
    // running, no export is under way and no title suggestion's worker runs,
    // and what the builds left to be freed is freed; for quitting and tests.
    bool waitForIdle(int timeoutMs);

    // Quitting has begun: the scheduled or running preview build and every
    // export are cancelled, title suggestions stop, and no build starts
    // after this. Repeating it changes nothing.
    void beginQuitting();
    bool quitting() const { return quitting_; }
    // Deletes this run's preview files and their folder; for the end of the
    // process (the model's end does it too).
    void removePreviews();

signals:
    void projectChanged();
    void sourcesChanged();
    void missingChanged();
    void selectionChanged();
    void inspectorTabChanged();
    void inspectorShownChanged();
    void focusTitleFieldChanged();
    void projectPathChanged();
    void editedChanged();
    void planChanged();
    void previewPathChanged();
    void buildingChanged();
    void exportingChanged();
    void progressChanged();
    void buildSecondsChanged();
    void warningsChanged();
    void pagesLeftOutChanged();
    void fieldsLeftOutChanged();
    void jumpChanged();
    void serialChanged();
    void errorChanged();
    void noticeChanged();
    // A sample, a new bundle or another project replaced the bundle.
    void bundleReplaced();
    void generationChanged();
    void cancelChanged();
    void suggestTitlesChanged();
    void aiStatusChanged();
    void titleSuggestionsChanged();
    void suggestingTitlesChanged();
    // A build's result was applied (or it failed); for tests and the status line.
    void buildFinished(std::int64_t generation);
    // A reading began or ended.
    void readingChanged();
    // beginQuitting ran (once).
    void quittingBegan();

private:
    // Whether a title suggestion's worker is still running (AppModelSuggestions.cpp).
    bool titleWorkersRunning() const;
    void projectDidChange(const BundleProject& old);
    void applyBuild(std::int64_t generation, const QString& path, const std::vector<Uuid>& sectionIds,
                    BuildAnswer outcome);
    // Gives each listed document its title; returns the titles they had.
    std::map<Uuid, std::string> swapTitles(const std::map<Uuid, std::string>& titles);
    void beginExport();
    void endExport();
    // Another bundle takes this one's place: its notice and warnings go, and
    // the preview starts again at the first page.
    void startAnotherBundle();
    QString askExportPath(const QString& title, const QString& name, const QString& extension,
                          const QStringList& filters, const QString& message);
    // The plan an index or CSV export writes; none (with `error` set) when
    // the target is refused or planning fails.
    std::optional<BundlePlan> planExport(const QString& title, const QString& prefix, const QString& path);
    // Every document of a project found (through its bookmark, else its
    // path) and whether its file is to be read (AppModelDocuments.cpp).
    struct DocumentWalk;
    DocumentWalk findDocuments(const BundleProject& project, bool refreshing) const;
    // The walk's outcomes (the first `taken` files' outcomes, in order) put
    // into `project` (documents by id: those gone since are left out),
    // `sources` and `missing` (a file found but refused is missing too);
    // documents whose file was not read for a Cancel are left as they were,
    // and counted in `unread`. Gives the number read again.
    std::int64_t takeDocuments(BundleProject& project, const DocumentWalk& walk,
                               const std::vector<std::optional<ReadOutcome>>& outcomes, std::size_t taken,
                               bool refreshing, std::int64_t* unread = nullptr);
    // Reads `paths` at `paper` on up to kReadThreads threads, shown as
    // `text` with its progress and a Cancel; `then` takes the outcomes on
    // this thread once every reader has ended: the first `taken` of them,
    // in the order of `paths`, and whether a Cancel stopped the reading.
    // Without paths `then` runs at once.
    struct Reading;
    using ReadingDone =
        std::function<void(const std::vector<std::optional<ReadOutcome>>& outcomes, std::size_t taken, bool stopped)>;
    void readFiles(const QString& text, std::vector<QString> paths, Paper paper, ReadingDone then);
    // Whether an add or a reading again must wait for the reading under
    // way: then `again` is kept, to run when it ends.
    bool waitsForReading(std::function<void()> again);
    // The reading under way and those waiting are dropped: the bundle they
    // were for is replaced, or the application quits.
    void dropReading();
    void takeOutcome(const std::shared_ptr<Reading>& reading, std::size_t index, ReadOutcome outcome);
    void readerEnded(const std::shared_ptr<Reading>& reading);
    void openDecoded(const QString& path, BundleProject decoded);
    bool saveTo(bool askLocation);
    // Where Open Project… starts: the folder a project was last opened from
    // or saved to (kept in the settings), else the Documents folder.
    QString projectFolder() const;
    void rememberProjectFolder(const QString& projectFile);
    // The Rebuild notice for the documents missing now.
    QString rebuildNoticeText() const;
    // Shows and announces a bundle export's notice, `text`, which counts the
    // warnings listed now; `uncounted` is what it says without that count.
    void showSavedNotice(const QString& text, const QString& uncounted);
    void runBundleExport(const QString& path, BundleProject project, Sources sources, bool allowHidden,
                         std::stop_source flag);
    void finishBundleExport(const QString& path, BuildAnswer outcome, const std::stop_source& flag);

    bool persist_;
    AppServices services_;
    QThreadPool pool_;

    BundleProject project_;
    Sources sources_;
    std::set<Uuid> missing_;
    std::optional<Uuid> selection_;
    InspectorTab inspectorTab_ = InspectorTab::bundle;
    bool inspectorShown_ = true;
    std::int64_t focusTitleField_ = 0;
    std::optional<QString> projectPath_;
    bool edited_ = false;
    bool discardConfirmed_ = false;
    std::optional<BundlePlan> plan_;
    std::optional<QString> previewPath_;
    bool building_ = false;
    int exporting_ = 0;
    QString lastAddFolder_;  // where Add Documents and Add Folder start
    QString lastProjectFolder_;  // where a project was last opened or saved
    double progress_ = 0;
    std::optional<double> buildSeconds_;
    std::vector<Warning> warnings_;
    std::int64_t pagesLeftOut_ = 0;
    std::int64_t fieldsLeftOut_ = 0;
    std::optional<Jump> jump_;
    std::int64_t serial_ = 0;
    std::optional<QString> error_;
    std::optional<QString> errorDetail_;
    QString errorTitle_;
    std::optional<QString> notice_;
    std::optional<std::uint64_t> buildTimer_;
    std::stop_source cancel_{std::nostopstate};
    std::int64_t generation_ = 0;
    std::uint64_t sampleTicket_ = 0;  // the latest sample asked for; another bundle moves it on
    int drawingSamples_ = 0;          // samples being drawn on a worker thread
    bool suggestTitles_ = true;
    AIAvailability aiStatus_;
    std::map<Uuid, TitleSuggestion> titleSuggestions_;
    std::set<Uuid> suggestingTitles_;
    int runningBuilds_ = 0;
    bool quitting_ = false;
    std::set<QString> exportTargets_;                       // files bundle exports are writing
    std::vector<std::stop_source> exportFlags_;  // their stops, for quitting
    std::vector<Uuid> planSectionIds_;  // the sections of the project `plan_` was made from
    std::shared_ptr<Reading> reading_;                 // the reading under way
    std::deque<std::function<void()>> waitingReads_;  // adds and readings again asked for meanwhile
    int readers_ = 0;                                  // readers running, dropped readings' too
    std::vector<std::jthread> readerThreads_;          // joined once none runs, and by the model's end
    std::unique_ptr<QLockFile> previewLock_;  // held while this run's preview folder is in use (another run leaves it)
    // What the last Rebuild found: its count read again and the documents
    // missing before it, so that Locate… can bring its notice up to date.
    struct RebuildNotice {
        std::int64_t readAgain = 0;
        std::set<Uuid> missingBefore;
        std::int64_t unchecked = 0;  // documents left unread by a Cancel
    };
    std::optional<RebuildNotice> rebuildNotice_;
    // The notice of the last bundle export while the warnings it counts are
    // the ones listed: its text, the text without the count, and those warnings.
    struct SavedNotice {
        QString text;
        QString uncounted;
        std::vector<Warning> warnings;
    };
    std::optional<SavedNotice> savedNotice_;
    std::optional<QString> shownRebuildNotice_;  // the Rebuild notice as last shown, to tell it is still up
};

}  // namespace plenwick::app
