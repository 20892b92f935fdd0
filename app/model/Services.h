#pragma once
// The interfaces the application model owns. The application fills them with
// the real thing (the core, Qt panels, QSettings, QTimer); tests hand in fakes.
#include <QString>
#include <QStringList>
#include <QVariant>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <stop_token>
#include <variant>
#include <vector>

#include "api/Build.h"
#include "api/SourceLoader.h"
#include "base/Result.h"
#include "model/Model.h"
#include "model/SourceRefusal.h"
#include "model/Uuid.h"
#include "augurine/Model.h"
#include "plan/BuiltBundle.h"
#include "plan/BundlePlan.h"
#include "app/model/TitleSuggestions.h"

namespace plenwick::app {

// ---- Building -------------------------------------------------------------

// A bundle built, as the core's facade answers it (plan/BuiltBundle.h).
using plenwick::BuiltBundle;

// Why a build, a plan or an index wrote nothing.
struct BuildError {
    enum class Kind { cancelled, failed };
    Kind kind = Kind::failed;
    // The sentence for the user, to follow "Couldn't build the bundle: " or
    // "Couldn't save the PDF: ".
    QString description;
};

// What a build or a plan gives back: the bundle (or plan), or why none.
using BuildAnswer = base::Result<BuiltBundle, BuildError>;
using PlanAnswer = base::Result<BundlePlan, BuildError>;

// Plans and renders through the core. Safe to call from several threads at
// once, each call with its own arguments.
class BuildBackend {
public:
    virtual ~BuildBackend() = default;
    // Plans `project` and writes the bundle to `path` (atomically: an old file
    // there is replaced only by a complete one). `projectFile` is the open
    // project's file, if it has one: relative document paths start from its
    // folder, and the bundle is never written over it or over a document.
    virtual BuildAnswer build(const BundleProject& project, const Sources& sources, const QString& path,
                               bool allowHidden, std::stop_token stop,
                               const std::optional<QString>& projectFile) = 0;
    // As build, for the preview's file: the same pages, written sooner in a
    // larger file (its objects are not packed; core/api/Build.h). Nothing
    // but the preview reads it.
    virtual BuildAnswer buildPreview(const BundleProject& project, const Sources& sources, const QString& path,
                                     std::stop_token stop, const std::optional<QString>& projectFile) {
        return build(project, sources, path, false, std::move(stop), projectFile);
    }
    virtual PlanAnswer plan(const BundleProject& project) = 0;
    // The index pages alone.
    virtual base::Result<void, BuildError> renderIndex(const BundleProject& project, const BundlePlan& plan,
                                                       const QString& path) = 0;
    // Waits, at most `timeoutMs`, for what finished builds left to be freed
    // in the background; whether nothing is left. The program's end asks
    // this before it tears down the libraries that freeing uses.
    virtual bool settle(int /*timeoutMs*/) { return true; }
};

// ---- Reading sources --------------------------------------------------------

// A file's bytes, or why the file cannot be a document (the core's refusal,
// worded for the user).
using BytesOrRefusal = base::Result<std::shared_ptr<const std::string>, SourceRefusal>;

// A photo or scan made into a PDF: its bytes and its pages (a page for each
// frame of a multi-page scan).
struct ImagePdf {
    std::shared_ptr<const std::string> bytes;
    std::int64_t pageCount = 0;
};
using ImagePdfOrRefusal = base::Result<ImagePdf, SourceRefusal>;

// isImage, imagePdf, readFile and checkPdf are called on several threads at
// once (a project's files are read in parallel when it opens): thread-safe.
class SourceBackend {
public:
    virtual ~SourceBackend() = default;
    // Whether the file's extension names an image type we read.
    virtual bool isImage(const QString& path) = 0;
    // What a file whose name says neither PDF nor image is by its first
    // bytes (not a regular file, or unreadable: unknown).
    virtual api::SourceContent contentOf(const QString& path) = 0;
    // A photo or scan made into a PDF at `paper`, a page for each of its
    // pictures (the frames of a multi-page TIFF).
    virtual ImagePdfOrRefusal imagePdf(const QString& path, Paper paper) = 0;
    // The whole file (not a regular file, too large or gone: refused).
    virtual BytesOrRefusal readFile(const QString& path) = 0;
    // Opens the bytes as the core checks a source (no restriction allowed):
    // the page count, or the refusal of the file named `name`.
    virtual base::Result<std::int64_t, SourceRefusal> checkPdf(const std::shared_ptr<const std::string>& bytes,
                                                               const QString& name) = 0;
    // A ready-made sample's project and documents' bytes, drawn on the
    // calling thread (a worker's: drawing takes a while).
    virtual api::BuildJob sample(api::SampleName name) = 0;
    // The text of a PDF's first page as the core reads page text, within the
    // page cost a build allows (none, at once, for a page over it; none when
    // the bytes do not open, nor when it could not be read for memory or a
    // fault). Called on worker threads: thread-safe.
    virtual std::optional<std::string> firstPageText(const std::shared_ptr<const std::string>& bytes) = 0;
};

// ---- The user interface seen from the model ---------------------------------

struct OpenRequest {
    QString title;
    QString message;
    QStringList nameFilters;  // e.g. "PDFs and images (*.pdf *.PDF ...)"
    bool folders = false;     // choose one folder instead of files
    bool multiple = false;
    QString folder;           // where the panel starts; empty: the panel's own choice
};

struct SaveRequest {
    QString title;
    QString suggestedName;  // file name with its extension
    QString extension;      // "pdf", "csv", "plenwick": appended when missing
    QStringList nameFilters;
    QString message;        // shown in the panel
    QString folder;         // where the panel starts; empty: the Documents folder
    // Why the caller would refuse to write the chosen file (one of the
    // bundle's documents, a named pipe, a read-only file), as a sentence:
    // the panel says it and stays open for another name, before any
    // question about replacing the file. None: every file may be written.
    std::function<std::optional<QString>(const QString& path)> refusal;
};

struct Question {
    QString title;
    QString message;
    QStringList buttons;  // the first is the default; the answer is its index
    int cancelButton = -1;  // the index Escape gives, -1 for none
};

// A message that tells, without anything having gone wrong: shown as
// information, titled for what it says.
struct Information {
    QString title;    // the heading, e.g. "No documents found"
    QString message;
};

class UiServices {
public:
    virtual ~UiServices() = default;
    virtual QStringList openFiles(const OpenRequest& request) = 0;  // empty on Cancel
    virtual QString saveFile(const SaveRequest& request) = 0;       // empty on Cancel
    virtual int ask(const Question& question) = 0;                   // modal
    // Closes the question being asked, if any, as if `answer` were chosen:
    // what it asked about no longer holds.
    virtual void dismissQuestion(int answer) { (void)answer; }
    // Shows the information over the window without waiting for it to be read.
    // (What went wrong is the model's `error`, shown as an error.)
    virtual void inform(const Information& information) = 0;
    virtual void announce(const QString& text) = 0;
    virtual void addRecentDocument(const QString& path) = 0;

    // Work the user waits for while the window goes on (the documents added
    // or opened, read off the window's thread): `beginWork` shows that it is
    // going on and how far it is (`workProgress`: `done` of the `steps`
    // begun), with a Cancel that calls `cancel` (none: nothing to cancel);
    // `endWork` ends it. Nothing here blocks: the window keeps painting and
    // taking input meanwhile.
    virtual void beginWork(const QString& text, int steps, std::function<void()> cancel) {
        (void)text;
        (void)steps;
        (void)cancel;
    }
    virtual void workProgress(int done) { (void)done; }
    virtual void endWork() {}
    // Between beginWork and endWork.
    virtual bool working() const { return false; }
};

// ---- Time and settings ----------------------------------------------------------

// Single-shot timers on the main thread. `cancel` of a fired or unknown id
// does nothing.
class Timers {
public:
    virtual ~Timers() = default;
    virtual std::uint64_t start(std::chrono::milliseconds delay, std::function<void()> fire) = 0;
    virtual void cancel(std::uint64_t id) = 0;
};

class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    virtual std::optional<QVariant> value(const QString& key) const = 0;
    virtual void setValue(const QString& key, const QVariant& value) = 0;
};

// ---- Title suggestions --------------------------------------------------------------

// The title model's availability and the suggestion records are the
// language-model module's own types.
using augurine::AIAvailability;
using augurine::AIUnavailableReason;

// The undo stack of the window a view stands in. `push` records a step that
// is already done: `undo` takes it back, `redo` does it again.
class UndoStack {
public:
    virtual ~UndoStack() = default;
    virtual void push(const QString& text, std::function<void()> undo, std::function<void()> redo) = 0;
};

// The language model behind title suggestions, seen from the model. Used on
// the main thread only; the model it hands out is used on worker threads.
class TitleService {
public:
    virtual ~TitleService() = default;
    // The model's availability as last found. Never blocks: a stale value is
    // refreshed in the background, and the change handler tells of the new one.
    virtual AIAvailability availability() = 0;
    // The model for one run of suggestions; none unless it is available.
    virtual std::shared_ptr<augurine::AIModel> model() { return nullptr; }
    // Finds the availability afresh without blocking and calls `done` once on
    // the main thread with it (availability() gives it from then on). A
    // service with nothing fresher than availability() calls at once.
    virtual void checkAvailability(std::function<void(const AIAvailability&)> done) { done(availability()); }
    // Called on the main thread whenever availability() would now give
    // another value.
    virtual void setChangeHandler(std::function<void()> handler) { (void)handler; }
};

}  // namespace plenwick::app
