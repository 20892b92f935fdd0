#pragma once
// A model bound to fixed instructions and a time-out. Each request runs as a
// race between the model's answer, a timer and the caller's cancellation;
// structured answers are parsed, checked against their schema and decoded.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "augurine/Model.h"
#include "augurine/Schema.h"

namespace augurine {

// The synchronisation object of one request: exactly one outcome reaches the
// waiting caller (the model's answer or failure, the time-out, or the caller's
// cancellation), whichever resolves first; everything later is dropped and the
// model's thread is told to stop. Shared by the caller and the model's
// thread; the thread belongs to run(), which joins it before it returns.
class Race : public std::enable_shared_from_this<Race> {
public:
    using Outcome = AIResult<std::string>;

    static std::shared_ptr<Race> make() { return std::shared_ptr<Race>(new Race()); }

    // Installs the caller's waiting point, starts the model's thread (never
    // the caller's), waits until an outcome is delivered or the time-out
    // passes, then stops the model and joins its thread: a model must end
    // soon after its stop token asks it to.
    Outcome run(std::shared_ptr<AIModel> model, AIRequest request, std::chrono::nanoseconds timeout);

    // The four guarded steps.
    void install();
    void resolve(Outcome outcome);
    void add(std::stop_source task);
    void cancelAll();

    // Blocks until install() or resolve() delivered the outcome.
    Outcome wait();

private:
    Race() = default;
    std::mutex lock_;
    std::condition_variable delivered_;
    bool installed_ = false;
    std::optional<Outcome> early_;
    std::optional<Outcome> outcome_;
    bool done_ = false;
    std::vector<std::stop_source> tasks_;
};

class AISession {
public:
    AISession(std::shared_ptr<AIModel> model, std::string instructions, std::chrono::nanoseconds timeout)
        : instructions(std::move(instructions)), timeout(timeout), model_(std::move(model)) {}

    const std::shared_ptr<AIModel>& model() const { return model_; }

    std::string instructions;
    std::chrono::nanoseconds timeout;

    // A plain-text request with greedy decoding.
    AIResult<std::string> text(std::string_view prompt, std::int64_t maxTokens, std::stop_token stop = {}) const;

    // A structured request for a type that carries its own schema.
    template <AIGenerable T>
    AIResult<T> generate(std::string_view prompt, std::int64_t maxTokens, std::stop_token stop = {}) const {
        return generate<T>(prompt, T::schema(), maxTokens, std::move(stop));
    }

    // A structured request: the answer must be JSON that fits `schema` and
    // decodes into T.
    template <class T>
    AIResult<T> generate(std::string_view prompt, const AISchema& schema, std::int64_t maxTokens,
                         std::stop_token stop = {}) const {
        AIResult<nlohmann::json> parsed = structured(prompt, schema, maxTokens, std::move(stop));
        if (!parsed) return parsed.error();
        try {
            return parsed.value().template get<T>();
        } catch (const std::exception& e) {
            return decodingFailure(e.what());
        }
    }

    // How many characters of prompt text fit beside the instructions, the
    // answer and the schema: max(0, 3 x (contextSize - maxTokens - schemaTokens
    // - instructions' characters / 3 - 50)).
    std::int64_t promptBudget(std::int64_t maxTokens, std::int64_t schemaTokens) const;

    // One request under the time-out race. A stop already requested fails at
    // once with cancelled; a stop requested during the request ends it with
    // cancelled once the model has stopped (it is told at once), never after
    // the rest of the time-out. Nothing of the request runs after it returns.
    AIResult<std::string> run(const AIRequest& request, std::stop_token stop = {}) const;

    // The time-out as the failure message writes it: "no answer in 20.0 seconds".
    static std::string timeoutMessage(std::chrono::nanoseconds timeout);

private:
    AIResult<nlohmann::json> structured(std::string_view prompt, const AISchema& schema, std::int64_t maxTokens,
                                        std::stop_token stop) const;
    static AIFailure decodingFailure(std::string_view description);

    std::shared_ptr<AIModel> model_;
};

}  // namespace augurine
