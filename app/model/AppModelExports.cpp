// Exports: the bundle PDF, the index PDF and the CSV listing.
#include "app/model/AppModel.h"

namespace plenwick::app {

void AppModel::exportBundle() {}
void AppModel::exportIndex() {}
void AppModel::exportCSV() {}

}  // namespace plenwick::app
