/*
 * Pins down how the scripted model behaves, since other tests can lean on it: fixed answers, fixed
 * failures, computed replies, delays, cancellation and the request log. Bounds on elapsed time are
 * loose, so that a slow machine does not fail them, yet tight enough to tell a skipped delay from
 * one that ran.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <thread>

#include "augurine/FakeModel.h"

using namespace augurine;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {
double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }
// A request without a schema, for tests in which its content does not matter.
const AIRequest plain{"i", "p", std::nullopt, 10, true};
}  // namespace

TEST(FakeModel, FixedAnswerForEveryRequest) {
    FakeModel model("same");
    EXPECT_EQ(model.availability(), AIAvailability::available());
    EXPECT_EQ(model.contextSize(), 4096);
    EXPECT_EQ(model.respond(plain, {}).value(), "same");
    // A different prompt, schema and token limit change nothing in the answer.
    EXPECT_EQ(model.respond(AIRequest{"x", "y", AISchema::string(), 1, false}, {}).value(), "same");
}

TEST(FakeModel, FixedFailureIsLoggedEveryTime) {
    const AIFailure failure(AIFailure::Kind::refusal, "no");
    FakeModel model(failure);
    EXPECT_EQ(model.respond(plain, {}).error(), failure);
    EXPECT_EQ(model.respond(plain, {}).error(), failure);
    // A failed request is logged like an answered one, and a repeated one is logged again.
    EXPECT_EQ(model.requests().size(), 2u);
}

TEST(FakeModel, UnavailableFailsAtOnceEvenWithALongDelay) {
    // The delay is an hour and cancellation is ignored, so a model that waited before looking at
    // its availability would run far past the 60 seconds allowed below.
    FakeModel model(AIAvailability::unavailable(AIUnavailableReason::turnedOff), 4096, FakeModel::Delay(3600), true,
                    [](const AIRequest&) { return AIResult<std::string>("x"); });
    const auto start = Clock::now();
    EXPECT_EQ(model.respond(plain, {}).error(), AIFailure(AIFailure::Kind::unavailable, "Turned off in Settings."));
    EXPECT_LT(seconds(Clock::now() - start), 60.0);
}

TEST(FakeModel, CancellationEndsADelayUnlessItIsIgnored) {
    // With ignores false, the stop must end an hour's delay and the reply must not be computed.
    // With ignores true, the one-second delay runs out in full and the answer still comes.
    for (bool ignores : {false, true}) {
        std::atomic<int> replies{0};
        FakeModel model(AIAvailability::available(), 4096, FakeModel::Delay(ignores ? 1.0 : 3600.0), ignores,
                        [&](const AIRequest&) {
                            ++replies;
                            return AIResult<std::string>("answer");
                        });
        std::stop_source source;
        const auto start = Clock::now();
        auto pending = std::async(std::launch::async, [&] { return model.respond(plain, source.get_token()); });
        // Gives the other thread time to get into its delay before the stop is raised.
        std::this_thread::sleep_for(100ms);
        source.request_stop();
        const auto result = pending.get();
        const double elapsed = seconds(Clock::now() - start);
        if (ignores) {
            ASSERT_TRUE(result.has_value());
            EXPECT_EQ(result.value(), "answer");
            // start is taken before the call begins, so the full second lies inside elapsed; 0.99
            // leaves a little room for rounding.
            EXPECT_GE(elapsed, 0.99);
            EXPECT_EQ(replies.load(), 1);
        } else {
            EXPECT_EQ(result.error(), AIFailure(AIFailure::Kind::cancelled, ""));
            EXPECT_LT(elapsed, 600.0);
            EXPECT_EQ(replies.load(), 0);
        }
    }
}

// Without a delay there is no wait to interrupt, so the token has to be looked at before the reply
// is called. The request is logged all the same.
TEST(FakeModel, AlreadyCancelledWithoutDelayNeverCallsTheReply) {
    std::atomic<int> replies{0};
    FakeModel model(AIAvailability::available(), 4096, std::nullopt, false, [&](const AIRequest&) {
        ++replies;
        return AIResult<std::string>("x");
    });
    std::stop_source source;
    source.request_stop();
    EXPECT_EQ(model.respond(plain, source.get_token()).error(), AIFailure(AIFailure::Kind::cancelled, ""));
    EXPECT_EQ(replies.load(), 0);
    EXPECT_EQ(model.requests().size(), 1u);
}

TEST(FakeModel, ReplyComputedFromTheRequestAndLogInArrivalOrder) {
    // The reply function sees the request itself, so one model can answer some prompts and fail
    // others.
    FakeModel model(AIAvailability::available(), 100, std::nullopt, false, [](const AIRequest& r) {
        if (r.prompt == "fail") return AIResult<std::string>(AIFailure(AIFailure::Kind::context, "too long"));
        return AIResult<std::string>("echo " + r.prompt);
    });
    EXPECT_EQ(model.respond(AIRequest{"i", "one", std::nullopt, 1, true}, {}).value(), "echo one");
    EXPECT_EQ(model.respond(AIRequest{"i", "fail", std::nullopt, 1, true}, {}).error().kind, AIFailure::Kind::context);
    EXPECT_EQ(model.respond(AIRequest{"i", "three", std::nullopt, 1, true}, {}).value(), "echo three");
    // Failed requests keep their place in the log between the answered ones.
    const auto log = model.requests();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].prompt, "one");
    EXPECT_EQ(log[1].prompt, "fail");
    EXPECT_EQ(log[2].prompt, "three");
    model.prewarm("instructions");
    // prewarm() is not a request and leaves the log as it was.
    EXPECT_EQ(model.requests().size(), 3u);
}

TEST(FakeModel, JsonTextHasSortedKeysAndRefusesNonFiniteNumbers) {
    // The keys are given as b, a and come out as a, b, which lets tests compare the text exactly.
    EXPECT_EQ(FakeModel::json(nlohmann::json{{"b", 1}, {"a", "x"}}), R"({"a":"x","b":1})");
    EXPECT_EQ(FakeModel::json(nlohmann::json{{"title", "Lease"}}), R"({"title":"Lease"})");
    // JSON has no NaN, so the value is written as null.
    EXPECT_EQ(FakeModel::json(nlohmann::json{{"v", std::nan("")}}), "null");
    // The byte 0xFF is not valid UTF-8 and is replaced by U+FFFD, three bytes, instead of making
    // the call throw.
    EXPECT_EQ(FakeModel::json(nlohmann::json(std::string("bad \xFF byte"))), "\"bad \xEF\xBF\xBD byte\"");
}
