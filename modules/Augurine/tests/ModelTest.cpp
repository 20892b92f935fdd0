#include <gtest/gtest.h>

#include "augurine/FakeModel.h"
#include "augurine/Model.h"

using namespace augurine;

TEST(UnavailableReason, RawValuesRoundTripAndOtherTextsGiveNone) {
    for (AIUnavailableReason reason : allUnavailableReasons) {
        EXPECT_EQ(unavailableReason(rawValue(reason)), reason);
    }
    EXPECT_EQ(rawValue(AIUnavailableReason::runtimeNotRunning), "runtimeNotRunning");
    EXPECT_EQ(unavailableReason("notAReason"), std::nullopt);
    EXPECT_EQ(unavailableReason("TurnedOff"), std::nullopt);
    EXPECT_EQ(unavailableReason(""), std::nullopt);
}

TEST(UnavailableReason, TextsAndWhoCanFixThem) {
    struct Case {
        AIUnavailableReason reason;
        std::string text;
        bool fixable;
    };
    const Case cases[] = {
        {AIUnavailableReason::addressNotLocal,
         "The model server must run on this computer (127.0.0.1, ::1 or localhost).", true},
        {AIUnavailableReason::runtimeNotRunning,
         "Start a local model server at http://127.0.0.1:8080 to get title suggestions.", true},
        {AIUnavailableReason::notModelServer,
         "The server at http://127.0.0.1:8080 answered, but not as a model server: check the address.", true},
        {AIUnavailableReason::slowToAnswer,
         "The model server at http://127.0.0.1:8080 is slow to answer; titles will be suggested when it responds.", true},
        {AIUnavailableReason::modelNotReady, "The local model is still loading.", true},
        {AIUnavailableReason::turnedOff, "Turned off in Settings.", true},
        {AIUnavailableReason::unknown, "The local language model isn\u2019t available right now.", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(english(c.reason), c.text) << rawValue(c.reason);
        EXPECT_EQ(userCanFix(c.reason), c.fixable) << rawValue(c.reason);
    }
    EXPECT_EQ(english(AIUnavailableReason::runtimeNotRunning, "http://[::1]:11434"),
              "Start a local model server at http://[::1]:11434 to get title suggestions.");
}

TEST(Availability, TurnedOnOnlyTurnsAnAvailableModelOff) {
    const auto available = AIAvailability::available();
    const auto notReady = AIAvailability::unavailable(AIUnavailableReason::modelNotReady);
    EXPECT_EQ(available.turnedOn(false), AIAvailability::unavailable(AIUnavailableReason::turnedOff));
    EXPECT_EQ(available.turnedOn(true), available);
    EXPECT_EQ(notReady.turnedOn(false), notReady);
    EXPECT_EQ(notReady.turnedOn(true), notReady);
    EXPECT_TRUE(available.isAvailable());
    EXPECT_EQ(available.reason(), std::nullopt);
    EXPECT_EQ(notReady.reason(), AIUnavailableReason::modelNotReady);
    EXPECT_NE(notReady, AIAvailability::unavailable(AIUnavailableReason::unknown));
    EXPECT_EQ(AIAvailability(), AIAvailability::unavailable(AIUnavailableReason::unknown));
}

TEST(Failure, RetryableKindsAndRawValues) {
    using K = AIFailure::Kind;
    for (K kind : {K::refusal, K::guardrail, K::context, K::rateLimited, K::unavailable, K::language, K::decoding,
                   K::timeout, K::cancelled, K::error}) {
        const bool retryable = kind == K::rateLimited || kind == K::timeout || kind == K::unavailable;
        EXPECT_EQ(AIFailure(kind, "m").retryable(), retryable) << rawValue(kind);
        EXPECT_EQ(failureKind(rawValue(kind)), kind);
    }
    EXPECT_EQ(failureKind("Timeout"), std::nullopt);
    EXPECT_NE(AIFailure(K::error, "a"), AIFailure(K::error, "b"));
}

TEST(Request, EqualityCoversEveryField) {
    const AIRequest base{"i", "p", std::nullopt, 60, true};
    AIRequest other = base;
    EXPECT_EQ(base, other);
    other.greedy = false;
    EXPECT_NE(base, other);
    other = base;
    other.schema = AISchema::string();
    EXPECT_NE(base, other);
    AIRequest both = other;
    EXPECT_EQ(both, other);
    both.schema = AISchema::number();
    EXPECT_NE(both, other);
}

TEST(OnDeviceAI, ProviderIsInjectableAndGatesTheModelOnAvailability) {
    OnDeviceAI::setProvider(nullptr);
    EXPECT_EQ(OnDeviceAI::availability(), AIAvailability::unavailable(AIUnavailableReason::unknown));
    EXPECT_EQ(OnDeviceAI::model(), nullptr);
    EXPECT_EQ(OnDeviceAI::anyModel(), nullptr);

    auto ready = std::make_shared<FakeModel>("answer");
    OnDeviceAI::setProvider(std::make_shared<FixedModelProvider>(ready));
    EXPECT_TRUE(OnDeviceAI::availability().isAvailable());
    EXPECT_EQ(OnDeviceAI::model(), ready);

    auto loading = std::make_shared<FakeModel>(AIAvailability::unavailable(AIUnavailableReason::modelNotReady), 4096,
                                               std::nullopt, false,
                                               [](const AIRequest&) { return AIResult<std::string>("x"); });
    OnDeviceAI::setProvider(std::make_shared<FixedModelProvider>(loading));
    EXPECT_EQ(OnDeviceAI::availability(), AIAvailability::unavailable(AIUnavailableReason::modelNotReady));
    EXPECT_EQ(OnDeviceAI::model(), nullptr);
    EXPECT_EQ(OnDeviceAI::anyModel(), loading);
    OnDeviceAI::setProvider(nullptr);
}
