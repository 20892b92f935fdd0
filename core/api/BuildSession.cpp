// Builds that reuse what earlier builds and checks parsed; the allocator's
// settings.
#include "api/BuildSession.h"

#include <exception>
#include <utility>

#include "base/Memory.h"
#include "model/Model.h"
#include "pdf/FaithfulPDF.h"
#include "render/SourceReaders.h"

namespace plenwick::api {

BuildSession::BuildSession(std::size_t budget, Reuse reuse)
    : readers_(std::make_unique<BundleRenderer::SourceReaders>(
          budget, reuse == Reuse::oneBuild ? BundleRenderer::SourceReaders::Keeping::untilBuilt
                                           : BundleRenderer::SourceReaders::Keeping::acrossBuilds)) {}

BuildSession::~BuildSession() = default;

BuildResult BuildSession::build(const BuildJob& job, const std::string& target, bool allowHidden,
                                const std::function<void(double)>& progress,
                                std::stop_token stop) {
    return detail::build(job, target, allowHidden, progress, stop, readers_.get(), mayMeetLayers(job));
}

void BuildSession::noteLayers(const SourceBytes& bytes, bool layers) {
    if (!bytes) return;
    std::lock_guard<std::mutex> guard(lock_);
    // Files gone are forgotten: the answers stay as many as the files alive.
    std::erase_if(layers_, [](const auto& entry) { return entry.second.first.expired(); });
    layers_[bytes.get()] = {bytes, layers};
}

bool BuildSession::mayMeetLayers(const BuildJob& job) const {
    std::lock_guard<std::mutex> guard(lock_);
    for (const BundleSection& section : job.project.sections)
        for (const BundleDocument& document : section.documents) {
            if (document.kind != SourceKind::pdf) continue;
            auto source = job.sources.find(document.id);
            if (source == job.sources.end() || !source->second) continue;  // built as missing
            auto known = layers_.find(source->second.get());
            if (known == layers_.end() || known->second.first.lock() != source->second || known->second.second)
                return true;
        }
    return false;
}

SourceResult BuildSession::check(SourceBytes bytes, std::string_view name) { return checkPDF(std::move(bytes), name, this); }


SourceFigures BuildSession::figures() const { return readers_->figures(); }

void BuildSession::releaseMemoryLater() {
    base::memory::releaseThreadCache();  // what this thread freed
    readers_->letGo().releaseFreeAfter();
}

void BuildSession::releaseMemory() {
    // The heap's free pages are given back once, on the freeing thread, after
    // this thread's cache has joined them.
    releaseMemoryLater();
    readers_->letGo().wait();
}

bool BuildSession::settle(std::chrono::milliseconds within) { return readers_->letGo().waitFor(within); }

void BuildSession::keep(const SourceBytes& bytes, std::shared_ptr<FaithfulPDF> reader) {
    try {
        readers_->keep(bytes, std::move(reader));
    } catch (const std::exception&) {
        // Not kept: the build parses the file again.
    }
}

}  // namespace plenwick::api
