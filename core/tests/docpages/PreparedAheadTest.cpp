// Documents prepared ahead on worker threads: the bundle is the same, byte
// for byte, and says the same, however many workers prepare it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/fixtures/PdfFixtures.h"
#include "plan/Planner.h"
#include "render/BundleRenderer.h"
#include "samples/SampleBundles.h"

namespace plenwick {
namespace {

namespace fs = std::filesystem;
namespace BR = BundleRenderer;

struct Case {
    BundleProject project;
    Sources sources;
};

Case fromSample(SampleBundles::Sample sample) {
    Case out{std::move(sample.project), {}};
    for (auto& [id, bytes] : sample.sources)
        out.sources[id] = std::make_shared<const std::string>(bytes.begin(), bytes.end());
    return out;
}

// The court sample with a section of documents that go wrong: unreadable
// bytes, no bytes at all, and a one-page file recorded as three pages.
Case courtWithTrouble() {
    Case c = fromSample(SampleBundles::courtBundle());
    BundleSection trouble;
    trouble.title = "Trouble";
    trouble.divider = true;
    auto add = [&](const std::string& title, std::int64_t pages, std::optional<std::string> bytes) {
        BundleDocument doc;
        doc.title = title;
        doc.fileName = title + ".pdf";
        doc.pageCount = pages;
        if (bytes) c.sources[doc.id] = std::make_shared<const std::string>(std::move(*bytes));
        trouble.documents.push_back(doc);
    };
    add("Unreadable", 2, std::string("%PDF-1.7\nnot a pdf at all"));
    add("Gone", 1, std::nullopt);
    add("Shorter", 3, fixtures::simplePdf());
    c.project.sections.insert(c.project.sections.begin() + 1, trouble);
    c.project.options.keepDocumentBookmarks = true;
    c.project.options.tabs.stampFirstPage = true;
    return c;
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Output {
    std::string bytes;
    std::vector<std::string> warnings;
    std::int64_t pagesLeftOut = 0;
};

Output renderWith(const Case& c, const BundlePlan& plan, int workers, const std::string& name) {
    const fs::path folder = fs::path(PLENWICK_TEST_TMP) / "prepared-ahead";
    fs::create_directories(folder);
    const std::string path = (folder / (name + "-" + std::to_string(workers) + ".pdf")).string();
    BR::setPrepareWorkers(workers);
    const BR::RenderResult result = BR::render(c.project, plan, c.sources, path, false);
    BR::setPrepareWorkers(-1);
    return {readAll(path), warningTexts(result.warnings), result.pagesLeftOut};
}

void expectSameForEveryWorkerCount(const Case& c, const BundlePlan& plan, const std::string& name) {
    const Output alone = renderWith(c, plan, 0, name);
    ASSERT_FALSE(alone.bytes.empty());
    for (int workers : {1, 3, 7}) {
        const Output shared = renderWith(c, plan, workers, name);
        EXPECT_TRUE(shared.bytes == alone.bytes) << name << " with " << workers << " workers";
        EXPECT_EQ(shared.warnings, alone.warnings) << name << " with " << workers << " workers";
        EXPECT_EQ(shared.pagesLeftOut, alone.pagesLeftOut) << name;
    }
}

TEST(PreparedAhead, TheBundleIsTheSameWhateverTheNumberOfWorkers) {
    for (auto& [name, c] : std::vector<std::pair<std::string, Case>>{
             {"court", courtWithTrouble()},
             {"exhibit", fromSample(SampleBundles::exhibitBinder())},
             {"closing", fromSample(SampleBundles::closingBinder())}}) {
        const BundlePlan plan = Planner::solve(c.project);
        expectSameForEveryWorkerCount(c, plan, name);
    }
    // The troubled documents still say what went wrong.
    const Case c = courtWithTrouble();
    const Output out = renderWith(c, Planner::solve(c.project), 3, "court-warnings");
    auto has = [&](const std::string& part) {
        return std::any_of(out.warnings.begin(), out.warnings.end(),
                           [&](const std::string& w) { return w.find(part) != std::string::npos; });
    };
    EXPECT_TRUE(has("\u201CUnreadable\u201D")) << testing::PrintToString(out.warnings);
    EXPECT_TRUE(has("\u201CGone\u201D")) << testing::PrintToString(out.warnings);
    EXPECT_TRUE(has("\u201CShorter\u201D")) << testing::PrintToString(out.warnings);
}

// A plan that comes back to a document after another one's pages: the
// document is opened again for its second run, as the writer meets it.
TEST(PreparedAhead, ADocumentMetAgainAfterAnotherIsPreparedAgain) {
    const Case c = fromSample(SampleBundles::courtBundle());
    BundlePlan plan = Planner::solve(c.project);
    // The first document page of the plan is moved behind the next
    // document's first page.
    std::vector<std::size_t> documentPages;
    for (std::size_t i = 0; i < plan.pages.size(); ++i)
        if (plan.pages[i].kind.tag == PageKind::Case::document) documentPages.push_back(i);
    std::size_t other = 0;
    for (std::size_t k : documentPages)
        if (plan.pages[k].kind.documentIndex != plan.pages[documentPages[0]].kind.documentIndex ||
            plan.pages[k].kind.sectionIndex != plan.pages[documentPages[0]].kind.sectionIndex) {
            other = k;
            break;
        }
    ASSERT_GT(other, documentPages[0] + 1);
    std::swap(plan.pages[documentPages[0] + 1], plan.pages[other]);
    expectSameForEveryWorkerCount(c, plan, "interleaved");
}

// Cancelled while workers prepare documents ahead: the render stops with
// the old file untouched, and the workers serve the next render as before.
TEST(PreparedAhead, ACancelledRenderLeavesTheFileAndTheWorkersAsTheyWere) {
    const Case c = fromSample(SampleBundles::courtBundle());
    const BundlePlan plan = Planner::solve(c.project);
    const fs::path folder = fs::path(PLENWICK_TEST_TMP) / "prepared-ahead";
    fs::create_directories(folder);
    const std::string path = (folder / "cancelled.pdf").string();
    {
        std::ofstream(path, std::ios::binary) << "old";
    }
    BR::setPrepareWorkers(3);
    // Stopped at once, after the first progress report, or after the third.
    for (int reportsBefore : {0, 1, 3}) {
        std::stop_source stop;
        if (reportsBefore == 0) stop.request_stop();
        int reports = 0;
        try {
            BR::render(
                c.project, plan, c.sources, path, false,
                [&](double) {
                    if (++reports >= reportsBefore) stop.request_stop();
                },
                stop.get_token());
            ADD_FAILURE() << "not cancelled after " << reportsBefore;
        } catch (const BR::RenderError& e) {
            EXPECT_EQ(e, BR::RenderError::cancelled());
        }
        EXPECT_EQ(readAll(path), "old");
    }
    BR::setPrepareWorkers(-1);
    EXPECT_TRUE(renderWith(c, plan, 3, "after-cancel").bytes == renderWith(c, plan, 0, "after-cancel").bytes);
}

// The process's own count of its threads.
int threadCount() {
    int n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/task")) ++n;
    return n;
}

// The preparing workers belong to their pool: at the process's exit they are
// joined, so nothing of a render runs while the process tears down. An exit
// handler registered before the pool was made runs after it has gone, and
// finds the main thread alone.
TEST(PreparedAheadDeathTest, TheWorkersAreJoinedAtExit) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::atexit([] { std::_Exit(threadCount() == 1 ? 0 : 3); });
            const Case c = fromSample(SampleBundles::courtBundle());
            renderWith(c, Planner::solve(c.project), 3, "joined-at-exit");
            std::exit(1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace plenwick
