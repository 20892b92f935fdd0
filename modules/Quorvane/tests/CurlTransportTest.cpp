// The libcurl transport against servers started on loopback.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "TestTls.h"
#include "quorvane/CurlTransport.h"

using namespace quorvane;
using Kind = HttpError::Kind;
using Clock = std::chrono::steady_clock;

namespace {

// Proxy settings of the machine running the tests must not route loopback.
const bool kNoProxy = [] {
    // Both spellings are cleared because libcurl looks up most proxy variables in lower and upper
    // case. The lambda runs while the globals are initialised, so the variables are gone before a
    // test makes a transport.
    for (const char* v : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
        unsetenv(v);
    return true;
}();

// Gives a failed assertion its reason, such as "ok 200" for a response or "timedOut: " followed by
// the error's message.
std::string kindName(const HttpResult& r) {
    if (r.has_value()) return "ok " + std::to_string(r->status);
    // Indexed by the integer value of the kind, so the seven names must stay in the order in which
    // HttpError::Kind declares its values; a new kind needs its name at the same position.
    static const char* names[] = {"invalidURL", "cancelled",    "timedOut", "cannotConnect",
                                  "insecure",   "bodyTooLarge", "other"};
    return std::string(names[static_cast<int>(r.error().kind)]) + ": " + r.error().message;
}

// Leaves the other fields at their defaults, so a test changes just the limit or host list it is
// about.
HttpRequest requestFor(std::string url) {
    HttpRequest request;
    request.url = std::move(url);
    return request;
}

// Waits until released or a few seconds have passed, so that a stalled
// handler never holds up the server's shutdown for long.
void stallUntil(const std::atomic<bool>& release, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    // Polling every 20 ms lets a handler notice the release almost at once. The 5 s default is
    // longer than the waits the tests expect of the client, so the client gives up before the
    // handler answers.
    const auto end = Clock::now() + limit;
    while (!release && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// GoogleTest builds a new fixture for each test, so the CA, server, counters and transport are not
// shared. A test registers its handlers, starts the server, and only then builds URLs and fetches.
class CurlTransportTest : public ::testing::Test {
protected:
    CurlTransportTest()
        : ca(testtls::Authority::make("Plenwick Test CA")),
          identity(ca.issue({"localhost"}, {"127.0.0.1"})),
          server(identity) {}

    ~CurlTransportTest() override {
        // Must come before stop(): a handler waiting in stallUntil sees the flag at its next poll
        // instead of sitting out its limit.
        release = true;
        // Members are destroyed in reverse order, so hits and release would go before server does.
        // Stopping it here ends the handlers that refer to them while they still exist.
        server.stop();
    }

    // The port is read at each call, so this is called only once the server has started; handlers
    // that call it run later still.
    std::string url(const std::string& path, const std::string& host = "localhost") const {
        return "https://" + host + ":" + std::to_string(server.port()) + path;
    }

    // The default stop_token has no stop source behind it, so such a fetch cannot be cancelled and
    // ends only with a response or an error.
    HttpResult get(HttpRequest request, std::stop_token stop = {}) {
        return transport->fetch(request, stop);
    }
    HttpResult get(const std::string& path) {
        HttpRequest request;
        request.url = url(path);
        return get(request);
    }

    // The order of these members matters: identity is issued by ca, server presents identity, and
    // transport reads the PEM text of ca. C++ initialises them in the order declared here,
    // whatever the constructor's list says.
    testtls::Authority ca;
    testtls::Identity identity;
    testtls::LoopbackServer server;
    std::shared_ptr<HttpsTransport> transport = makeCurlTransport({.extraCaPem = ca.pem()});
    // Atomic, like hits, because the server's threads use it while the test runs on its own
    // thread.
    std::atomic<bool> release{false};
    std::atomic<int> hits{0};
};

TEST_F(CurlTransportTest, EtagAndNotModifiedWithHeadersInAnyCase) {
    std::string seenAgent, seenCacheControl;
    server.http().Get("/feed", [&](const httplib::Request& req, httplib::Response& res) {
        ++hits;
        seenAgent = req.get_header_value("User-Agent");
        seenCacheControl = req.get_header_value("Cache-Control");
        // The double quotes are part of an ETag's value, so they must come back unchanged for the
        // match to succeed.
        if (req.get_header_value("If-None-Match") == "\"v1\"") {
            res.status = 304;
            res.set_header("etag", "\"v1\"");
            return;
        }
        res.set_header("etag", "\"v1\"");
        res.set_header("LAST-MODIFIED", "Tue, 15 Dec 2026 10:00:00 GMT");
        res.set_content("{\"apps\":[]}", "application/json");
    });
    server.start();

    HttpRequest request;
    request.url = url("/feed");
    request.noCache = true;
    const auto first = get(request);
    ASSERT_TRUE(first.has_value()) << kindName(first);
    EXPECT_EQ(first->status, 200);
    EXPECT_EQ(first->body, "{\"apps\":[]}");
    EXPECT_EQ(first->finalUrl, url("/feed"));
    // The server sent "etag" and "LAST-MODIFIED", while the lookups use other spellings. They
    // succeed only if the header map ignores case; otherwise at() would throw.
    ASSERT_EQ(first->headers.count("ETag"), 1u);
    EXPECT_EQ(first->headers.at("ETag"), "\"v1\"");
    EXPECT_EQ(first->headers.at("last-modified"), "Tue, 15 Dec 2026 10:00:00 GMT");
    // The request sets no User-Agent, so this name has to come from the transport itself.
    EXPECT_EQ(seenAgent, "Plenwick");
    EXPECT_EQ(seenCacheControl, "no-cache");

    // The server passes HEAD to the handler registered with Get, so this request also counts as a
    // hit. The headers arrive as for GET, but the body must stay empty.
    HttpRequest head;
    head.method = "HEAD";
    head.url = url("/feed");
    const auto headed = get(head);
    ASSERT_TRUE(headed.has_value()) << kindName(headed);
    EXPECT_EQ(headed->status, 200);
    EXPECT_TRUE(headed->body.empty());
    EXPECT_EQ(headed->headers.at("etag"), "\"v1\"");

    request.noCache = false;
    request.headers["If-None-Match"] = first->headers.at("ETag");
    const auto second = get(request);
    ASSERT_TRUE(second.has_value()) << kindName(second);
    EXPECT_EQ(second->status, 304);
    EXPECT_TRUE(second->body.empty());
    EXPECT_EQ(second->headers.at("Etag"), "\"v1\"");
    // The handler overwrites this string on each request, and a missing header reads as empty. It
    // shows that noCache alone adds the header.
    EXPECT_EQ(seenCacheControl, "");
    // One GET, one HEAD and one conditional GET.
    EXPECT_EQ(hits, 3);
}

TEST_F(CurlTransportTest, BodyCapHoldsWithAndWithoutContentLength) {
    // set_content declares a Content-Length, so the size is known before the body arrives.
    auto sized = [](std::size_t n) {
        return [n](const httplib::Request&, httplib::Response& res) { res.set_content(std::string(n, 'x'), "text/plain"); };
    };
    // A chunked response declares no length, so an overrun can be found only by counting the bytes
    // received.
    auto chunked = [](std::size_t n) {
        return [n](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("text/plain", [n](size_t offset, httplib::DataSink& sink) {
                // The provider is called again with a growing offset until it reports done. For
                // 262145 bytes it sends 64 pieces of 4096 and then one of a single byte.
                if (offset >= n) {
                    sink.done();
                    return true;
                }
                const std::string piece(std::min<std::size_t>(4096, n - offset), 'x');
                // Returning the result of the write ends the response once the client has hung up,
                // as it may well before 5,000,000 bytes.
                return sink.write(piece.data(), piece.size());
            });
        };
    };
    // The cap is 262,144 bytes (256 × 1024) and is inclusive: exactly that many pass, one more is
    // refused. The requests set no cap of their own, so this is the default.
    server.http().Get("/262144", sized(262144));
    server.http().Get("/262145", sized(262145));
    server.http().Get("/chunked/262144", chunked(262144));
    server.http().Get("/chunked/262145", chunked(262145));
    server.http().Get("/chunked/5000000", chunked(5000000));
    server.start();

    struct Case {
        const char* path;
        bool ok;
    };
    for (const Case& c : {Case{"/262144", true}, Case{"/262145", false}, Case{"/chunked/262144", true},
                          Case{"/chunked/262145", false}, Case{"/chunked/5000000", false}}) {
        SCOPED_TRACE(c.path);
        const auto r = get(c.path);
        if (c.ok) {
            ASSERT_TRUE(r.has_value()) << kindName(r);
            EXPECT_EQ(r->body.size(), 262144u);
        } else {
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error().kind, Kind::bodyTooLarge) << kindName(r);
        }
    }
}

TEST_F(CurlTransportTest, RedirectsAreCheckedBeforeTheyAreFollowed) {
    testtls::LoopbackServer plain;  // plain HTTP
    std::atomic<int> plainHits{0};
    // The pattern matches any path, so whatever GET reaches the plain server is counted.
    plain.http().Get(R"(.*)", [&](const httplib::Request&, httplib::Response& res) {
        ++plainHits;
        res.set_content("plain", "text/plain");
    });
    plain.start();

    server.http().Get("/target", [&](const httplib::Request&, httplib::Response& res) {
        ++hits;
        res.set_content("arrived", "text/plain");
    });
    server.http().Get("/same-host", [&](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("/target", 302);
    });
    // The target is the same server under its other name, so hits would rise if the redirect were
    // followed.
    server.http().Get("/other-host", [&](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(url("/target", "127.0.0.1"), 301);
    });
    server.http().Get("/plain", [&](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("http://localhost:" + std::to_string(plain.port()) + "/target", 302);
    });
    // Each hop leads to a new path, /loop/0 to /loop/1 and so on, so no URL repeats and only the
    // redirect limit can end the chain.
    server.http().Get(R"(/loop/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
        res.set_redirect("/loop/" + std::to_string(std::stoi(req.matches[1]) + 1), 307);
    });
    server.start();

    const auto same = get("/same-host");
    ASSERT_TRUE(same.has_value()) << kindName(same);
    EXPECT_EQ(same->body, "arrived");
    // finalUrl is the address that gave the response, not the one first asked for.
    EXPECT_EQ(same->finalUrl, url("/target"));
    EXPECT_EQ(hits, 1);

    const auto other = get("/other-host");
    ASSERT_FALSE(other.has_value());
    EXPECT_EQ(other.error().kind, Kind::invalidURL) << kindName(other);
    EXPECT_EQ(hits, 1) << "the other host must see no request";

    // Allowed when the request names the second host.
    HttpRequest allowed;
    allowed.url = url("/other-host");
    // A list that is not empty must also name the starting host; the bad-URL test shows a
    // localhost request refused when the list holds only another host.
    allowed.allowedHosts = {"localhost", "127.0.0.1"};
    const auto viaSecond = get(allowed);
    ASSERT_TRUE(viaSecond.has_value()) << kindName(viaSecond);
    EXPECT_EQ(viaSecond->finalUrl, url("/target", "127.0.0.1"));

    const auto toPlain = get("/plain");
    ASSERT_FALSE(toPlain.has_value());
    // A redirect down to http is reported as insecure, whereas a request that starts with http is
    // an invalidURL.
    EXPECT_EQ(toPlain.error().kind, Kind::insecure) << kindName(toPlain);
    EXPECT_EQ(plainHits, 0);

    HttpRequest loop;
    loop.url = url("/loop/0");
    loop.maxRedirects = 3;
    const auto looped = get(loop);
    ASSERT_FALSE(looped.has_value());
    EXPECT_EQ(looped.error().kind, Kind::other) << kindName(looped);
}

TEST_F(CurlTransportTest, RefusesBadUrlsWithoutConnecting) {
    server.http().Get("/feed", [&](const httplib::Request&, httplib::Response& res) {
        ++hits;
        res.set_content("x", "text/plain");
    });
    server.start();
    const std::string port = std::to_string(server.port());
    struct Case {
        std::string url;
        std::vector<std::string> allowed;
    };
    // The last case is a working URL whose host is missing from its own list, so only the host
    // rule keeps it from reaching the handler.
    for (const Case& c : {Case{"http://localhost:" + port + "/feed", {}}, Case{"ftp://localhost/feed", {}},
                          Case{"not a url", {}}, Case{"", {}},
                          Case{"https://localhost:" + port + "/feed", {"example.org"}}}) {
        SCOPED_TRACE(c.url);
        HttpRequest request;
        request.url = c.url;
        request.allowedHosts = c.allowed;
        const auto r = get(request);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind, Kind::invalidURL) << kindName(r);
    }
    EXPECT_EQ(hits, 0);
}

TEST_F(CurlTransportTest, UntrustedOrMisnamedCertificatesAreRefused) {
    server.http().Get("/feed", [](const httplib::Request&, httplib::Response& res) { res.set_content("x", "text/plain"); });
    server.start();

    // The server's certificate chains to a CA the client was not given.
    const auto untrusted = makeCurlTransport({})->fetch(requestFor(url("/feed")), {});
    // The failure must be told apart from cannotConnect: the server was reachable, but its
    // certificate was not accepted.
    ASSERT_FALSE(untrusted.has_value());
    EXPECT_EQ(untrusted.error().kind, Kind::insecure) << kindName(untrusted);

    // A well-formed CA that did not sign the server's certificate: having some extra CA is not
    // enough.
    auto stranger = testtls::Authority::make("Stranger CA");
    const auto wrongCa = makeCurlTransport({.extraCaPem = stranger.pem()})->fetch(requestFor(url("/feed")), {});
    ASSERT_FALSE(wrongCa.has_value());
    EXPECT_EQ(wrongCa.error().kind, Kind::insecure) << kindName(wrongCa);

    // Several extra CAs in one PEM text are all trusted.
    const auto both = makeCurlTransport({.extraCaPem = stranger.pem() + ca.pem()})->fetch(requestFor(url("/feed")), {});
    EXPECT_TRUE(both.has_value()) << kindName(both);

    // Trusted CA, but the certificate names another host.
    auto misnamedId = ca.issue({"feeds.example.org"});
    // Signed by the CA that the fixture's transport trusts, so the name is the only thing wrong
    // with it.
    testtls::LoopbackServer misnamed(misnamedId);
    misnamed.http().Get("/feed", [](const httplib::Request&, httplib::Response& res) { res.set_content("x", "text/plain"); });
    misnamed.start();
    const auto wrongName =
        get(requestFor("https://localhost:" + std::to_string(misnamed.port()) + "/feed"));
    ASSERT_FALSE(wrongName.has_value());
    EXPECT_EQ(wrongName.error().kind, Kind::insecure) << kindName(wrongName);
}

// An IPv6 host is one host written with or without its brackets: a URL
// object gives "::1", libcurl "[::1]". Other hosts are still refused.
TEST(CurlTransportIPv6, AllowedHostsWithOrWithoutBrackets) {
    const auto ca = testtls::Authority::make("Plenwick Test CA");
    testtls::LoopbackServer v6(ca.issue({}, {"::1"}));
    std::atomic<int> hits{0};
    v6.http().Get("/feed", [&](const httplib::Request&, httplib::Response& res) {
        ++hits;
        res.set_content("{}", "application/json");
    });
    v6.start("::1");
    const auto transport = makeCurlTransport({.extraCaPem = ca.pem()});
    const std::string url = "https://[::1]:" + std::to_string(v6.port()) + "/feed";
    for (const std::vector<std::string>& allowed :
         {std::vector<std::string>{}, {"::1"}, {"[::1]"}, {"localhost", "::1"}}) {
        HttpRequest request = requestFor(url);
        request.allowedHosts = allowed;
        const auto r = transport->fetch(request, {});
        ASSERT_TRUE(r.has_value()) << kindName(r) << " allowed: " << (allowed.empty() ? "" : allowed.back());
        EXPECT_EQ(r->body, "{}");
    }
    HttpRequest other = requestFor(url);
    // Hosts are compared as names, not by what they resolve to: "localhost" often means ::1, yet
    // it does not admit this URL.
    other.allowedHosts = {"::2", "localhost"};
    const auto refused = transport->fetch(other, {});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, Kind::invalidURL) << kindName(refused);
    // One hit for each of the four accepted lists; the refused request adds none.
    EXPECT_EQ(hits, 4);
}

TEST(CurlTransportNoServer, ClosedPortCannotConnect) {
    // Declared outside the block because the probe is destroyed at its end, which leaves a port
    // number with nothing listening on it.
    int port = 0;
    {
        testtls::LoopbackServer probe;  // takes a free port, then gives it back
        probe.start();
        port = probe.port();
    }
    const auto r = makeCurlTransport()->fetch(requestFor("https://127.0.0.1:" + std::to_string(port) + "/"), {});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, Kind::cannotConnect) << kindName(r);
}

TEST_F(CurlTransportTest, StalledServerTimesOutAndCancellationStopsWaiting) {
    server.http().Get("/stall", [&](const httplib::Request&, httplib::Response& res) {
        stallUntil(release);
        res.set_content("late", "text/plain");
    });
    server.http().Get("/trickle", [&](const httplib::Request&, httplib::Response& res) {
        // Sends a byte every 300 ms: never stalls, but never finishes in time.
        res.set_chunked_content_provider("text/plain", [&](size_t, httplib::DataSink& sink) {
            // Returning false ends the chunked response, so the fixture's destructor can also stop
            // this handler.
            if (release) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            return sink.write("x", 1);
        });
    });
    server.start();

    struct Case {
        const char* path;
        double stall, total;
    };
    // Each case lets a different limit fire. /stall sends nothing and hits the 1 s stall limit
    // long before the 10 s total; /trickle sends a byte every 300 ms, so only the 1.5 s total can
    // end it.
    for (const Case& c : {Case{"/stall", 1, 10}, Case{"/trickle", 1, 1.5}}) {
        SCOPED_TRACE(c.path);
        HttpRequest request;
        request.url = url(c.path);
        request.stallTimeout = c.stall;
        request.totalTimeout = c.total;
        const auto start = Clock::now();
        const auto r = get(request);
        const auto took = Clock::now() - start;
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind, Kind::timedOut) << kindName(r);
        // Below the 5 s after which the stalled handler would answer by itself, and well below the
        // 10 s total of the first case.
        EXPECT_LT(took, std::chrono::milliseconds(4000));
    }

    // A stop ends the wait at once, not at libcurl's next look at its
    // progress callback (about once a second): quitting waits for it.
    std::stop_source stop;
    // Needs no lock: the canceller writes it, and the test reads it only after join().
    Clock::time_point stopped;
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stopped = Clock::now();
        stop.request_stop();
    });
    HttpRequest request;
    request.url = url("/stall");
    // Both limits are far away, so neither can be what ends this fetch.
    request.stallTimeout = 30;
    request.totalTimeout = 30;
    const auto r = get(request, stop.get_token());
    // Taken before join(), so that waiting for the thread is not counted in the measured time.
    const auto ended = Clock::now();
    canceller.join();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, Kind::cancelled) << kindName(r);
    EXPECT_LT(ended - stopped, std::chrono::milliseconds(600));
}

TEST_F(CurlTransportTest, ReportsProgress) {
    server.http().Get("/feed", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(100000, 'y'), "text/plain");
    });
    server.start();
    // Starting from -1 and 0 means that the final checks pass only if the callback really ran.
    std::int64_t lastReceived = -1, lastExpected = 0;
    HttpRequest request;
    request.url = url("/feed");
    request.progress = [&](std::int64_t received, std::int64_t expected) {
        // Reports may repeat a number but must never go backwards.
        EXPECT_GE(received, lastReceived);
        lastReceived = received;
        lastExpected = expected;
    };
    const auto r = get(request);
    ASSERT_TRUE(r.has_value()) << kindName(r);
    EXPECT_EQ(lastReceived, 100000);
    // The expected size comes from the Content-Length that set_content declares.
    EXPECT_EQ(lastExpected, 100000);
}

}  // namespace
