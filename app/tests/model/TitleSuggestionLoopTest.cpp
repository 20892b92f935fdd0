// The title suggestion loop through a scripted title model: what is queued,
// what is stored, what a rename or the switch does meanwhile, using the
// results with undo, and closing while a request is under way.
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "app/backend/CoreBackend.h"
#include "app/model/AppModel.h"
#include "support/Fakes.h"
#include "support/RawPdf.h"

namespace plenwick::app {
namespace {

using namespace std::chrono_literals;
using augurine::AIFailure;
using augurine::AIRequest;
using augurine::AIResult;

// Answers {"title": ...} for the first known heading in the prompt. Closed,
// it holds every answer until opened or told to stop.
class ScriptedTitleModel : public augurine::AIModel {
public:
    AIAvailability availability() const override { return AIAvailability::available(); }
    std::int64_t contextSize() const override { return 4096; }
    AIResult<std::string> respond(const AIRequest& request, std::stop_token stop) override {
        std::unique_lock guard(lock_);
        prompts.push_back(request.prompt);
        ++running;
        maxRunning = std::max(maxRunning, running);
        changed_.notify_all();
        changed_.wait_for(guard, stop, 10s, [this] { return open; });
        --running;
        if (stop.stop_requested()) {
            sawStop = true;
            changed_.notify_all();
            return AIFailure(AIFailure::Kind::cancelled, "");
        }
        for (const auto& [heading, title] : {std::pair{"LEASE", "Lease Agreement"}, std::pair{"GIFT", "Deed of Gift"},
                                             std::pair{"DEED", "Deed of Transfer"},
                                             std::pair{"WILL", "Last Will"}})
            if (request.prompt.find(heading) != std::string::npos) return "{\"title\":\"" + std::string(title) + "\"}";
        return AIFailure(AIFailure::Kind::error, "no title");
    }

    void setOpen(bool value) {
        std::lock_guard guard(lock_);
        open = value;
        changed_.notify_all();
    }
    bool waitForRequests(std::size_t n) {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, 5s, [&] { return prompts.size() >= n; });
    }
    bool waitForStop() {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, 5s, [&] { return sawStop; });
    }
    bool stoppedAndIdle() {
        std::lock_guard guard(lock_);
        return sawStop && running == 0;
    }
    std::size_t requestCount() {
        std::lock_guard guard(lock_);
        return prompts.size();
    }

    std::mutex lock_;
    std::condition_variable_any changed_;
    std::vector<std::string> prompts;
    int running = 0;
    int maxRunning = 0;
    bool open = true;
    bool sawStop = false;
};

class ScriptedTitles : public TitleService {
public:
    AIAvailability availability() override {
        ++reads;
        return value;
    }
    std::shared_ptr<augurine::AIModel> model() override { return value.isAvailable() ? scripted : nullptr; }
    // Answers with `value` at once, or, holding, when the test calls.
    void checkAvailability(std::function<void(const AIAvailability&)> done) override {
        if (holdChecks)
            held.push_back(std::move(done));
        else
            done(value);
    }

    AIAvailability value = AIAvailability::available();
    std::shared_ptr<ScriptedTitleModel> scripted = std::make_shared<ScriptedTitleModel>();
    int reads = 0;
    bool holdChecks = false;
    std::vector<std::function<void(const AIAvailability&)>> held;
};

struct LoopHarness {
    QTemporaryDir folder;
    std::shared_ptr<test::FakeUi> ui = std::make_shared<test::FakeUi>();
    std::shared_ptr<ScriptedTitles> titles = std::make_shared<ScriptedTitles>();
    std::shared_ptr<test::FakeTimers> timers = std::make_shared<test::FakeTimers>();
    std::unique_ptr<AppModel> model;
    std::map<std::string, Uuid> ids;

    LoopHarness() {
        AppServices s;
        s.ui = ui;
        s.timers = timers;
        s.settings = std::make_shared<test::FakeSettings>();
        s.titles = titles;
        s.sources = makeCoreSourceBackend();
        s.previewFolder = folder.path();
        model = std::make_unique<AppModel>(false, s);
    }
    // Documents titled as given, each with a one-page PDF of `pageText`
    // ("-" for a document whose bytes are missing).
    void add(const std::vector<std::pair<std::string, std::string>>& documents) {
        BundleProject p = model->project();
        Sources sources = model->sources();
        for (const auto& [title, pageText] : documents) {
            BundleDocument d;
            d.title = title;
            d.fileName = title + ".pdf";
            d.pageCount = 1;
            ids[title] = d.id;
            p.sections[0].documents.push_back(d);
            if (pageText != "-") sources[d.id] = std::make_shared<const std::string>(test::onePagePdf(pageText));
        }
        model->setProject(p);
        model->setSources(sources);
    }
    std::vector<Uuid> idsOf(const std::vector<std::string>& titles) const {
        std::vector<Uuid> out;
        for (const auto& t : titles) out.push_back(ids.at(t));
        return out;
    }
    bool finish() {
        return QTest::qWaitFor([&] { return model->suggestingTitles().empty(); }, 5000);
    }
    std::string titleOf(const std::string& key) const {
        const auto at = model->project().locate(ids.at(key));
        return at ? model->project().sections[at->section].documents[at->document].title : "<gone>";
    }
};

TEST(TitleLoop, SwitchOffOrUnavailableOnlyRefreshesTheStatus) {
    LoopHarness h;
    h.add({{"lease", "LEASE AGREEMENT between landlord and tenant"}});
    AppModel& m = *h.model;
    EXPECT_TRUE(m.aiStatus().isAvailable());  // read when the model was made

    h.titles->value = AIAvailability::unavailable(AIUnavailableReason::modelNotReady);
    m.suggestTitles(h.idsOf({"lease"}));
    EXPECT_EQ(m.aiStatus(), h.titles->value);
    EXPECT_TRUE(m.suggestingTitles().empty());

    m.setSuggestTitles(false);
    h.titles->value = AIAvailability::available();
    QSignalSpy status(&m, &AppModel::aiStatusChanged);
    m.suggestTitles(h.idsOf({"lease"}));
    EXPECT_EQ(status.count(), 1);  // refreshed with the switch off too
    EXPECT_TRUE(m.aiStatus().isAvailable());
    EXPECT_TRUE(m.suggestingTitles().empty());
    m.suggestTitles(h.idsOf({"lease"}));
    EXPECT_EQ(status.count(), 1);  // told only of a change
    QTest::qWait(50);
    EXPECT_EQ(h.titles->scripted->requestCount(), 0u);
    EXPECT_TRUE(m.titleSuggestions().empty());
}

TEST(TitleLoop, AStaleUnavailableIsCheckedAfreshBeforeADocumentIsSkipped) {
    LoopHarness h;
    h.add({{"lease", "LEASE AGREEMENT between landlord and tenant"},
           {"deed", "DEED OF TRANSFER of the house"},
           {"will", "LAST WILL AND TESTAMENT of Mary Ann Jones"}});
    AppModel& m = *h.model;
    ScriptedTitles& titles = *h.titles;
    const auto notRunning = AIAvailability::unavailable(AIUnavailableReason::runtimeNotRunning);
    titles.holdChecks = true;

    // Last found not running; the runtime has started since.
    titles.value = notRunning;
    m.suggestTitles(h.idsOf({"lease"}));
    EXPECT_EQ(m.aiStatus(), notRunning);
    EXPECT_EQ(m.suggestingTitles(), std::set<Uuid>{h.ids["lease"]});  // waits for the fresh answer
    ASSERT_EQ(titles.held.size(), 1u);
    m.suggestTitles(h.idsOf({"lease"}));  // waiting already: not again
    EXPECT_EQ(titles.held.size(), 1u);
    titles.value = AIAvailability::available();
    titles.held[0](titles.value);
    EXPECT_TRUE(m.aiStatus().isAvailable());
    ASSERT_TRUE(h.finish());
    EXPECT_EQ(m.suggestedTitle(h.ids["lease"]), QStringLiteral("Lease Agreement"));

    // A fresh "not running" lets the document go without a request, and so
    // does a fresh "available" once the switch is off.
    titles.value = notRunning;
    m.suggestTitles(h.idsOf({"deed"}));
    m.suggestTitles(h.idsOf({"will"}));
    ASSERT_EQ(titles.held.size(), 3u);
    titles.held[1](notRunning);
    EXPECT_EQ(m.suggestingTitles(), std::set<Uuid>{h.ids["will"]});
    m.setSuggestTitles(false);
    titles.value = AIAvailability::available();
    titles.held[2](titles.value);
    EXPECT_TRUE(m.suggestingTitles().empty());
    m.suggestTitles(h.idsOf({"deed"}));  // the switch is off: nothing to check
    EXPECT_EQ(titles.held.size(), 3u);
    QTest::qWait(50);
    EXPECT_EQ(titles.scripted->requestCount(), 1u);

    // An answer that comes after the model has gone is dropped.
    m.setSuggestTitles(true);
    titles.value = notRunning;
    m.suggestTitles(h.idsOf({"deed"}));
    ASSERT_EQ(titles.held.size(), 4u);
    h.model.reset();
    titles.held[3](AIAvailability::available());
    QTest::qWait(50);
    EXPECT_EQ(titles.scripted->requestCount(), 1u);
}

// A server that takes longer than the probe's budget is there, only slow:
// documents added meanwhile wait for the next probe that answers, whether the
// slow answer came at once or after a wait, and go only at a real "no", the
// switch turned off or quitting.
TEST(TitleLoop, DocumentsWaitWhileTheServerIsSlowToAnswer) {
    LoopHarness h;
    h.add({{"lease", "LEASE AGREEMENT between landlord and tenant"},
           {"deed", "DEED OF TRANSFER of the house"},
           {"will", "LAST WILL AND TESTAMENT of Mary Ann Jones"}});
    AppModel& m = *h.model;
    ScriptedTitles& titles = *h.titles;
    const auto slow = AIAvailability::unavailable(AIUnavailableReason::slowToAnswer);

    titles.value = slow;  // answered at once
    m.suggestTitles(h.idsOf({"lease"}));
    EXPECT_EQ(m.aiStatus(), slow);
    EXPECT_EQ(m.suggestingTitles(), std::set<Uuid>{h.ids["lease"]});
    for (int probe = 0; probe < 3; ++probe) h.timers->advance(2s);  // still slow: still waiting
    EXPECT_EQ(m.suggestingTitles(), std::set<Uuid>{h.ids["lease"]});
    titles.value = AIAvailability::available();
    h.timers->advance(2s);
    EXPECT_TRUE(m.aiStatus().isAvailable());
    ASSERT_TRUE(h.finish());
    EXPECT_EQ(m.suggestedTitle(h.ids["lease"]), QStringLiteral("Lease Agreement"));

    // Answered after a wait; then a real "not running" lets the document go.
    titles.holdChecks = true;
    titles.value = slow;
    m.setAiStatus(slow);
    m.suggestTitles(h.idsOf({"deed"}));
    ASSERT_EQ(titles.held.size(), 1u);
    titles.held[0](slow);
    EXPECT_EQ(m.suggestingTitles(), std::set<Uuid>{h.ids["deed"]});
    h.timers->advance(2s);
    ASSERT_EQ(titles.held.size(), 2u);
    titles.held[1](AIAvailability::unavailable(AIUnavailableReason::runtimeNotRunning));
    EXPECT_TRUE(m.suggestingTitles().empty());
    EXPECT_EQ(h.timers->pendingCount(), 0u);

    // Quitting ends the wait: no probe is asked for again.
    titles.holdChecks = false;
    titles.value = slow;
    m.suggestTitles(h.idsOf({"will"}));
    EXPECT_EQ(m.suggestingTitles(), std::set<Uuid>{h.ids["will"]});
    m.beginQuitting();
    h.timers->advance(2s);
    EXPECT_TRUE(m.suggestingTitles().empty());
    EXPECT_EQ(h.timers->pendingCount(), 0u);
    EXPECT_EQ(titles.scripted->requestCount(), 1u);  // the lease alone
}

TEST(TitleLoop, SuggestsFromEachFirstPageOneDocumentAtATime) {
    LoopHarness h;
    h.add({{"lease", "LEASE AGREEMENT between landlord and tenant"},
           {"scan", ""},
           {"deed", "DEED OF TRANSFER of the house at 4 Mill Lane"},
           {"nobytes", "-"}});
    AppModel& m = *h.model;
    QSignalSpy queued(&m, &AppModel::suggestingTitlesChanged);
    m.suggestTitles(h.idsOf({"lease", "scan", "deed", "nobytes", "lease"}));
    EXPECT_EQ(m.suggestingTitles(), (std::set<Uuid>{h.ids["lease"], h.ids["scan"], h.ids["deed"]}));
    EXPECT_EQ(queued.count(), 1);  // queued in one change
    m.suggestTitles(h.idsOf({"lease"}));  // already queued: not again
    EXPECT_EQ(queued.count(), 1);

    ASSERT_TRUE(h.finish());
    const std::map<Uuid, TitleSuggestion> expected = {{h.ids["lease"], {"Lease Agreement", "lease"}},
                                                      {h.ids["deed"], {"Deed of Transfer", "deed"}}};
    EXPECT_EQ(m.titleSuggestions(), expected);  // the scan without text gets none
    auto& model = *h.titles->scripted;
    ASSERT_EQ(model.requestCount(), 2u);
    EXPECT_NE(model.prompts[0].find("File name: lease.pdf"), std::string::npos);
    EXPECT_NE(model.prompts[0].find("LEASE AGREEMENT between landlord and tenant"), std::string::npos);
    EXPECT_EQ(model.maxRunning, 1);
    EXPECT_EQ(m.suggestedTitle(h.ids["lease"]), QStringLiteral("Lease Agreement"));
    EXPECT_TRUE(h.ui->announced.isEmpty());  // suggestions are not announced
}

TEST(TitleLoop, ADocumentRenamedMeanwhileGetsNothing) {
    LoopHarness h;
    h.add({{"lease", "LEASE AGREEMENT between landlord and tenant"}, {"deed", "DEED OF TRANSFER of the house"}});
    AppModel& m = *h.model;
    h.titles->scripted->setOpen(false);
    m.suggestTitles(h.idsOf({"lease", "deed"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.titles->scripted->requestCount() == 1; }, 5000));

    BundleProject p = m.project();
    p.sections[0].documents[0].title = "Tenancy";
    m.setProject(p);
    h.titles->scripted->setOpen(true);
    ASSERT_TRUE(h.finish());
    EXPECT_EQ(m.titleSuggestions(), (std::map<Uuid, TitleSuggestion>{{h.ids["deed"], {"Deed of Transfer", "deed"}}}));
    EXPECT_EQ(h.titleOf("lease"), "Tenancy");
}

TEST(TitleLoop, SwitchingOffLetsTheCurrentDocumentFinishAndSkipsTheRest) {
    LoopHarness h;
    h.add({{"lease", "LEASE AGREEMENT between landlord and tenant"},
           {"deed", "DEED OF TRANSFER of the house"},
           {"will", "LAST WILL AND TESTAMENT of Mary Ann Jones"}});
    AppModel& m = *h.model;
    h.titles->scripted->setOpen(false);
    m.suggestTitles(h.idsOf({"lease", "deed", "will"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.titles->scripted->requestCount() == 1; }, 5000));
    m.setSuggestTitles(false);
    h.titles->scripted->setOpen(true);
    ASSERT_TRUE(h.finish());  // the skipped ones leave the queue too
    EXPECT_EQ(m.titleSuggestions(), (std::map<Uuid, TitleSuggestion>{{h.ids["lease"], {"Lease Agreement", "lease"}}}));
    EXPECT_EQ(h.titles->scripted->requestCount(), 1u);
}

TEST(TitleLoop, UseTitlesOfARunIsOneUndoStep) {
    LoopHarness h;
    h.add({{"lease", "LEASE AGREEMENT between landlord and tenant"},
           {"deed", "DEED OF TRANSFER of the house"},
           {"will", "LAST WILL AND TESTAMENT of Mary Ann Jones"},
           {"other", "DEED OF GIFT of the garden"}});
    AppModel& m = *h.model;
    m.suggestTitles(h.idsOf({"lease", "deed", "will"}));
    ASSERT_TRUE(h.finish());
    ASSERT_EQ(m.titleSuggestions().size(), 3u);

    test::FakeUndo undo;
    QSignalSpy changes(&m, &AppModel::projectChanged);
    m.useAllSuggestedTitles(&undo);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(h.titleOf("lease") + "," + h.titleOf("deed") + "," + h.titleOf("will"),
              "Lease Agreement,Deed of Transfer,Last Will");
    ASSERT_EQ(undo.steps.size(), 1u);
    EXPECT_EQ(undo.steps[0].text, "Use Suggested Titles");
    EXPECT_EQ(h.ui->announced.back(), "Used 3 suggested titles");

    undo.undo();
    EXPECT_EQ(h.titleOf("lease") + "," + h.titleOf("deed") + "," + h.titleOf("will"), "lease,deed,will");
    EXPECT_TRUE(m.titleSuggestions().empty());  // undo does not bring them back
    undo.redo();
    EXPECT_EQ(h.titleOf("will"), "Last Will");
    EXPECT_TRUE(m.titleSuggestions().empty());

    // One applying suggestion: the singular name and announcement.
    m.suggestTitles(h.idsOf({"other"}));
    ASSERT_TRUE(h.finish());
    m.useAllSuggestedTitles(&undo);
    EXPECT_EQ(h.titleOf("other"), "Deed of Gift");
    ASSERT_EQ(undo.steps.size(), 2u);
    EXPECT_EQ(undo.steps[1].text, "Use Suggested Title");
    EXPECT_EQ(h.ui->announced.back(), "Used 1 suggested title");
    undo.undo();
    EXPECT_EQ(h.titleOf("other"), "other");
}

// The worker belongs to the model: when the model has gone, its request has
// been stopped and its thread has ended, within a moment.
TEST(TitleLoop, ClosingStopsTheRequestUnderWayAndJoinsItsWorker) {
    LoopHarness h;
    h.add({{"lease", "LEASE AGREEMENT between landlord and tenant"}});
    auto scripted = h.titles->scripted;
    scripted->setOpen(false);  // would hold its answer for 10 seconds
    h.model->suggestTitles(h.idsOf({"lease"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return scripted->requestCount() == 1; }, 5000));

    const auto began = std::chrono::steady_clock::now();
    h.model.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - began, 1s);
    EXPECT_TRUE(scripted->stoppedAndIdle());
    QTest::qWait(50);  // nothing is delivered to the model that is gone
}

TEST(TitleLoop, QuittingStopsTheRequestUnderWayAndQueuesNothingMore) {
    LoopHarness h;
    h.add({{"lease", "LEASE AGREEMENT between landlord and tenant"}, {"will", "LAST WILL of the testator"}});
    auto scripted = h.titles->scripted;
    scripted->setOpen(false);
    h.model->suggestTitles(h.idsOf({"lease"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return scripted->requestCount() == 1; }, 5000));

    // A worker asking the model counts as work under way: the quit's wait
    // sees it, and sees it end once quitting has stopped it.
    EXPECT_FALSE(h.model->waitForIdle(100));
    h.model->beginQuitting();
    EXPECT_TRUE(h.model->waitForIdle(5000));
    EXPECT_TRUE(scripted->stoppedAndIdle());
    h.model->suggestTitles(h.idsOf({"will"}));
    EXPECT_FALSE(h.model->suggestingTitles().count(h.ids.at("will")));
    QTest::qWait(50);
    EXPECT_EQ(scripted->requestCount(), 1u);
}

}  // namespace
}  // namespace plenwick::app
