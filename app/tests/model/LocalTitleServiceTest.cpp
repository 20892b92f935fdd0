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

#include "app/backend/CoreBackend.h"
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
        services.sources = makeCoreSourceBackend();
        services.previewFolder = folder.path();
        model = std::make_unique<AppModel>(false, services);
        AppModel* m = model.get();
        m->services().titles->setChangeHandler([m] { m->setAiStatus(m->services().titles->availability()); });
    }
};


// A page whose content draws a form that draws the next 16 times, 8 levels
// down (16^8 drawings from a file of about 3.6 KB): reading its text once
// kept a core busy for as long as anyone watched.
std::string craftedPdf() {
    std::string draws;
    for (int k = 0; k < 16; ++k) draws += "/N Do ";
    auto stream = [](const std::string& dict, const std::string& data) {
        return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
    };
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /XObject << /N 5 0 R >> /Font << /F1 "
        "13 0 R >> >> /Contents 4 0 R >>",
        stream("", "BT /F1 14 Tf 72 760 Td (LEASE AGREEMENT between landlord and tenant) Tj ET " + draws),
    };
    // Objects 5 to 12: the forms, each drawing the next; the last draws text.
    for (int level = 0; level < 8; ++level) {
        const int next = 5 + level + 1;
        if (level < 7)
            objects.push_back(stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /N " +
                                         std::to_string(next) + " 0 R >> >>",
                                     draws));
        else
            objects.push_back(stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /Font << /F1 13 0 R >> >>",
                                     "BT /F1 1 Tf (x) Tj ET"));
    }
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    return test::rawPdf(objects);
}

// A control character other than white space, a terminal colour sequence's
// remains, a direction control, a zero-width character or markup.
bool hostile(const std::string& text) {
    for (unsigned char c : text)
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F) return true;
    for (const char* bad : {"[31m", "\u202e", "\u200b", "<b>", "<a ", "<img"})
        if (text.find(bad) != std::string::npos) return true;
    return false;
}


// A hostile runtime on loopback: its answers hold controls, a terminal colour
// sequence, direction and zero-width characters and markup. None of it
// reaches the project or the bundle: controls are removed before an answer
// is judged, markup is refused for the page's own heading. A crafted first
// page is given up at once and the documents after it are still asked.
TEST(LocalTitleService, HostileAnswersNeverReachTheProjectOrTheBundle) {
    // The answers in the order the documents are asked.
    std::mutex lock;
    std::vector<std::string> asked;
    TinyRuntime answering([&](const std::string& method, const std::string& path) -> std::pair<int, std::string> {
        if (method == "GET" && path == "/v1/models") return {200, R"({"data":[{"id":"m"}]})"};
        if (method != "POST" || path != "/v1/chat/completions") return {404, "{}"};
        std::lock_guard guard(lock);
        asked.push_back(path);
        const std::size_t n = asked.size();
        const char* answers[] = {
            R"({"choices":[{"message":{"content":"{\"title\":\"Lease Agreement\\u0007\\u0000\\u001b[31m\"}"}}]})",
            R"({"choices":[{"message":{"content":"{\"title\":\"\\u202eDeed of Gift\\u200b\"}"}}]})",
            R"({"choices":[{"message":{"content":"{\"title\":\"<b>Last Will</b>\"}"}}]})",
            R"({"choices":[{"message":{"content":"{\"title\":\"<a href=\\\"https://x\\\"><img src=\\\"file:///etc/hostname\\\">Notice</a>\"}"}}]})",
        };
        return {200, answers[(n - 1) % 4]};
    });

    ServiceHarness h(answering.address());
    AppModel& m = *h.model;
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.services.titles->availability().isAvailable(); }, 5000));
    m.setAiStatus(h.services.titles->availability());

    BundleProject p = m.project();
    Sources sources;
    std::vector<Uuid> ids;
    const std::pair<std::string, std::string> documents[] = {
        {"crafted", craftedPdf()},
        {"lease", test::onePagePdf("LEASE AGREEMENT between landlord and tenant")},
        {"gift", test::onePagePdf("DEED OF GIFT from Mary to John")},
        {"will", test::onePagePdf("LAST WILL AND TESTAMENT of Mary Ann Jones")},
        {"notice", test::onePagePdf("NOTICE TO QUIT given to the tenant")},
    };
    for (const auto& [name, bytes] : documents) {
        BundleDocument d;
        d.title = "scan " + name;
        d.fileName = name + ".pdf";
        d.pageCount = 1;
        p.sections[0].documents.push_back(d);
        sources[d.id] = std::make_shared<const std::string>(bytes);
        ids.push_back(d.id);
    }
    m.setProject(p);
    m.setSources(sources);
    m.suggestTitles(ids);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m.suggestingTitles().empty(); }, 20000));

    // The crafted page gave no text: no request for it, none of its own
    // title; the four after it were asked.
    {
        std::lock_guard guard(lock);
        EXPECT_EQ(asked.size(), 4u);
    }
    EXPECT_FALSE(m.suggestedTitle(ids[0]));
    EXPECT_EQ(m.suggestedTitle(ids[1]), QStringLiteral("Lease Agreement"));
    EXPECT_EQ(m.suggestedTitle(ids[2]), QStringLiteral("Deed of Gift"));
    EXPECT_EQ(m.suggestedTitle(ids[3]), QStringLiteral("LAST WILL AND TESTAMENT of Mary Ann Jones"));
    EXPECT_EQ(m.suggestedTitle(ids[4]), QStringLiteral("NOTICE TO QUIT given to the tenant"));

    test::FakeUndo undo;
    m.useAllSuggestedTitles(&undo);
    for (const BundleSection& s : m.project().sections)
        for (const BundleDocument& d : s.documents) EXPECT_FALSE(hostile(d.title)) << d.title;

    // The bundle built from that project: its outline, index listing and
    // first page.
    const QTemporaryDir out;
    const std::string path = (out.path() + QStringLiteral("/bundle.pdf")).toStdString();
    const api::BuildResult built = api::build(api::BuildJob{m.project(), m.sources(), std::nullopt}, path, false, {});
    ASSERT_TRUE(built.has_value()) << built.error().message;
    std::function<void(const std::vector<OutlineNode>&)> check = [&](const std::vector<OutlineNode>& nodes) {
        for (const OutlineNode& n : nodes) {
            EXPECT_FALSE(hostile(n.title)) << n.title;
            check(n.children);
        }
    };
    ASSERT_FALSE(built->outline.empty());
    check(built->outline);
    const api::PlanResult planned = api::plan(m.project());
    ASSERT_TRUE(planned.has_value());
    const std::string csv = api::indexCSV(m.project(), *planned);
    EXPECT_NE(csv.find("Lease Agreement"), std::string::npos) << csv;
    EXPECT_FALSE(hostile(csv)) << csv;
}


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
