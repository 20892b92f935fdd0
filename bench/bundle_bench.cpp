// Builds one whole bundle and reports where the time and the memory go.
//
//   bundle_bench --sample court|exhibit|closing|large:DOCS:PAGES --out BUNDLE.pdf [--sources-out DIR]
//   bundle_bench --project FILE.plenwick --out BUNDLE.pdf
//   either with [--workers N]: threads preparing documents besides the
//   writer (0: none; default: one less than the cores, at most three)
//   and [--rebuild N]: builds as the application's preview does, through one
//   build session (the sources checked when read, their parsed files handed
//   to the builds and kept within the session's budget, --keep-mb N, default
//   the session's own), then changes the first document's title and builds
//   again N times; these builds write the preview's file (its objects not
//   packed into object streams), as the application's preview builds do
//
// A project's PDFs are read one after the other and checked on up to four
// threads, as the application reads them. Without --rebuild the build is a
// one-build session: each check's parse is handed to the build (at most
// --hand-over-mb N estimated at once, default the session's own) and freed
// once the build is done with it.
//
// Prints in seconds "open:" (getting the documents' bytes: drawing a
// sample's, or reading and checking a project's files), "build:" (plan, page
// loop and written file), "write:" (from the page loop's last progress
// report to the written file: the outline and closing the file, and up to
// nine pages of drawing) and "total:", then the bundle's pages, the number
// of warnings and the peak resident memory, then each warning as a
// "warning: <text>" line. A project's document whose file is gone or refused
// is built as missing (missing-page notices and a warning) and named on
// standard error as "missing: <file> (<reason>)". --sources-out also writes
// a sample's source PDFs into DIR as 0001.pdf, 0002.pdf, ... in bundle order,
// and DIR/sample.plenwick, the sample as a project reading those files: a
// plain merge of the same sources and the build from disk can then be timed
// side by side.
//
// With --rebuild, prints "resident-mb:" after each build (the memory freed
// given back first, as the application does), "first-build:" (the first
// build after reading the sources, plan to written file),
// "open-and-first-build:" (reading, checking and the first build: what
// opening a project costs until its first preview), each "rebuild:" (plan to
// written file), "rebuild-median:", "rebuild-best:", "parsed:" and "reused:"
// (sources parsed by the builds and documents built from a kept source),
// "kept-mb:" (the session's estimate of what it keeps), "heap-in-use-mb:"
// and "heap-free-held-mb:" after the last build (under tcmalloc: what the
// program holds, and the freed memory the allocator keeps, mostly in pages
// that blocks still in use share), then the pages,
// warnings and peak memory as above.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "api/Build.h"
#include "api/BuildSession.h"
#include "api/SourceLoader.h"
#include "base/Memory.h"
#include "model/ProjectFile.h"
#include "model/Text.h"
#include "plan/Planner.h"
#include "render/BundleRenderer.h"
#include "samples/SampleBundles.h"

using namespace plenwick;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

double seconds(Clock::time_point from, Clock::time_point to) { return std::chrono::duration<double>(to - from).count(); }

// The resident memory now, in megabytes.
long residentMegabytes() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    if (!(statm >> size >> resident)) return 0;
    return (resident * sysconf(_SC_PAGESIZE) + (1 << 20) - 1) >> 20;
}

long peakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_maxrss + 1023) / 1024;  // ru_maxrss is in kilobytes
}

std::int64_t parseCount(const std::string& text, const std::string& what) {
    std::size_t used = 0;
    long long n = 0;
    try {
        n = std::stoll(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used == 0 || used != text.size()) throw Failure("not a number of " + what + ": " + text);
    return n;
}

SampleBundles::Sample makeSample(const std::string& name) {
    if (name == "court") return SampleBundles::courtBundle();
    if (name == "exhibit") return SampleBundles::exhibitBinder();
    if (name == "closing") return SampleBundles::closingBinder();
    if (name.rfind("large:", 0) == 0) {
        const std::string rest = name.substr(6);
        const std::size_t colon = rest.find(':');
        if (colon == std::string::npos) throw Failure("use large:DOCS:PAGES");
        const std::int64_t documents = parseCount(rest.substr(0, colon), "documents");
        const std::int64_t pages = parseCount(rest.substr(colon + 1), "pages");
        return SampleBundles::large(documents, pages, Preset::courtBundle);
    }
    throw Failure("unknown sample " + name + " (court, exhibit, closing or large:DOCS:PAGES)");
}

// The sources as files, and the sample as a project that reads them
// (sample.plenwick), so that the same build can be timed from disk.
void writeSources(const BundleProject& project, const Sources& sources, const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    BundleProject onDisk = project;
    int n = 0;
    for (BundleSection& section : onDisk.sections) {
        for (BundleDocument& document : section.documents) {
            auto bytes = sources.find(document.id);
            if (bytes == sources.end()) continue;
            char name[32];
            std::snprintf(name, sizeof name, "%04d.pdf", ++n);
            std::ofstream out(folder / name, std::ios::binary);
            out.write(bytes->second->data(), static_cast<std::streamsize>(bytes->second->size()));
            if (!out) throw Failure("cannot write " + (folder / name).string());
            document.path = fs::absolute(folder / name).string();
            document.kind = SourceKind::pdf;
        }
    }
    if (auto written = ProjectFile::writeFile(folder / "sample.plenwick", onDisk); !written)
        throw Failure("cannot write " + (folder / "sample.plenwick").string() + ": " + written.error());
}

// One file read for a build: the bytes to build from (none when the file is
// gone or is an image that cannot be read) and what to report about it.
struct ReadForBuild {
    SourceBytes bytes;
    std::string problem;
    std::string name;  // a PDF's name for its check
};

ReadForBuild readForBuild(const fs::path& path, SourceKind kind, Paper paper) {
    if (kind == SourceKind::image) {
        api::SourceResult image = api::imagePDF(path, paper);
        // An image refused as too large gives the build its stand-in, whose
        // warning says so.
        if (!image) return {image.error().standIn, image.error().message, {}};
        return {std::move(image->bytes), {}, {}};
    }
    api::BytesResult bytes = api::readFile(path);
    if (!bytes) return {nullptr, bytes.error().message, {}};
    return {std::move(*bytes), {}, path.filename().string()};
}

// A file to read for a build, and where its reading goes.
struct ToRead {
    fs::path path;
    SourceKind kind;
    ReadForBuild* read;
};

// Reads the files and checks the PDFs among them (those with a name) on a
// few threads at once, as the application does when it opens a project and
// as the build's workers will prepare them; the checks' parses go to
// `session`. A PDF the reader refuses keeps its bytes: the build refuses it
// again, and its warning says why.
void readAndCheckAll(const std::vector<ToRead>& files, Paper paper, api::BuildSession& session) {
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t k = next++; k < files.size(); k = next++) {
            ReadForBuild& read = *files[k].read;
            read = readForBuild(files[k].path, files[k].kind, paper);
            if (!read.bytes || read.name.empty()) continue;
            api::SourceResult checked = session.check(read.bytes, read.name);
            if (!checked) read.problem = checked.error().message;
        }
    };
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t threads = std::min<std::size_t>({files.size(), std::min(cores, 4u)});
    std::vector<std::thread> pool;
    for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    for (std::thread& thread : pool) thread.join();
}

// The project's documents read as the application reads them when it opens
// a project (relative paths from the project file's folder; images made into
// PDFs at the project's paper, a page for each frame), each PDF checked through `session`,
// which hands the check's parse to the build. A document without a path or
// whose file is gone is left without bytes, and a PDF the reader refuses
// keeps its own: the build marks their pages missing and warns with the
// reason, as the application's build does. Each is reported on standard
// error. As in the application, a file that many documents name is read
// once and its bytes shared.
Sources projectSources(const BundleProject& project, const fs::path& projectFile, api::BuildSession& session) {
    const fs::path base = projectFile.parent_path();
    std::map<std::pair<fs::path, SourceKind>, ReadForBuild> readAlready;
    std::vector<std::pair<Uuid, ReadForBuild*>> documents;
    std::vector<ToRead> toRead;
    for (const BundleSection& section : project.sections) {
        for (const BundleDocument& document : section.documents) {
            if (!document.path) {
                std::fprintf(stderr, "missing: \"%s\" has no path\n", document.title.c_str());
                continue;
            }
            fs::path path = *document.path;
            if (path.is_relative()) path = base / path;
            auto [cached, added] = readAlready.try_emplace({path, document.kind});
            if (added) toRead.push_back({path, document.kind, &cached->second});
            documents.emplace_back(document.id, &cached->second);
        }
    }
    readAndCheckAll(toRead, project.options.paper, session);
    Sources sources;
    for (const auto& [id, read] : documents) {
        if (!read->problem.empty()) std::fprintf(stderr, "missing: %s\n", read->problem.c_str());
        if (read->bytes) sources.emplace(id, read->bytes);
    }
    return sources;
}

// The sample drawn, or the project file read with its documents' files. A
// project's job names its file, as the application's builds do: relative
// document paths start from its folder, and no build writes over it or over
// one of its documents.
api::BuildJob openJob(const std::optional<std::string>& sample, const std::optional<std::string>& projectFile,
                      api::BuildSession& session) {
    if (sample) return api::jobOf(makeSample(*sample));
    ProjectFile::DecodeResult read = ProjectFile::readFile(*projectFile);
    // As the application words it, with the reason (which key, what is wrong).
    if (!read)
        throw Failure("Couldn\u2019t open " + text::quoted(fs::path(*projectFile).filename().string()) + ". " +
                      read.error());
    api::BuildJob job;
    job.project = std::move(read).value();
    job.projectFile = *projectFile;
    job.sources = projectSources(job.project, *projectFile, session);
    return job;
}

void printEnd(std::int64_t pages, const std::vector<Warning>& warnings) {
    std::printf("pages: %lld\n", static_cast<long long>(pages));
    std::printf("warnings: %zu\n", warnings.size());
    std::printf("peak-rss-mb: %ld\n", peakMegabytes());
    for (const Warning& warning : warnings) std::printf("warning: %s\n", warning.text.c_str());
}

// Builds as the preview does: one session, the first build, then N builds
// after a title change each.
int rebuildBench(const std::optional<std::string>& sample, const std::optional<std::string>& projectFile,
                 const std::string& out, int rebuilds, std::size_t budget) {
    api::BuildSession session(budget);
    const auto start = Clock::now();
    api::BuildJob job = openJob(sample, projectFile, session);
    job.use = api::BuildJob::Use::preview;  // the preview's file, as the application writes it
    const auto opened = Clock::now();
    api::BuildResult first = session.build(job, out, false);
    const auto built = Clock::now();
    if (!first) throw Failure(first.error().message);
    // What the build freed goes back to the system, as in the application
    // (the bundle's document is freed after the build returns: waited for
    // here, so that the resident memory counts it gone).
    session.releaseMemory();
    std::printf("resident-mb: %ld\n", residentMegabytes());
    std::printf("open: %.3f\n", seconds(start, opened));
    std::printf("first-build: %.3f\n", seconds(opened, built));
    std::printf("open-and-first-build: %.3f\n", seconds(start, built));

    BundleDocument* changed = nullptr;
    for (BundleSection& section : job.project.sections)
        if (!changed && !section.documents.empty()) changed = &section.documents.front();
    if (!changed) throw Failure("the project has no document to retitle");
    const std::string title = changed->title;
    std::vector<double> times;
    std::int64_t pages = first->plan.pageCount();
    std::vector<Warning> warnings = first->warnings;
    for (int n = 0; n < rebuilds; ++n) {
        changed->title = title + (n % 2 == 0 ? " (revised)" : "");
        const auto from = Clock::now();
        api::BuildResult again = session.build(job, out, false);
        times.push_back(seconds(from, Clock::now()));
        if (!again) throw Failure(again.error().message);
        session.releaseMemory();
        std::printf("rebuild: %.3f\n", times.back());
        std::printf("resident-mb: %ld\n", residentMegabytes());
        pages = again->plan.pageCount();
        warnings = again->warnings;
    }
    if (!times.empty()) {
        std::vector<double> sorted = times;
        std::sort(sorted.begin(), sorted.end());
        std::printf("rebuild-median: %.3f\n", sorted[sorted.size() / 2]);
        std::printf("rebuild-best: %.3f\n", sorted.front());
    }
    const SourceFigures figures = session.figures();
    std::printf("parsed: %llu\n", static_cast<unsigned long long>(figures.parsed));
    std::printf("reused: %llu\n", static_cast<unsigned long long>(figures.reused));
    std::printf("kept-mb: %zu\n", figures.estimatedBytes >> 20);
    if (const base::memory::HeapFigures heap = base::memory::heapFigures(); heap.known) {
        std::printf("heap-in-use-mb: %zu\n", heap.inUse >> 20);
        std::printf("heap-free-held-mb: %zu\n", heap.freeHeld >> 20);
    }
    printEnd(pages, warnings);
    return 0;
}

int usage() {
    std::fprintf(stderr,
                 "usage: bundle_bench --sample court|exhibit|closing|large:DOCS:PAGES --out BUNDLE.pdf "
                 "[--sources-out DIR]\n"
                 "       bundle_bench --project FILE.plenwick --out BUNDLE.pdf\n"
                 "       (either with [--workers N] [--rebuild N] [--keep-mb N] [--hand-over-mb N])\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<std::string> sample, projectFile, out, sourcesOut, workers, rebuild, handOver, keep;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        std::optional<std::string>* target = arg == "--sample"        ? &sample
                                             : arg == "--project"     ? &projectFile
                                             : arg == "--out"         ? &out
                                             : arg == "--sources-out" ? &sourcesOut
                                             : arg == "--workers"     ? &workers
                                             : arg == "--rebuild"     ? &rebuild
                                             : arg == "--hand-over-mb" ? &handOver
                                             : arg == "--keep-mb"     ? &keep
                                                                      : nullptr;
        if (!target || i + 1 >= argc) return usage();
        *target = argv[++i];
    }
    if (!out || sample.has_value() == projectFile.has_value() || (sourcesOut && !sample)) return usage();
    if (workers) {
        const int n = std::atoi(workers->c_str());
        if (n < 0 || *workers != std::to_string(n)) return usage();
        BundleRenderer::setPrepareWorkers(n);
    }

    std::size_t handOverBudget = api::BuildSession::kOneBuildBudget;
    if (handOver) {
        const int n = std::atoi(handOver->c_str());
        if (n < 0 || *handOver != std::to_string(n)) return usage();
        handOverBudget = static_cast<std::size_t>(n) << 20;
    }

    std::size_t keepBudget = api::BuildSession::kDefaultBudget;
    if (keep) {
        const int n = std::atoi(keep->c_str());
        if (n < 0 || *keep != std::to_string(n)) return usage();
        keepBudget = static_cast<std::size_t>(n) << 20;
    }

    int rebuilds = 0;
    if (rebuild) {
        rebuilds = std::atoi(rebuild->c_str());
        if (rebuilds < 0 || *rebuild != std::to_string(rebuilds)) return usage();
    }
    try {
        if (rebuild) return rebuildBench(sample, projectFile, *out, rebuilds, keepBudget);
        // One build: each check's parse handed to it, none kept past it.
        api::BuildSession session(handOverBudget, api::BuildSession::Reuse::oneBuild);
        const auto start = Clock::now();
        api::BuildJob job = openJob(sample, projectFile, session);
        const auto opened = Clock::now();
        // Written outside the timed phases.
        if (sourcesOut) writeSources(job.project, job.sources, *sourcesOut);
        job.projectFile = projectFile;

        const auto buildStart = Clock::now();
        Clock::time_point lastPage = buildStart;
        auto progress = [&](double fraction) {
            if (fraction < 1.0) lastPage = Clock::now();
        };
        api::BuildResult result = session.build(job, *out, false, progress);
        const auto done = Clock::now();
        if (!result) throw Failure(result.error().message);

        std::printf("open: %.3f\n", seconds(start, opened));
        std::printf("build: %.3f\n", seconds(buildStart, done));
        std::printf("write: %.3f\n", seconds(lastPage, done));
        std::printf("total: %.3f\n", seconds(start, done) - seconds(opened, buildStart));
        printEnd(result->plan.pageCount(), result->warnings);
        return 0;
    } catch (const BundleRenderer::RenderError& e) {
        std::fprintf(stderr, "bundle_bench: %s\n", e.what());
    } catch (const Planner::Refusal& e) {
        std::fprintf(stderr, "bundle_bench: %s\n", e.what());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bundle_bench: %s\n", e.what());
    }
    return 1;
}
