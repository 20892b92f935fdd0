/*
 * Turns the states of a local language model into fixed names, readable sentences and yes/no
 * decisions, and holds the one provider the process uses. The OnDeviceAI functions fetch that
 * provider under a lock, then ask it for its availability or model once the lock is released. With
 * no provider installed, availability is unavailable with the reason unknown, and the model is
 * null.
 */
#include "augurine/Model.h"

#include "augurine/LocalAddress.h"

#include <mutex>

namespace augurine {

std::string_view rawValue(AIUnavailableReason reason) {
    switch (reason) {
        case AIUnavailableReason::addressNotLocal: return "addressNotLocal";
        case AIUnavailableReason::runtimeNotRunning: return "runtimeNotRunning";
        case AIUnavailableReason::notModelServer: return "notModelServer";
        case AIUnavailableReason::slowToAnswer: return "slowToAnswer";
        case AIUnavailableReason::modelNotReady: return "modelNotReady";
        case AIUnavailableReason::turnedOff: return "turnedOff";
        case AIUnavailableReason::unknown: return "unknown";
    }
    // Reached only when the value matches no enumerator, for instance after a cast from an
    // integer.
    return "unknown";
}

// Inverse of rawValue by linear search, so the names are spelled in one place. A reason left out
// of allUnavailableReasons can't be read back; unmatched text gives nullopt.
std::optional<AIUnavailableReason> unavailableReason(std::string_view raw) {
    for (AIUnavailableReason reason : allUnavailableReasons) {
        if (rawValue(reason) == raw) return reason;
    }
    return std::nullopt;
}

std::string english(AIUnavailableReason reason, std::string_view address) {
    switch (reason) {
        case AIUnavailableReason::addressNotLocal:
            // What exactly is wrong with the address (its path, its port…),
            // when it is something else than the host.
            return english(addressProblem(address).value_or(AddressProblem::notLocal));
        case AIUnavailableReason::runtimeNotRunning:
            return "Start a local model server at " + std::string(address) + " to get title suggestions.";
        case AIUnavailableReason::notModelServer:
            return "The server at " + std::string(address) + " answered, but not as a model server: check the address.";
        case AIUnavailableReason::slowToAnswer:
            return "The model server at " + std::string(address) +
                   " is slow to answer; titles will be suggested when it responds.";
        case AIUnavailableReason::modelNotReady: return "The local model is still loading.";
        case AIUnavailableReason::turnedOff: return "Turned off in Settings.";
        case AIUnavailableReason::unknown: return "The local language model isn\u2019t available right now.";
    }
    return "The local language model isn\u2019t available right now.";
}

bool userCanFix(AIUnavailableReason reason) { return reason != AIUnavailableReason::unknown; }

// Switching off replaces only the available state. A model that is already unavailable keeps its
// own reason, and passing true never makes it available.
AIAvailability AIAvailability::turnedOn(bool on) const {
    if (isAvailable() && !on) return unavailable(AIUnavailableReason::turnedOff);
    return *this;
}

bool AIFailure::retryable() const {
    return kind == Kind::rateLimited || kind == Kind::timeout || kind == Kind::unavailable;
}

std::string_view rawValue(AIFailure::Kind kind) {
    using K = AIFailure::Kind;
    switch (kind) {
        case K::refusal: return "refusal";
        case K::guardrail: return "guardrail";
        case K::context: return "context";
        case K::rateLimited: return "rateLimited";
        case K::unavailable: return "unavailable";
        case K::language: return "language";
        case K::decoding: return "decoding";
        case K::timeout: return "timeout";
        case K::cancelled: return "cancelled";
        case K::error: return "error";
    }
    return "error";
}

// A new kind must be added to this list as well as to rawValue, or its name will not parse back.
std::optional<AIFailure::Kind> failureKind(std::string_view raw) {
    using K = AIFailure::Kind;
    for (K kind : {K::refusal, K::guardrail, K::context, K::rateLimited, K::unavailable, K::language, K::decoding,
                   K::timeout, K::cancelled, K::error}) {
        if (rawValue(kind) == raw) return kind;
    }
    return std::nullopt;
}

// Asks for availability first, so callers get null rather than a model that can't answer now.
// Calling anyModel directly goes without this check.
std::shared_ptr<AIModel> AIModelProvider::model() const {
    if (!availability().isAvailable()) return nullptr;
    return anyModel();
}

AIAvailability FixedModelProvider::availability() const {
    return model_ ? model_->availability() : AIAvailability::unavailable(AIUnavailableReason::unknown);
}

namespace OnDeviceAI {

namespace {
std::mutex& providerLock() {
    // A function-local static is built on first use, so setProvider works even from another file's
    // static initialiser.
    static std::mutex lock;
    return lock;
}
std::shared_ptr<AIModelProvider>& installed() {
    static std::shared_ptr<AIModelProvider> provider;
    return provider;
}
}  // namespace

void setProvider(std::shared_ptr<AIModelProvider> provider) {
    std::lock_guard guard(providerLock());
    // The provider replaced here loses this reference while the lock is held, so its destructor
    // must not call back into these functions.
    installed() = std::move(provider);
}

// Returns a copy of the shared pointer, which keeps the provider alive for the caller even if
// setProvider swaps it meanwhile.
std::shared_ptr<AIModelProvider> provider() {
    std::lock_guard guard(providerLock());
    return installed();
}

AIAvailability availability() {
    const auto p = provider();
    return p ? p->availability() : AIAvailability::unavailable(AIUnavailableReason::unknown);
}

std::shared_ptr<AIModel> model() {
    const auto p = provider();
    return p ? p->model() : nullptr;
}

std::shared_ptr<AIModel> anyModel() {
    const auto p = provider();
    return p ? p->anyModel() : nullptr;
}

}  // namespace OnDeviceAI

}  // namespace augurine
