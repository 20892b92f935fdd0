// A source PDF: opened as a document is opened when it is added (a refusal
// is a fine answer), then built into a bundle of its first pages, which
// computes its findings, weighs every page's cost and draws the pages.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <system_error>

#include "Scratch.h"
#include "api/Build.h"
#include "api/SourceLoader.h"

using namespace plenwick;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto bytes = std::make_shared<const std::string>(reinterpret_cast<const char*>(data), size);
    api::SourceResult checked = api::checkPDF(bytes, "fuzz.pdf");
    if (!checked) return 0;

    BundleDocument document;
    document.title = "Fuzz";
    document.fileName = "fuzz.pdf";
    document.kind = SourceKind::pdf;
    // The first pages only: one input must stay well inside the time limit.
    document.pageCount = std::clamp<std::int64_t>(checked->pageCount, 0, 3);
    BundleProject project;
    project.cover.include = false;
    project.options.includeIndex = false;
    project.sections.front().documents.push_back(document);

    api::BuildJob job;
    job.project = project;
    job.sources[document.id] = checked->bytes;
    const std::filesystem::path target = fuzzing::scratchFolder() / "bundle.pdf";
    (void)api::build(job, target.string(), false);
    std::error_code ignored;
    std::filesystem::remove(target, ignored);
    return 0;
}
