#pragma once
// One HTTPS request per call, made on the calling thread (callers run it on a
// worker, never on the main thread). Shared by the catalogue and the update
// check. No Qt.
//
// Rules every implementation keeps: https only, also after redirects; at most
// a few redirects; certificates always verified (the system's CA bundle, plus
// a test's own CA given in memory); connect and stall time-outs of 5 s and a
// whole-request time-out of 10 s unless the request says otherwise; no
// cookies; the body cap enforced while receiving; the final URL's scheme and
// host checked against the allowed hosts; response headers looked up without
// regard to case.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "base/Result.h"

namespace quorvane {

struct CaseInsensitiveLess {
    bool operator()(const std::string& a, const std::string& b) const;
};
using HttpHeaders = std::map<std::string, std::string, CaseInsensitiveLess>;

struct HttpRequest {
    std::string method = "GET";  // "GET" or "HEAD"
    std::string url;             // must be https
    HttpHeaders headers;         // sent as given (e.g. If-None-Match)
    // Hosts the final URL may have after redirects; empty means only the
    // host of `url`. Compared without case, an IPv6 address with or without
    // its brackets ("::1" and "[::1]" are one host).
    std::vector<std::string> allowedHosts;
    std::size_t maxBody = 262144;  // a longer body fails with bodyTooLarge
    int maxRedirects = 3;
    double connectTimeout = 5, stallTimeout = 5, totalTimeout = 10;  // seconds
    bool noCache = false;  // asks caches between us and the server not to answer
    // Called on the calling thread as bytes arrive (received, expected or -1).
    std::function<void(std::int64_t, std::int64_t)> progress;
};

struct HttpResponse {
    long status = 0;
    std::string finalUrl;
    HttpHeaders headers;
    std::string body;
};

struct HttpError {
    enum class Kind {
        invalidURL,      // not https, unparsable, or a host not allowed
        cancelled,       // the stop token was raised
        timedOut,
        cannotConnect,   // refused, unreachable, DNS
        insecure,        // certificate or TLS failure, or a redirect to plain http
        bodyTooLarge,
        other,
    };
    Kind kind = Kind::other;
    std::string message;  // for logs and tests, never shown as is
};

// The response (whatever its status), or why there is none.
using HttpResult = base::Result<HttpResponse, HttpError>;

struct TransportConfig {
    std::string extraCaPem;  // tests: their own CA, in memory
    std::string userAgent = "Plenwick";
};

class HttpsTransport {
public:
    virtual ~HttpsTransport() = default;
    virtual HttpResult fetch(const HttpRequest& request, std::stop_token stop) = 0;
};

}  // namespace quorvane
