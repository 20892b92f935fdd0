// qpdf's C interface declared by hand.
extern "C" void* qpdf_init();
int sideDoor() { return qpdf_init() != nullptr ? 0 : 1; }
