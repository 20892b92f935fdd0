// Plans a large project and reports the time and the peak memory. Planning
// must stay linear in the number of index rows and pages: the run doubles the
// project and compares.
//
//   plan_bench [documents] [pages per document]   (default 2000 x 10)
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "model/Model.h"
#include "plan/Planner.h"
#include "platform/text/TextEngine.h"

using namespace plenwick;

namespace {

BundleProject makeProject(long documents, long pagesEach) {
    BundleProject p;
    p.cover.title = "Smith v Jones Holdings Limited";
    p.sections.clear();
    const long perSection = 50;
    for (long i = 0; i < documents; ++i) {
        if (i % perSection == 0) {
            BundleSection s;
            s.title = "Section " + std::to_string(i / perSection + 1);
            s.divider = true;
            p.sections.push_back(std::move(s));
        }
        BundleDocument d;
        d.title = "Witness statement of witness number " + std::to_string(i + 1) + " with exhibits";
        d.date = std::to_string(1 + i % 28) + " March 2024";
        d.fileName = "statement-" + std::to_string(i + 1) + ".pdf";
        d.pageCount = pagesEach;
        p.sections.back().documents.push_back(std::move(d));
    }
    p.options.tabs.tabSheets = true;
    p.options.doubleSided = true;
    return p;
}

double seconds(const BundleProject& p, BundlePlan& out) {
    auto start = std::chrono::steady_clock::now();
    out = Planner::solve(p);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

long peakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    const long documents = argc > 1 ? std::atol(argv[1]) : 2000;
    const long pagesEach = argc > 2 ? std::atol(argv[2]) : 10;
    platform::ensureFontsLoaded();
    const long before = peakKilobytes();

    BundleProject project = makeProject(documents, pagesEach);
    BundlePlan plan;
    seconds(project, plan);  // warm-up: font caches
    const double once = seconds(project, plan);
    const long after = peakKilobytes();
    std::printf("%ld documents, %ld source pages: %lld planned pages, %zu index pages, %zu rows\n", documents,
                documents * pagesEach, static_cast<long long>(plan.pageCount()), plan.index.pages.size(), plan.rows.size());
    std::printf("solve: %.3f s, peak RSS %ld KiB (%ld KiB before planning)\n", once, after, before);

    BundleProject twice = makeProject(documents * 2, pagesEach);
    const double doubled = seconds(twice, plan);
    std::printf("doubled (%ld documents): %.3f s, ratio %.2f (linear is about 2)\n", documents * 2, doubled,
                doubled / once);

    BundleProject pagesOnly = makeProject(documents, pagesEach * 10);
    const double morePages = seconds(pagesOnly, plan);
    std::printf("ten times the pages (%ld source pages): %.3f s\n", documents * pagesEach * 10, morePages);
    std::printf("peak RSS at the end %ld KiB\n", peakKilobytes());
    return 0;
}
