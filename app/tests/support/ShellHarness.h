#pragma once
// The application object over fakes, for the shell's tests: scripted panels,
// timers that move only when told, a recording build backend and settings in
// memory; its preview folder lies in a scratch folder of its own.
#include <QTemporaryDir>

#include <memory>
#include <string>

#include "PlenwickApplication.h"
#include "support/Fakes.h"

namespace plenwick::app::test {

struct ShellHarness {
    QTemporaryDir folder;
    std::shared_ptr<FakeUi> ui = std::make_shared<FakeUi>();
    std::shared_ptr<FakeTimers> timers = std::make_shared<FakeTimers>();
    std::shared_ptr<FakeBuildBackend> backend = std::make_shared<FakeBuildBackend>();
    std::unique_ptr<PlenwickApplication> app;

    // persist: whether the application keeps its settings and recent
    // documents as a real launch does.
    // `sources`: the files' reader (a slow one, say); none: the core's.
    explicit ShellHarness(bool persist, std::shared_ptr<SourceBackend> sources = nullptr) {
        AppServices s;
        s.sources = std::move(sources);
        s.ui = ui;
        s.timers = timers;
        s.build = backend;
        s.settings = std::make_shared<FakeSettings>();
        s.previewFolder = folder.path() + "/preview";
        app = std::make_unique<PlenwickApplication>(s, persist);
    }
    ~ShellHarness() {
        backend->release();  // a held build ends before the model goes
        app.reset();
    }
    AppModel& model() { return *app->model(); }
    // Adds a one-page document to the first section.
    void addDocument(const std::string& title) {
        BundleProject p = model().project();
        BundleDocument d;
        d.title = title;
        d.pageCount = 1;
        p.sections[0].documents.push_back(d);
        model().setProject(p);
    }
};

}  // namespace plenwick::app::test
