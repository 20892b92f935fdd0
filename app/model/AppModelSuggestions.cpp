// Title suggestions for documents: one document at a time, the first page's
// text (read by the core through the source backend) and the model's answer
// worked out on a worker thread, every property read and written on the main
// thread.
#include <QCoreApplication>
#include <QMetaObject>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <stop_token>
#include <system_error>
#include <thread>

#include "app/model/AppModel.h"
#include "augurine/TitleSuggester.h"
#include "augurine/TitleText.h"

namespace plenwick::app {

namespace {

constexpr std::chrono::seconds suggestionTimeout{20};
constexpr std::int64_t firstPageLimit = 2500;
// Documents waiting for a model server that is slow to answer: the next
// probe starts this long after the last one gave up, for at most half an hour
// of waiting (each probe takes its budget of seconds too).
constexpr std::chrono::seconds recheckDelay{2};
constexpr int maxRechecks = 360;

// Where workers hand their results to the main thread. The receiver clears
// `target` before it goes, so a worker never posts to an object that is gone;
// what was posted and not yet delivered is dropped with the receiver.
struct Mailbox {
    std::mutex lock;
    QObject* target = nullptr;

    void post(std::function<void()> call) {
        std::lock_guard guard(lock);
        if (target) QMetaObject::invokeMethod(target, std::move(call), Qt::QueuedConnection);
    }
};

// One run: its queue and its own suggester (model and time-out).
struct Run {
    std::vector<Uuid> queue;
    std::size_t next = 0;
    int rechecks = 0;  // probes asked for again while the server was slow to answer
    std::shared_ptr<const augurine::TitleSuggester> suggester;
};

// The runs of one model: a child of the model on the main thread, and the
// owner of their worker threads. Quitting the application raises the stop of
// every request under way (a stopped worker posts nothing); the runs going
// with the model raise it too and join the workers, whose model requests end
// as soon as they are told.
class SuggestionRuns : public QObject {
public:
    explicit SuggestionRuns(AppModel* model) : QObject(model), mailbox(std::make_shared<Mailbox>()) {
        setObjectName(QStringLiteral("titleSuggestionRuns"));
        mailbox->target = this;
        if (auto* app = QCoreApplication::instance())
            connect(app, &QCoreApplication::aboutToQuit, this, [this] { stop.request_stop(); });
        connect(model, &AppModel::quittingBegan, this, [this] { stop.request_stop(); });
        if (model->quitting()) stop.request_stop();
    }
    ~SuggestionRuns() override {
        stop.request_stop();
        {
            std::lock_guard guard(mailbox->lock);
            mailbox->target = nullptr;
        }
        workers.clear();  // joins them
    }

    bool running() const {
        return std::any_of(workers.begin(), workers.end(), [](const Worker& w) { return !w.finished->load(); });
    }

    // Keeps a started worker; joins those that have finished.
    void keep(std::jthread thread, std::shared_ptr<std::atomic<bool>> finished) {
        std::erase_if(workers, [](const Worker& w) { return w.finished->load(); });
        workers.push_back({std::move(thread), std::move(finished)});
    }

    static SuggestionRuns* of(AppModel* model) {
        if (auto* runs = model->findChild<SuggestionRuns*>(QStringLiteral("titleSuggestionRuns"),
                                                           Qt::FindDirectChildrenOnly))
            return runs;
        return new SuggestionRuns(model);
    }

    AppModel* model() const { return static_cast<AppModel*>(parent()); }

    std::stop_source stop;
    std::shared_ptr<Mailbox> mailbox;

private:
    struct Worker {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };
    std::vector<Worker> workers;
};

}  // namespace

bool AppModel::titleWorkersRunning() const {
    const auto* runs =
        findChild<SuggestionRuns*>(QStringLiteral("titleSuggestionRuns"), Qt::FindDirectChildrenOnly);
    return runs && runs->running();
}

namespace {

void leaveSuggesting(AppModel* model, const Uuid& id) {
    if (!model->suggestingTitles().count(id)) return;
    auto ids = model->suggestingTitles();
    ids.erase(id);
    model->setSuggestingTitles(std::move(ids));
}

// Below normal priority, like other background work of the application.
void lowerPriority() { ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10); }

void runTitleSuggestions(SuggestionRuns* runs, std::shared_ptr<Run> run);

// Back on the main thread with one document's outcome.
void finishDocument(SuggestionRuns* runs, const std::shared_ptr<Run>& run, const Uuid& id, const std::string& asked,
                    const std::optional<std::string>& title) {
    AppModel* m = runs->model();
    if (title && !runs->stop.stop_requested()) {
        // Only a document still there, still carrying the title it was asked
        // for, gets the suggestion.
        if (const auto at = m->project().locate(id)) {
            const BundleDocument& d = m->project().sections[at->section].documents[at->document];
            if (d.title == asked) {
                auto suggestions = m->titleSuggestions();
                suggestions[id] = TitleSuggestion{*title, asked};
                m->setTitleSuggestions(std::move(suggestions));
            }
        }
    }
    leaveSuggesting(m, id);
    runTitleSuggestions(runs, run);
}

// The loop: each identifier of the queue in turn, one outstanding at a time.
void runTitleSuggestions(SuggestionRuns* runs, std::shared_ptr<Run> run) {
    AppModel* m = runs->model();
    while (run->next < run->queue.size()) {
        const Uuid id = run->queue[run->next++];
        const auto bytes = m->sources().find(id);
        const auto at = m->project().locate(id);
        if (!m->suggestTitles() || !m->aiStatus().isAvailable() || runs->stop.stop_requested() ||
            bytes == m->sources().end() || !bytes->second || !at) {
            leaveSuggesting(m, id);
            continue;
        }
        const BundleDocument& d = m->project().sections[at->section].documents[at->document];
        const std::string asked = d.title;
        const std::string fileName = d.fileName;
        std::shared_ptr<const std::string> pdf = bytes->second;
        auto mailbox = runs->mailbox;
        const std::stop_token stop = runs->stop.get_token();
        auto suggester = run->suggester;
        // The core reads the page (within a build's page cost); the worker
        // holds the backend it calls.
        std::shared_ptr<SourceBackend> reader = m->services().sources;
        auto finished = std::make_shared<std::atomic<bool>>(false);
        try {
            std::jthread worker([=] {
                struct Finish {
                    std::atomic<bool>& flag;
                    ~Finish() { flag.store(true); }
                } finish{*finished};
                lowerPriority();
                std::optional<std::string> title;
                if (!stop.stop_requested() && reader) {
                    const std::optional<std::string> page = reader->firstPageText(pdf);
                    const auto text = page ? augurine::TitleText::firstPage(*page, firstPageLimit) : std::nullopt;
                    if (text && !stop.stop_requested()) title = suggester->suggest(*text, fileName, stop);
                }
                if (stop.stop_requested()) return;
                mailbox->post([mailbox, run, id, asked, title] {
                    auto* runs = static_cast<SuggestionRuns*>(mailbox->target);
                    if (runs) finishDocument(runs, run, id, asked, title);
                });
            });
            runs->keep(std::move(worker), std::move(finished));
            return;
        } catch (const std::system_error&) {
            leaveSuggesting(m, id);
        }
    }
}

// Starts a run from the event loop with its own suggester.
void startRun(SuggestionRuns* runs, const std::shared_ptr<Run>& run, std::shared_ptr<augurine::AIModel> model) {
    run->suggester = std::make_shared<const augurine::TitleSuggester>(std::move(model), suggestionTimeout);
    QPointer<SuggestionRuns> target(runs);
    QMetaObject::invokeMethod(
        runs,
        [target, run] {
            if (target) runTitleSuggestions(target, run);
        },
        Qt::QueuedConnection);
}

// The documents of a queue that will not run leave without a suggestion.
void release(AppModel* m, const std::shared_ptr<Run>& run) {
    auto ids = m->suggestingTitles();
    for (const Uuid& id : run->queue) ids.erase(id);
    m->setSuggestingTitles(std::move(ids));
}

bool slowToAnswer(const AIAvailability& a) { return a.reason() == AIUnavailableReason::slowToAnswer; }

void afterCheck(SuggestionRuns* runs, const std::shared_ptr<Run>& run, const AIAvailability& found);

// A server that is there but slow to list its models is no answer: the queue
// keeps waiting and asks again a little later, until a probe says yes or no,
// the switch goes off or the application quits.
void checkAgainLater(SuggestionRuns* runs, const std::shared_ptr<Run>& run) {
    AppModel* m = runs->model();
    const auto& services = m->services();
    if (runs->stop.stop_requested() || !m->suggestTitles() || !services.timers || !services.titles ||
        ++run->rechecks > maxRechecks) {
        release(m, run);
        return;
    }
    QPointer<SuggestionRuns> target(runs);
    services.timers->start(recheckDelay, [target, run] {
        if (!target) return;
        AppModel* m = target->model();
        if (target->stop.stop_requested() || !m->suggestTitles() || !m->services().titles) {
            release(m, run);
            return;
        }
        m->services().titles->checkAvailability([target, run](const AIAvailability& found) {
            if (target) afterCheck(target, run, found);
        });
    });
}

// A fresh availability for a queue that waited for it: the run starts, the
// queue waits again for a server slow to answer, or its documents leave
// without a suggestion.
void afterCheck(SuggestionRuns* runs, const std::shared_ptr<Run>& run, const AIAvailability& found) {
    AppModel* m = runs->model();
    if (!(found == m->aiStatus())) m->setAiStatus(found);
    if (slowToAnswer(found)) {
        checkAgainLater(runs, run);
        return;
    }
    std::shared_ptr<augurine::AIModel> model;
    if (found.isAvailable() && m->suggestTitles() && !runs->stop.stop_requested() && m->services().titles)
        model = m->services().titles->model();
    if (model) {
        startRun(runs, run, std::move(model));
        return;
    }
    release(m, run);
}

}  // namespace

void AppModel::suggestTitles(const std::vector<Uuid>& ids) {
    // 1. The model's availability as last found, even with the switch off.
    const AIAvailability now =
        services_.titles ? services_.titles->availability() : augurine::OnDeviceAI::availability();
    if (!(now == aiStatus_)) setAiStatus(now);
    // 2. Only with the switch on; without a title service, only with a model
    // that is available now.
    if (!suggestTitles_ || (!services_.titles && !aiStatus_.isAvailable())) return;
    SuggestionRuns* runs = SuggestionRuns::of(this);
    if (runs->stop.stop_requested()) return;  // quitting
    // 3. The queue: documents with bytes that are in no queue yet.
    auto run = std::make_shared<Run>();
    std::set<Uuid> queued = suggestingTitles_;
    for (const Uuid& id : ids) {
        const auto bytes = sources_.find(id);
        if (bytes == sources_.end() || !bytes->second || queued.count(id)) continue;
        queued.insert(id);
        run->queue.push_back(id);
    }
    if (run->queue.empty()) return;
    // 4. The last answer may be older than a runtime that has just started:
    // the documents wait in the queue for a fresh one, and only a fresh
    // "unavailable" lets them go without a suggestion. A service with nothing
    // fresher answers at once, before anything is queued. A server slow to
    // answer keeps them waiting for the next probe.
    if (!aiStatus_.isAvailable()) {
        auto waiting = std::make_shared<bool>(false);
        auto atOnce = std::make_shared<std::optional<AIAvailability>>();
        QPointer<SuggestionRuns> target(runs);
        services_.titles->checkAvailability([target, run, waiting, atOnce](const AIAvailability& found) {
            if (!*waiting)
                *atOnce = found;
            else if (target)
                afterCheck(target, run, found);
        });
        if (!*atOnce) {
            *waiting = true;
            setSuggestingTitles(std::move(queued));
            return;
        }
        if (!(**atOnce == aiStatus_)) setAiStatus(**atOnce);
        if (slowToAnswer(aiStatus_)) {
            setSuggestingTitles(std::move(queued));
            checkAgainLater(runs, run);
            return;
        }
        if (!aiStatus_.isAvailable()) return;
    }
    // 5. The model; the queue in one change; the run starts from the event loop.
    std::shared_ptr<augurine::AIModel> model =
        services_.titles ? services_.titles->model() : augurine::OnDeviceAI::model();
    if (!model) return;
    setSuggestingTitles(std::move(queued));
    startRun(runs, run, std::move(model));
}

}  // namespace plenwick::app
