#include "base/Memory.h"

#include <malloc.h>

// tcmalloc's, when the program links it (absent otherwise).
extern "C" void MallocExtension_MarkThreadIdle() __attribute__((weak));
extern "C" void MallocExtension_ReleaseFreeMemory() __attribute__((weak));

namespace base::memory {

void releaseThreadCache() {
    if (MallocExtension_MarkThreadIdle) MallocExtension_MarkThreadIdle();
}

void releaseFree() {
    releaseThreadCache();
    if (MallocExtension_ReleaseFreeMemory)
        MallocExtension_ReleaseFreeMemory();  // tcmalloc's free pages
    else
        malloc_trim(0);
}

}  // namespace base::memory
