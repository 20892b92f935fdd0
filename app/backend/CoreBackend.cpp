#include "app/backend/CoreBackend.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "image/ImagePages.h"
#include "pdf/FaithfulPDF.h"
#include "plan/Planner.h"
#include "platform/writer/BundleWriter.h"
#include "render/BundleRenderer.h"

namespace plenwick::app {

namespace {

BundleRenderer::Sources coreSources(const Sources& sources) {
    BundleRenderer::Sources out;
    for (const auto& [id, bytes] : sources)
        if (bytes) out.emplace(id, bytes);
    return out;
}

QStringList toQt(const std::vector<std::string>& texts) {
    QStringList out;
    out.reserve(static_cast<qsizetype>(texts.size()));
    for (const std::string& t : texts) out << QString::fromStdString(t);
    return out;
}

BuildFailure failed(const std::string& sentence) {
    return BuildFailure{BuildFailure::Kind::failed, QString::fromStdString(sentence)};
}

class CoreBuildBackend : public BuildBackend {
public:
    BuildOutcome build(const BundleProject& project, const Sources& sources, const QString& path, bool allowHidden,
                       const std::function<bool()>& isCancelled) override {
        try {
            BundlePlan plan = Planner::solve(project);
            if (isCancelled && isCancelled()) return BuildFailure{BuildFailure::Kind::cancelled, {}};
            auto result = BundleRenderer::render(project, plan, coreSources(sources), path.toStdString(),
                                                 allowHidden, {}, isCancelled);
            BuildResult out;
            out.plan = std::move(result.plan);
            out.warnings = toQt(result.warnings);
            out.seconds = result.seconds;
            out.pagesLeftOut = result.pagesLeftOut;
            out.unsureFields = result.unsureFields;
            out.hiddenLayers = result.hiddenLayers;
            return out;
        } catch (const BundleRenderer::RenderError& e) {
            if (e.value() == BundleRenderer::RenderError::Case::cancelled)
                return BuildFailure{BuildFailure::Kind::cancelled, {}};
            return failed(e.errorDescription());
        } catch (const Planner::Refusal& e) {
            return failed(e.what());
        } catch (const std::invalid_argument&) {
            return failed("The bundle's arrangement changed while it was being built.");
        } catch (const std::bad_alloc&) {
            return failed("There is not enough memory to build it.");
        } catch (const std::exception& e) {
            return failed(std::string("An unexpected problem occurred (") + e.what() + ").");
        }
    }

    PlanOutcome plan(const BundleProject& project) override {
        try {
            return Planner::solve(project);
        } catch (const Planner::Refusal& e) {
            return failed(e.what());
        } catch (const std::bad_alloc&) {
            return failed("There is not enough memory to plan it.");
        }
    }

    std::optional<BuildFailure> renderIndex(const BundleProject& project, const BundlePlan& plan,
                                            const QString& path) override {
        try {
            BundleRenderer::renderIndex(project, plan, path.toStdString());
            return std::nullopt;
        } catch (const BundleRenderer::RenderError& e) {
            return failed(e.errorDescription());
        } catch (const std::exception& e) {
            return failed(std::string("An unexpected problem occurred (") + e.what() + ").");
        }
    }
};

class CoreSourceBackend : public SourceBackend {
public:
    bool isImage(const QString& path) override { return ImagePages::isImage(QFile::encodeName(path).toStdString()); }

    std::shared_ptr<const std::string> imagePdf(const QString& path, Paper paper) override {
        // Only regular files: a FIFO or a device named as a photo would block or never end.
        struct stat st {};
        if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
        auto pdf = ImagePages::pdf(QFile::encodeName(path).toStdString(), paper);
        if (!pdf) return nullptr;
        return std::make_shared<const std::string>(std::move(*pdf));
    }

    std::shared_ptr<const std::string> readFile(const QString& path) override {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd < 0) return nullptr;
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > maxSourceBytes) {
            ::close(fd);
            return nullptr;
        }
        std::string bytes;
        bytes.resize(static_cast<std::size_t>(st.st_size));
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        ::close(fd);
        bytes.resize(done);  // a file that shrank while read gives what was there
        return std::make_shared<const std::string>(std::move(bytes));
    }

    std::variant<std::int64_t, PdfRefusal> checkPdf(const std::shared_ptr<const std::string>& bytes) override {
        if (!bytes) return PdfRefusal::unreadable;
        try {
            auto pdf = FaithfulPDF::open(*bytes, false);
            return pdf->pageCount();
        } catch (FaithfulPDF::Refusal r) {
            switch (r) {
            case FaithfulPDF::Refusal::unreadable: return PdfRefusal::unreadable;
            case FaithfulPDF::Refusal::locked: return PdfRefusal::locked;
            case FaithfulPDF::Refusal::restricted: return PdfRefusal::restricted;
            case FaithfulPDF::Refusal::empty: return PdfRefusal::empty;
            case FaithfulPDF::Refusal::dynamicForm: return PdfRefusal::dynamicForm;
            }
        } catch (const std::exception&) {
        }
        return PdfRefusal::unreadable;
    }
};

}  // namespace

std::shared_ptr<BuildBackend> makeCoreBuildBackend() { return std::make_shared<CoreBuildBackend>(); }
std::shared_ptr<SourceBackend> makeCoreSourceBackend() { return std::make_shared<CoreSourceBackend>(); }

void initialiseCore() {
    // The layer drawing is measured once per process; doing it here keeps
    // the first preview build from paying for it on a worker.
}

}  // namespace plenwick::app
