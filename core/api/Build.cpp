// The facade over the planner and the renderer: each layer's own way of
// failing (Planner::Refusal, RenderError, WriterError, std::invalid_argument,
// memory running out, and whatever else escapes) becomes one Failure value
// here. Memory running out is known by where it happened, not by what
// reached us: a call during which the allocator failed (base/Memory.h) fails
// as memory, whatever a library made of it.
#include "api/Build.h"
#include "api/BuildSession.h"

#include <chrono>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <utility>

#include "base/AtomicFile.h"
#include "base/Memory.h"
#include "model/Text.h"
#include "pdf/LayerProbe.h"
#include "plan/IndexListing.h"
#include "plan/Planner.h"
#include "platform/writer/BundleWriter.h"
#include "render/BundleRenderer.h"
#include "render/Warnings.h"

namespace plenwick::api {

namespace {

// The sentence for memory running out while the bundle was made; with its
// pages when they are known (more than 0).
std::string outOfMemoryText(std::int64_t pages) {
    std::string what = "the bundle";
    if (pages > 0) what += " of " + text::decimal(pages) + (pages == 1 ? " page" : " pages");
    return "There wasn\u2019t enough memory to make " + what + ".";
}

// The failure the exception being handled stands for, `outOfMemory` its
// sentence for memory running out. Only inside a catch handler.
template <class T>
Result<T, Failure> failureOf(std::string outOfMemory) {
    try {
        throw;
    } catch (const Planner::Refusal& e) {
        return Failure{Failure::Kind::refused, e.what()};
    } catch (const BundleRenderer::RenderError& e) {
        if (e.value() == BundleRenderer::RenderError::Case::cancelled)
            return Failure{Failure::Kind::cancelled, e.errorDescription()};
        return Failure{Failure::Kind::cannotWrite, e.errorDescription()};
    } catch (const platform::FileError& e) {
        return Failure{Failure::Kind::cannotWrite, e.what()};
    } catch (const platform::WriterError&) {
        return Failure{Failure::Kind::cannotWrite, BundleRenderer::cannotCreateText()};
    } catch (const std::invalid_argument&) {
        return Failure{Failure::Kind::invalid, "The bundle couldn\u2019t be built: its plan doesn\u2019t match the project."};
    } catch (const std::bad_alloc&) {
        return Failure{Failure::Kind::outOfMemory, std::move(outOfMemory)};
    } catch (...) {
        // The renderer's own failures are the cases above; anything else
        // (a missing font file, a library fault, a fault of ours that a
        // reader passed on) still leaves the target untouched.
        return Failure{Failure::Kind::cannotWrite, BundleRenderer::cannotCreateText()};
    }
}


// Runs `body`, turning whatever it throws into a Failure; nothing escapes.
// `body` is given the sentence for memory running out, which it may make
// again once the bundle's pages are known: made before the work, it needs
// no memory to be said.
template <class T, class Body, class Sentence>
Result<T, Failure> guarded(Body&& body, Sentence&& sentence) {
    base::memory::FailureScope scope;
    std::string outOfMemory;
    try {
        outOfMemory = sentence();
        return body(outOfMemory);
    } catch (...) {
        if (outOfMemory.empty()) {
            // Not even the sentence could be made: once more, now that what
            // the call held is freed.
            try {
                outOfMemory = sentence();
            } catch (const std::bad_alloc&) {
            }
        }
        // The allocator failed during the call (on this thread or one
        // working for it): memory ran out, whatever reached us.
        if (scope.ranOut()) return Failure{Failure::Kind::outOfMemory, std::move(outOfMemory)};
        return failureOf<T>(std::move(outOfMemory));
    }
}

template <class T, class Body>
Result<T, Failure> guarded(Body&& body) {
    return guarded<T>(std::forward<Body>(body), [] { return outOfMemoryText(0); });
}

}  // namespace

Result<void, Failure> detail::guardedCall(const std::function<void()>& body, const char* outOfMemory) {
    struct Done {};
    Result<Done, Failure> result = guarded<Done>(
        [&](std::string&) -> Result<Done, Failure> {
            body();
            return Done{};
        },
        [outOfMemory] { return std::string(outOfMemory); });
    if (!result) return result.error();
    return {};
}

std::string Failure::sentence() const {
    if (!message.empty()) return message;
    switch (kind) {
    case Kind::outOfMemory: return outOfMemoryText(0);
    case Kind::cancelled:
    case Kind::refused:
    case Kind::invalid:
    case Kind::cannotWrite: break;
    }
    return BundleRenderer::cannotCreateText();
}

Result<void, Failure> checkTarget(const BundleProject& project, const std::string& target,
                                  const std::optional<std::string>& projectFile) {
    const std::filesystem::path to(target);
    // The bare name, as every message names a file ("“b.pdf”"); a name that
    // ends in a slash by its last part.
    const std::filesystem::path last = to.has_filename() ? to.filename() : to.parent_path().filename();
    const std::string name = text::quoted(last.empty() ? target : last.string());
    // A named pipe, a device or a folder at the name is never replaced.
    if (auto what = base::notAFile(to))
        return Failure{Failure::Kind::cannotWrite,
                       name + " is " + *what + ", not a regular file. Choose another name."};
    const std::filesystem::path base =
        projectFile ? std::filesystem::path(*projectFile).parent_path() : std::filesystem::path();
    for (const BundleSection& section : project.sections)
        for (const BundleDocument& document : section.documents) {
            if (!document.path) continue;
            std::filesystem::path path(*document.path);
            if (path.is_relative()) path = base / path;
            if (base::sameFile(to, path))
                return Failure{Failure::Kind::cannotWrite,
                               name + " is one of the bundle\u2019s own documents. Choose another name."};
        }
    if (projectFile && base::sameFile(to, *projectFile))
        return Failure{Failure::Kind::cannotWrite, name + " is the open project file. Choose another name."};
    if (base::readOnly(to))
        return Failure{Failure::Kind::cannotWrite, name + " is read-only. Choose another name."};
    return {};
}

BuildResult build(const BuildJob& job, const std::string& target, bool allowHidden,
                  const std::function<void(double)>& progress, std::stop_token stop) {
    return detail::build(job, target, allowHidden, progress, stop, nullptr);
}

BuildResult detail::build(const BuildJob& job, const std::string& target, bool allowHidden,
                          const std::function<void(double)>& progress, std::stop_token stop,
                          BundleRenderer::SourceReaders* readers, bool mayMeetLayers) {
    auto body = [&](std::string& outOfMemory) -> BuildResult {
        if (auto allowed = checkTarget(job.project, target, job.projectFile); !allowed) return allowed.error();
        const auto start = std::chrono::steady_clock::now();
        BundlePlan plan = Planner::solve(job.project);
        outOfMemory = outOfMemoryText(plan.pageCount());
        // The layer drawing is measured once per process, here where a build
        // that may meet layers begins, and handed to every source the build
        // opens (a source without layers never reads it).
        const LayerDrawing* layerDrawing = mayMeetLayers ? &layerprobe::measured() : nullptr;
        const bool preview = job.use == BuildJob::Use::preview;
        const platform::Packing packing = preview ? platform::Packing::plain : platform::Packing::objectStreams;
        const platform::Flushing flushing = preview ? platform::Flushing::none : platform::Flushing::toDisk;
        BuildOutcome outcome = BundleRenderer::render(job.project, std::move(plan), job.sources, target, allowHidden,
                                                      progress, stop, readers, layerDrawing, packing, flushing);
        outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return outcome;
    };
    return guarded<BuildOutcome>(body);
}

PlanResult plan(const BundleProject& project) {
    return guarded<BundlePlan>([&](std::string&) { return Planner::solve(project); });
}

Result<void, Failure> renderIndex(const BundleProject& project, const BundlePlan& plan, const std::string& target,
                                  const std::optional<std::string>& projectFile) {
    struct Done {};
    Result<Done, Failure> result = guarded<Done>([&](std::string&) -> Result<Done, Failure> {
        if (auto allowed = checkTarget(project, target, projectFile); !allowed) return allowed.error();
        BundleRenderer::renderIndex(project, plan, target);
        return Done{};
    });
    if (!result) return result.error();
    return {};
}

std::string indexCSV(const BundleProject& project, const BundlePlan& plan) {
    return IndexListing::csv(project, plan);
}

BuildJob jobOf(SampleBundles::Sample&& sample) {
    BuildJob job;
    job.project = std::move(sample.project);
    for (auto& [id, bytes] : sample.sources) {
        job.sources.emplace(id, std::make_shared<const std::string>(bytes.begin(), bytes.end()));
        std::vector<std::uint8_t>().swap(bytes);
    }
    sample.sources.clear();
    return job;
}

BuildJob sample(SampleName name) {
    switch (name) {
    case SampleName::court: return jobOf(SampleBundles::courtBundle());
    case SampleName::exhibit: return jobOf(SampleBundles::exhibitBinder());
    case SampleName::closing: return jobOf(SampleBundles::closingBinder());
    }
    return {};
}

}  // namespace plenwick::api
