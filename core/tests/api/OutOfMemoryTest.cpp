// Memory running out during a build or a read, made to happen by this
// executable's operator new: every allocation of at least a given size
// fails, or every allocation of any size from the Nth on, as under an
// address-space limit reached there: from then on what the program holds
// can no longer grow, and only what it frees can be allocated again. (qpdf
// allocates while it destroys a document: a program that could allocate
// nothing more at all would end there, as it would in any destructor that
// allocates while an exception unwinds.) Like the standard operator new,
// it calls the new handler before it gives up. A build must end in the one
// failure that says so, with the bundle's pages, never in a bundle whose
// pages a reader's fallback quietly turned into placeholders, nor in
// "Couldn’t create the PDF file."; a read must say it ran out of memory,
// never that the file is larger than 2 GB or not a readable PDF.
#include <gtest/gtest.h>
#include <malloc.h>
#include <qpdf/QPDF.hh>

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "api/Build.h"
#include "api/BuildSession.h"
#include "api/PageText.h"
#include "api/SourceLoader.h"
#include "base/Memory.h"
#include "model/ProjectFile.h"
#include "render/LetGo.h"
#include "samples/SampleBundles.h"
#include "tests/api/ApiTestFiles.h"

namespace {

// Allocations of this many bytes or more fail while it is not 0.
std::atomic<std::size_t> failFrom{0};
// Allocations counted since it was last set to 0. From the one numbered
// failFromNth (counted from 1) on, while that is not 0, an allocation
// fails unless what operator new has handed out and not had back, with
// it, stays within what it was then (`ceiling`).
std::atomic<std::uint64_t> counted{0};
std::atomic<std::uint64_t> failFromNth{0};
std::atomic<std::int64_t> inUse{0};
std::atomic<std::int64_t> ceiling{-1};
// Whether allocations made while an exception unwinds are let through.
std::atomic<bool> roomWhileUnwinding{true};
// Allocations refused since it was last set to 0.
std::atomic<std::uint64_t> refused{0};

bool fails(std::size_t n, std::uint64_t number) {
    const std::size_t limit = failFrom.load(std::memory_order_relaxed);
    if (limit != 0 && n >= limit) return true;
    const std::uint64_t nth = failFromNth.load(std::memory_order_relaxed);
    if (nth == 0 || number < nth) return false;
    // Destructors that run while an exception unwinds the stack may not
    // throw: qpdf's allocate (a document's, its writer's finishing its
    // buffers). Unwinding frees what it passes; unless a test asks for the
    // limit to bind there too, they are given room.
    if (roomWhileUnwinding.load(std::memory_order_relaxed) && std::uncaught_exceptions() > 0) return false;
    std::int64_t top = ceiling.load();
    if (top < 0) {
        // The limit is reached here: what is held now is all there is.
        std::int64_t none = -1;
        ceiling.compare_exchange_strong(none, inUse.load());
        top = ceiling.load();
    }
    const bool over = inUse.load() + static_cast<std::int64_t>(n) > top;
    if (over) ++refused;
    return over;
}

}  // namespace

void* operator new(std::size_t n) {
    const std::uint64_t number = counted.fetch_add(1, std::memory_order_relaxed) + 1;
    for (;;) {
        if (!fails(n, number))
            if (void* p = std::malloc(n ? n : 1)) {
                inUse += static_cast<std::int64_t>(malloc_usable_size(p));
                return p;
            }
        std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();  // throws, or made room
    }
}

void operator delete(void* p) noexcept {
    if (!p) return;
    inUse -= static_cast<std::int64_t>(malloc_usable_size(p));
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

using namespace plenwick;
namespace fs = std::filesystem;

// The reserve let go of at the first failure (base/Memory.h) made small, so
// that the limit still binds after it for work as small as the samples'.
class OutOfMemory : public ::testing::Test {
protected:
    void SetUp() override { base::memory::setReserve(64u << 10); }
    void TearDown() override { base::memory::setReserve(4u << 20); }
};

namespace {

std::string outOfMemoryText(std::int64_t pages) {
    return "There wasn\u2019t enough memory to make the bundle" +
           (pages > 0 ? " of " + std::to_string(pages) + " pages" : std::string()) + ".";
}

// Runs `call` with the limit reached at its Nth allocation.
template <class Call>
auto failingFrom(std::uint64_t nth, Call&& call) {
    counted = 0;
    ceiling = -1;
    failFromNth = nth;
    auto result = call();
    failFromNth = 0;
    return result;
}

// Allocations `call` makes (it runs once first, so that what a process
// sets up once is not counted).
template <class Call>
std::uint64_t allocationsOf(Call&& call) {
    (void)call();
    counted = 0;
    (void)call();
    return counted.load();
}

// The points at which allocations start failing: the first, and spread
// over the `total` a call makes, to its last.
std::vector<std::uint64_t> failurePoints(std::uint64_t total) {
    std::vector<std::uint64_t> points{1};
    for (double at : {0.01, 0.05, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 0.95, 0.99, 0.999})
        points.push_back(std::max<std::uint64_t>(2, static_cast<std::uint64_t>(at * static_cast<double>(total))));
    points.push_back(total);
    return points;
}

}  // namespace

TEST_F(OutOfMemory, BuildSaysMemoryRanOutWithTheBundlesPages) {
    const fs::path dir = apitest::scratch("api-memory", "build");
    const fs::path target = dir / "bundle.pdf";
    const api::BuildJob job = api::sample(api::SampleName::court);
    const api::PlanResult planned = api::plan(job.project);
    ASSERT_TRUE(planned.has_value());

    // Buffers of 64 KB are what decoding a source's streams and writing
    // the bundle ask for first; planning never does.
    failFrom = 64u << 10;
    const api::BuildResult built = api::build(job, target.string(), false);
    failFrom = 0;
    ASSERT_FALSE(built.has_value());
    EXPECT_EQ(built.error().kind, api::Failure::Kind::outOfMemory);
    EXPECT_EQ(built.error().message, outOfMemoryText(planned->pageCount()));
    EXPECT_TRUE(fs::is_empty(dir)) << "neither the bundle nor a temporary file is left";
}

// Allocations of every size failing from the Nth on, for N across
// planning, reading the sources, drawing and writing: whatever the
// libraries make of the failure (qpdf reads an object it could not allocate
// as null, and wraps a failed stream read in an exception of its own), the
// build says memory ran out and leaves nothing behind; only a build whose
// file was complete before memory ran out succeeds. Once with the
// build's own readers, once through a session that keeps them.
TEST_F(OutOfMemory, EveryAllocationFailingFromTheNthOnIsSaidAsMemory) {
    const fs::path dir = apitest::scratch("api-memory", "nth");
    const fs::path target = dir / "bundle.pdf";
    const api::BuildJob job = api::sample(api::SampleName::exhibit);
    const api::PlanResult planned = api::plan(job.project);
    ASSERT_TRUE(planned.has_value());
    const std::string planless = outOfMemoryText(0), withPages = outOfMemoryText(planned->pageCount());

    const std::string to = target.string();
    api::BuildSession session;
    for (const bool inSession : {false, true}) {
        const auto build = [&] { return inSession ? session.build(job, to, false) : api::build(job, to, false); };
        std::string made;  // the bundle as built with memory enough
        const std::uint64_t total = allocationsOf([&] {
            const api::BuildResult built = build();
            EXPECT_TRUE(built.has_value()) << built.error().message;
            made = apitest::readAll(target);
            fs::remove(target);
            return built.has_value();
        });
        ASSERT_GT(total, 1000u);
        int failed = 0;
        for (const std::uint64_t nth : failurePoints(total)) {
            SCOPED_TRACE("session " + std::to_string(inSession) + ", failing from allocation " + std::to_string(nth) +
                         " of " + std::to_string(total));
            const api::BuildResult built = failingFrom(nth, build);
            if (built.has_value()) {
                // Memory ran out after the file was complete (freeing it),
                // or not at all: the bundle is the one made with memory
                // enough, byte for byte.
                EXPECT_TRUE(apitest::readAll(target) == made);
                fs::remove(target);
                continue;
            }
            ++failed;
            EXPECT_EQ(built.error().kind, api::Failure::Kind::outOfMemory) << built.error().message;
            // The sentence is made before the work; at the very first
            // allocation not even that can be.
            if (nth > 1) {
                EXPECT_TRUE(built.error().message == planless || built.error().message == withPages)
                    << built.error().message;
            }
            EXPECT_TRUE(fs::is_empty(dir)) << "neither the bundle nor a temporary file is left";
            fs::remove_all(dir);
            fs::create_directories(dir);
        }
        EXPECT_GE(failed, 10);
        // Nothing of the failures stays behind: the next build succeeds.
        const api::BuildResult again = build();
        EXPECT_TRUE(again.has_value()) << again.error().message;
        fs::remove(target);
    }
}

// Reading a document's file and checking it as a PDF, with every
// allocation from the Nth on failing: refused as memory running out, never
// as too large or unreadable.
TEST_F(OutOfMemory, ReadingSaysMemoryRanOut) {
    const fs::path dir = apitest::scratch("api-memory", "read");
    const fs::path file = dir / "Lease.pdf";
    std::ofstream(file, std::ios::binary) << std::string(1u << 20, ' ');
    const std::string refusal = "Lease.pdf (not enough memory to read it)";
    for (const std::uint64_t nth : {1, 2, 3}) {
        SCOPED_TRACE("reading, failing from allocation " + std::to_string(nth));
        const api::BytesResult read = failingFrom(nth, [&] { return api::readFile(file); });
        ASSERT_FALSE(read.has_value());
        EXPECT_EQ(read.error().kind, api::SourceRefusal::Kind::outOfMemory) << read.error().message;
        // At the first allocation (the reserve's) not even the words can be made.
        if (nth > 1) {
            EXPECT_EQ(read.error().message, refusal);
        }
    }

    // A document of some hundred pages: its parse takes more than the
    // reserve (let go of at the first failure) holds.
    SampleBundles::Sample large = SampleBundles::large(1, 300, Preset::courtBundle);
    ASSERT_EQ(large.sources.size(), 1u);
    const std::vector<std::uint8_t>& pdf = large.sources.begin()->second;
    const SourceBytes bytes = std::make_shared<const std::string>(pdf.begin(), pdf.end());
    const std::uint64_t total = allocationsOf([&] { return api::checkPDF(bytes, "Lease.pdf").has_value(); });
    ASSERT_GT(total, 1000u);
    int refused = 0;
    for (const std::uint64_t nth : failurePoints(total)) {
        SCOPED_TRACE("checking, failing from allocation " + std::to_string(nth) + " of " + std::to_string(total));
        const api::SourceResult checked = failingFrom(nth, [&] { return api::checkPDF(bytes, "Lease.pdf"); });
        if (checked.has_value()) {
            // The reserve was room enough for the rest: read in full.
            EXPECT_EQ(checked->pageCount, 300);
            continue;
        }
        ++refused;
        EXPECT_EQ(checked.error().kind, api::SourceRefusal::Kind::outOfMemory) << checked.error().message;
        EXPECT_EQ(checked.error().message, refusal);
    }
    EXPECT_GE(refused, 10);
}

// A first page's text read while memory runs out: said as memory, never
// as a page without text.
TEST_F(OutOfMemory, FirstPageTextSaysMemoryRanOut) {
    const api::BuildJob job = api::sample(api::SampleName::exhibit);
    ASSERT_FALSE(job.sources.empty());
    const SourceBytes pdf = job.sources.begin()->second;
    const std::uint64_t total = allocationsOf([&] { return api::firstPageText(pdf).has_value(); });
    ASSERT_GT(total, 100u);
    int said = 0;
    for (const std::uint64_t nth : failurePoints(total)) {
        SCOPED_TRACE("failing from allocation " + std::to_string(nth) + " of " + std::to_string(total));
        const auto read = failingFrom(nth, [&] { return api::firstPageText(pdf); });
        if (read.has_value()) {
            // The reserve was room enough for the rest: read in full.
            EXPECT_TRUE(read->has_value());
            continue;
        }
        ++said;
        EXPECT_EQ(read.error().kind, api::Failure::Kind::outOfMemory) << read.error().message;
    }
    EXPECT_GE(said, 5);
}

// Where the limit binds while exceptions unwind and destructors free, as
// under an address-space limit: nothing is let through for them.
class OutOfMemoryEverywhere : public OutOfMemory {
protected:
    void SetUp() override {
        OutOfMemory::SetUp();
        roomWhileUnwinding = false;
    }
    void TearDown() override {
        roomWhileUnwinding = true;
        OutOfMemory::TearDown();
    }

    // A project of `documents` documents, as its file holds it.
    static std::string projectText(int documents) {
        BundleProject project;
        for (int k = 0; k < documents; ++k) {
            BundleDocument d;
            d.title = "Witness statement " + std::to_string(k);
            d.fileName = "statement-" + std::to_string(k) + ".pdf";
            d.pageCount = 3;
            d.path = "/cases/statements/" + d.fileName;
            project.sections.front().documents.push_back(std::move(d));
        }
        return ProjectFile::encode(project);
    }

    // Spends the reserves of a thread that works in no scope: a failure
    // there is none of the work's below.
    static void failElsewhere() {
        std::thread([] {
            try {
                (void)::operator new(std::size_t{1} << 62);
            } catch (const std::bad_alloc&) {
            }
        }).join();
    }
};

// A project file read while memory runs out, from the Nth allocation on:
// the JSON reader frees what it had built while the failure unwinds (and
// allocates to do so). Read in full, or said as memory, never the end of
// the process, nor a damaged file.
TEST_F(OutOfMemoryEverywhere, ReadingAProjectSaysMemoryRanOut) {
    const std::string text = projectText(2000);
    // Reserves that hold what freeing the read's values takes (as 4 MB do
    // for 20,000 documents), and much less than the read.
    base::memory::setReserve(256u << 10);
    const ProjectFile::ReadResult whole = ProjectFile::readText(text);
    ASSERT_TRUE(whole.has_value());
    const std::uint64_t total = allocationsOf([&] { return ProjectFile::readText(text).has_value(); });
    ASSERT_GT(total, 10000u);
    failElsewhere();
    int said = 0;
    for (const std::uint64_t nth : failurePoints(total)) {
        SCOPED_TRACE("failing from allocation " + std::to_string(nth) + " of " + std::to_string(total));
        const ProjectFile::ReadResult read = failingFrom(nth, [&] { return ProjectFile::readText(text); });
        if (read.has_value()) {
            EXPECT_TRUE(*read == *whole);
            continue;
        }
        ++said;
        EXPECT_EQ(read.error().message, "There isn\u2019t enough memory to read the file.");
        EXPECT_FALSE(read.error().damaged);
    }
    EXPECT_GE(said, 5);
}

// The thread that lets go of finished documents frees them while memory
// runs out, from the Nth allocation on, after a failure on a thread outside
// any work spent what that thread held: the destructors (qpdf's, the JSON
// value's) allocate while they free, and find room; nothing throws out of
// them.
TEST_F(OutOfMemoryEverywhere, TheFreeingThreadFreesWhileMemoryRunsOut) {
    const std::string text = projectText(500);
    const api::BuildJob job = api::sample(api::SampleName::exhibit);
    const auto values = [&] {
        std::vector<std::shared_ptr<void>> made;
        for (int k = 0; k < 3; ++k) {
            made.push_back(std::make_shared<nlohmann::json>(nlohmann::json::parse(text)));
            for (const auto& [id, bytes] : job.sources) {
                auto pdf = std::make_shared<QPDF>();
                pdf->processMemoryFile("source", bytes->data(), bytes->size());
                pdf->getAllPages();
                made.push_back(std::move(pdf));
            }
        }
        return made;
    };
    BundleRenderer::LetGo letGo;
    letGo.add(std::make_shared<int>(0));  // its thread started
    letGo.wait();
    const std::uint64_t total = allocationsOf([&] {
        auto made = values();
        counted = 0;
        for (auto& value : made) letGo.add(std::move(value));
        letGo.wait();
        return 0;
    });
    ASSERT_GT(total, 50u);
    failElsewhere();
    refused = 0;
    for (const std::uint64_t nth : failurePoints(total)) {
        SCOPED_TRACE("failing from allocation " + std::to_string(nth) + " of " + std::to_string(total));
        auto made = values();
        failingFrom(nth, [&] {
            for (auto& value : made) letGo.add(std::move(value));
            letGo.wait();
            return 0;
        });
    }
    EXPECT_GT(refused.load(), 0u) << "the destructors met the limit";
}
