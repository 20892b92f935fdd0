/*
 * Defines the planner's arithmetic, one more than the pages given: 1 gives 2.
 */
namespace plenwick {
struct Planner {
    static int solve(int pages);
};
int Planner::solve(int pages) { return pages + 1; }
}  // namespace plenwick
