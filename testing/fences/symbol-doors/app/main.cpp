// Exits 0 when appPlan(1) gives 2 and the weak sideDoor() adds 0; a linked strong definition
// replaces the weak one.
int appPlan(int pages);
int sideDoor();
__attribute__((weak)) int sideDoor() { return 0; }

int main() { return appPlan(1) + sideDoor() == 2 ? 0 : 1; }
