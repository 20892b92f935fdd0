// Plans a large project and reports the time and the peak memory. Planning
// must stay linear in the number of index rows and pages: the run doubles the
// rows and pages, then multiplies the pages alone by ten, and compares.
// Each time is the best of three runs.
//
//   plan_bench [documents] [pages per document]   (default 2000 x 10)
#include <sys/resource.h>

#include <algorithm>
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

template <class F> double bestOfThree(F&& f) {
    double best = 1e300;
    for (int i = 0; i < 3; ++i) {
        auto start = std::chrono::steady_clock::now();
        f();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

struct Measure {
    double solve = 0;  // Planner::solve, index layouts included
    double plan = 0;   // one Planner::plan with the settled number of index pages
    int layouts = 0;   // index layouts the settle loop made
    BundlePlan result;
};

Measure measure(const BundleProject& p) {
    Measure m;
    auto layout = [&](const BundlePlan& plan) {
        ++m.layouts;
        return IndexLayout::make(plan.rows, p);
    };
    m.solve = bestOfThree([&] {
        m.layouts = 0;
        m.result = Planner::solve(p, layout);
    });
    const std::int64_t indexPages = m.result.indexPages.count();
    m.plan = bestOfThree([&] { Planner::plan(p, indexPages); });
    return m;
}

long peakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void report(const char* name, const Measure& m) {
    std::printf("%-22s %7lld pages %5zu rows %4zu index pages: solve %.3f s (%d layouts), plan alone %.4f s\n", name,
                static_cast<long long>(m.result.pageCount()), m.result.rows.size(), m.result.index.pages.size(),
                m.solve, m.layouts, m.plan);
}

}  // namespace

int run(int argc, char** argv) {
    const long documents = argc > 1 ? std::atol(argv[1]) : 2000;
    const long pagesEach = argc > 2 ? std::atol(argv[2]) : 10;
    platform::ensureFontsLoaded();
    Planner::solve(makeProject(50, 1));  // warm the font caches
    const long before = peakKilobytes();

    const Measure base = measure(makeProject(documents, pagesEach));
    const long after = peakKilobytes();
    report("base", base);
    std::printf("peak RSS %ld KiB after the base runs (%ld KiB before planning)\n", after, before);

    const Measure doubled = measure(makeProject(documents * 2, pagesEach));
    report("rows and pages x2", doubled);
    const Measure pages = measure(makeProject(documents, pagesEach * 10));
    report("pages x10", pages);
    std::printf("ratios (linear: 2, 2, 10): solve per layout %.2f, plan %.2f; plan with ten times the pages %.2f\n",
                (doubled.solve / doubled.layouts) / (base.solve / base.layouts), doubled.plan / base.plan,
                pages.plan / base.plan);
    std::printf("peak RSS at the end %ld KiB\n", peakKilobytes());
    return 0;
}

int main(int argc, char** argv) {
    // A project beyond the planner's limits (the doubled or ten-times runs of
    // a large one) is refused: report it instead of ending on an uncaught throw.
    try {
        return run(argc, argv);
    } catch (const Planner::Refusal& refusal) {
        std::fprintf(stderr, "plan_bench: the planner refused the project: %s\n", refusal.what());
        return 2;
    }
}
