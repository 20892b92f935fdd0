#pragma once
// Freed memory the allocator holds, given back: through tcmalloc's extension
// when the program links tcmalloc, else through glibc's allocator.

#include <cstddef>

namespace base::memory {

// Gives the calling thread's cache of freed memory back to the shared heap
// (tcmalloc's per-thread cache; nothing to do under glibc).
void releaseThreadCache();

// Gives the calling thread's cache, then the heap's free pages, back to the
// system.
void releaseFree();

// What the heap holds: the bytes the program has allocated and not freed, and
// the freed bytes the allocator still holds in memory (blocks of a size class
// kept in pages that other blocks still use, and free pages not given back).
// Known only under tcmalloc.
struct HeapFigures {
    bool known = false;
    std::size_t inUse = 0;
    std::size_t freeHeld = 0;
};
HeapFigures heapFigures();

}  // namespace base::memory
