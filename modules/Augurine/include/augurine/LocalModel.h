#pragma once
// The language model on this platform: a local model runtime that the user
// already runs and that speaks the OpenAI-compatible chat-completions
// protocol, reached only on loopback. Nothing the client sends can leave the
// computer: addresses other than loopback are refused before any connection,
// proxies are ignored, redirects are not followed, plain http only. Answers
// are capped at 1 MiB. libcurl, no Qt.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "augurine/LocalAddress.h"
#include "augurine/Model.h"

namespace augurine {

struct LocalModelOptions {
    // The availability probe's whole budget. It runs off the main thread, and
    // a runtime busy loading or answering another request may take a while to
    // list its models; a refused connection ends a probe at once.
    std::chrono::milliseconds probeTimeout{3000};
    // A backstop for one answer; the session's own time-out is shorter.
    std::chrono::milliseconds requestTimeout{120000};
    // Larger responses are dropped.
    std::size_t responseCap = std::size_t{1} << 20;
    // The context window assumed for prompts (the protocol does not report it).
    std::int64_t contextSize = 4096;
};

// What one probe of the runtime (GET /v1/models) found.
struct LocalProbe {
    AIAvailability availability;
    std::string modelId;  // the first model the runtime lists, when it lists one
};

// Probes the runtime at `address`; blocks for at most the probe time-out.
// Not local → addressNotLocal (no connection); nothing answers →
// runtimeNotRunning; no answer in time → slowToAnswer; 503 or an empty model
// list → modelNotReady; a 200 listing a model → available; any other answer
// (another status, a redirect, no model list, too large) → notModelServer;
// a transfer that fails otherwise → unknown.
LocalProbe probeLocalRuntime(std::string_view address, const LocalModelOptions& options = {});

// The model at one address.
class LocalModel : public AIModel {
public:
    explicit LocalModel(std::string address, LocalModelOptions options = {});

    const std::string& address() const { return address_; }

    // A probe: blocks for at most the probe time-out. Never on the main thread.
    AIAvailability availability() const override;
    std::int64_t contextSize() const override { return options_.contextSize; }
    // Probes, then posts the chat completion. Failures: the runtime unavailable
    // (refused, not local, not ready) → unavailable with the reason's text;
    // no answer in time → timeout; `stop` requested → cancelled with "";
    // 429 → rateLimited; a 400 about the context length → context; a refusal
    // in the answer → refusal; anything else → error, its message cut to 200
    // characters.
    AIResult<std::string> respond(const AIRequest& request, std::stop_token stop) override;

    // The body posted for `request`: the model (when the runtime named one),
    // the instructions as the system message and the prompt as the user
    // message, max_tokens, temperature 0 when greedy, and for a schema
    // response_format {type: "json_schema", json_schema: {name: "Answer",
    // schema}}.
    static nlohmann::ordered_json requestBody(const AIRequest& request, std::string_view modelId);

private:
    std::string address_;
    LocalModelOptions options_;
};

// Availability without blocking: a cached value, refreshed by a probe on a
// background thread when it is older than `maxAge` or the address changed.
// Until a probe for the current address has answered, a local address counts
// as runtimeNotRunning. Of probes that overlap, the one started last decides
// the cached value. Hands out a LocalModel for the current address.
class LocalModelProvider : public AIModelProvider {
public:
    // `address` is read at every call (the setting may change meanwhile); it
    // must be safe to call from any thread.
    explicit LocalModelProvider(std::function<std::string()> address, LocalModelOptions options = {},
                                std::chrono::milliseconds maxAge = std::chrono::seconds(5));
    // No callback runs once this returns: a running probe is told to stop
    // (its transfer ends at once) and its thread joined.
    ~LocalModelProvider() override;

    AIAvailability availability() const override;
    std::shared_ptr<AIModel> anyModel() const override;

    // Starts a probe now unless one is running.
    void refresh() const;
    // Starts a probe now, whatever the cached value and whatever probe is
    // running, and calls `done` once with its answer (which is cached too) on
    // the probe's thread after any change callback; for an address off this
    // computer, or when no thread can be started, at once on the calling
    // thread. Never called once the provider has gone.
    void check(std::function<void(const AIAvailability&)> done) const;
    // Called on the probe's thread whenever the cached availability changed.
    void setOnChange(std::function<void()> changed);

    struct State;

private:
    std::function<std::string()> address_;
    LocalModelOptions options_;
    std::chrono::milliseconds maxAge_;
    std::shared_ptr<State> state_;
};

}  // namespace augurine
