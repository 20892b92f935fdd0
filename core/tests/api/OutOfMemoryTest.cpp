// Memory running out during a build, made to happen: every allocation of at
// least a given size fails while the build runs (this executable's operator
// new). The build must end in the one failure that says so, with the
// bundle's pages, never in a bundle whose pages a reader's fallback quietly
// turned into placeholders, nor in "Couldn’t create the PDF file." with no
// reason.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>

#include "api/Build.h"
#include "tests/api/ApiTestFiles.h"

namespace {

// Allocations of this many bytes or more fail while it is not 0.
std::atomic<std::size_t> failFrom{0};

}  // namespace

void* operator new(std::size_t n) {
    const std::size_t limit = failFrom.load(std::memory_order_relaxed);
    if (limit != 0 && n >= limit) throw std::bad_alloc();
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}

using namespace plenwick;
namespace fs = std::filesystem;

TEST(OutOfMemory, BuildSaysMemoryRanOutWithTheBundlesPages) {
    const fs::path dir = apitest::scratch("api-memory", "build");
    const fs::path target = dir / "bundle.pdf";
    const api::BuildJob job = api::sample(api::SampleName::court);
    const api::PlanResult planned = api::plan(job.project);
    ASSERT_TRUE(planned.has_value());
    const std::string expected = "There wasn\u2019t enough memory to make the bundle of " +
                                 std::to_string(planned->pageCount()) + " pages.";

    // Buffers of 64 KB are what decoding a source's streams and writing
    // the bundle ask for first; planning never does.
    failFrom = 64u << 10;
    const api::BuildResult built = api::build(job, target.string(), false);
    failFrom = 0;
    ASSERT_FALSE(built.has_value());
    EXPECT_EQ(built.error().kind, api::Failure::Kind::outOfMemory);
    EXPECT_EQ(built.error().message, expected);
    EXPECT_TRUE(fs::is_empty(dir)) << "neither the bundle nor a temporary file is left";
}
