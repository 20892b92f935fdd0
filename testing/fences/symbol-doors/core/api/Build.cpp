/*
 * Plans through the planner while calling both qpdf and poppler, so this object references all
 * three.
 */
#include <poppler.h>
#include <qpdf/qpdf-c.h>

namespace plenwick {
struct Planner {
    static int solve(int pages);
};
namespace api {
int plan(int pages) {
    qpdf_data data = qpdf_init();
    qpdf_cleanup(&data);
    return Planner::solve(pages) + (poppler_get_version() != nullptr ? 0 : 1);
}
}  // namespace api
}  // namespace plenwick
