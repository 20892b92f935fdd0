#pragma once
// The interface of a language model, the request it receives, the failure it
// reports, its availability, and the entry point that hands the model out.
// No state, no logging, no user interface: failures are values.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>

#include "augurine/Schema.h"
#include "base/Result.h"

namespace augurine {

// The address the local model server is expected at unless the user sets
// another one.
inline constexpr std::string_view defaultModelServer = "http://127.0.0.1:8080";

// Why the model cannot be used. On this platform the model is a local model
// runtime reached on loopback; the cases follow what can go wrong there.
enum class AIUnavailableReason {
    addressNotLocal,    // the configured server address is not on this computer
    runtimeNotRunning,  // nothing answers at the address
    notModelServer,     // a server answers there, but not as a model server
    slowToAnswer,       // the runtime took longer than the probe's budget to list its models
    modelNotReady,      // the runtime answers but has no model loaded yet
    turnedOff,          // the application's own switch is off
    unknown,
};

inline constexpr std::array<AIUnavailableReason, 7> allUnavailableReasons{
    AIUnavailableReason::addressNotLocal, AIUnavailableReason::runtimeNotRunning,
    AIUnavailableReason::notModelServer,  AIUnavailableReason::slowToAnswer,
    AIUnavailableReason::modelNotReady,   AIUnavailableReason::turnedOff,
    AIUnavailableReason::unknown};

// The case name, used as the stored text.
std::string_view rawValue(AIUnavailableReason reason);
// The reason named by `raw`, or none for any other text.
std::optional<AIUnavailableReason> unavailableReason(std::string_view raw);
// The text shown to the user. `address` is the model server's address, named
// by the texts of runtimeNotRunning, notModelServer and slowToAnswer.
std::string english(AIUnavailableReason reason, std::string_view address = defaultModelServer);
// Whether the user can do something about it (in Settings, by starting the
// runtime, or by waiting for it).
bool userCanFix(AIUnavailableReason reason);

// Either available, or unavailable with a reason.
class AIAvailability {
public:
    // unavailable(unknown): the safe value before anything was asked.
    AIAvailability() : reason_(AIUnavailableReason::unknown) {}
    static AIAvailability available() {
        AIAvailability value;
        value.reason_.reset();
        return value;
    }
    static AIAvailability unavailable(AIUnavailableReason reason) { return AIAvailability(reason); }

    bool isAvailable() const { return !reason_.has_value(); }
    // The reason of an unavailable value; none when available.
    std::optional<AIUnavailableReason> reason() const { return reason_; }
    // unavailable(turnedOff) when this is available and the switch is off;
    // otherwise this value unchanged.
    AIAvailability turnedOn(bool on) const;

    bool operator==(const AIAvailability&) const = default;

private:
    explicit AIAvailability(AIUnavailableReason reason) : reason_(reason) {}
    std::optional<AIUnavailableReason> reason_;
};

// One request to a model.
struct AIRequest {
    std::string instructions;
    std::string prompt;
    std::optional<AISchema> schema;  // when present, the answer must be JSON of this shape
    std::int64_t maxTokens = 0;
    bool greedy = false;

    bool operator==(const AIRequest&) const = default;
};

// The failure value of every model operation.
struct AIFailure {
    enum class Kind { refusal, guardrail, context, rateLimited, unavailable, language, decoding, timeout, cancelled, error };

    Kind kind = Kind::error;
    std::string message;

    AIFailure() = default;
    AIFailure(Kind k, std::string m) : kind(k), message(std::move(m)) {}

    // True for rateLimited, timeout and unavailable.
    bool retryable() const;
    bool operator==(const AIFailure&) const = default;
};

std::string_view rawValue(AIFailure::Kind kind);
std::optional<AIFailure::Kind> failureKind(std::string_view raw);

// A value of type T, or an AIFailure.
template <class T>
using AIResult = base::Result<T, AIFailure>;

// The interface every model offers. A model must be usable from any thread at
// once; callers hold models by shared_ptr, since a request's racing threads may
// outlive the caller.
class AIModel {
public:
    virtual ~AIModel() = default;
    // Whether the model can be used now.
    virtual AIAvailability availability() const = 0;
    // The model's context window in tokens.
    virtual std::int64_t contextSize() const = 0;
    // One request, answered on the calling thread: the answer text (JSON text
    // when the request has a schema) or a failure. When `stop` is requested the
    // model gives up as soon as it can and fails with cancelled and "".
    virtual AIResult<std::string> respond(const AIRequest& request, std::stop_token stop) = 0;
    // Lets the model load ahead of a request with these instructions. Does
    // nothing by default.
    virtual void prewarm(const std::string& instructions) { (void)instructions; }
};

// What stands for the platform's model: reports its availability and hands
// out the model. The application installs the local runtime's provider; tests
// install one over the scripted model.
class AIModelProvider {
public:
    virtual ~AIModelProvider() = default;
    virtual AIAvailability availability() const = 0;
    // The model when it is available, else none.
    virtual std::shared_ptr<AIModel> model() const;
    // The model whatever its availability, or none when there is no model.
    virtual std::shared_ptr<AIModel> anyModel() const = 0;
};

// A provider that hands out one given model and reports that model's
// availability.
class FixedModelProvider : public AIModelProvider {
public:
    explicit FixedModelProvider(std::shared_ptr<AIModel> model) : model_(std::move(model)) {}
    AIAvailability availability() const override;
    std::shared_ptr<AIModel> anyModel() const override { return model_; }

private:
    std::shared_ptr<AIModel> model_;
};

// The entry point: availability and model of the installed provider. With no
// provider installed the model is unavailable (unknown) and none is handed out.
// Safe to call from any thread.
namespace OnDeviceAI {
void setProvider(std::shared_ptr<AIModelProvider> provider);
std::shared_ptr<AIModelProvider> provider();
AIAvailability availability();
std::shared_ptr<AIModel> model();
std::shared_ptr<AIModel> anyModel();
}  // namespace OnDeviceAI

}  // namespace augurine
