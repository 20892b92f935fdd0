// A catalogue feed: its size checked, decoded and validated as the cache and
// a fetched feed are.
#include <cstdint>
#include <string_view>

#include "quorvane/MoreAppsFeed.h"

using namespace quorvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view document(reinterpret_cast<const char*>(data), size);
    (void)MoreAppsValidator::decode(document, MoreAppsValidator::maxApps);
    (void)MoreAppsValidator::decode(document, MoreAppsValidator::maxAppsV2);
    return 0;
}
