// The planner declared by hand and called past the facade.
namespace plenwick {
struct Planner {
    static int solve(int pages);
};
}  // namespace plenwick

int sideDoor() { return plenwick::Planner::solve(0); }
