/*
 * Performs HTTPS GET and HEAD requests with libcurl. CurlTransport::fetch() follows redirects
 * itself, one transfer per hop, so that scheme and host are checked before the next server is
 * contacted. The curl callbacks share a Transfer, where they collect headers and body, enforce
 * size caps and note why they aborted, because curl's own code cannot tell. One deadline covers
 * all hops, and a stop request wakes a waiting transfer. makeCurlTransport() initialises libcurl
 * before it hands out a transport.
 */
#include "quorvane/CurlTransport.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <stop_token>

namespace quorvane {

namespace {

// Response headers beyond this many bytes (all lines of one response) make
// the request fail: a feed server has no reason to send more.
constexpr std::size_t kMaxHeaderBytes = 64 * 1024;

std::string lowered(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) {
        return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
    });
    return s;
}

std::string trimmed(std::string_view s) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
    return std::string(s);
}

// A host as compared: lower case, an IPv6 literal without its brackets
// (libcurl gives "[::1]" where a URL object gives "::1").
std::string canonicalHost(std::string host) {
    // An allowed-host entry may thus be written "[::1]" or "::1"; both become "::1".
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    return lowered(std::move(host));
}

struct ParsedUrl {
    std::string scheme;
    std::string host;  // canonical (see canonicalHost)
};

std::optional<ParsedUrl> parseUrl(const std::string& url) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
    if (!handle) return std::nullopt;
    // Unknown schemes parse too, so that they are refused by name below.
    if (curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    ParsedUrl parsed;
    for (auto [part, out] : {std::pair{CURLUPART_SCHEME, &parsed.scheme}, std::pair{CURLUPART_HOST, &parsed.host}}) {
        char* value = nullptr;
        // curl allocates the returned string, which must go back through curl_free() and not
        // free() or delete.
        if (curl_url_get(handle.get(), part, &value, 0) != CURLUE_OK || !value) return std::nullopt;
        *out = lowered(value);
        curl_free(value);
    }
    parsed.host = canonicalHost(std::move(parsed.host));
    if (parsed.host.empty()) return std::nullopt;
    return parsed;
}

HttpResult failure(HttpError::Kind kind, std::string message) { return HttpError{kind, std::move(message)}; }

// State of one hop, shared with the curl callbacks.
struct Transfer {
    // Not owned; it points at the caller's request, which outlives the transfer because fetch() is
    // synchronous.
    const HttpRequest* request = nullptr;
    std::stop_token stop;
    HttpHeaders headers;
    std::string body;
    std::size_t headerBytes = 0;
    // The two flags are not reset between hops, as either one ends the whole fetch.
    bool bodyTooLarge = false;
    bool headersTooLarge = false;
    std::int64_t lastReported = -1;
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    // The body is never longer than maxBody, so this unsigned subtraction cannot wrap, as a sum on
    // the left could. With a cap of 100 and 90 bytes held, a chunk of 10 fits and one of 11
    // aborts.
    if (n > t->request->maxBody - t->body.size()) {  // the body never exceeds the cap
        t->bodyTooLarge = true;
        return 0;  // aborts the transfer with CURLE_WRITE_ERROR
    }
    t->body.append(data, n);
    return n;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    std::string_view line(data, n);
    // A "100 Continue" block comes before the final one in the same transfer. Starting afresh
    // keeps its headers and their size out of the final response.
    if (line.substr(0, 5) == "HTTP/") {  // a new response (interim or final) starts
        t->headers.clear();
        t->headerBytes = 0;
    }
    t->headerBytes += n;
    if (t->headerBytes > kMaxHeaderBytes) {
        t->headersTooLarge = true;
        // Any count other than n makes curl abort with a write error; the flag set above lets
        // fetch() give the real reason.
        return 0;
    }
    const auto colon = line.find(':');
    // The status line may hold a colon in its reason phrase and must not be taken for a header.
    // The blank line that ends the block has no colon and is passed over.
    if (colon != std::string_view::npos && line.substr(0, 5) != "HTTP/") {
        std::string name = trimmed(line.substr(0, colon));
        if (!name.empty()) t->headers[name] = trimmed(line.substr(colon + 1));  // the last one wins
    }
    return n;
}

int onProgress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    if (t->stop.stop_requested()) return 1;  // CURLE_ABORTED_BY_CALLBACK
    // curl calls this often with nothing new, so repeats are dropped. The starting value -1 lets a
    // first count of 0 through.
    if (t->request->progress && dlnow != t->lastReported) {
        t->lastReported = dlnow;
        // curl gives a total of 0 when the length is unknown; the caller sees -1 instead.
        t->request->progress(dlnow, dltotal > 0 ? dltotal : -1);
    }
    return 0;
}

// Size-cap aborts from the callbacks arrive as a general write error and would land in the
// default, which is why fetch() looks at its flags first.
HttpError::Kind kindOf(CURLcode code) {
    switch (code) {
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
            return HttpError::Kind::invalidURL;
        case CURLE_ABORTED_BY_CALLBACK:
            return HttpError::Kind::cancelled;
        case CURLE_OPERATION_TIMEDOUT:
            return HttpError::Kind::timedOut;
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
            return HttpError::Kind::cannotConnect;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CLIENTCERT:
            return HttpError::Kind::insecure;
        case CURLE_FILESIZE_EXCEEDED:
            return HttpError::Kind::bodyTooLarge;
        default:
            return HttpError::Kind::other;
    }
}

// Adds the configured extra CA certificates to the trust store curl has
// already filled from the system's bundle. (CURLOPT_CAINFO_BLOB would replace
// the bundle file instead of adding to it.)
CURLcode addExtraCertificates(CURL*, void* sslContext, void* user) {
    const auto* pem = static_cast<const std::string*>(user);
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
    // The buffer is read in place, not copied, so the string must live until BIO_free().
    BIO* bio = BIO_new_mem_buf(pem->data(), static_cast<int>(pem->size()));
    if (!store || !bio) {
        BIO_free(bio);
        return CURLE_SSL_CACERT_BADFILE;
    }
    int added = 0;
    for (int i = 0; i < 1000; ++i) {
        X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
        if (!cert) break;
        if (X509_STORE_add_cert(store, cert) == 1) ++added;
        // The store takes its own reference, so this one is released whether or not the
        // certificate was added.
        X509_free(cert);
    }
    BIO_free(bio);
    // The error queue belongs to the thread, and a leftover entry could make a later TLS call on
    // it look failed.
    ERR_clear_error();  // the end of the PEM data leaves an error queued
    // If nothing could be added, the connection fails instead of going ahead without the
    // configured certificates.
    return added > 0 ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

class CurlTransport final : public HttpsTransport {
public:
    explicit CurlTransport(TransportConfig config) : config_(std::move(config)) {}

    HttpResult fetch(const HttpRequest& request, std::stop_token stop) override;

private:
    // fetch() gives curl pointers into this object, so it must not change or go away while a
    // transfer runs.
    TransportConfig config_;
};

bool hostAllowed(const std::string& host, const std::vector<std::string>& allowed) {
    return std::any_of(allowed.begin(), allowed.end(),
                       [&](const std::string& h) { return canonicalHost(h) == host; });
}

namespace {

// curl_easy_perform, except that a stop request ends the transfer at once:
// the easy interface looks at the progress callback only about once a second
// while it waits (for a name, a connection or data), and quitting would wait
// that long for it.
CURLcode performUntilStopped(CURL* h, const std::stop_token& stop) {
    CURLM* multi = curl_multi_init();
    // Without a multi handle the transfer still works, but a stop is then noticed only through
    // onProgress().
    if (!multi) return curl_easy_perform(h);
    if (curl_multi_add_handle(multi, h) != CURLM_OK) {
        curl_multi_cleanup(multi);
        return curl_easy_perform(h);
    }
    CURLcode result = CURLE_OK;
    {
        // The callback runs on the thread that requests the stop, and curl_multi_wakeup() may be
        // called from there. The inner scope matters: the destructor waits for a running callback,
        // so the multi handle is not cleaned up while it is being woken.
        std::stop_callback wake(stop, [multi] { curl_multi_wakeup(multi); });
        for (bool done = false; !done;) {
            int running = 0;
            if (curl_multi_perform(multi, &running) != CURLM_OK) {
                result = CURLE_FAILED_INIT;
                break;
            }
            int left = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
                if (message->msg == CURLMSG_DONE) {
                    result = message->data.result;
                    done = true;
                }
            }
            // Completion is tested before the stop request, so a transfer that has just finished
            // keeps its result.
            if (done || running == 0) break;
            if (stop.stop_requested()) {
                result = CURLE_ABORTED_BY_CALLBACK;
                break;
            }
            // A wake-up sent between the stop test and this call is not lost: curl remembers it
            // and returns at once. The 1000 ms are only an upper limit on one wait.
            curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        }
    }
    // The easy handle must leave the multi handle first; fetch() uses it again for the next hop.
    curl_multi_remove_handle(multi, h);
    curl_multi_cleanup(multi);
    return result;
}

}  // namespace

HttpResult CurlTransport::fetch(const HttpRequest& request, std::stop_token stop) {
    if (stop.stop_requested()) return failure(HttpError::Kind::cancelled, "cancelled before start");
    if (request.method != "GET" && request.method != "HEAD")
        return failure(HttpError::Kind::other, "unsupported method " + request.method);

    const auto first = parseUrl(request.url);
    if (!first) return failure(HttpError::Kind::invalidURL, "unparsable URL");
    if (first->scheme != "https") return failure(HttpError::Kind::invalidURL, "not an https URL");
    std::vector<std::string> allowed = request.allowedHosts;
    // Without a list, redirects may lead only to the host first asked for.
    if (allowed.empty()) allowed.push_back(first->host);
    if (!hostAllowed(first->host, allowed))
        return failure(HttpError::Kind::invalidURL, "host not allowed: " + first->host);

    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) return failure(HttpError::Kind::other, "curl_easy_init failed");
    CURL* h = curl.get();

    curl_slist* rawHeaders = nullptr;
    for (const auto& [name, value] : request.headers) {
        // libcurl's spelling for a header with an empty value is "Name;". The form "Name:" would
        // tell it to leave the header out.
        const std::string line = value.empty() ? name + ";" : name + ": " + value;
        rawHeaders = curl_slist_append(rawHeaders, line.c_str());
    }
    if (request.noCache) {
        rawHeaders = curl_slist_append(rawHeaders, "Cache-Control: no-cache");
        rawHeaders = curl_slist_append(rawHeaders, "Pragma: no-cache");
    }
    // curl keeps only a pointer to the list, so it has to exist until the last hop is done.
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList(rawHeaders, &curl_slist_free_all);

    Transfer transfer;
    transfer.request = &request;
    transfer.stop = stop;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    // Keeps libcurl from using signals for its time-outs, which does not suit a program with
    // several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
#if LIBCURL_VERSION_NUM >= 0x075700
    // A stopped transfer does not wait for a name lookup under way: the
    // resolver's thread is left to end on its own.
    curl_easy_setopt(h, CURLOPT_QUICK_EXIT, 1L);
#endif
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);  // followed below, hop by hop
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    // This sets the lowest version accepted; newer ones may still be negotiated.
    curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(h, CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
    if (!config_.extraCaPem.empty()) {
        // Added to the system's CA bundle, not put in its place. A libcurl
        // built on another TLS library has no SSL_CTX hook: the blob then
        // stands in for the bundle file.
        curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, const_cast<std::string*>(&config_.extraCaPem));
        if (curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, &addExtraCertificates) != CURLE_OK) {
            // The copy flag lets curl keep the data after this local blob is gone.
            curl_blob blob{const_cast<char*>(config_.extraCaPem.data()), config_.extraCaPem.size(),
                           CURL_BLOB_COPY};
            curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &blob);
        }
    }
    curl_easy_setopt(h, CURLOPT_USERAGENT, config_.userAgent.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headerList.get());
    if (request.method == "HEAD") curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    // At least 1 ms, because 0 would select curl's default of 300 seconds.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(std::max(1.0, request.connectTimeout * 1000)));
    // A stall is less than one byte per second over the period below. That period takes whole
    // seconds, so 2.5 becomes 3, and the minimum of 1 matters because 0 would switch the test off.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME,
                     static_cast<long>(std::max(1.0, std::ceil(request.stallTimeout))));
    // Refuses a response as soon as its announced length is over the cap. onBody() covers bodies
    // whose length is not announced.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maxBody));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    // Progress is off by default, and onProgress() would then not be called at all.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
    // No cookie engine: CURLOPT_COOKIEFILE is never set.

    using Clock = std::chrono::steady_clock;
    // A steady clock, so changes to the system time do not move the deadline. A totalTimeout of
    // zero or less has run out before the first hop.
    const auto deadline = Clock::now() + std::chrono::milliseconds(
                                             static_cast<long long>(std::max(0.0, request.totalTimeout * 1000)));
    std::string url = request.url;
    for (int hop = 0;; ++hop) {
        const auto remaining =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // Must come before the option is set, since curl takes 0 as no limit. With 10 s in total
        // and 4 s spent on the first hop, the second gets at most 6000 ms.
        if (remaining <= 0) return failure(HttpError::Kind::timedOut, "whole-request time-out");
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(remaining));
        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        // The handle and Transfer are reused, so what a redirect response left behind must not
        // count towards the next one or mix with it.
        transfer.headers.clear();
        transfer.body.clear();
        transfer.headerBytes = 0;
        transfer.lastReported = -1;
        errorBuffer[0] = '\0';

        const CURLcode code = performUntilStopped(h, stop);
        if (code != CURLE_OK) {
            std::string message = errorBuffer[0] ? errorBuffer : curl_easy_strerror(code);
            if (transfer.bodyTooLarge)
                return failure(HttpError::Kind::bodyTooLarge, "body longer than the cap");
            if (transfer.headersTooLarge)
                return failure(HttpError::Kind::other, "response headers too large");
            // curl can report this code without a stop request, and the caller should not be told
            // that it cancelled.
            if (code == CURLE_ABORTED_BY_CALLBACK && !stop.stop_requested())
                return failure(HttpError::Kind::other, message);
            return failure(kindOf(code), message);
        }

        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        char* next = nullptr;
        // With following switched off, curl still works out the target here and resolves a
        // relative Location against the current URL.
        curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &next);
        // A 3xx without a target, such as 304, is not a redirect here and is returned to the
        // caller like other responses.
        if (status >= 300 && status < 400 && next && *next) {
            // hop counts the redirects already followed: a limit of 0 refuses the first, and a
            // limit of 2 allows three requests.
            if (hop >= request.maxRedirects) return failure(HttpError::Kind::other, "too many redirects");
            const auto target = parseUrl(next);
            if (!target) return failure(HttpError::Kind::invalidURL, "unparsable redirect");
            if (target->scheme != "https")
                return failure(HttpError::Kind::insecure, "redirect away from https");
            if (!hostAllowed(target->host, allowed))
                return failure(HttpError::Kind::invalidURL, "redirect to a host not allowed: " + target->host);
            // Copied, because the string belongs to the handle and may not outlast the next
            // transfer.
            url = next;
            continue;
        }

        char* effective = nullptr;
        curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective);
        const std::string finalUrl = effective ? effective : url;
        const auto final = parseUrl(finalUrl);
        if (!final || final->scheme != "https")
            return failure(HttpError::Kind::insecure, "final URL is not https");
        if (!hostAllowed(final->host, allowed))
            return failure(HttpError::Kind::invalidURL, "final host not allowed: " + final->host);

        // The status is not judged: a 404 is a successful result here, and errors stand for
        // requests that gave no acceptable response.
        return HttpResponse{status, finalUrl, std::move(transfer.headers), std::move(transfer.body)};
    }
}

}  // namespace

std::shared_ptr<HttpsTransport> makeCurlTransport(TransportConfig config) {
    static std::once_flag once;
    // libcurl's global set-up must precede its other use, and older builds do not allow concurrent
    // calls, so it runs once per process however many transports are made.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    return std::make_shared<CurlTransport>(std::move(config));
}

}  // namespace quorvane
