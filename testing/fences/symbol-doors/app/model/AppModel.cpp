// The facade's calls, declared as its headers would.
namespace plenwick {
struct Value {
    int pages;
    int size() const;
};
namespace api {
int plan(int pages);
}
}  // namespace plenwick

int appPlan(int pages) { return plenwick::api::plan(plenwick::Value{pages}.size()); }
