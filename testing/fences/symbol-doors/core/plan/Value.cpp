// A value type the facade hands out, defined in the planner's library.
namespace plenwick {
struct Value {
    int pages;
    int size() const;
};
int Value::size() const { return pages; }
}  // namespace plenwick
