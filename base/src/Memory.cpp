#include "base/Memory.h"

#include <malloc.h>

#include <mutex>
#include <exception>
#include <new>
#include <utility>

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

// The size of each reserve (base/Memory.h).
std::atomic<std::size_t> reserveBytes{4u << 20};

// The calling thread's reserves: room to go on after a failure, and room to
// unwind where a throw would end the process. Taken when the thread opens or
// joins a scope or a Freeing guard, let go of at a failure, freed with the
// thread. Never touched, so they cost address space, not resident memory.
struct Reserves {
    void* goOn = nullptr;
    void* unwind = nullptr;
    Reserves() = default;
    Reserves(const Reserves&) = delete;
    Reserves& operator=(const Reserves&) = delete;
    ~Reserves() {
        ::operator delete(goOn);
        ::operator delete(unwind);
    }
};
thread_local Reserves reserves;
// Whether the thread ever took its reserves: until then the handler leaves
// `reserves` alone (its first use registers its destructor, which
// allocates).
thread_local bool holdsReserves = false;
// A reserve being taken: its failure is no work's, and spends no reserve.
thread_local bool taking = false;
// Freeing guards open on the calling thread.
thread_local int freeing = 0;

// The handler (below), once: whoever opens a scope or guard first.
void watchFailures();

void* taken(std::size_t bytes) noexcept {
    taking = true;
    void* held = ::operator new(bytes, std::nothrow);
    taking = false;
    return held;
}

// Takes the calling thread's reserves again where they were let go of (or
// never taken); without the memory for them, work goes on without.
void takeReserves() noexcept {
    watchFailures();
    holdsReserves = true;
    if (!reserves.goOn) reserves.goOn = taken(reserveBytes.load());
    if (!reserves.unwind) reserves.unwind = taken(reserveBytes.load());
}

// Lets go of `held`: whether there was anything to let go of.
bool letGo(void*& held) noexcept {
    if (!held) return false;
    ::operator delete(std::exchange(held, nullptr));
    return true;
}

// The process's new handler: operator new calls it when an allocation
// fails, and tries again when it returns. The thread's room to go on is let
// go of first; where a throw would end the process (an exception unwinding,
// a Freeing guard), its room to unwind next. Without either, the failure is
// noted and thrown.
void failed() {
    if (taking) throw std::bad_alloc();  // the nothrow taking answers null
    if (holdsReserves) {
        if (letGo(reserves.goOn)) return;
        if ((std::uncaught_exceptions() > 0 || freeing > 0) && letGo(reserves.unwind)) return;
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
    takeReserves();
    innermost = this;
}

FailureScope::~FailureScope() { innermost = outer_; }

FailureScope* FailureScope::current() noexcept { return innermost; }

FailureScope::Joined::Joined(FailureScope* scope) noexcept : previous_(innermost) {
    takeReserves();
    innermost = scope;
}

FailureScope::Joined::~Joined() { innermost = previous_; }

void noteFailure() noexcept {
    for (FailureScope* scope = innermost; scope; scope = scope->outer_)
        scope->failures_.fetch_add(1, std::memory_order_relaxed);
}

void outOfMemory() {
    noteFailure();
    throw std::bad_alloc();
}

Freeing::Freeing() noexcept {
    takeReserves();
    ++freeing;
}

Freeing::~Freeing() { --freeing; }

bool ranOut() noexcept { return innermost && innermost->ranOut(); }

void setReserve(std::size_t bytes) {
    reserveBytes = bytes;
    if (!holdsReserves) return;
    letGo(reserves.goOn);
    letGo(reserves.unwind);
}

}  // namespace base::memory
