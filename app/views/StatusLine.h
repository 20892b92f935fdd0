#pragma once
// The preview's status line: the bundle's counts and the last build time,
// as plain texts built from numbers that never go through a locale.
#include <QString>

#include <cstdint>
#include <optional>

namespace plenwick {
struct BundlePlan;
}

namespace plenwick::app {

class AppModel;

struct StatusCounts {
    std::int64_t pages = 0;
    std::int64_t documents = 0;
    std::int64_t indexPages = 0;
    std::int64_t blanks = 0;
};

struct StatusFacts {
    std::optional<StatusCounts> plan;  // none until a build has finished
    bool building = false;
    std::int64_t pagesLeftOut = 0;
    std::int64_t fieldsLeftOut = 0;
    std::optional<double> buildSeconds;
};

StatusCounts statusCounts(const BundlePlan& plan);
StatusFacts statusFacts(const AppModel& model);
// "Building…" before the first plan; then what is left out ("1 page left
// out", "2 filled-in fields can’t be drawn") first, so that a line cut at a
// narrow window keeps it, then the pages, documents, index, blanks and build
// time, joined by " · ".
QString statusLine(const StatusFacts& facts);

// One digit after a full stop, rounded as printf's "%.1f" rounds the exact
// binary value (0.25 gives "0.2"), whatever the locale.
QString oneDecimal(double value);

}  // namespace plenwick::app
