/*
 * Runs one request to a model and returns whichever comes first: the answer, the time-out or the
 * caller's cancellation. AISession::run makes a Race, ties the caller's stop token to it and calls
 * Race::run, which asks the model on its own thread and waits against a deadline. The first
 * outcome resolved is kept and later ones are dropped. Race guards its state with lock_, and an
 * outcome that arrives before install() is parked in early_ until then. The text and JSON calls of
 * AISession build on the same run.
 */
#include "augurine/Session.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>
#include <thread>

#include "Unicode.h"

namespace augurine {

namespace {

AIFailure cancelled() { return AIFailure(AIFailure::Kind::cancelled, ""); }

// prefix() gives a view into the local copy, so the result becomes a string of its own before that
// copy goes.
std::string firstCharacters(std::string_view text, std::size_t n) {
    const std::string valid = unicode::valid(text);
    return std::string(unicode::Characters(valid).prefix(n));
}

}  // namespace

// --- Race ---

void Race::install() {
    std::unique_lock guard(lock_);
    // A cancellation can arrive between making the race and this call. The parked outcome then
    // decides the race at once.
    if (early_ && !done_) {
        done_ = true;
        outcome_ = std::move(*early_);
        early_.reset();
        guard.unlock();
        delivered_.notify_all();
        cancelAll();
        return;
    }
    installed_ = true;
}

void Race::resolve(Outcome outcome) {
    std::unique_lock guard(lock_);
    if (done_) return;
    if (!installed_) {
        if (!early_) early_ = std::move(outcome);
        return;
    }
    installed_ = false;
    done_ = true;
    outcome_ = std::move(outcome);
    // Unlocked first, because cancelAll() takes the same lock again.
    guard.unlock();
    delivered_.notify_all();
    cancelAll();
}

void Race::add(std::stop_source task) {
    std::unique_lock guard(lock_);
    // A task added after the outcome would miss cancelAll(), so it is stopped here instead.
    if (done_) {
        guard.unlock();
        task.request_stop();
        return;
    }
    tasks_.push_back(std::move(task));
}

void Race::cancelAll() {
    std::vector<std::stop_source> taken;
    {
        std::lock_guard guard(lock_);
        // request_stop() runs stop callbacks on this thread, so the tasks are taken out under the
        // lock and stopped without it.
        taken.swap(tasks_);
    }
    for (auto& task : taken) task.request_stop();
}

Race::Outcome Race::wait() {
    std::unique_lock guard(lock_);
    delivered_.wait(guard, [this] { return outcome_.has_value(); });
    return *outcome_;
}

Race::Outcome Race::run(std::shared_ptr<AIModel> model, AIRequest request, std::chrono::nanoseconds timeout) {
    install();
    // Far-off time-outs are shortened to a year so the deadline cannot
    // overflow.
    const auto deadline =
        std::chrono::steady_clock::now() + std::min<std::chrono::nanoseconds>(timeout, std::chrono::hours(24 * 365));
    auto self = shared_from_this();

    // The request's thread belongs to this call: whatever outcome comes
    // first, the thread is told to stop and joined before the call returns,
    // so nothing of the request outlives it. A model stops at once when told
    // (the local model's transfer ends from libcurl's progress callback).
    std::jthread asking;
    try {
        asking = std::jthread([self, model = std::move(model), request = std::move(request)](std::stop_token token) {
            AIResult<std::string> answer = model ? model->respond(request, token)
                                                 : AIResult<std::string>(AIFailure(AIFailure::Kind::unavailable,
                                                                                   english(AIUnavailableReason::unknown)));
            self->resolve(std::move(answer));
        });
        add(asking.get_stop_source());
    } catch (const std::system_error& e) {
        resolve(AIFailure(AIFailure::Kind::error, std::string("no thread for the request: ") + e.what()));
    }
    {
        std::unique_lock guard(lock_);
        // With a zero or negative time-out the deadline is already past, and an undecided race
        // times out here. An answer that slips in between unlock() and resolve() still wins, since
        // resolve() ignores a second outcome.
        const bool answered = delivered_.wait_until(guard, deadline, [this] { return outcome_.has_value(); });
        guard.unlock();
        if (!answered) resolve(AIFailure(AIFailure::Kind::timeout, AISession::timeoutMessage(timeout)));
    }
    Outcome outcome = wait();
    cancelAll();
    return outcome;  // `asking` is stopped and joined here
}

// --- AISession ---

std::string AISession::timeoutMessage(std::chrono::nanoseconds timeout) {
    const double seconds = std::chrono::duration<double>(timeout).count();
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, seconds);
    std::string text(buffer, result.ec == std::errc() ? result.ptr : buffer);
    // 300 ms prints as "0.3" and stays; 20 s prints as "20" and becomes "20.0". The letters catch
    // exponents, inf and nan, which take no suffix.
    if (text.find_first_of(".en") == std::string::npos) text += ".0";
    return "no answer in " + text + " seconds";
}

AIResult<std::string> AISession::run(const AIRequest& request, std::stop_token stop) const {
    if (stop.stop_requested()) return cancelled();
    auto race = Race::make();
    Race::Outcome outcome = [&] {
        // If stop is already requested, the callback runs inside this constructor and its outcome
        // waits in early_ for install().
        std::stop_callback onCancel(stop, [race] { race->resolve(cancelled()); });
        return race->run(model_, request, timeout);
    }();
    return outcome;
}

AIResult<std::string> AISession::text(std::string_view prompt, std::int64_t maxTokens, std::stop_token stop) const {
    return run(AIRequest{instructions, std::string(prompt), std::nullopt, maxTokens, true}, std::move(stop));
}

// Gives the prompt's room in characters, counting three characters to a token. With a context of
// 4096, 60 answer tokens, no schema tokens and 300 characters of instructions, 4096 - 60 - 0 - 100
// - 50 leaves 3886 tokens, so 11658 characters. Without a model the context counts as 0.
std::int64_t AISession::promptBudget(std::int64_t maxTokens, std::int64_t schemaTokens) const {
    const std::string valid = unicode::valid(instructions);
    const auto instructionCharacters = static_cast<std::int64_t>(unicode::Characters(valid).size());
    const std::int64_t context = model_ ? model_->contextSize() : 0;
    // Wide arithmetic: the context size comes from outside.
    const long double budget =
        3.0L * (static_cast<long double>(context) - maxTokens - schemaTokens - instructionCharacters / 3 - 50);
    if (budget <= 0) return 0;
    if (budget >= static_cast<long double>(INT64_MAX / 2)) return INT64_MAX / 2;
    return static_cast<std::int64_t>(budget);
}

AIResult<nlohmann::json> AISession::structured(std::string_view prompt, const AISchema& schema, std::int64_t maxTokens,
                                               std::stop_token stop) const {
    AIResult<std::string> answer =
        run(AIRequest{instructions, std::string(prompt), schema, maxTokens, true}, std::move(stop));
    if (!answer) return answer.error();
    // With exceptions turned off, malformed text gives a discarded value instead of a throw.
    nlohmann::json parsed = nlohmann::json::parse(answer.value(), nullptr, false);
    if (parsed.is_discarded()) {
        return AIFailure(AIFailure::Kind::decoding, "not JSON: " + firstCharacters(answer.value(), 120));
    }
    if (auto fits = schema.validate(parsed, "answer"); !fits)
        return AIFailure(AIFailure::Kind::decoding, std::move(fits).error());
    return parsed;
}

AIFailure AISession::decodingFailure(std::string_view description) {
    return AIFailure(AIFailure::Kind::decoding, firstCharacters(description, 200));
}

}  // namespace augurine
