#pragma once
// The HTTPS transport on libcurl. No Qt.
//
// Redirects are followed one hop at a time: each Location is checked (https,
// an allowed host) before any request goes to it, so a refused redirect never
// reaches the other server. Verification is always on: the system's CA bundle
// plus `TransportConfig::extraCaPem` when given.
#include <memory>

#include "quorvane/HttpsTransport.h"

namespace quorvane {

// Thread-safe: each fetch uses its own curl handle; one transport may serve
// several worker threads at once.
std::shared_ptr<HttpsTransport> makeCurlTransport(TransportConfig config = {});

}  // namespace quorvane
