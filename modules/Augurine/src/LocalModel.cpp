/*
 * Talks to a model server on this computer over HTTP with libcurl. An address is parsed by
 * localAddress first, and perform then runs one cancellable, size-limited transfer. A probe lists
 * the server's models and turns the outcome into an availability; LocalModel probes before it
 * posts a chat request and maps the reply to text or a failure. LocalModelProvider answers from a
 * cached probe and refreshes it on background threads. Those threads share a State with the
 * provider, which holds the cache under one lock, the callbacks under a second and the threads
 * under a third.
 */
#include "augurine/LocalModel.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <mutex>
#include <system_error>
#include <vector>

#include "base/Unicode.h"
#include <thread>

#include "Unicode.h"
#include "augurine/Session.h"

namespace augurine {

// ---- Transfers ----------------------------------------------------------------------

namespace {

using base::unicode::lowerAscii;

void initialiseCurl() {
    // A function-local static is initialised once even when several threads arrive together, so
    // the global set-up is not repeated.
    static const bool done = [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        return true;
    }();
    (void)done;
}

// Read cancelled and tooLarge before code: a cancelled transfer may still hold CURLE_OK, and one
// that is too large ends as a plain write error.
struct Transfer {
    CURLcode code = CURLE_OK;
    long status = 0;
    std::string body;
    bool tooLarge = false;
    bool cancelled = false;
    std::string detail;  // libcurl's error text
};

struct Sink {
    std::string* body;
    std::size_t cap;
    bool* tooLarge;
};

std::size_t writeBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const std::size_t n = size * count;
    // Compares with the room left instead of adding, so the sum cannot overflow. With a cap of 100
    // and 90 bytes held, 10 more are taken and 11 end the transfer.
    if (n > sink->cap - std::min(sink->cap, sink->body->size())) {
        *sink->tooLarge = true;
        return 0;  // ends the transfer with a write error
    }
    sink->body->append(data, n);
    return n;
}

// A result other than 0 makes libcurl end the transfer with CURLE_ABORTED_BY_CALLBACK, which
// perform reports as cancelled.
int progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* stop = static_cast<const std::stop_token*>(user);
    return stop->stop_requested() ? 1 : 0;
}

// One request to the runtime. Only ever called with a checked local address:
// the connection goes to its literal loopback address, never through a
// proxy, and a redirect is returned as it is.
Transfer perform(const LocalAddress& address, std::string_view endpoint, const std::string* postBody,
                 std::chrono::milliseconds timeout, std::size_t cap, std::stop_token stop) {
    initialiseCurl();
    Transfer t;
    if (stop.stop_requested()) {
        t.cancelled = true;
        return t;
    }
    CURL* easy = curl_easy_init();
    CURLM* multi = curl_multi_init();
    if (!easy || !multi) {
        // Either handle may have been created without the other, so each is released on its own.
        if (easy) curl_easy_cleanup(easy);
        if (multi) curl_multi_cleanup(multi);
        t.code = CURLE_FAILED_INIT;
        t.detail = "no transfer could be set up";
        return t;
    }
    char errorText[CURL_ERROR_SIZE] = {0};
    Sink sink{&t.body, cap, &t.tooLarge};
    const std::string url = address.url(endpoint);
    const std::string pin = address.host + ":" + std::to_string(address.port) + ":" + address.connectTo;
    curl_slist* resolve = nullptr;
    if (address.host == "localhost") resolve = curl_slist_append(resolve, pin.c_str());
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, "Accept: application/json");
    // A header name with nothing after the colon removes that header. Otherwise libcurl may
    // announce a larger body with "Expect: 100-continue" and wait for the server's consent before
    // sending it.
    headers = curl_slist_append(headers, "Expect:");
    if (postBody) headers = curl_slist_append(headers, "Content-Type: application/json");

    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 0L);
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    // The asterisk matches every host, so a proxy named in the environment is not used either.
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
    if (resolve) curl_easy_setopt(easy, CURLOPT_RESOLVE, resolve);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    // Transfers run on several threads, where libcurl must not use signals for its timeouts.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // Bounds the whole transfer, connecting included. libcurl takes 0 here to mean no limit.
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout.count()));
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &sink);
    // libcurl calls the progress function only when this is switched off.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, progress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &stop);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);
    if (postBody) {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        // libcurl keeps the pointer and does not copy the body, so the caller's string must live
        // until perform returns. The size is given separately, so the body is not measured by its
        // terminator.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, postBody->data());
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(postBody->size()));
    }

    // The multi interface is used for a single transfer because its wait can be woken from another
    // thread. The block below must close before the multi handle is cleaned up: the destructor of
    // the stop callback waits for a running wake-up, so none can touch a freed handle.
    curl_multi_add_handle(multi, easy);
    {
        // A stop wakes the wait at once; the progress callback then ends the
        // transfer, and the loop leaves even when libcurl has not called it.
        std::stop_callback wake(stop, [multi] { curl_multi_wakeup(multi); });
        int running = 1;
        for (;;) {
            if (curl_multi_perform(multi, &running) != CURLM_OK) break;
            if (running == 0) break;
            if (stop.stop_requested()) {
                t.cancelled = true;
                break;
            }
            curl_multi_poll(multi, nullptr, 0, 200, nullptr);
        }
        int left = 0;
        // The transfer's own result arrives only as a message. After a cancelled loop there may be
        // none, and code keeps its initial CURLE_OK.
        while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
            if (message->msg == CURLMSG_DONE) t.code = message->data.result;
        }
    }
    // A stop that comes just as the transfer completes also counts as cancelled, so callers do not
    // use an answer nobody waits for.
    if (t.code == CURLE_ABORTED_BY_CALLBACK || stop.stop_requested()) t.cancelled = true;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &t.status);
    t.detail = errorText[0] ? std::string(errorText) : std::string(curl_easy_strerror(t.code));
    // The easy handle leaves the multi handle before either is cleaned up, and the lists are freed
    // last because the easy handle refers to them.
    curl_multi_remove_handle(multi, easy);
    curl_easy_cleanup(easy);
    curl_multi_cleanup(multi);
    curl_slist_free_all(headers);
    curl_slist_free_all(resolve);
    return t;
}

// A server that accepts the connection but closes it without a byte is treated like one that is
// not there.
bool nothingAnswers(CURLcode code) { return code == CURLE_COULDNT_CONNECT || code == CURLE_GOT_NOTHING; }

// Cancellation is kept apart from the probe because its availability would then just say unknown,
// which respond must not report as a failure of the server.
struct ProbeOutcome {
    LocalProbe probe;
    bool cancelled = false;
};

ProbeOutcome probe(std::string_view text, const LocalModelOptions& options, std::stop_token stop) {
    ProbeOutcome out;
    const auto address = localAddress(text);
    if (!address) {
        out.probe.availability = AIAvailability::unavailable(AIUnavailableReason::addressNotLocal);
        return out;
    }
    const Transfer t = perform(*address, "/v1/models", nullptr, options.probeTimeout, options.responseCap, stop);
    out.cancelled = t.cancelled;
    AIAvailability& a = out.probe.availability;
    a = AIAvailability::unavailable(AIUnavailableReason::unknown);
    if (t.cancelled) return out;
    // Something answers there, but not as a model server lists its models
    // (a web server's 404 or redirect, a page, an endless answer).
    const AIAvailability other = AIAvailability::unavailable(AIUnavailableReason::notModelServer);
    // Must come before the general check of code, where an answer over the cap would look like an
    // ordinary write error and be reported as unknown.
    if (t.tooLarge || t.code == CURLE_WEIRD_SERVER_REPLY) {
        a = other;
        return out;
    }
    if (t.code == CURLE_OPERATION_TIMEDOUT) {
        // On loopback a connection is taken or refused at once: the server is
        // there and has not listed its models within the budget.
        a = AIAvailability::unavailable(AIUnavailableReason::slowToAnswer);
        return out;
    }
    if (t.code != CURLE_OK) {
        if (nothingAnswers(t.code)) a = AIAvailability::unavailable(AIUnavailableReason::runtimeNotRunning);
        return out;
    }
    if (t.status == 503) {
        a = AIAvailability::unavailable(AIUnavailableReason::modelNotReady);
        return out;
    }
    // From here on the answer counts as not coming from a model server until the listing proves
    // otherwise, so the early returns below need no value of their own.
    a = other;
    if (t.status != 200) return out;
    // With exceptions switched off, bad JSON gives a discarded value, which is not an object and
    // so fails the next check.
    const nlohmann::json listing = nlohmann::json::parse(t.body, nullptr, false);
    if (!listing.is_object()) return out;
    const auto data = listing.find("data");
    if (data == listing.end() || !data->is_array()) return out;
    if (data->empty()) {
        a = AIAvailability::unavailable(AIUnavailableReason::modelNotReady);
        return out;
    }
    a = AIAvailability::available();
    const nlohmann::json& first = data->front();
    if (first.is_object()) {
        const auto id = first.find("id");
        // A missing, non-text or overlong id does not make the server unavailable. The id stays
        // unset, and the request then names no model.
        if (id != first.end() && id->is_string() && id->get_ref<const std::string&>().size() <= 1024)
            out.probe.modelId = id->get<std::string>();
    }
    return out;
}

// Counts characters rather than bytes, so text from the server is not cut in the middle of one.
std::string cut(std::string_view text, std::size_t n) {
    const std::string valid = unicode::valid(text);
    return std::string(unicode::Characters(valid).prefix(n));
}

// The runtime's own words about a failure: error.message, an error text, or
// the body itself.
std::string errorText(const std::string& body, std::string* type) {
    const nlohmann::json parsed = nlohmann::json::parse(body, nullptr, false);
    if (parsed.is_object()) {
        const auto error = parsed.find("error");
        if (error != parsed.end()) {
            if (error->is_string()) return error->get<std::string>();
            if (error->is_object()) {
                // Gathered before the message is returned, because aboutContext searches both.
                // With the code "context_length_exceeded" and the message "too long", only the
                // code reveals the cause. Numeric codes are skipped.
                for (const char* key : {"type", "code"}) {
                    const auto k = error->find(key);
                    if (k != error->end() && k->is_string()) *type += k->get<std::string>() + " ";
                }
                const auto message = error->find("message");
                if (message != error->end() && message->is_string()) return message->get<std::string>();
            }
        }
        const auto message = parsed.find("message");
        if (message != parsed.end() && message->is_string()) return message->get<std::string>();
    }
    // The cut by bytes may split a character; the callers pass the result through cut, which
    // applies unicode::valid.
    return body.substr(0, 4096);
}

bool aboutContext(const std::string& message, const std::string& type) {
    const std::string text = lowerAscii(message + " " + type);
    for (const char* words : {"context_length", "context length", "context size", "context window", "context_size",
                              "maximum context", "exceed_context", "kv size"})
        if (text.find(words) != std::string::npos) return true;
    return false;
}

}  // namespace

LocalProbe probeLocalRuntime(std::string_view address, const LocalModelOptions& options) {
    // The empty stop token can never request a stop, so this blocks until the server answers or
    // the probe timeout passes.
    return probe(address, options, {}).probe;
}

// ---- LocalModel ------------------------------------------------------------------------

LocalModel::LocalModel(std::string address, LocalModelOptions options)
    : address_(std::move(address)), options_(options) {
    initialiseCurl();
}

// Nothing is cached here: each call with a local address makes a request and waits for it.
AIAvailability LocalModel::availability() const { return probe(address_, options_, {}).probe.availability; }

nlohmann::ordered_json LocalModel::requestBody(const AIRequest& request, std::string_view modelId) {
    using J = nlohmann::ordered_json;
    J body = J::object();
    // Text is made valid first because dump throws on invalid UTF-8 by default. Without a model id
    // the field is left out rather than sent empty.
    if (!modelId.empty()) body["model"] = unicode::valid(modelId);
    body["messages"] = J::array({J{{"role", "system"}, {"content", unicode::valid(request.instructions)}},
                                 J{{"role", "user"}, {"content", unicode::valid(request.prompt)}}});
    body["max_tokens"] = request.maxTokens;
    if (request.greedy) body["temperature"] = 0;
    // The schema travels as a response format, so a request without one leaves the form of the
    // answer open.
    if (request.schema) {
        body["response_format"] =
            J{{"type", "json_schema"}, {"json_schema", J{{"name", "Answer"}, {"schema", request.schema->jsonSchema("Answer")}}}};
    }
    return body;
}

AIResult<std::string> LocalModel::respond(const AIRequest& request, std::stop_token stop) {
    using K = AIFailure::Kind;
    const AIFailure cancelled(K::cancelled, "");
    if (stop.stop_requested()) return cancelled;
    const auto address = localAddress(address_);
    if (!address) return AIFailure(K::unavailable, english(AIUnavailableReason::addressNotLocal, address_));

    // The probe runs before every request. It supplies the model id and tells a missing or unready
    // server apart from a failed answer, so a call can take up to both timeouts together.
    const ProbeOutcome found = probe(address_, options_, stop);
    if (found.cancelled || stop.stop_requested()) return cancelled;
    if (const auto reason = found.probe.availability.reason()) return AIFailure(K::unavailable, english(*reason, address_));

    const std::string body = requestBody(request, found.probe.modelId).dump();
    const Transfer t = perform(*address, "/v1/chat/completions", &body, options_.requestTimeout, options_.responseCap, stop);
    if (t.cancelled) return cancelled;
    if (t.tooLarge) return AIFailure(K::error, "the answer is larger than " + std::to_string(options_.responseCap) + " bytes");
    if (t.code == CURLE_OPERATION_TIMEDOUT) return AIFailure(K::timeout, AISession::timeoutMessage(options_.requestTimeout));
    // The server can go away between the probe and this request, so a refused connection is still
    // reported as unavailable here.
    if (t.code == CURLE_COULDNT_CONNECT)
        return AIFailure(K::unavailable, english(AIUnavailableReason::runtimeNotRunning, address_));
    if (t.code != CURLE_OK) return AIFailure(K::error, cut(t.detail, 200));

    if (t.status != 200) {
        std::string type;
        const std::string message = errorText(t.body, &type);
        if (t.status == 429) return AIFailure(K::rateLimited, cut(message, 200));
        // A 400 alone may mean any bad request, so the wording decides whether the prompt was too
        // long. Other 400s fall through to the general HTTP error.
        if (t.status == 400 && aboutContext(message, type)) return AIFailure(K::context, cut(message, 200));
        if (t.status == 503) return AIFailure(K::unavailable, english(AIUnavailableReason::modelNotReady, address_));
        return AIFailure(K::error, cut("HTTP " + std::to_string(t.status) + ": " + message, 200));
    }
    const nlohmann::json answer = nlohmann::json::parse(t.body, nullptr, false);
    // Points into answer, so it is valid only while answer lives and is not changed.
    const nlohmann::json* message = nullptr;
    if (answer.is_object()) {
        const auto choices = answer.find("choices");
        if (choices != answer.end() && choices->is_array() && !choices->empty() && choices->front().is_object()) {
            const auto m = choices->front().find("message");
            if (m != choices->front().end() && m->is_object()) message = &*m;
        }
    }
    if (!message) return AIFailure(K::error, "the runtime's answer has no message");
    // Looked at before the content, since a refusal may come with no text and would otherwise be
    // reported as a malformed answer.
    const auto refusal = message->find("refusal");
    if (refusal != message->end() && refusal->is_string() && !refusal->get_ref<const std::string&>().empty())
        return AIFailure(K::refusal, cut(refusal->get_ref<const std::string&>(), 200));
    const auto content = message->find("content");
    if (content == message->end() || !content->is_string()) return AIFailure(K::error, "the runtime's answer has no text");
    return content->get<std::string>();
}

// ---- LocalModelProvider -------------------------------------------------------------------

struct LocalModelProvider::State {
    // Guards the fields down to stored. Probe threads hold the State through a shared_ptr, so it
    // lives as long as any of them needs it.
    std::mutex lock;
    std::string address;  // the address `value` was probed at
    std::optional<AIAvailability> value;
    std::chrono::steady_clock::time_point at;
    bool probing = false;        // a refresh is under way
    std::uint64_t started = 0;   // probes started
    std::uint64_t stored = 0;    // the probe that found `value`, counted from 1

    // Held while a callback runs, so the provider's destructor waits for a running callback and
    // none starts after it. The lock is not recursive: a callback must not call setOnChange.
    std::mutex callbackLock;
    bool alive = true;  // the provider has not gone
    std::function<void()> onChange;

    // The probes' threads: the provider's own, stopped and joined when it
    // goes. A finished probe's thread is joined when the next one starts.
    struct Probe {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };
    std::mutex probesLock;
    std::vector<Probe> probes;
};

namespace {

using State = LocalModelProvider::State;

// What availability() gives for a local address while `state` (locked) holds
// no probe of it.
AIAvailability shown(const State& state, const std::string& address) {
    // A value found at another address is not shown. After a change of address the server counts
    // as not running until a probe of the new one is stored.
    if (state.address == address && state.value) return *state.value;
    return AIAvailability::unavailable(AIUnavailableReason::runtimeNotRunning);
}

// Probes `address` on a thread of its own and caches the answer unless a
// probe started later has cached one already; then tells of a change and
// hands the answer to `done`. A refresh's probe clears `probing`. False when
// no thread could be started.
bool startProbe(const std::shared_ptr<State>& state, const std::string& address, const LocalModelOptions& options,
                bool refresh, std::function<void(const AIAvailability&)> done) {
    std::uint64_t ticket = 0;
    {
        std::lock_guard guard(state->lock);
        // Tickets put probes in the order they were started. If probe 2 finishes first, stored
        // becomes 2, and the late result of probe 1 is dropped because 1 is not greater than 2.
        ticket = ++state->started;
    }
    auto finished = std::make_shared<std::atomic<bool>>(false);
    // Declared before the lock guard so that it is destroyed after it: the finished threads are
    // joined once probesLock is free.
    std::vector<State::Probe> ended;
    std::lock_guard probes(state->probesLock);
    try {
        std::jthread thread([state, address, options, refresh, ticket, finished, done = std::move(done)](
                                std::stop_token stop) {
            // Being the first local, it is destroyed last, after callbackLock is released and on
            // every way out. A thread marked finished therefore has almost nothing left to do, and
            // joining it is quick.
            struct Finish {
                std::atomic<bool>& flag;
                ~Finish() { flag.store(true); }
            } finish{*finished};
            const AIAvailability found = probe(address, options, stop).probe.availability;
            // Threads are told to stop when the provider goes, so the result is neither cached nor
            // announced.
            if (stop.stop_requested()) return;
            bool changed = false;
            {
                std::lock_guard guard(state->lock);
                // Cleared even when the result turns out to be older than the cached one, or no
                // further refresh could start.
                if (refresh) state->probing = false;
                if (ticket > state->stored) {
                    // Compared with what availability() was showing, not with the raw cache: a
                    // first probe that finds no server changes nothing, because runtimeNotRunning
                    // was already shown.
                    changed = !(shown(*state, address) == found);
                    state->address = address;
                    state->value = found;
                    state->at = std::chrono::steady_clock::now();
                    state->stored = ticket;
                }
            }
            // Taken after the cache lock is released, so a callback may call availability()
            // without a deadlock.
            std::lock_guard guard(state->callbackLock);
            if (!state->alive) return;
            if (changed && state->onChange) state->onChange();
            if (done) done(found);
        });
        auto& all = state->probes;
        for (auto it = all.begin(); it != all.end();)
            if (it->finished->load()) {
                ended.push_back(std::move(*it));
                it = all.erase(it);
            } else {
                ++it;
            }
        all.push_back({std::move(thread), std::move(finished)});
        return true;
    } catch (const std::system_error&) {
        // Starting a thread throws system_error when the system has none to give. By then done has
        // been moved into the lost closure, so the caller must keep its own copy.
        return false;
    }
}

}  // namespace

LocalModelProvider::LocalModelProvider(std::function<std::string()> address, LocalModelOptions options,
                                       std::chrono::milliseconds maxAge)
    : address_(std::move(address)), options_(options), maxAge_(maxAge), state_(std::make_shared<State>()) {
    initialiseCurl();
}

LocalModelProvider::~LocalModelProvider() {
    {
        // Waits for a callback in progress, then bars later ones, before any thread is asked to
        // stop.
        std::lock_guard guard(state_->callbackLock);
        state_->alive = false;
        state_->onChange = nullptr;
    }
    // The threads are taken out under the lock but joined outside it, when this vector is
    // destroyed at the end. All are asked to stop first, so they wind down together rather than
    // one after another.
    std::vector<State::Probe> probes;
    {
        std::lock_guard guard(state_->probesLock);
        probes.swap(state_->probes);
    }
    // A probe's transfer ends as soon as it is told to stop.
    // (The provider cannot go from a probe's own callback: that runs under
    // callbackLock, taken above.)
    for (auto& p : probes) p.thread.request_stop();
}

void LocalModelProvider::setOnChange(std::function<void()> changed) {
    std::lock_guard guard(state_->callbackLock);
    state_->onChange = std::move(changed);
}

// Returns the cached value at once, even when it is old, and starts a refresh in the background.
// News of a different result comes through onChange.
AIAvailability LocalModelProvider::availability() const {
    const std::string address = address_ ? address_() : std::string();
    if (!localAddress(address)) return AIAvailability::unavailable(AIUnavailableReason::addressNotLocal);
    bool stale = true;
    AIAvailability value;
    {
        std::lock_guard guard(state_->lock);
        value = shown(*state_, address);
        if (state_->address == address && state_->value)
            stale = std::chrono::steady_clock::now() - state_->at > maxAge_;
    }
    // Called after the guard above has gone, because refresh takes the same lock.
    if (stale) refresh();
    return value;
}

void LocalModelProvider::refresh() const {
    const std::string address = address_ ? address_() : std::string();
    if (!localAddress(address)) return;
    {
        std::lock_guard guard(state_->lock);
        // One refresh at a time. Flag and test share one locked section, so two callers cannot
        // both start a probe.
        if (state_->probing) return;
        state_->probing = true;
    }
    if (!startProbe(state_, address, options_, true, nullptr)) {
        std::lock_guard guard(state_->lock);
        // Without this reset, a failed start would block every later refresh.
        state_->probing = false;
    }
}

// Calls done on a probe's thread, or directly on the caller's when the address is not local or no
// thread could start. It does not touch the probing flag, so it can run beside a refresh. If the
// provider goes first, done is not called.
void LocalModelProvider::check(std::function<void(const AIAvailability&)> done) const {
    const std::string address = address_ ? address_() : std::string();
    if (!localAddress(address)) {
        done(AIAvailability::unavailable(AIUnavailableReason::addressNotLocal));
        return;
    }
    // Shared so that the function survives a failed start, which destroys the closure handed to
    // startProbe; the cached answer can then still be delivered below.
    auto call = std::make_shared<std::function<void(const AIAvailability&)>>(std::move(done));
    if (startProbe(state_, address, options_, false, [call](const AIAvailability& found) { (*call)(found); })) return;
    AIAvailability cached;
    {
        std::lock_guard guard(state_->lock);
        cached = shown(*state_, address);
    }
    (*call)(cached);
}

std::shared_ptr<AIModel> LocalModelProvider::anyModel() const {
    // The address is read now, so a later change of setting does not reach a model already handed
    // out.
    return std::make_shared<LocalModel>(address_ ? address_() : std::string(), options_);
}

}  // namespace augurine
