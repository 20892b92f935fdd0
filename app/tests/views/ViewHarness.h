#pragma once
// A real application model for view tests: fake panels and a clock that
// moves only when told; builds through the core (for real plans) or a fake.
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>
#include <ostream>
#include <utility>

#include "app/backend/CoreBackend.h"
#include "app/model/AppModel.h"
#include "samples/SampleBundles.h"
#include "support/Fakes.h"

// Readable QStrings in test failures.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace plenwick::app::test {

struct ViewHarness {
    QTemporaryDir folder;
    std::shared_ptr<FakeUi> ui = std::make_shared<FakeUi>();
    std::shared_ptr<FakeTimers> timers = std::make_shared<FakeTimers>();
    std::shared_ptr<FakeBuildBackend> fakeBuild;
    std::unique_ptr<AppModel> model;

    // core: builds through the core; titles: the title service, else none.
    explicit ViewHarness(bool core = false, std::shared_ptr<TitleService> titles = nullptr) {
        AppServices s;
        if (titles) s.titles = std::move(titles);
        s.ui = ui;
        s.timers = timers;
        s.settings = std::make_shared<FakeSettings>();
        s.previewFolder = folder.path() + QStringLiteral("/preview");
        if (core) {
            s.build = makeCoreBuildBackend();
        } else {
            fakeBuild = std::make_shared<FakeBuildBackend>();
            s.build = fakeBuild;
        }
        model = std::make_unique<AppModel>(false, s);
    }

    // The court sample, as the model's loadBundle would leave it.
    void loadCourt() {
        auto sample = SampleBundles::courtBundle();
        Sources sources;
        for (auto& [id, bytes] : sample.sources)
            sources[id] = std::make_shared<const std::string>(bytes.begin(), bytes.end());
        model->setSources(std::move(sources));
        model->setProject(sample.project);
        model->setEdited(false);
        model->setSelection(std::nullopt);
    }

    // Lets the scheduled build run and waits for it.
    bool build() {
        timers->advance(std::chrono::milliseconds(400));
        return model->waitForIdle(60000);
    }

    std::vector<Uuid> itemIds() const {  // sections and documents in reading order
        std::vector<Uuid> ids;
        for (const auto& s : model->project().sections) {
            ids.push_back(s.id);
            for (const auto& d : s.documents) ids.push_back(d.id);
        }
        return ids;
    }
};

// Saves a picture of `w` when PLENWICK_SHOTS names a folder.
inline void shoot(QWidget* w, const QString& name) {
    const QString dir = qEnvironmentVariable("PLENWICK_SHOTS");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    w->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

}  // namespace plenwick::app::test
