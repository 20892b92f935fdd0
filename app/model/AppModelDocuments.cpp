// Reading sources, adding documents, re-reading them, project files.
#include "app/model/AppModel.h"

namespace plenwick::app {

std::variant<AppModel::ReadSuccess, QString> AppModel::readSource(const QString& path, Paper) {
    return path;
}
void AppModel::chooseDocuments() {}
void AppModel::chooseFolder() {}
void AppModel::addDocuments(const QStringList&, std::optional<std::int64_t>) {}
void AppModel::loadBundle(const SampleBundles::Sample&) {}
void AppModel::newBundle() {}
void AppModel::chooseProject() {}
void AppModel::openProject(const QString&) {}
bool AppModel::saveProject() { return false; }
bool AppModel::saveProjectAs() { return false; }
bool AppModel::confirmDiscard() { return true; }
void AppModel::refreshDocuments() {}
void AppModel::locate(const Uuid&) {}

}  // namespace plenwick::app
