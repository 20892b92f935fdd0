#pragma once
// Freed memory the allocator holds, given back: through tcmalloc's extension
// when the program links tcmalloc, else through glibc's allocator.

namespace base::memory {

// Gives the calling thread's cache of freed memory back to the shared heap
// (tcmalloc's per-thread cache; nothing to do under glibc).
void releaseThreadCache();

// Gives the calling thread's cache, then the heap's free pages, back to the
// system.
void releaseFree();

}  // namespace base::memory
