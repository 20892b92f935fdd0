#pragma once
// A scripted model: answers every request from a reply function instead of a
// language model. It can pretend to be unavailable, report any context size,
// take a set time before it answers, honour or ignore cancellation, and keeps
// a log of every request. Usable from any thread.
#include <chrono>
#include <cmath>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "augurine/Model.h"

namespace augurine {

class FakeModel : public AIModel {
public:
    using Reply = std::function<AIResult<std::string>(const AIRequest&)>;
    using Delay = std::chrono::duration<double>;

    FakeModel(AIAvailability availability, std::int64_t contextSize, std::optional<Delay> delay,
              bool ignoresCancellation, Reply reply);
    // Available, 4096 tokens, the same answer for every request.
    explicit FakeModel(std::string answer, std::optional<Delay> delay = std::nullopt, bool ignoresCancellation = false);
    // Available, 4096 tokens, no delay, the same failure for every request.
    explicit FakeModel(AIFailure failure);

    AIAvailability availability() const override { return availability_; }
    std::int64_t contextSize() const override { return contextSize_; }
    AIResult<std::string> respond(const AIRequest& request, std::stop_token stop) override;

    // A copy of the log: every request received, in arrival order.
    std::vector<AIRequest> requests() const;

    // JSON text of a value with keys in ascending order and no pretty
    // printing; "null" when the value cannot be written as JSON (numbers that
    // are not finite). Invalid UTF-8 in texts is replaced.
    static std::string json(const nlohmann::json& value);
    template <class T>
    static std::string json(const T& value) {
        try {
            return json(nlohmann::json(value));
        } catch (const std::exception&) {
            return "null";
        }
    }

private:
    const AIAvailability availability_;
    const std::int64_t contextSize_;
    const std::optional<Delay> delay_;
    const bool ignoresCancellation_;
    const Reply reply_;
    mutable std::mutex lock_;
    std::vector<AIRequest> log_;
};

}  // namespace augurine
