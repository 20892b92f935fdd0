#include "base/Memory.h"

#include <malloc.h>

// tcmalloc's, when the program links it (absent otherwise).
extern "C" void MallocExtension_MarkThreadIdle() __attribute__((weak));
extern "C" void MallocExtension_ReleaseFreeMemory() __attribute__((weak));
extern "C" int MallocExtension_GetNumericProperty(const char* property, size_t* value) __attribute__((weak));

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

HeapFigures heapFigures() {
    HeapFigures figures;
    if (!MallocExtension_GetNumericProperty) return figures;
    const auto property = [](const char* name) {
        size_t value = 0;
        return MallocExtension_GetNumericProperty(name, &value) ? value : size_t{0};
    };
    figures.known = true;
    figures.inUse = property("generic.current_allocated_bytes");
    figures.freeHeld = property("tcmalloc.central_cache_free_bytes") + property("tcmalloc.transfer_cache_free_bytes") +
                       property("tcmalloc.thread_cache_free_bytes") + property("tcmalloc.pageheap_free_bytes");
    return figures;
}

}  // namespace base::memory
