// A source PDF: opened as a document is opened when it is added (a refusal
// is a fine answer), then built into a bundle of its first pages, which
// computes its findings, weighs every page's cost and draws the pages; the
// build must not fail.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <memory>
#include <string>
#include <system_error>

#include "Scratch.h"
#include "api/Build.h"
#include "api/SourceLoader.h"

using namespace plenwick;

namespace {

// A page with a hidden layer: its first build measures, once per process,
// how our drawing shows layers, which is slow (seconds under the
// sanitizers). Done before fuzzing starts, so no input is charged for it.
constexpr char kLayeredPage[] = "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [6 0 R] /D << /OFF [6 0 R] /Order [6 0 R] >> >> >>\nendobj\n2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 4 0 R >> /Properties << /L1 6 0 R >> >> /Contents 5 0 R >>\nendobj\n4 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>\nendobj\n5 0 obj\n<<  /Length 69 >>\nstream\n/OC /L1 BDC BT /F1 24 Tf 72 720 Td (Hello searchable world) Tj ET EMC\nendstream\nendobj\n6 0 obj\n<< /Type /OCG /Name (Hidden notes) >>\nendobj\nxref\n0 7\n0000000000 65535 f \n0000000009 00000 n \n0000000129 00000 n \n0000000186 00000 n \n0000000340 00000 n \n0000000437 00000 n \n0000000557 00000 n \ntrailer\n<< /Size 7 /Root 1 0 R >>\nstartxref\n610\n%%EOF\n";

void build(const std::shared_ptr<const std::string>& bytes);

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    build(std::make_shared<const std::string>(kLayeredPage, sizeof kLayeredPage - 1));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    build(std::make_shared<const std::string>(reinterpret_cast<const char*>(data), size));
    return 0;
}

namespace {

void build(const std::shared_ptr<const std::string>& bytes) {
    api::SourceResult checked = api::checkPDF(bytes, "fuzz.pdf");
    if (!checked) return;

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
    const api::BuildResult built = api::build(job, target.string(), false);
    // One bad source never fails the bundle: it becomes a refusal or
    // placeholder pages. A failure that is no fault of the file (memory
    // running out under the fuzzer's limit) is the only one allowed; any
    // other (a library's logic error, say, passed on as a fault of ours)
    // is a finding.
    if (!built && built.error().kind != api::Failure::Kind::outOfMemory) {
        std::fprintf(stderr, "the bundle failed: %s\n", built.error().message.c_str());
        std::abort();
    }
    std::error_code ignored;
    std::filesystem::remove(target, ignored);
}

}  // namespace
