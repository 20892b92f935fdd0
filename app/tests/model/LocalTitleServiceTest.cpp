// The local runtime as the model's title service, end to end on loopback: the
// address from the settings, the background probe reaching aiStatus, and a
// suggestion made by a scripted runtime.
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "app/backend/LocalTitleService.h"
#include "app/model/AppModel.h"
#include "support/Fakes.h"
#include "support/RawPdf.h"

namespace plenwick::app {
namespace {

// A minimal HTTP/1.1 server on 127.0.0.1 that answers each request from a
// function of its method and path, one connection at a time.
class TinyRuntime {
public:
    using Answer = std::function<std::pair<int, std::string>(const std::string& method, const std::string& path)>;

    // On a free port, or on `port` when given.
    explicit TinyRuntime(Answer answer, int port = 0) : answer_(std::move(answer)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 8);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~TinyRuntime() {
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        thread_.join();
    }
    int port() const { return port_; }
    QString address() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }
    std::vector<std::string> paths() {
        std::lock_guard guard(lock_);
        return paths_;
    }

private:
    void serve() {
        for (;;) {
            const int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0) return;
            std::string request;
            char buffer[4096];
            std::size_t headerEnd = std::string::npos;
            std::size_t wanted = 0;
            while (request.size() < (1 << 20)) {
                const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                request.append(buffer, static_cast<std::size_t>(n));
                if (headerEnd == std::string::npos && (headerEnd = request.find("\r\n\r\n")) != std::string::npos) {
                    const auto at = request.find("Content-Length: ");
                    wanted = headerEnd + 4 + (at < headerEnd ? std::stoul(request.substr(at + 16)) : 0);
                }
                if (headerEnd != std::string::npos && request.size() >= wanted) break;
            }
            const std::string method = request.substr(0, request.find(' '));
            const std::size_t pathStart = method.size() + 1;
            const std::string path = request.substr(pathStart, request.find(' ', pathStart) - pathStart);
            {
                std::lock_guard guard(lock_);
                paths_.push_back(path);
            }
            const auto [status, body] = answer_(method, path);
            const std::string response = "HTTP/1.1 " + std::to_string(status) +
                                         " X\r\nContent-Type: application/json\r\nContent-Length: " +
                                         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
            ::send(client, response.data(), response.size(), MSG_NOSIGNAL);
            ::close(client);
        }
    }

    Answer answer_;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::mutex lock_;
    std::vector<std::string> paths_;
};

// The runtime's answers: a listed model and a lease title.
std::pair<int, std::string> leaseRuntime(const std::string& method, const std::string& path) {
    if (method == "GET" && path == "/v1/models") return {200, R"({"data":[{"id":"m"}]})"};
    if (method == "POST" && path == "/v1/chat/completions")
        return {200, R"({"choices":[{"message":{"content":"{\"title\":\"Lease Agreement\"}"}}]})"};
    return {404, "{}"};
}

// An application model over the local title service at `address`, its
// change handler set as the shell sets it.
struct ServiceHarness {
    QTemporaryDir folder;
    std::shared_ptr<test::FakeSettings> settings = std::make_shared<test::FakeSettings>();
    AppServices services;
    std::unique_ptr<AppModel> model;

    explicit ServiceHarness(const QString& address) {
        settings->values[QStringLiteral("modelServer")] = address;
        services.timers = std::make_shared<test::FakeTimers>();
        services.settings = settings;
        services.titles = makeLocalTitleService(settings);
        services.previewFolder = folder.path();
        model = std::make_unique<AppModel>(false, services);
        AppModel* m = model.get();
        m->services().titles->setChangeHandler([m] { m->setAiStatus(m->services().titles->availability()); });
    }
};

TEST(LocalTitleService, ProbedAvailabilityReachesTheModelAndSuggestionsComeFromTheRuntime) {
    std::atomic<bool> loaded{false};
    TinyRuntime runtime([&](const std::string& method, const std::string& path) -> std::pair<int, std::string> {
        if (method == "GET" && path == "/v1/models")
            return loaded ? std::pair{200, std::string(R"({"data":[{"id":"m"}]})")} : std::pair{503, std::string("{}")};
        if (method == "POST" && path == "/v1/chat/completions")
            return {200, R"({"choices":[{"message":{"content":"{\"title\":\"Lease Agreement\"}"}}]})"};
        return {404, "{}"};
    });

    ServiceHarness h(QStringLiteral("http://192.168.1.20:8080"));
    AppModel& m = *h.model;
    auto& settings = h.settings;
    AppServices& s = h.services;
    EXPECT_EQ(m.aiStatus(), AIAvailability::unavailable(AIUnavailableReason::addressNotLocal));

    // A local address: judged not running until the probe answers, then
    // loading, then ready.
    settings->values[QStringLiteral("modelServer")] = runtime.address();
    m.suggestTitles({});
    EXPECT_EQ(m.aiStatus(), AIAvailability::unavailable(AIUnavailableReason::runtimeNotRunning));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return m.aiStatus() == AIAvailability::unavailable(AIUnavailableReason::modelNotReady); }, 5000));

    loaded = true;
    s.titles->availability();  // not stale yet: no probe
    QTest::qWait(100);
    EXPECT_FALSE(m.aiStatus().isAvailable());
    // A fresh service over the same settings finds it ready.
    auto fresh = makeLocalTitleService(settings);
    fresh->availability();
    ASSERT_TRUE(QTest::qWaitFor([&] { return fresh->availability().isAvailable(); }, 5000));

    AppServices s2 = s;
    s2.titles = fresh;
    AppModel ready(false, s2);
    BundleProject p = ready.project();
    BundleDocument d;
    d.title = "scan 0042";
    d.fileName = "scan 0042.pdf";
    p.sections[0].documents.push_back(d);
    ready.setProject(p);
    ready.setSources(
        {{d.id, std::make_shared<const std::string>(test::onePagePdf("LEASE AGREEMENT between landlord and tenant"))}});
    ready.suggestTitles({d.id});
    ASSERT_TRUE(QTest::qWaitFor([&] { return ready.suggestingTitles().empty(); }, 10000));
    EXPECT_EQ(ready.suggestedTitle(d.id), QStringLiteral("Lease Agreement"));
    EXPECT_EQ(runtime.paths().back(), "/v1/chat/completions");
}

TEST(LocalTitleService, ADocumentAddedJustAfterTheRuntimeStartsIsAsked) {
    const int port = TinyRuntime(leaseRuntime).port();  // closed again: connections are refused
    ServiceHarness h(QStringLiteral("http://127.0.0.1:%1").arg(port));
    AppModel& m = *h.model;
    auto add = [&m](const std::string& name) {
        BundleProject p = m.project();
        BundleDocument d;
        d.title = name;
        d.fileName = name + ".pdf";
        p.sections[0].documents.push_back(d);
        m.setProject(p);
        Sources sources = m.sources();
        sources[d.id] =
            std::make_shared<const std::string>(test::onePagePdf("LEASE AGREEMENT between landlord and tenant"));
        m.setSources(sources);
        m.suggestTitles({d.id});
        return d.id;
    };

    // No runtime yet: a document goes without a suggestion once a fresh
    // probe has found nothing there, and "not running" is now the cached answer.
    const Uuid early = add("scan 0001");
    ASSERT_TRUE(QTest::qWaitFor([&] { return m.suggestingTitles().empty(); }, 10000));
    EXPECT_FALSE(m.suggestedTitle(early));
    EXPECT_EQ(m.aiStatus(), AIAvailability::unavailable(AIUnavailableReason::runtimeNotRunning));

    // The runtime starts; the next document is asked though that answer is
    // not yet stale.
    TinyRuntime runtime(leaseRuntime, port);
    const Uuid a = add("A");
    ASSERT_TRUE(QTest::qWaitFor([&] { return m.suggestingTitles().empty(); }, 10000));
    EXPECT_EQ(m.suggestedTitle(a), QStringLiteral("Lease Agreement"));
    EXPECT_TRUE(m.aiStatus().isAvailable());
}

}  // namespace
}  // namespace plenwick::app
