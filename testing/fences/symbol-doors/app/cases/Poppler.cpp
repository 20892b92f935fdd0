// poppler-glib declared by hand.
extern "C" const char* poppler_get_version();
int sideDoor() { return poppler_get_version() != nullptr ? 0 : 1; }
