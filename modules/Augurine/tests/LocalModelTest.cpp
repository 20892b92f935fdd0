// The local runtime client against scripted HTTP servers on loopback.
#include <httplib.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include "augurine/LocalModel.h"
#include "augurine/TitleSuggester.h"

namespace augurine {
namespace {

using namespace std::chrono_literals;
using K = AIFailure::Kind;
using R = AIUnavailableReason;

// An HTTP server on a free port, run on its own thread, that records what it
// was asked. Handlers are set before start().
class ScriptedServer {
public:
    // One request as the server saw it. The body is empty at first and filled in by the
    // post-routing handler.
    struct Seen {
        std::string method, path, body, contentType;
    };

    // The pointer is kept, not the text, so the host must outlive the server; the tests pass
    // string literals.
    explicit ScriptedServer(const char* host = "127.0.0.1") : host_(host) {}
    // Joins the server's thread before the members that its handlers use are destroyed.
    ~ScriptedServer() { stop(); }

    httplib::Server& http() { return server_; }

    // On a free port, or on `port` when given.
    void start(int port = 0) {
        // Records the request before its handler runs, so count() and seen() include requests
        // whose handler is still holding. Returning Unhandled lets routing go on to the test's own
        // handler.
        server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
            std::lock_guard guard(lock_);
            seen_.push_back({req.method, req.path, req.body, req.get_header_value("Content-Type")});
            return httplib::Server::HandlerResponse::Unhandled;
        });
        // The body is read only after routing.
        server_.set_post_routing_handler([this](const httplib::Request& req, httplib::Response&) {
            std::lock_guard guard(lock_);
            // Searches from the newest entry back for the same method and path with no body yet.
            // Requests alike in both are told apart by nothing else, so two such in flight could
            // swap bodies.
            for (auto it = seen_.rbegin(); it != seen_.rend(); ++it) {
                if (it->method == req.method && it->path == req.path && it->body.empty()) {
                    it->body = req.body;
                    break;
                }
            }
        });
        // Binding happens here and not on the new thread, so the port is known and takes
        // connections when start() returns.
        port_ = port == 0 ? server_.bind_to_any_port(host_) : (server_.bind_to_port(host_, port) ? port : -1);
        // A fatal gtest assertion returns from the function it stands in, which must return void.
        // It ends start() before a thread exists, and stop() then has nothing to join.
        ASSERT_GT(port_, 0);
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    void stop() {
        // Held handlers are let go first; otherwise the join below would wait until their hold
        // runs out. A second stop() finds no joinable thread and does nothing more.
        release();
        if (thread_.joinable()) {
            server_.stop();
            thread_.join();
        }
    }
    int port() const { return port_; }
    std::string address() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // Returns a copy, because the server's threads may add entries while the test reads.
    std::vector<Seen> seen() {
        std::lock_guard guard(lock_);
        return seen_;
    }
    std::size_t count() { return seen().size(); }

    // For handlers that hold their answer until the test lets go, or at most
    // `longest`.
    void hold(std::chrono::milliseconds longest = 10s) {
        // Announces itself through held_ before waiting, which is what waitHeld() waits for. Both
        // directions share changed_, and the predicates sort out which wake-up is meant. The wait
        // gives up the lock, so other requests can still be recorded.
        std::unique_lock guard(lock_);
        held_ = true;
        changed_.notify_all();
        changed_.wait_for(guard, longest, [this] { return released_; });
    }
    // Tells the test that a request has reached its handler and is stuck there. It returns false
    // after 5 seconds, so a request that never comes fails the test instead of hanging it.
    bool waitHeld() {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, 5s, [this] { return held_; });
    }
    void release() {
        std::lock_guard guard(lock_);
        released_ = true;
        changed_.notify_all();
    }

private:
    const char* host_;
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Seen> seen_;
    // Neither flag is ever set back: waitHeld() reports the first hold of a server's life, and
    // after one release() every later hold() returns at once.
    bool held_ = false;
    bool released_ = false;
};

// The id "tiny-model" must come back as the probe's modelId and as the model named in the
// completion request.
const char* modelList = R"({"object":"list","data":[{"id":"tiny-model","object":"model"}]})";

// Builds a chat completion with one choice; the extra braces make "choices" an array of one
// object. dump() escapes the content, so JSON passed in arrives as a string inside the JSON, as
// the client expects it.
std::string completion(const std::string& content) {
    return nlohmann::json{{"choices", {{{"index", 0}, {"message", {{"role", "assistant"}, {"content", content}}}}}}}
        .dump();
}

// Must be called before start(), like every other handler set on the server.
void serveModels(ScriptedServer& s) {
    s.http().Get("/v1/models", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(modelList, "application/json");
    });
}

// A port on 127.0.0.1 that nothing listens on: connections to it are refused.
// (An httplib::Server that never listened keeps its socket open, so its port
// would take connections and never answer.)
int closedPort() {
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    // sin_port is still 0, so the system picks a free port and getsockname() reads it back.
    // Without listen() the socket takes no connections, and closing it frees the port for a test
    // to use. If either call fails, the result is 0.
    if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(socket);
    return port;
}

// Carries the title schema, so a runtime that works answers it with a JSON object.
AIRequest titleRequest() {
    return AIRequest{"Be brief.", "Name this.", TitleAnswer::schema(), 60, true};
}

// Runs each address through the parser and compares the models endpoint built from it. Accepted
// ones come out in one form: scheme and host in lower case, port 80 when none is given, the IPv6
// loopback shortened, and a final /v1 not doubled.
TEST(LocalAddressRule, OnlyLoopbackOverPlainHttp) {
    struct Case {
        const char* text;
        bool accepted;
        const char* url;  // the models endpoint when accepted
    };
    const Case cases[] = {
        {"http://127.0.0.1:8080", true, "http://127.0.0.1:8080/v1/models"},
        {"HTTP://127.0.0.1:8080/", true, "http://127.0.0.1:8080/v1/models"},
        {"http://127.1.2.3", true, "http://127.1.2.3:80/v1/models"},
        {"http://[::1]:11434/v1/", true, "http://[::1]:11434/v1/models"},
        {"http://[0:0:0:0:0:0:0:1]:9", true, "http://[::1]:9/v1/models"},
        {"http://LocalHost:8080/llm", true, "http://localhost:8080/llm/v1/models"},
        // An endpoint copied with the address names the server before it.
        {"http://127.0.0.1:47222/v1/chat/completions", true, "http://127.0.0.1:47222/v1/models"},
        {"http://127.0.0.1:47222/V1/Models/", true, "http://127.0.0.1:47222/v1/models"},
        {"http://localhost:8080/llm/v1/completions", true, "http://localhost:8080/llm/v1/models"},
        {"http://127.0.0.1:8080/chat/completions", true, "http://127.0.0.1:8080/chat/completions/v1/models"},
        {"https://127.0.0.1:8080", false, ""},
        {"127.0.0.1:8080", false, ""},
        {"http://192.168.1.10:8080", false, ""},
        {"http://128.0.0.1", false, ""},
        {"http://0.0.0.0:8080", false, ""},
        {"http://[::ffff:127.0.0.1]:8080", false, ""},
        {"http://[::2]:8080", false, ""},
        {"http://127.1:8080", false, ""},        // shortened form
        {"http://0177.0.0.1:8080", false, ""},   // octal form
        {"http://2130706433:8080", false, ""},   // one number
        {"http://0x7f.0.0.1", false, ""},
        {"http://127.0.0.1.example.com", false, ""},
        {"http://localhost.example.com", false, ""},
        {"http://127.0.0.1@example.com", false, ""},
        {"http://user@127.0.0.1:8080", false, ""},
        {"http://127.0.0.1:8080?x=1", false, ""},
        {"http://127.0.0.1:8080/#a", false, ""},
        {"http://127.0.0.1:0", false, ""},
        {"http://127.0.0.1:65536", false, ""},
        {"http://127.0.0.1:", false, ""},
        {"http://127.0.0.1:80 80", false, ""},
        {"http://127.0.0.1/a b", false, ""},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto address = localAddress(c.text);
        // Fatal, so that a wrong verdict ends the test with the address named by the trace.
        ASSERT_EQ(address.has_value(), c.accepted);
        if (address) {
            EXPECT_EQ(address->url("/v1/models"), c.url);
        }
    }
    // The name is turned into the numeric address for connecting, while url() goes on showing
    // "localhost".
    EXPECT_EQ(localAddress("http://localhost:8080")->connectTo, "127.0.0.1");

    // What Settings keeps of a typed address: the server's own.
    EXPECT_EQ(serverAddress("http://127.0.0.1:47222/v1/chat/completions"), "http://127.0.0.1:47222");
    // The endpoint and its trailing slashes go, but the server's own path "/llm" stays.
    EXPECT_EQ(serverAddress("http://[::1]:11434/llm/v1/models//"), "http://[::1]:11434/llm");
    // A bare /v1 is not an endpoint, so it is kept as typed.
    EXPECT_EQ(serverAddress("http://127.0.0.1:8080/v1"), "http://127.0.0.1:8080/v1");
    // Addresses that would be refused, for their host or a missing scheme, come back unchanged
    // even when they end in an endpoint.
    EXPECT_EQ(serverAddress("http://192.168.1.2:8080/v1/models"), "http://192.168.1.2:8080/v1/models");
    EXPECT_EQ(serverAddress("localhost:8080/v1/models"), "localhost:8080/v1/models");
}

// An address that is refused says what is wrong with it: a host on this
// computer with a bad path is told about its path, not its host.
TEST(LocalAddressRule, ARefusedAddressSaysWhatIsWrong) {
    const std::string notLocal = "The model server must run on this computer (127.0.0.1, ::1 or localhost).";
    const std::string path = "The path in the model server address can have only letters, digits and - . _ ~ / %.";
    const std::string port = "The port in the model server address must be a number from 1 to 65535.";
    const std::string query = "The model server address can’t have a query (?…) or a fragment (#…).";
    const std::string scheme = "The model server address must start with http://.";
    const std::string user = "The model server address can’t have a user name or password.";
    const std::pair<std::string, std::string> cases[] = {
        {"http://127.0.0.1:8080/<b>v1", path},
        {"http://[::1]:8080/a b", path},
        {"http://localhost/llm\"/v1", path},
        {"http://192.168.1.10:8080/<b>v1", notLocal},
        {"http://[::2]:8080", notLocal},
        {"http://[::1", notLocal},
        {"http://127.1:8080", notLocal},
        {"http://127.0.0.1:0", port},
        {"http://127.0.0.1:65536/v1", port},
        {"http://127.0.0.1:", port},
        {"http://localhost:80 80", port},
        {"http://127.0.0.1:8080?x=1", query},
        {"http://127.0.0.1:8080/v1#models", query},
        {"https://127.0.0.1:8080", scheme},
        {"127.0.0.1:8080", scheme},
        {"", scheme},
        {"http://user@127.0.0.1:8080", user},
        {"http://127.0.0.1:8080/" + std::string(2100, 'a'), "The model server address is too long."},
    };
    for (const auto& [address, text] : cases) {
        SCOPED_TRACE(address);
        // Both calls must agree: an address with a message here must also be refused by the
        // parser.
        EXPECT_FALSE(localAddress(address));
        EXPECT_EQ(english(AIUnavailableReason::addressNotLocal, address), text);
    }
    // An accepted address has no problem; without one, the host is blamed.
    EXPECT_EQ(addressProblem("http://127.0.0.1:8080/llm/v1"), std::nullopt);
    EXPECT_EQ(english(AIUnavailableReason::addressNotLocal), notLocal);
}

// Sends a title request through the whole chain, from TitleSuggester to the HTTP body, and
// compares what the server received.
TEST(LocalModelRequest, BodyOfATitleRequest) {
    ScriptedServer server;
    serveModels(server);
    server.http().Post("/v1/chat/completions", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(completion(R"({"title":"Lease Agreement"})"), "application/json");
    });
    server.start();

    auto model = std::make_shared<LocalModel>(server.address());
    const TitleSuggester suggester(model, 20s);
    // The page contains both words of the scripted title, so isGrounded() lets it pass.
    const std::string page = "LEASE AGREEMENT between the landlord and the tenant of the flat.";
    // The fallback heading would be the page's whole line, so this value shows that the model's
    // answer was used.
    EXPECT_EQ(suggester.suggest(page, "lease.pdf"), "Lease Agreement");

    const auto seen = server.seen();
    // The first request is the probe that finds the model's id, the second the completion that
    // uses it.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].path, "/v1/models");
    EXPECT_EQ(seen[1].method, "POST");
    EXPECT_EQ(seen[1].path, "/v1/chat/completions");
    EXPECT_EQ(seen[1].contentType, "application/json");
    // The bodies are compared as parsed JSON, so key order and spacing do not matter. The 60
    // tokens are the suggester's answer limit, and the zero temperature goes with the request's
    // last flag being true.
    const nlohmann::json expected = {
        {"model", "tiny-model"},
        {"messages",
         {{{"role", "system"}, {"content", TitleSuggester::instructions()}},
          {{"role", "user"}, {"content", TitleSuggester::prompt(page, "lease.pdf")}}}},
        {"max_tokens", 60},
        {"temperature", 0},
        {"response_format",
         {{"type", "json_schema"},
          {"json_schema",
           {{"name", "Answer"},
            {"schema",
             {{"title", "Answer"},
              {"type", "object"},
              {"properties",
               {{"title",
                 {{"type", "string"},
                  {"description", "a short index title for the document, 2 to 8 words, in the document's language"}}}}},
              {"required", {"title"}},
              {"additionalProperties", false}}}}}}}};
    EXPECT_EQ(nlohmann::json::parse(seen[1].body), expected);

    // A plain request with sampling: no temperature, no response format.
    const auto plain = LocalModel::requestBody(AIRequest{"i", "p", std::nullopt, 5, false}, "");
    // An empty model id leaves "model" out. Here the text itself is compared, so the order counts:
    // messages stand before max_tokens, which sorted keys would turn round.
    EXPECT_EQ(plain.dump(), R"({"messages":[{"role":"system","content":"i"},{"role":"user","content":"p"}],"max_tokens":5})");
}

// Maps what the models endpoint says to a reason. An empty list and a 503 both mean that a runtime
// is there without a usable model yet; other statuses and bodies mean that it is not a model
// server.
TEST(LocalModelProbe, ReasonsFromTheRuntimesAnswer) {
    struct Case {
        const char* name;
        int status;
        const char* body;
        AIAvailability expected;
    };
    const Case cases[] = {
        {"a model listed", 200, modelList, AIAvailability::available()},
        {"no model listed", 200, R"({"object":"list","data":[]})", AIAvailability::unavailable(R::modelNotReady)},
        {"loading", 503, R"({"error":{"message":"Loading model"}})", AIAvailability::unavailable(R::modelNotReady)},
        {"not this protocol", 404, "not found", AIAvailability::unavailable(R::notModelServer)},
        {"not JSON", 200, "<html>", AIAvailability::unavailable(R::notModelServer)},
        {"JSON without a model list", 200, R"({"files":[]})", AIAvailability::unavailable(R::notModelServer)},
        {"a server error", 500, "{}", AIAvailability::unavailable(R::notModelServer)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server for each case, since handlers are set before start().
        ScriptedServer server;
        server.http().Get("/v1/models", [&](const httplib::Request&, httplib::Response& res) {
            res.status = c.status;
            res.set_content(c.body, "application/json");
        });
        server.start();
        EXPECT_EQ(probeLocalRuntime(server.address()).availability, c.expected);
        // The model has to reach the same verdict as the bare probe.
        EXPECT_EQ(LocalModel(server.address()).availability(), c.expected);
    }
    // The server is gone when the lambda returns; the probe's result stands on its own.
    const LocalProbe listed = [] {
        ScriptedServer server;
        serveModels(server);
        server.start();
        return probeLocalRuntime(server.address());
    }();
    EXPECT_EQ(listed.modelId, "tiny-model");

    EXPECT_EQ(probeLocalRuntime("http://127.0.0.1:" + std::to_string(closedPort())).availability,
              AIAvailability::unavailable(R::runtimeNotRunning));
    // Decided from the text of the address, so nothing has to exist at 10.0.0.1.
    EXPECT_EQ(probeLocalRuntime("http://10.0.0.1:8080").availability, AIAvailability::unavailable(R::addressNotLocal));
}

// Separates three cases by time: a runtime that answers late but within the probe's budget, one
// that takes longer than the budget, and a port that refuses at once.
TEST(LocalModelProbe, ABusyRuntimeIsGivenSecondsAndARefusalNone) {
    // A runtime busy loading or answering another request lists its models
    // after 0.4 s: it is there, and a title request goes out.
    ScriptedServer busy;
    busy.http().Get("/v1/models", [](const httplib::Request&, httplib::Response& res) {
        std::this_thread::sleep_for(400ms);
        res.set_content(modelList, "application/json");
    });
    busy.http().Post("/v1/chat/completions", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(completion(R"({"title":"Lease Agreement"})"), "application/json");
    });
    busy.start();
    EXPECT_EQ(probeLocalRuntime(busy.address()).availability, AIAvailability::available());
    const auto answer = LocalModel(busy.address()).respond(titleRequest(), {});
    ASSERT_TRUE(answer.has_value()) << answer.error().message;
    EXPECT_EQ(answer.value(), R"({"title":"Lease Agreement"})");
    // The last request seen is the completion, so the slow listing did not keep it back.
    EXPECT_EQ(busy.seen().back().path, "/v1/chat/completions");
    // So does the provider's status, found in the background.
    LocalModelProvider provider([&] { return busy.address(); });
    auto changed = std::make_shared<std::promise<void>>();
    // A promise can be set only once, so this relies on a single change being reported.
    provider.setOnChange([changed] { changed->set_value(); });
    // Nothing has been probed yet, so the provider answers "not running" straight away and looks
    // in the background. The callback then tells that the status has changed.
    EXPECT_EQ(provider.availability(), AIAvailability::unavailable(R::runtimeNotRunning));
    ASSERT_EQ(changed->get_future().wait_for(5s), std::future_status::ready);
    EXPECT_EQ(provider.availability(), AIAvailability::available());

    // One that takes 4 s is there but slow to answer: the probe gives up
    // first, and no request is sent.
    ScriptedServer stuck;
    stuck.http().Get("/v1/models", [&](const httplib::Request&, httplib::Response& res) {
        // Nobody calls release() before the checks, so the full 4 seconds apply to each listing,
        // longer than the probe waits.
        stuck.hold(4s);
        res.set_content(modelList, "application/json");
    });
    stuck.http().Post("/v1/chat/completions", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(completion("{}"), "application/json");
    });
    stuck.start();
    EXPECT_EQ(probeLocalRuntime(stuck.address()).availability, AIAvailability::unavailable(R::slowToAnswer));
    EXPECT_EQ(LocalModel(stuck.address()).respond(titleRequest(), {}).error().kind, K::unavailable);
    // No completion may show up here: a probe that gave up must keep the prompt from being sent.
    for (const auto& seen : stuck.seen()) EXPECT_EQ(seen.path, "/v1/models");

    // A refused connection is "not running" at once, not after the budget.
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(probeLocalRuntime("http://127.0.0.1:" + std::to_string(closedPort())).availability,
              AIAvailability::unavailable(R::runtimeNotRunning));
    // Half the budget is the line between a refusal that was recognised and a probe that ran out
    // of time.
    EXPECT_LT(std::chrono::steady_clock::now() - began, LocalModelOptions{}.probeTimeout / 2);
}

// Each case scripts the completion endpoint and compares the whole failure, both kind and message.
TEST(LocalModelRespond, FailuresMapToKinds) {
    const std::string longMessage(300, 'x');
    struct Case {
        const char* name;
        int status;
        std::string body;
        AIFailure expected;
    };
    // A context overflow is recognised by the error's type in one case and by its code in another;
    // a 400 without either is a plain error. The message may be in an error object, in an error
    // string or be the raw body. Error texts are cut to 200 characters with the prefix counted:
    // "HTTP 500: " takes 10, so 190 of the 300 x's remain.
    const Case cases[] = {
        {"rate limited", 429, R"({"error":{"message":"too many requests","type":"rate_limit"}})",
         AIFailure(K::rateLimited, "too many requests")},
        {"context too long (llama.cpp)", 400,
         R"({"error":{"code":400,"message":"the request exceeds the available context size","type":"exceed_context_size_error"}})",
         AIFailure(K::context, "the request exceeds the available context size")},
        {"context too long (code)", 400,
         R"({"error":{"message":"This model's maximum context length is 2048 tokens","code":"context_length_exceeded"}})",
         AIFailure(K::context, "This model's maximum context length is 2048 tokens")},
        {"another bad request", 400, R"({"error":{"message":"bad schema"}})", AIFailure(K::error, "HTTP 400: bad schema")},
        {"a long server error", 500, R"({"error":")" + longMessage + R"("})",
         AIFailure(K::error, ("HTTP 500: " + longMessage).substr(0, 200))},
        {"a plain-text error", 502, "upstream gone", AIFailure(K::error, "HTTP 502: upstream gone")},
        {"model still loading", 503, "{}", AIFailure(K::unavailable, "The local model is still loading.")},
        {"a refusal", 200,
         R"({"choices":[{"message":{"role":"assistant","content":null,"refusal":"I can't help with that."}}]})",
         AIFailure(K::refusal, "I can't help with that.")},
        {"no message", 200, R"({"choices":[]})", AIFailure(K::error, "the runtime's answer has no message")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server;
        // The probe must succeed first, or the completion under test would not be sent.
        serveModels(server);
        server.http().Post("/v1/chat/completions", [&](const httplib::Request&, httplib::Response& res) {
            res.status = c.status;
            res.set_content(c.body, "application/json");
        });
        server.start();
        const auto answer = LocalModel(server.address()).respond(titleRequest(), {});
        // Checked first, because error() is read on the next line.
        ASSERT_FALSE(answer.has_value());
        EXPECT_EQ(answer.error(), c.expected);
    }

    // Nothing listening, an address off this computer, a runtime without a
    // model: unavailable with the reason's text, and no request sent.
    const std::string refused = "http://127.0.0.1:" + std::to_string(closedPort());
    EXPECT_EQ(LocalModel(refused).respond(titleRequest(), {}).error(),
              AIFailure(K::unavailable, english(R::runtimeNotRunning, refused)));
    // The message is the general one about the host, as for a call without an address.
    EXPECT_EQ(LocalModel("http://example.com").respond(titleRequest(), {}).error(),
              AIFailure(K::unavailable, english(R::addressNotLocal)));
    ScriptedServer empty;
    empty.http().Get("/v1/models", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"data":[]})", "application/json");
    });
    empty.start();
    // A list without models reads the same to the user as a runtime that is still loading.
    EXPECT_EQ(LocalModel(empty.address()).respond(titleRequest(), {}).error(),
              AIFailure(K::unavailable, "The local model is still loading."));
    EXPECT_EQ(empty.count(), 1u);  // the probe only
}

// The prompt picks the server's behaviour: "slow" holds the answer back, "huge" makes it one byte
// longer than 1 MiB, and others get 1000 bytes.
TEST(LocalModelRespond, TimeOutAndCap) {
    ScriptedServer server;
    serveModels(server);
    server.http().Post("/v1/chat/completions", [&](const httplib::Request& req, httplib::Response& res) {
        if (req.body.find("slow") != std::string::npos) server.hold();
        // 2^20 + 1 is 1048577, so the content alone already exceeds the 1048576 bytes named in the
        // message below.
        const std::size_t size = req.body.find("huge") != std::string::npos ? (std::size_t{1} << 20) + 1 : 1000;
        res.set_content(completion(std::string(size, 'a')), "application/json");
    });
    server.start();

    LocalModelOptions options;
    options.requestTimeout = 300ms;
    LocalModel model(server.address(), options);
    const auto slow = model.respond(AIRequest{"", "slow", std::nullopt, 10, true}, {});
    // 300 ms is worded as 0.3 seconds, the same form as AISession::timeoutMessage gives.
    EXPECT_EQ(slow.error(), AIFailure(K::timeout, "no answer in 0.3 seconds"));
    // Frees the handler that still holds the timed-out request.
    server.release();

    // Has the default options, so the 300 ms limit is gone, but the size cap still applies.
    LocalModel uncapped(server.address());
    const auto fits = uncapped.respond(AIRequest{"", "small", std::nullopt, 10, true}, {});
    ASSERT_TRUE(fits.has_value());
    EXPECT_EQ(fits.value().size(), 1000u);
    const auto huge = uncapped.respond(AIRequest{"", "huge", std::nullopt, 10, true}, {});
    EXPECT_EQ(huge.error(), AIFailure(K::error, "the answer is larger than 1048576 bytes"));
}

// The server would hold its answer for up to 10 seconds, so a quick return can come only from the
// stop.
TEST(LocalModelRespond, StopEndsARequestUnderWay) {
    ScriptedServer server;
    serveModels(server);
    server.http().Post("/v1/chat/completions", [&](const httplib::Request&, httplib::Response& res) {
        server.hold();
        res.set_content(completion("late"), "application/json");
    });
    server.start();

    LocalModel model(server.address());
    std::stop_source stop;
    auto answer = std::async(std::launch::async, [&] { return model.respond(titleRequest(), stop.get_token()); });
    // Held means that the completion is under way, so the stop hits the transfer and not the probe
    // before it.
    ASSERT_TRUE(server.waitHeld());
    const auto raised = std::chrono::steady_clock::now();
    stop.request_stop();
    ASSERT_EQ(answer.wait_for(2s), std::future_status::ready);
    // Measured from the stop, not from the start of the request.
    EXPECT_LT(std::chrono::steady_clock::now() - raised, 500ms);
    EXPECT_EQ(answer.get().error(), AIFailure(K::cancelled, ""));

    std::stop_source already;
    already.request_stop();
    // A token that was stopped before the call gives the same failure as one stopped during it.
    EXPECT_EQ(model.respond(titleRequest(), already.get_token()).error(), AIFailure(K::cancelled, ""));
}

// The first IPv4 address of this machine outside 127.0.0.0/8, if any.
std::string outsideAddress() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return {};
    std::string found;
    for (ifaddrs* i = list; i && found.empty(); i = i->ifa_next) {
        // getifaddrs() may list interfaces without an address, so the pointer is tested before the
        // family.
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
        char text[INET_ADDRSTRLEN] = {0};
        const auto* in = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
        inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        // rfind() with position 0 can match only at the start, so this asks whether the text
        // begins with "127.".
        if (std::string(text).rfind("127.", 0) != 0) found = text;
    }
    // found is a copy, so the list can be freed before returning.
    freeifaddrs(list);
    return found;
}

TEST(LocalModelNetwork, AnAddressOffLoopbackIsNeverContacted) {
    const std::string outside = outsideAddress();
    // Without such an address there is nothing to prove the refusal against, so the test is
    // skipped and not passed.
    if (outside.empty()) GTEST_SKIP() << "this machine has no address outside loopback";
    // Listens on all interfaces; on loopback alone, the outside address would fail by itself and
    // the test would prove nothing.
    ScriptedServer server("0.0.0.0");
    serveModels(server);
    server.http().Post("/v1/chat/completions", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(completion("{}"), "application/json");
    });
    server.start();
    // The server is reachable at that address...
    httplib::Client direct(outside, server.port());
    ASSERT_TRUE(direct.Get("/v1/models"));
    // The direct request is the one counted here, and the count must stay at 1 to the end.
    ASSERT_EQ(server.count(), 1u);
    // ...but the client refuses it without a connection.
    const std::string address = "http://" + outside + ":" + std::to_string(server.port());
    EXPECT_EQ(probeLocalRuntime(address).availability, AIAvailability::unavailable(R::addressNotLocal));
    EXPECT_EQ(LocalModel(address).respond(titleRequest(), {}).error().kind, K::unavailable);
    EXPECT_EQ(server.count(), 1u);
}

// Points the usual proxy variables at a given address for as long as it lives. They belong to the
// whole process, so the scope is kept to one test.
class ProxyEnvironment {
public:
    explicit ProxyEnvironment(const std::string& proxy) {
        for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) setenv(name, proxy.c_str(), 1);
        // An exemption for loopback would keep requests off the proxy by itself and hide a client
        // that obeys the variables.
        unsetenv("no_proxy");
        unsetenv("NO_PROXY");
    }
    ~ProxyEnvironment() {
        for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(name);
    }
};

TEST(LocalModelNetwork, ProxiesAreIgnored) {
    ScriptedServer proxy;
    // Answers every path properly, so a client that went through the proxy would succeed with the
    // title "Proxied" and be found out by its answer.
    proxy.http().Get(".*", [](const httplib::Request&, httplib::Response& res) { res.set_content(modelList, "application/json"); });
    proxy.http().Post(".*", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(completion(R"({"title":"Proxied"})"), "application/json");
    });
    proxy.start();
    ScriptedServer server;
    serveModels(server);
    server.http().Post("/v1/chat/completions", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(completion(R"({"title":"Direct"})"), "application/json");
    });
    server.start();

    const ProxyEnvironment environment(proxy.address());
    // Both the numeric address and the name are tried, as a client could treat them differently.
    for (const std::string& address : {server.address(), "http://localhost:" + std::to_string(server.port())}) {
        SCOPED_TRACE(address);
        LocalModel model(address);
        const auto answer = model.respond(titleRequest(), {});
        ASSERT_TRUE(answer.has_value()) << answer.error().message;
        EXPECT_EQ(answer.value(), R"({"title":"Direct"})");
    }
    // Two addresses with a probe and a completion each make 4.
    EXPECT_EQ(server.count(), 4u);
    EXPECT_EQ(proxy.count(), 0u);
}

TEST(LocalModelNetwork, RedirectsAreNotFollowed) {
    ScriptedServer elsewhere;
    serveModels(elsewhere);
    elsewhere.http().Post("/v1/chat/completions", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(completion("{}"), "application/json");
    });
    elsewhere.start();
    ScriptedServer server;
    // Starts with the listing redirected, to test the probe; turned off later so that the probe
    // passes and the completion's redirect is reached.
    bool redirectModels = true;
    server.http().Get("/v1/models", [&](const httplib::Request&, httplib::Response& res) {
        if (redirectModels)
            res.set_redirect(elsewhere.address() + "/v1/models", 302);
        else
            res.set_content(modelList, "application/json");
    });
    server.http().Post("/v1/chat/completions", [&](const httplib::Request&, httplib::Response& res) {
        // A 307 asks the client to repeat the method and body, so following it would send the
        // prompt to the other server.
        res.set_redirect(elsewhere.address() + "/v1/chat/completions", 307);
    });
    server.start();

    // The other server has a good model list, so "available" here would mean that the redirect was
    // followed.
    EXPECT_EQ(probeLocalRuntime(server.address()).availability, AIAvailability::unavailable(R::notModelServer));
    redirectModels = false;
    const auto answer = LocalModel(server.address()).respond(titleRequest(), {});
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error().kind, K::error);
    // The redirect is reported like any other unexpected status, with its number first.
    EXPECT_EQ(answer.error().message.rfind("HTTP 307", 0), 0u);
    EXPECT_EQ(elsewhere.count(), 0u);
}

// Asks for the status while the probe is stuck at the server, then lets the probe end and expects
// the new value from the cache.
TEST(LocalModelProviderCache, AvailabilityNeverWaitsForTheProbe) {
    ScriptedServer server;
    server.http().Get("/v1/models", [&](const httplib::Request&, httplib::Response& res) {
        server.hold();
        res.set_content(modelList, "application/json");
    });
    server.start();

    std::mutex lock;
    std::string address = server.address();
    // The address is asked for through a function, so the test can change it later; the mutex
    // covers both sides.
    LocalModelProvider provider([&] {
        std::lock_guard guard(lock);
        return address;
    });
    std::promise<void> changed;
    std::atomic<int> changes{0};
    provider.setOnChange([&] {
        // Only the first change sets the promise, since setting it twice would throw.
        if (changes++ == 0) changed.set_value();
    });

    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(provider.availability(), AIAvailability::unavailable(R::runtimeNotRunning));
    // There is no model until a probe has found one.
    EXPECT_EQ(provider.model(), nullptr);
    // The server holds its answer for much longer than this, so neither call can have waited for
    // it.
    EXPECT_LT(std::chrono::steady_clock::now() - began, 100ms);
    // Shows that the calls above did start a probe.
    ASSERT_TRUE(server.waitHeld());
    server.release();
    ASSERT_EQ(changed.get_future().wait_for(3s), std::future_status::ready);
    EXPECT_EQ(provider.availability(), AIAvailability::available());
    ASSERT_NE(provider.model(), nullptr);
    EXPECT_EQ(std::dynamic_pointer_cast<LocalModel>(provider.model())->address(), server.address());

    // Another address is judged afresh; one off this computer at once.
    {
        std::lock_guard guard(lock);
        address = "http://192.168.0.1:8080";
    }
    // The new value comes without waiting for a callback, although the cache still held
    // "available" for the old address.
    EXPECT_EQ(provider.availability(), AIAvailability::unavailable(R::addressNotLocal));
}

// The threads of this process.
std::size_t threadCount() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

// The probe's thread is the provider's: going while a probe waits on a
// runtime that does not answer stops the probe and joins its thread, at once
// and with no callback after it.
TEST(LocalModelProviderCache, GoingStopsTheProbeUnderWayAndLeavesNoThread) {
    ScriptedServer server;
    server.http().Get("/v1/models", [&](const httplib::Request&, httplib::Response& res) {
        server.hold();
        res.set_content(modelList, "application/json");
    });
    server.start();
    std::atomic<int> calls{0};
    std::size_t during = 0;
    auto provider = std::make_unique<LocalModelProvider>([&] { return server.address(); });
    provider->setOnChange([&] { ++calls; });
    provider->check([&](const AIAvailability&) { ++calls; });
    ASSERT_TRUE(server.waitHeld());
    // Counted while the probe waits, so the total includes its thread and the server's threads.
    during = threadCount();
    const auto began = std::chrono::steady_clock::now();
    provider.reset();
    // Well below the 10 seconds of the hold, so the probe was stopped and did not run to its end.
    EXPECT_LT(std::chrono::steady_clock::now() - began, 2s);
    // The server must still be holding here: letting go first could change the number of its own
    // threads and spoil the comparison. That is why release() comes afterwards.
    EXPECT_EQ(threadCount(), during - 1);  // the probe's thread has ended
    server.release();
    // Leaves time for a stray callback to show itself. Both the change callback and the check's
    // callback add to calls.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(calls.load(), 0);
}

// Waits for the answer of one check.
AIAvailability checked(const LocalModelProvider& provider) {
    // Shared with the callback, so an answer that comes after the wait below has given up still
    // finds a live promise.
    auto answer = std::make_shared<std::promise<AIAvailability>>();
    auto future = answer->get_future();
    provider.check([answer](const AIAvailability& found) { answer->set_value(found); });
    // None of the tests expects "unknown", so a check that never answers fails the comparison.
    if (future.wait_for(5s) != std::future_status::ready) return AIAvailability::unavailable(R::unknown);
    return future.get();
}

TEST(LocalModelProviderCache, ACheckProbesAfreshAndTheLatestProbeDecides) {
    // The runtime is down: a fresh "not running", cached and not yet stale.
    const int port = closedPort();
    std::mutex lock;
    std::string address = "http://127.0.0.1:" + std::to_string(port);
    LocalModelProvider provider([&] {
        std::lock_guard guard(lock);
        return address;
    });
    // Leaves "not running" in the cache for the steps below.
    EXPECT_EQ(checked(provider), AIAvailability::unavailable(R::runtimeNotRunning));

    // It starts: the cached value knows nothing of it, a check does.
    ScriptedServer server;
    std::atomic<int> listings{0};
    // The first listing belongs to refresh() and is held; the next gets the model list at once.
    // The order of the calls below decides which probe gets which.
    server.http().Get("/v1/models", [&](const httplib::Request&, httplib::Response& res) {
        if (listings++ == 0) {  // the first listing is late, and still loading
            server.hold();
            res.status = 503;
            return;
        }
        res.set_content(modelList, "application/json");
    });
    // Takes the very port that was closed before, so the address stays the same and the cached
    // value still applies to it.
    server.start(port);
    EXPECT_EQ(provider.availability(), AIAvailability::unavailable(R::runtimeNotRunning));
    provider.refresh();  // held by the server
    // Makes sure that refresh() has taken the first listing before the check asks for its own.
    ASSERT_TRUE(server.waitHeld());
    // The check does not wait for the held probe but starts another, which overtakes it.
    EXPECT_EQ(checked(provider), AIAvailability::available());
    EXPECT_EQ(provider.availability(), AIAvailability::available());
    // The earlier probe's late answer ("loading") does not replace the later
    // one's: watched for a second, the value stays.
    std::atomic<int> changes{0};
    // Set after the check's result is in, so that a change counted here can come only from the
    // earlier probe.
    provider.setOnChange([&] { ++changes; });
    server.release();
    // 50 rounds of 20 ms make the second; a change ends the wait early and fails the test.
    for (int i = 0; i < 50 && changes == 0; ++i) std::this_thread::sleep_for(20ms);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(provider.availability(), AIAvailability::available());

    // An address off this computer is answered at once, on this thread.
    {
        std::lock_guard guard(lock);
        address = "http://10.1.2.3:8080";
    }
    std::optional<AIAvailability> off;
    provider.check([&](const AIAvailability& found) { off = found; });
    // Read without any wait, so the callback must have run before check() returned.
    EXPECT_EQ(off, AIAvailability::unavailable(R::addressNotLocal));
}

}  // namespace
}  // namespace augurine
