/*
 * Checks that a session turns one model call into exactly one outcome: the answer, a failure of
 * the model, a time-out or the caller's cancellation. Two local models block until they are told
 * to stop, so the tests can see that the stop reaches them and that the call doesn't return while
 * the model still runs. The later tests follow a request through the session: what is sent to the
 * model, how a structured answer is parsed, checked against the schema and decoded, and how much
 * prompt fits into the context.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <thread>

#include "augurine/FakeModel.h"
#include "augurine/Session.h"

using namespace augurine;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// A model that waits until it is told to stop (or an hour passes) and records
// that it was stopped.
class StoppableModel : public AIModel {
public:
    AIAvailability availability() const override { return AIAvailability::available(); }
    std::int64_t contextSize() const override { return 4096; }
    AIResult<std::string> respond(const AIRequest&, std::stop_token stop) override {
        // Lets a test wait until the model is really inside the call before it cancels.
        started.store(true);
        std::mutex m;
        std::condition_variable_any cv;
        std::unique_lock guard(m);
        // The predicate never holds and nothing notifies cv, so only the stop token or the hour
        // can end this wait.
        cv.wait_for(guard, stop, 1h, [] { return false; });
        {
            // The flag is set under the lock that waitUntilStopped() holds while testing it, so
            // the notification can't slip in between its test and its sleep.
            std::lock_guard g(lock);
            stopped = stop.stop_requested();
        }
        changed.notify_all();
        return AIFailure(AIFailure::Kind::cancelled, "");
    }
    // Waits (generously) until the model saw its stop request.
    bool waitUntilStopped() {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, 60s, [this] { return stopped; });
    }
    std::atomic<bool> started{false};

private:
    // Guards stopped, which the model's thread writes and the test's thread reads. The started
    // flag is polled without this lock and is therefore atomic.
    std::mutex lock;
    std::condition_variable changed;
    bool stopped = false;
};

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// What generate<Title>() needs from an answer type: schema() for the request and the check, and
// from_json(), found through the type's namespace, for decoding.
struct Title {
    std::string title;
    static const AISchema& schema() {
        static const AISchema s = AISchema::object({AIField("title", AISchema::string())});
        return s;
    }
};
// at() throws when the key is missing, but the schema check has refused such an answer before
// decoding starts.
void from_json(const nlohmann::json& j, Title& t) { j.at("title").get_to(t.title); }

}  // namespace

// Generous bounds throughout: a loaded two-core machine must never fail these.
TEST(Race, AnswerWithinTheTimeOutReachesTheCaller) {
    AISession session(std::make_shared<FakeModel>("hello"), "be brief", 60s);
    const auto result = session.text("hi", 10);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result.value(), "hello");
}

TEST(Race, FarOffTimeOutDoesNotFireAtOnce) {
    auto model = std::make_shared<FakeModel>("hello", FakeModel::Delay(0.2));
    // Adding this duration to the present time would overflow a nanosecond count and could give a
    // deadline in the past. The model's delay of 0.2 seconds gives such a false time-out the
    // chance to show.
    AISession session(model, "i", std::chrono::nanoseconds::max());
    const auto result = session.text("hi", 10);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result.value(), "hello");
}

TEST(Race, ModelFailureArrivesAtOnceWithoutWaitingForTheTimeOut) {
    // The delay and the time-out are both an hour, so the call stays under the bound of 60 seconds
    // only if the unavailable state is reported without waiting for either.
    auto model = std::make_shared<FakeModel>(AIAvailability::unavailable(AIUnavailableReason::runtimeNotRunning), 4096,
                                             FakeModel::Delay(3600), false,
                                             [](const AIRequest&) { return AIResult<std::string>("never"); });
    AISession session(model, "i", 3600s);
    const auto start = Clock::now();
    const auto result = session.text("p", 10);
    EXPECT_LT(seconds(Clock::now() - start), 60.0);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(),
              AIFailure(AIFailure::Kind::unavailable, english(AIUnavailableReason::runtimeNotRunning)));
}

TEST(Race, AlreadyCancelledCallerFailsAtOnceAndNothingIsAsked) {
    auto model = std::make_shared<FakeModel>("x");
    AISession session(model, "i", 60s);
    std::stop_source source;
    // The stop comes before the call, and the model's empty request list shows that it was never
    // asked.
    source.request_stop();
    const auto result = session.text("p", 10, source.get_token());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), AIFailure(AIFailure::Kind::cancelled, ""));
    EXPECT_TRUE(model->requests().empty());
}

TEST(Race, CancellingDuringTheRequestEndsItAndStopsTheModel) {
    auto model = std::make_shared<StoppableModel>();
    AISession session(model, "i", 3600s);
    std::stop_source source;
    // text() blocks its caller, so it runs on a second thread while this one waits for the model
    // to start and then cancels.
    auto pending = std::async(std::launch::async, [&] { return session.text("p", 10, source.get_token()); });
    while (!model->started.load()) std::this_thread::sleep_for(5ms);
    const auto start = Clock::now();
    source.request_stop();
    const auto result = pending.get();
    EXPECT_LT(seconds(Clock::now() - start), 60.0);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), AIFailure(AIFailure::Kind::cancelled, ""));
    EXPECT_TRUE(model->waitUntilStopped());
}

TEST(Race, TimeOutWinsOverASilentModelAndStopsIt) {
    auto model = std::make_shared<StoppableModel>();
    AISession session(model, "i", 200ms);
    const auto start = Clock::now();
    const auto result = session.text("p", 10);
    const double elapsed = seconds(Clock::now() - start);
    // Slightly less than the 200 ms time-out, to leave room for clock rounding; it still shows
    // that the session didn't give up early.
    EXPECT_GE(elapsed, 0.19);
    EXPECT_LT(elapsed, 60.0);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), AIFailure(AIFailure::Kind::timeout, "no answer in 0.2 seconds"));
    EXPECT_TRUE(model->waitUntilStopped());
}

// A model that takes a moment to wind down once told to stop, and says when
// it has returned.
class SlowToStopModel : public AIModel {
public:
    AIAvailability availability() const override { return AIAvailability::available(); }
    std::int64_t contextSize() const override { return 4096; }
    AIResult<std::string> respond(const AIRequest&, std::stop_token stop) override {
        started.store(true);
        std::mutex m;
        std::condition_variable_any cv;
        std::unique_lock guard(m);
        cv.wait_for(guard, stop, 1h, [] { return false; });
        // Keeps the model busy after its stop request. A session that returned without waiting for
        // it would do so while returned is still false.
        std::this_thread::sleep_for(100ms);
        returned.store(true);
        return AIFailure(AIFailure::Kind::cancelled, "");
    }
    std::atomic<bool> started{false};
    std::atomic<bool> returned{false};
};

// The request's thread belongs to the request: when the caller has its
// outcome (a time-out, its own cancellation) the model has been stopped and
// has returned, so nothing of the request runs on behind it.
TEST(Race, NothingOfTheRequestRunsAfterItReturns) {
    // Each round leaves one way to end: without cancelling, the time-out of 100 ms; with
    // cancelling, the stop request, as the time-out is then an hour away.
    for (const bool cancel : {false, true}) {
        auto model = std::make_shared<SlowToStopModel>();
        AISession session(model, "i", cancel ? 3600s : 100ms);
        std::stop_source source;
        auto pending = std::async(std::launch::async, [&] { return session.text("p", 10, source.get_token()); });
        while (!model->started.load()) std::this_thread::sleep_for(5ms);
        if (cancel) source.request_stop();
        const auto start = Clock::now();
        const auto result = pending.get();
        // Read straight after the outcome arrives, with no further wait that could hide a model
        // still running.
        EXPECT_TRUE(model->returned.load()) << cancel;
        EXPECT_LT(seconds(Clock::now() - start), 60.0);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind, cancel ? AIFailure::Kind::cancelled : AIFailure::Kind::timeout);
    }
}

TEST(Race, LateAnswerAfterTheTimeOutIsDropped) {
    // The model ignores cancellation and answers after the time-out.
    auto model = std::make_shared<FakeModel>("late", FakeModel::Delay(0.5), true);
    // The time-out is a tenth of the model's delay, so the answer exists only after the outcome
    // has been decided.
    AISession session(model, "i", 50ms);
    const auto result = session.text("p", 10);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, AIFailure::Kind::timeout);
}

TEST(Race, EarlyCancellationIsDeliveredWhenTheWaitingPointIsInstalled) {
    auto race = Race::make();
    // Resolving before run() means nobody waits yet, so the race has to keep this outcome and hand
    // it over later. The hour given to run() rules out a time-out as the cause.
    race->resolve(AIFailure(AIFailure::Kind::cancelled, ""));
    race->resolve(AIFailure(AIFailure::Kind::error, "second"));  // the first early outcome wins
    auto model = std::make_shared<StoppableModel>();
    const auto outcome = race->run(model, AIRequest{"i", "p", std::nullopt, 1, true}, 3600s);
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error(), AIFailure(AIFailure::Kind::cancelled, ""));
    // The model's thread is told to stop as it is added, and joined before
    // run() returns: a model that started has seen its stop.
    if (model->started.load()) {
        EXPECT_TRUE(model->waitUntilStopped());
    }
}

TEST(Race, TimeOutMessages) {
    // Whole seconds still show one decimal, while 50 ms keeps both of the decimals it needs.
    EXPECT_EQ(AISession::timeoutMessage(20s), "no answer in 20.0 seconds");
    EXPECT_EQ(AISession::timeoutMessage(1500ms), "no answer in 1.5 seconds");
    EXPECT_EQ(AISession::timeoutMessage(50ms), "no answer in 0.05 seconds");
}

TEST(Session, RequestsCarryInstructionsSchemaTokensAndGreedy) {
    auto model = std::make_shared<FakeModel>(R"({"title":"Lease"})");
    AISession session(model, "instr", 60s);
    ASSERT_TRUE(session.text("plain", 7).has_value());
    const auto structured = session.generate<Title>("shaped", 60);
    ASSERT_TRUE(structured.has_value());
    EXPECT_EQ(structured.value().title, "Lease");
    const auto requests = model->requests();
    ASSERT_EQ(requests.size(), 2u);
    // A plain text request carries no schema; the structured one below carries the schema of its
    // answer type. Both have the last flag set without the caller asking for it.
    EXPECT_EQ(requests[0], (AIRequest{"instr", "plain", std::nullopt, 7, true}));
    EXPECT_EQ(requests[1], (AIRequest{"instr", "shaped", Title::schema(), 60, true}));
}

TEST(Session, StructuredAnswersAreParsedCheckedAndDecoded) {
    struct Case {
        std::string answer;
        std::string message;
    };
    // Ten characters more than the message quotes: text that isn't JSON is cut after 120.
    const std::string longText(130, 'z');
    // The first two answers fail in parsing. The others are valid JSON and fail in the schema
    // check, whose message is passed on unchanged.
    const Case cases[] = {
        {"not json at all", "not JSON: not json at all"},
        {longText, "not JSON: " + std::string(120, 'z')},
        {R"("Lease")", "answer: not an object"},
        {R"({"name":"Lease"})", "answer.title: missing"},
        {R"({"title":12})", "answer.title: not text"},
    };
    for (const Case& c : cases) {
        AISession session(std::make_shared<FakeModel>(c.answer), "i", 60s);
        const auto result = session.generate<Title>("p", 60);
        ASSERT_FALSE(result.has_value()) << c.answer;
        EXPECT_EQ(result.error(), AIFailure(AIFailure::Kind::decoding, c.message)) << c.answer;
    }
}

TEST(Session, AnswerThatFitsTheSchemaButDoesNotDecodeIsADecodingFailure) {
    AISession session(std::make_shared<FakeModel>(R"("text")"), "i", 60s);
    // The schema asks for text and the answer is text, so the check passes; only the conversion to
    // int fails. The failure must then carry a message, of at most 200 bytes.
    const auto result = session.generate<int>("p", AISchema::string(), 10);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, AIFailure::Kind::decoding);
    EXPECT_FALSE(result.error().message.empty());
    EXPECT_LE(result.error().message.size(), 200u);
}

TEST(Session, PromptBudget) {
    struct Case {
        std::int64_t context;
        std::int64_t expected;
    };
    // Instructions of 30 characters count 10 tokens.
    const Case cases[] = {{4096, 3 * (4096 - 60 - 250 - 10 - 50)}, {400, 90}, {300, 0}, {0, 0}};
    // The budget is three characters for each token left after the two arguments, the instructions
    // and a fixed 50. A context of 400 leaves 400 - 60 - 250 - 10 - 50 = 30 tokens, so 90
    // characters; 300 would leave -70, which becomes 0.
    for (const Case& c : cases) {
        auto model = std::make_shared<FakeModel>(AIAvailability::available(), c.context, std::nullopt, false,
                                                 [](const AIRequest&) { return AIResult<std::string>(""); });
        AISession session(model, std::string(30, 'i'), 1s);
        EXPECT_EQ(session.promptBudget(60, 250), c.expected) << c.context;
    }
}
