#pragma once
// Builds that follow each other on the same sources, as the preview makes
// them after every edit: what a build learned of a source that does not
// depend on the plan (the parsed file and its page tree, page findings, page
// cost, layer readings, word-test answers, bookmarks) is kept for the next,
// within a memory budget, by the identity of the source's bytes. A document
// read again has new bytes, so nothing stale is ever used; a build drops
// what it no longer uses (a document removed or read again). The check made
// when a document is added hands its parsed file over too, so opening a
// project and building it parses each file once. The checks also tell
// whether any file has layers: a build measures how layers are drawn
// (layerprobe::measured) only when one of its files has them or was not
// checked.
//
// The bundle is the same, byte for byte, whether a build reused earlier work
// or not. Thread-safe: checks and builds may run on different threads at
// once.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "api/Build.h"
#include "api/SourceLoader.h"
#include "model/SourceFigures.h"

namespace plenwick {
class FaithfulPDF;
namespace BundleRenderer {
class SourceReaders;
}
}  // namespace plenwick

namespace plenwick::api {

class BuildSession {
public:
    // The estimated memory of the parsed sources kept between builds (by
    // the objects each file declares: close to what they take once built
    // from). With this budget, 50 PDF manuals of 7,000 pages open leave the
    // process under half the memory a plain merge of them peaks at; the one
    // of their two 2,400-page references that does not fit is parsed again
    // by each build, while the writer copies what comes before it (the
    // writer still waits for it, for about a second).
    static constexpr std::size_t kDefaultBudget = std::size_t{352} << 20;
    // For one build alone: the checks' parses held until the build takes
    // them over, at most this much (estimated) at once. Those beyond it are
    // parsed again by the build: a parse held from the check to the source's
    // turn in the build adds to the build's peak.
    static constexpr std::size_t kOneBuildBudget = std::size_t{128} << 20;

    // How long parsed sources are kept.
    enum class Reuse {
        acrossBuilds,  // the preview's: from build to build, within the budget
        oneBuild,      // one build alone: a check's parse is handed to the next
                       // build, which frees it once done with it; nothing is
                       // kept past that build
    };

    explicit BuildSession(std::size_t budget = kDefaultBudget, Reuse reuse = Reuse::acrossBuilds);
    ~BuildSession();
    BuildSession(const BuildSession&) = delete;
    BuildSession& operator=(const BuildSession&) = delete;

    // As api::build, reusing what earlier builds and checks of this session
    // parsed.
    BuildResult build(const BuildJob& job, const std::string& target, bool allowHidden,
                      const std::function<void(double)>& progress = {},
                      std::stop_token stop = {});

    // As api::checkPDF, the parsed file kept for the builds to come.
    SourceResult check(SourceBytes bytes, std::string_view name);

    SourceFigures figures() const;

    // A build's result comes once its file is written; the bundle's document
    // is freed after it, off the build's thread (the next build waits for
    // it). releaseMemory waits for that, then gives the freed memory back to
    // the system (tcmalloc's or glibc's, whichever the program runs on);
    // releaseMemoryLater does the same on the session's own thread and
    // returns at once.
    void releaseMemory();
    void releaseMemoryLater();
    // Waits, at most `within`, for what the builds left to be freed off
    // their thread; whether nothing is left. A program that ends with the
    // session alive asks this before its exit, which tears down the
    // libraries that the freeing still uses.
    bool settle(std::chrono::milliseconds within);

    // The loader's hand-over: `reader` opened from `bytes` by a check.
    void keep(const SourceBytes& bytes, std::shared_ptr<FaithfulPDF> reader);
    // What a check found: whether the file of `bytes` has layers.
    void noteLayers(const SourceBytes& bytes, bool layers);
    // Whether building `job` may meet layers: a PDF document of it whose
    // bytes no check of this session read, or whose file has layers.
    bool mayMeetLayers(const BuildJob& job) const;

private:
    std::unique_ptr<BundleRenderer::SourceReaders> readers_;
    // noteLayers' answers by the bytes' address, each with the bytes it was
    // given for (an address counts only while they live).
    mutable std::mutex lock_;
    std::map<const std::string*, std::pair<std::weak_ptr<const std::string>, bool>> layers_;
};

namespace detail {
// api::build with the sources opened through `readers` (none: each parsed);
// how layers are drawn is measured only with `mayMeetLayers` (without it no
// source has any, and none is read with the measurement).
BuildResult build(const BuildJob& job, const std::string& target, bool allowHidden,
                  const std::function<void(double)>& progress, std::stop_token stop,
                  BundleRenderer::SourceReaders* readers, bool mayMeetLayers = true);
}  // namespace detail

}  // namespace plenwick::api
