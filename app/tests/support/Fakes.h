#pragma once
// Fakes of the model's services: a clock that only moves when told, a build
// backend that records calls and writes small PDFs, a user interface that
// answers from a script and records what it was asked.
#include <QFile>
#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <exception>
#include <new>
#include <vector>

#include "app/model/AppModel.h"
#include "app/model/Services.h"
#include "augurine/FakeModel.h"

namespace plenwick::app::test {

// Warnings of the planner's kind with these sentences.
inline std::vector<Warning> planWarnings(const QStringList& texts) {
    std::vector<Warning> out;
    for (const QString& text : texts) out.push_back({Warning::Kind::plan, std::nullopt, {}, {}, text.toStdString()});
    return out;
}

// Timers that fire only when the test advances the clock.
class FakeTimers : public Timers {
public:
    std::uint64_t start(std::chrono::milliseconds delay, std::function<void()> fire) override {
        const std::uint64_t id = ++next_;
        pending_[id] = Pending{now_ + delay, std::move(fire)};
        return id;
    }
    void cancel(std::uint64_t id) override { pending_.erase(id); }

    // Moves the clock on and fires what came due, in order.
    void advance(std::chrono::milliseconds by) {
        now_ += by;
        for (;;) {
            auto due = pending_.end();
            for (auto it = pending_.begin(); it != pending_.end(); ++it)
                if (it->second.at <= now_ && (due == pending_.end() || it->second.at < due->second.at)) due = it;
            if (due == pending_.end()) return;
            auto fire = std::move(due->second.fire);
            pending_.erase(due);
            fire();
        }
    }
    std::size_t pendingCount() const { return pending_.size(); }

private:
    struct Pending {
        std::chrono::milliseconds at;
        std::function<void()> fire;
    };
    std::chrono::milliseconds now_{0};
    std::uint64_t next_ = 0;
    std::map<std::uint64_t, Pending> pending_;
};

class FakeSettings : public SettingsStore {
public:
    std::optional<QVariant> value(const QString& key) const override {
        auto it = values.find(key);
        if (it == values.end()) return std::nullopt;
        return it->second;
    }
    void setValue(const QString& key, const QVariant& value) override {
        values[key] = value;
        ++writes;
    }
    std::map<QString, QVariant> values;
    int writes = 0;
};

// Answers panels and questions from queues; records every question and
// announcement.
class FakeUi : public UiServices {
public:
    QStringList openFiles(const OpenRequest& r) override {
        opened.push_back(r);
        if (openAnswers.empty()) return {};
        auto a = openAnswers.front();
        openAnswers.pop_front();
        return a;
    }
    // Each answer in turn, as names typed in one panel: a name the request
    // refuses is told (refusedNames) and the panel stays for the next one.
    QString saveFile(const SaveRequest& r) override {
        saved.push_back(r);
        while (!saveAnswers.empty()) {
            auto a = saveAnswers.front();
            saveAnswers.pop_front();
            if (r.refusal) {
                if (auto why = r.refusal(a)) {
                    refusedNames << *why;
                    continue;
                }
            }
            return a;
        }
        return {};
    }
    int ask(const Question& q) override {
        asked.push_back(q);
        dismissedWith.reset();
        // What happens while the question is up (a modal question runs the
        // event loop); a dismissal then gives its answer.
        if (whileAsking) {
            auto run = std::move(whileAsking);
            whileAsking = nullptr;
            run();
            if (dismissedWith) return *dismissedWith;
        }
        if (answers.empty()) return q.cancelButton;
        int a = answers.front();
        answers.pop_front();
        return a;
    }
    void dismissQuestion(int answer) override { dismissedWith = answer; }
    void inform(const Information& i) override { informed.push_back(i); }
    void announce(const QString& text) override { announced << text; }
    void addRecentDocument(const QString& path) override { recent << path; }
    void beginWork(const QString& text, int steps, std::function<void()> cancel) override {
        work << QStringLiteral("begin %1 (%2)").arg(text).arg(steps);
        cancelWork = std::move(cancel);
    }
    void workProgress(int done) override { work << QString::number(done); }
    void endWork() override { work << QStringLiteral("end"); }
    bool working() const override {
        return work.count(QStringLiteral("end")) < work.filter(QStringLiteral("begin ")).count();
    }

    std::deque<QStringList> openAnswers;
    std::deque<QString> saveAnswers;
    std::deque<int> answers;
    std::function<void()> whileAsking;
    std::optional<int> dismissedWith;
    std::vector<OpenRequest> opened;
    std::vector<SaveRequest> saved;
    QStringList refusedNames;  // what the save panel said of the names it refused
    std::vector<Question> asked;
    std::vector<Information> informed;
    QStringList announced;
    QStringList recent;
    QStringList work;  // "begin <text> (<steps>)", each step done, "end"
    std::function<void()> cancelWork;  // the Cancel of the work last begun
};

// A build backend that writes a tiny file per build and can be held back so a
// test decides when a build ends.
class FakeBuildBackend : public BuildBackend {
public:
    BuildAnswer buildPreview(const BundleProject& project, const Sources& sources, const QString& path,
                             std::stop_token stop, const std::optional<QString>& projectFile) override {
        {
            std::lock_guard lock(mutex_);
            previewPaths.push_back(path);
        }
        return build(project, sources, path, false, std::move(stop), projectFile);
    }
    BuildAnswer build(const BundleProject& project, const Sources&, const QString& path, bool allowHidden,
                       std::stop_token stop, const std::optional<QString>& projectFile) override {
        {
            std::unique_lock lock(mutex_);
            ++started;
            builtPaths.push_back(path);
            projectFiles.push_back(projectFile);
            allowHiddenSeen.push_back(allowHidden);
            projects.push_back(project);
            changed_.notify_all();
            changed_.wait(lock, [&] { return !hold || stop.stop_requested(); });
        }
        if (stop.stop_requested() && !finishesAnyway) return BuildError{BuildError::Kind::cancelled, {}};
        if (fail) return BuildError{BuildError::Kind::failed, failText};
        QFile f(path);
        if (f.open(QIODevice::WriteOnly)) f.write("%PDF-1.7\n%fake\n");
        BuiltBundle r;
        r.plan.pages.resize(static_cast<std::size_t>(project.documentCount() + 1));
        for (std::size_t s = 0; s < project.sections.size(); ++s)
            for (std::size_t d = 0; d < project.sections[s].documents.size(); ++d) {
                DocumentEntry e;
                e.id = project.sections[s].documents[d].id;
                e.section = static_cast<std::int64_t>(s);
                e.document = static_cast<std::int64_t>(d);
                e.firstPage = static_cast<std::int64_t>(r.plan.documents.size()) + 1;
                r.plan.documents.push_back(e);
            }
        r.warnings = planWarnings(warnings);
        r.seconds = 0.25;
        r.pagesLeftOut = pagesLeftOut;
        r.hiddenLayers = hiddenLayers && !allowHidden;
        return r;
    }
    PlanAnswer plan(const BundleProject&) override { return BundlePlan{}; }
    base::Result<void, BuildError> renderIndex(const BundleProject&, const BundlePlan&, const QString& path) override {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly)) f.write("%PDF-1.7\n%index\n");
        return {};
    }
    // Whether what the builds left to be freed is freed (unsettled: still
    // being freed, whatever the wait).
    bool settle(int timeoutMs) override {
        std::lock_guard lock(mutex_);
        settleWaits.push_back(timeoutMs);
        return !unsettled;
    }

    void release() {
        std::lock_guard lock(mutex_);
        hold = false;
        changed_.notify_all();
    }
    void waitForStarted(int n) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return started >= n; });
    }
    // Wakes a held build so it can see its stop requested.
    void poke() {
        std::lock_guard lock(mutex_);
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    bool hold = false;
    bool fail = false;
    bool unsettled = false;
    std::vector<int> settleWaits;
    bool finishesAnyway = false;  // past its last look at the stop: a stop comes too late
    bool hiddenLayers = false;
    QString failText = QStringLiteral("Couldn’t create the PDF file.");
    QStringList warnings;
    std::int64_t pagesLeftOut = 0;
    int started = 0;
    std::vector<QString> builtPaths;
    std::vector<QString> previewPaths;  // the builds that asked for the preview's file
    std::vector<std::optional<QString>> projectFiles;  // the project file each build was given
    std::vector<bool> allowHiddenSeen;
    std::vector<BundleProject> projects;
};

// Passes every call to a real source backend and counts the file reads
// (thread-safe, as the backend it stands for).
class CountingSources : public SourceBackend {
public:
    explicit CountingSources(std::shared_ptr<SourceBackend> inner) : inner_(std::move(inner)) {}
    bool isImage(const QString& path) override { return inner_->isImage(path); }
    api::SourceContent contentOf(const QString& path) override { return inner_->contentOf(path); }
    ImagePdfOrRefusal imagePdf(const QString& path, Paper paper) override {
        {
            std::lock_guard<std::mutex> guard(lock_);
            ++reads;
            papers.push_back(paper);
        }
        return inner_->imagePdf(path, paper);
    }
    BytesOrRefusal readFile(const QString& path) override {
        if (!throwFor.isEmpty() && path.endsWith(throwFor)) std::rethrow_exception(thrown);
        {
            std::unique_lock<std::mutex> guard(lock_);
            ++reads;
            mostAtOnce = std::max(mostAtOnce, ++underWay_);
            changed_.notify_all();
            if (atOnce > 0) changed_.wait_for(guard, std::chrono::seconds(1), [&] { return mostAtOnce >= atOnce; });
        }
        auto read = inner_->readFile(path);
        std::lock_guard<std::mutex> guard(lock_);
        --underWay_;
        return read;
    }
    base::Result<std::int64_t, SourceRefusal> checkPdf(const std::shared_ptr<const std::string>& bytes,
                                                       const QString& name) override {
        return inner_->checkPdf(bytes, name);
    }
    api::BuildJob sample(api::SampleName name) override { return inner_->sample(name); }
    std::optional<std::string> firstPageText(const std::shared_ptr<const std::string>& bytes) override {
        return inner_->firstPageText(bytes);
    }
    // Read once the reads are done.
    int reads = 0;
    std::vector<Paper> papers;
    // With atOnce set, a file read waits (a second at most) until that many
    // are under way together; mostAtOnce is the most there were.
    int atOnce = 0;
    int mostAtOnce = 0;
    // A file whose path ends so fails to be read with an exception, as no
    // refusal says: `thrown` (memory running out unless set).
    QString throwFor;
    std::exception_ptr thrown = std::make_exception_ptr(std::bad_alloc());

private:
    std::mutex lock_;
    std::condition_variable changed_;
    int underWay_ = 0;
    std::shared_ptr<SourceBackend> inner_;
};

// A reader that reads a file only once the test lets it: each read of a
// file (as a PDF or as an image) waits until `let` named the file or
// `letAll` ran (ten seconds at most), so a test sees the model between
// files. `started` lists the files whose read began, `finished` those read.
class SlowSources : public CountingSources {
public:
    using CountingSources::CountingSources;
    BytesOrRefusal readFile(const QString& path) override {
        gate(path);
        auto read = CountingSources::readFile(path);
        done(path);
        return read;
    }
    ImagePdfOrRefusal imagePdf(const QString& path, Paper paper) override {
        gate(path);
        auto made = CountingSources::imagePdf(path, paper);
        done(path);
        return made;
    }
    // Lets the read of the file whose name is `name`.
    void let(const QString& name) {
        std::lock_guard guard(gateLock_);
        allowed_.push_back(name);
        opened_.notify_all();
    }
    void letAll() {
        std::lock_guard guard(gateLock_);
        all_ = true;
        opened_.notify_all();
    }
    // Copies of their own (not shared with the lists the readers add to).
    QStringList started() {
        std::lock_guard guard(gateLock_);
        return QStringList(started_.begin(), started_.end());
    }
    QStringList finished() {
        std::lock_guard guard(gateLock_);
        return QStringList(finished_.begin(), finished_.end());
    }

private:
    void gate(const QString& path) {
        const QString name = path.section(QLatin1Char('/'), -1);
        std::unique_lock guard(gateLock_);
        started_ << name;
        opened_.wait_for(guard, std::chrono::seconds(10), [&] { return all_ || allowed_.contains(name); });
    }
    void done(const QString& path) {
        std::lock_guard guard(gateLock_);
        finished_ << path.section(QLatin1Char('/'), -1);
    }
    std::mutex gateLock_;
    std::condition_variable opened_;
    QStringList allowed_, started_, finished_;
    bool all_ = false;
};

// The availability of title suggestions, as the test sets it.
class FakeTitles : public TitleService {
public:
    AIAvailability availability() override {
        ++asked;
        return answer;
    }
    // A model that fails every request: the loop takes documents and lets
    // them go again without a suggestion.
    std::shared_ptr<augurine::AIModel> model() override {
        if (!answer.isAvailable()) return nullptr;
        return std::make_shared<augurine::FakeModel>(augurine::AIFailure(augurine::AIFailure::Kind::error, "no"));
    }
    AIAvailability answer = AIAvailability::unavailable(AIUnavailableReason::runtimeNotRunning);
    int asked = 0;
};

// An undo stack like QUndoStack's: undo and redo walk one list of steps.
class FakeUndo : public UndoStack {
public:
    struct Step {
        QString text;
        std::function<void()> undo, redo;
    };
    void push(const QString& text, std::function<void()> undo, std::function<void()> redo) override {
        steps.resize(index);
        steps.push_back({text, std::move(undo), std::move(redo)});
        ++index;
    }
    void undo() {
        if (index == 0) return;
        --index;
        steps[index].undo();
    }
    void redo() {
        if (index >= steps.size()) return;
        steps[index].redo();
        ++index;
    }
    std::vector<Step> steps;
    std::size_t index = 0;
};

}  // namespace plenwick::app::test
