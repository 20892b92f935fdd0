#include "base/Memory.h"

#include <malloc.h>

#include <mutex>
#include <new>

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

namespace {

// The calling thread's innermost scope.
thread_local FailureScope* innermost = nullptr;

// Memory held back for what follows a failure: the unwinding to the
// caller's mapping, and destructors that allocate while they free (qpdf's
// documents and its writer do; a failure there would end the process). Let
// go at a failure, taken again when work opens a scope. Never touched, so it
// costs address space, not resident memory.
std::atomic<std::size_t> reserveBytes{4u << 20};
std::atomic<void*> reserve{nullptr};

// Takes the reserve again when it was let go of (or never taken); without
// the memory for it, work goes on without one. Outside the calling
// thread's scopes, so that its failure counts for none.
void takeReserve() noexcept {
    if (reserve.load() != nullptr) return;
    FailureScope* const scope = innermost;
    innermost = nullptr;
    void* taken = ::operator new(reserveBytes.load(), std::nothrow);
    innermost = scope;
    void* none = nullptr;
    if (taken && !reserve.compare_exchange_strong(none, taken)) ::operator delete(taken);
}

// The process's new handler: operator new calls it when an allocation
// fails, and tries again when it returns. With the reserve held, the
// reserve is let go of and the allocation tried again (it may be in a
// destructor, which cannot throw); it fails no work. Without, the failure
// is noted and thrown.
void failed() {
    if (void* held = reserve.exchange(nullptr)) {
        ::operator delete(held);
        return;
    }
    noteFailure();
    throw std::bad_alloc();
}

void watchFailures() {
    static std::once_flag once;
    std::call_once(once, [] { std::set_new_handler(failed); });
}

}  // namespace

FailureScope::FailureScope() : outer_(innermost) {
    watchFailures();
    takeReserve();
    innermost = this;
}

FailureScope::~FailureScope() { innermost = outer_; }

FailureScope* FailureScope::current() noexcept { return innermost; }

FailureScope::Joined::Joined(FailureScope* scope) noexcept : previous_(innermost) { innermost = scope; }

FailureScope::Joined::~Joined() { innermost = previous_; }

void noteFailure() noexcept {
    for (FailureScope* scope = innermost; scope; scope = scope->outer_)
        scope->failures_.fetch_add(1, std::memory_order_relaxed);
}

void outOfMemory() {
    noteFailure();
    throw std::bad_alloc();
}

bool ranOut() noexcept { return innermost && innermost->ranOut(); }

void setReserve(std::size_t bytes) {
    reserveBytes = bytes;
    if (void* held = reserve.exchange(nullptr)) ::operator delete(held);
}

}  // namespace base::memory
