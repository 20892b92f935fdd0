#pragma once
// The bundle library as the application uses it: plan a project, build a
// bundle, write the index alone. Nothing here throws, and no header of this
// folder includes qpdf, cairo or poppler: every failure, whatever layer it
// comes from, is a Failure with its kind and a sentence for the user.
//
// Threads: each call runs on the calling thread and shares nothing with
// other calls but the source bytes, which are read and never written; a
// build may run on a worker thread while the main thread edits its own copy
// of the project.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <stop_token>
#include <vector>

#include "api/Result.h"
#include "model/Model.h"
#include "model/Uuid.h"
#include "plan/BuiltBundle.h"
#include "plan/BundlePlan.h"
#include "plan/Warning.h"
#include "samples/SampleBundles.h"

namespace plenwick::api {

// What one build needs: a copy of the project and its documents' bytes
// (Sources and SourceBytes: model/Model.h).
struct BuildJob {
    BundleProject project;
    Sources sources;
    // The project file the job was read from, if any: relative document
    // paths start from its folder, and the bundle is never written over it.
    std::optional<std::string> projectFile;
    // What the file is for: a bundle (an export, a command-line build) packs
    // its objects into compressed object streams and is flushed to disk
    // before it takes its name; the preview's file, shown and then deleted,
    // keeps them plain and is not flushed, so it is written sooner. The
    // pages, labels, links and bookmarks are the same.
    enum class Use { bundle, preview };
    Use use = Use::bundle;
};

// Why a call produced nothing.
struct Failure {
    enum class Kind {
        cancelled,    // a stop was requested
        refused,      // the project is beyond what a bundle can hold (absurd page counts)
        cannotWrite,  // the file could not be made or written
        invalid,      // the input does not hold together (a fault of the caller)
        outOfMemory,  // memory ran out while the file was made; the target is untouched
    };
    Kind kind = Kind::invalid;
    std::string message;  // a sentence that can be shown as it stands; see sentence()

    // The sentence to show: the message, or, where memory ran out so far
    // that not even that could be made, the kind's own words.
    std::string sentence() const;

    bool operator==(const Failure&) const = default;
};

// A finished bundle.
// The bundle built (plan/BuiltBundle.h), `seconds` of planning and rendering.
using BuildOutcome = BuiltBundle;

using BuildResult = Result<BuildOutcome, Failure>;
using PlanResult = Result<BundlePlan, Failure>;

// Whether `target` may be written; not when it exists and is not a regular
// file or a symbolic link to one ("“/dev/null” is a device, not a regular
// file. Choose another name."), nor when it is one of the project's own
// documents ("“a.pdf” is one of the bundle's own documents. Choose another
// name.") or the project file ("“p.plenwick” is the open project file.
// Choose another name."), nor when it is read-only ("“a.pdf” is read-only.
// Choose another name."): a Failure of kind cannotWrite. Relative document
// paths start from the project file's folder.
Result<void, Failure> checkTarget(const BundleProject& project, const std::string& target,
                                  const std::optional<std::string>& projectFile = std::nullopt);

// Plans the job's project and writes the bundle to `target`, refused as
// checkTarget says before anything is read or written. The file is
// replaced only when complete: after a failure an existing file there is
// untouched and no temporary file is left. With `allowHidden`, pages left
// out only because hidden layers would show are drawn. `progress` gets
// fractions from 0 to 1 (on the calling thread); `stop` is looked at every few
// called on the calling thread.
BuildResult build(const BuildJob& job, const std::string& target, bool allowHidden,
                  const std::function<void(double)>& progress = {}, std::stop_token stop = {});

// The plan alone (the pages, labels, index and outline), as a build makes it.
PlanResult plan(const BundleProject& project);

// The index pages of `plan` (made from `project`) alone, as a PDF at
// `target` (refused as checkTarget says).
Result<void, Failure> renderIndex(const BundleProject& project, const BundlePlan& plan, const std::string& target,
                                  const std::optional<std::string>& projectFile = std::nullopt);

// The CSV listing of the plan's documents for spreadsheets.
std::string indexCSV(const BundleProject& project, const BundlePlan& plan);

// A sample made into a job; the sample's bytes move into the job one
// document at a time, so they are never held twice.
BuildJob jobOf(SampleBundles::Sample&& sample);

namespace detail {
// Runs `body` as every call here runs: in a failure scope (base/Memory.h),
// whatever it throws turned into a Failure in the one place that does so
// (Build.cpp); memory running out, wherever it happened, into one of kind
// outOfMemory saying `outOfMemory`.
Result<void, Failure> guardedCall(const std::function<void()>& body, const char* outOfMemory);
}  // namespace detail

// The samples a new user can try.
enum class SampleName { court, exhibit, closing };

// The sample `name` as a job. Its PDFs are drawn here, on the calling thread:
// work for a worker thread, not for a window's.
BuildJob sample(SampleName name);

}  // namespace plenwick::api
