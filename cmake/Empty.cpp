// A shared library needs a source of its own: libplenwick_core.so is made of the core static libraries (core/CMakeLists.txt).
