#include "tollbrook/UpdateBannerController.h"

#include "quorvane/HttpsTransport.h"

#if __has_include("quorvane/CurlTransport.h")
#include "quorvane/CurlTransport.h"
#define TOLLBROOK_HAVE_CURL 1
#endif

namespace tollbrook {

namespace {

#ifndef TOLLBROOK_HAVE_CURL
// Without the libcurl transport every request fails as unreachable.
class NoTransport : public quorvane::HttpsTransport {
public:
    quorvane::HttpResult fetch(const quorvane::HttpRequest&, std::stop_token) override {
        quorvane::HttpResult r;
        r.error = quorvane::HttpError{quorvane::HttpError::Kind::cannotConnect, "no transport built"};
        return r;
    }
};
#endif

std::shared_ptr<quorvane::HttpsTransport> makeTransport() {
#ifdef TOLLBROOK_HAVE_CURL
    return std::shared_ptr<quorvane::HttpsTransport>(quorvane::makeCurlTransport({}));
#else
    return std::make_shared<NoTransport>();
#endif
}

}  // namespace

Updater& Updater::shared() {
    static Updater* updater = new Updater(defaultUpdaterConfig(), makeTransport());  // lives as long as the process
    return *updater;
}

}  // namespace tollbrook
