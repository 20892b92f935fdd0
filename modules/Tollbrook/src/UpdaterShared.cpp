#include "tollbrook/UpdateBannerController.h"

#include "quorvane/HttpsTransport.h"

#ifdef TOLLBROOK_HAVE_CURL
#include "quorvane/CurlTransport.h"
#endif

namespace tollbrook {

namespace {

#ifndef TOLLBROOK_HAVE_CURL
// Without the libcurl transport every request fails as unreachable.
class NoTransport : public quorvane::HttpsTransport {
public:
    quorvane::HttpResult fetch(const quorvane::HttpRequest&, std::stop_token) override {
        return quorvane::HttpError{quorvane::HttpError::Kind::cannotConnect, "no transport built"};
    }
};
#endif

std::shared_ptr<quorvane::HttpsTransport> makeTransport() {
#ifdef TOLLBROOK_HAVE_CURL
    return quorvane::makeCurlTransport();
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
