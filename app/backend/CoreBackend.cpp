#include "app/backend/CoreBackend.h"

#include <QFile>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "api/Build.h"
#include "api/BuildSession.h"
#include "api/PageText.h"
#include "api/SourceLoader.h"

namespace plenwick::app {

namespace {

std::filesystem::path native(const QString& path) { return QFile::encodeName(path).toStdString(); }

BuildError fromCore(const api::Failure& f) {
    return BuildError{f.kind == api::Failure::Kind::cancelled ? BuildError::Kind::cancelled
                                                                 : BuildError::Kind::failed,
                        QString::fromStdString(f.sentence())};
}

// The application's one build session: a document's file checked when it is
// added or its project opened is parsed once, and the preview's rebuilds
// after each edit reuse what earlier builds learned of unchanged sources.
api::BuildSession& session() {
    // Never destroyed: a build may still run on a worker thread at exit.
    // What its builds left to be freed is waited for, a moment at most,
    // before the exit tears down the libraries that free it (the quit
    // has waited for it already: this is for every other way to exit).
    static auto* shared = [] {
        auto* made = new api::BuildSession();
        std::atexit([] { session().settle(std::chrono::seconds(2)); });
        return made;
    }();
    return *shared;
}

// The application's builds go through the bundle library's facade, which
// turns every refusal of every layer into one failure with its sentence.
class CoreBuildBackend : public BuildBackend {
public:
    BuildAnswer build(const BundleProject& project, const Sources& sources, const QString& path, bool allowHidden,
                       std::stop_token stop, const std::optional<QString>& projectFile) override {
        return run(api::BuildJob::Use::bundle, project, sources, path, allowHidden, std::move(stop), projectFile);
    }

    BuildAnswer buildPreview(const BundleProject& project, const Sources& sources, const QString& path,
                             std::stop_token stop, const std::optional<QString>& projectFile) override {
        return run(api::BuildJob::Use::preview, project, sources, path, false, std::move(stop), projectFile);
    }

    PlanAnswer plan(const BundleProject& project) override {
        auto result = api::plan(project);
        if (!result) return fromCore(result.error());
        return std::move(result).value();
    }

    base::Result<void, BuildError> renderIndex(const BundleProject& project, const BundlePlan& plan,
                                               const QString& path) override {
        auto written = api::renderIndex(project, plan, native(path).string());
        if (!written) return fromCore(written.error());
        return {};
    }

    bool settle(int timeoutMs) override { return session().settle(std::chrono::milliseconds(std::max(0, timeoutMs))); }

private:
    static BuildAnswer run(api::BuildJob::Use use, const BundleProject& project, const Sources& sources,
                           const QString& path, bool allowHidden, std::stop_token stop,
                           const std::optional<QString>& projectFile) {
        api::BuildJob job;
        job.project = project;
        job.use = use;
        if (projectFile) job.projectFile = native(*projectFile).string();
        for (const auto& [id, bytes] : sources)
            if (bytes) job.sources.emplace(id, bytes);  // shared, not copied
        auto result = session().build(job, native(path).string(), allowHidden, {}, stop);
        job = {};
        // What the build freed goes back to the system now, not page by page;
        // the bundle's document is freed after the result is on its way.
        session().releaseMemoryLater();
        if (!result) return fromCore(result.error());
        return std::move(result).value();
    }
};

class CoreSourceBackend : public SourceBackend {
public:
    bool isImage(const QString& path) override { return api::isImage(native(path)); }
    api::SourceContent contentOf(const QString& path) override { return api::contentOf(native(path)); }

    ImagePdfOrRefusal imagePdf(const QString& path, Paper paper) override {
        auto result = api::imagePDF(native(path), paper);
        if (!result) return result.error();
        return ImagePdf{result.value().bytes, result.value().pageCount};
    }

    BytesOrRefusal readFile(const QString& path) override {
        auto result = api::readFile(native(path));
        if (!result) return result.error();
        return result.value();
    }

    base::Result<std::int64_t, SourceRefusal> checkPdf(const std::shared_ptr<const std::string>& bytes,
                                                       const QString& name) override {
        auto result = session().check(bytes, name.toStdString());
        if (!result) return result.error();
        return result.value().pageCount;
    }

    api::BuildJob sample(api::SampleName name) override { return api::sample(name); }

    std::optional<std::string> firstPageText(const std::shared_ptr<const std::string>& bytes) override {
        // A suggestion is offered, never needed: a page that could not be
        // read (memory running out, a fault of ours, each a Failure the core
        // made) leaves the document without one, as a page without text does.
        auto text = api::firstPageText(bytes);
        if (!text) return std::nullopt;
        return std::move(text).value();
    }
};

}  // namespace

std::shared_ptr<BuildBackend> makeCoreBuildBackend() { return std::make_shared<CoreBuildBackend>(); }
std::shared_ptr<SourceBackend> makeCoreSourceBackend() { return std::make_shared<CoreSourceBackend>(); }


}  // namespace plenwick::app
