/*
 * Plays the part of a model without running one: it records the request, may wait, and returns
 * what a reply function makes of it. The shorter constructors delegate to the full one with a
 * reply that gives a fixed answer or a fixed failure. In respond, unavailability is checked before
 * the delay, and cancellation during or instead of it. The log is guarded by a lock, so requests
 * can be read while calls are running.
 */
#include "augurine/FakeModel.h"

#include <algorithm>
#include <condition_variable>
#include <thread>

namespace augurine {

FakeModel::FakeModel(AIAvailability availability, std::int64_t contextSize, std::optional<Delay> delay,
                     bool ignoresCancellation, Reply reply)
    : availability_(availability),
      contextSize_(contextSize),
      delay_(delay),
      ignoresCancellation_(ignoresCancellation),
      reply_(std::move(reply)) {}

FakeModel::FakeModel(std::string answer, std::optional<Delay> delay, bool ignoresCancellation)
    : FakeModel(AIAvailability::available(), 4096, delay, ignoresCancellation,
                [answer = std::move(answer)](const AIRequest&) { return AIResult<std::string>(answer); }) {}

FakeModel::FakeModel(AIFailure failure)
    : FakeModel(AIAvailability::available(), 4096, std::nullopt, false,
                [failure = std::move(failure)](const AIRequest&) { return AIResult<std::string>(failure); }) {}

AIResult<std::string> FakeModel::respond(const AIRequest& request, std::stop_token stop) {
    {
        // Logged before any check, so unavailable and cancelled requests are recorded too. The
        // lock is released before the wait and the reply, so neither holds up other calls.
        std::lock_guard guard(lock_);
        log_.push_back(request);
    }
    if (const auto reason = availability_.reason()) {
        return AIFailure(AIFailure::Kind::unavailable, english(*reason));
    }
    if (delay_) {
        // Delays are bounded to a year so the deadline cannot overflow.
        const double seconds = !std::isnan(delay_->count()) ? std::clamp(delay_->count(), 0.0, 365.0 * 24 * 3600) : 0.0;
        const auto wait = std::chrono::duration_cast<std::chrono::steady_clock::duration>(Delay(seconds));
        if (ignoresCancellation_) {
            std::this_thread::sleep_for(wait);
        } else {
            // The mutex is local because nothing is shared here. The predicate is always false, so
            // the wait ends only by a stop or when the time is up.
            std::mutex m;
            std::condition_variable_any sleeper;
            std::unique_lock guard(m);
            sleeper.wait_for(guard, stop, wait, [] { return false; });
            if (stop.stop_requested()) return AIFailure(AIFailure::Kind::cancelled, "");
        }
    } else if (stop.stop_requested()) {
        return AIFailure(AIFailure::Kind::cancelled, "");
    }
    if (!reply_) return AIFailure(AIFailure::Kind::error, "no reply");
    return reply_(request);
}

std::vector<AIRequest> FakeModel::requests() const {
    std::lock_guard guard(lock_);
    return log_;
}

namespace {

bool allFinite(const nlohmann::json& value, int depth = 0) {
    // Nesting beyond the limit counts as not finite, which bounds this recursion and makes json
    // return "null" for such a value.
    if (depth > 512) return false;
    if (value.is_number_float()) return std::isfinite(value.get<double>());
    if (value.is_structured()) {
        for (const auto& item : value) {
            if (!allFinite(item, depth + 1)) return false;
        }
    }
    return true;
}

}  // namespace

std::string FakeModel::json(const nlohmann::json& value) {
    // One NaN or infinity anywhere turns the whole result into "null", where dump would have
    // written null for that number alone.
    if (!allFinite(value)) return "null";
    try {
        return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    } catch (const std::exception&) {
        return "null";
    }
}

}  // namespace augurine
