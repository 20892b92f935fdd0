#pragma once
// Freed memory the allocator holds, given back: through tcmalloc's extension
// when the program links tcmalloc, else through glibc's allocator. And
// memory running out, told apart from what libraries make of it.

#include <atomic>
#include <cstddef>
#include <cstdint>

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

namespace base::memory {

// Memory running out, noted where the allocator fails.
//
// A library that meets a failed allocation may make something else of it:
// qpdf reads an object it could not allocate as null, and rethrows a failure
// while reading a stream as an exception of its own. Judged by what reaches
// us, memory running out would read as a damaged file or a file that
// couldn't be written. So the failure is noted where it happens: operator
// new calls the handler that FailureScope installs before it throws, and
// code that meets a C library's "no memory" calls outOfMemory().
//
// What follows a failure must find room: qpdf allocates in destructors, and
// so does the JSON reader's value while an exception unwinds it; an
// allocation failure that escapes a destructor, or a throw while an
// exception unwinds, ends the process. So each thread that works in a scope
// (opens one, joins one, or frees under a Freeing guard) holds two
// reserves of its own (the size setReserve gives, 4 MB unless set; address
// space, never touched):
//   - room to go on: let go of at the thread's first failure, and the
//     allocation tried again; it fails no work;
//   - room to unwind: let go of only where a throw would end the process
//     (while an exception unwinds the stack, or under a Freeing guard).
// Only a failure with no reserve left to let go of is noted and thrown.
// Each reserve is taken again when the thread next opens or joins a scope
// or a guard; a thread's failure never spends another thread's. (C
// libraries' own malloc failures pass no handler: cairo's come back as its
// status, which the writer notes; GLib and poppler end the process.)
//
// Work that must say whether memory ran out while it ran (a build, the
// reading of a file) opens a FailureScope. A failure counts for the scope
// of the thread it happens on, and for the scopes around that one; a thread
// working for a scope joins it (Joined). Failures of other work, on other
// threads, never count for it.
class FailureScope {
public:
    // Opened on the calling thread, inside the scope it is in (if any).
    FailureScope();
    ~FailureScope();
    FailureScope(const FailureScope&) = delete;
    FailureScope& operator=(const FailureScope&) = delete;

    // Whether an allocation failed in this scope since it was opened.
    bool ranOut() const noexcept { return failures_.load(std::memory_order_relaxed) != 0; }

    // The calling thread's innermost scope; null outside any.
    static FailureScope* current() noexcept;

    // The calling thread works for `scope` (null: for none) while this
    // lives. The scope must outlive it.
    class Joined {
    public:
        explicit Joined(FailureScope* scope) noexcept;
        ~Joined();
        Joined(const Joined&) = delete;
        Joined& operator=(const Joined&) = delete;

    private:
        FailureScope* previous_;
    };

private:
    friend void noteFailure() noexcept;
    std::atomic<std::uint64_t> failures_{0};
    FailureScope* outer_;
};

// Values freed while this lives (a finished document let go of off the
// build's thread, whose destructors allocate): an allocation that fails
// here lets go of the thread's room to unwind rather than throw, as it
// does while an exception unwinds. Open it inside a FailureScope, which
// counts what failed.
class Freeing {
public:
    Freeing() noexcept;
    ~Freeing();
    Freeing(const Freeing&) = delete;
    Freeing& operator=(const Freeing&) = delete;
};

// Counts an allocation failure for the calling thread's scopes.
void noteFailure() noexcept;

// A library reported that it had no memory: noted, then std::bad_alloc.
[[noreturn]] void outOfMemory();

// Whether an allocation failed in the calling thread's scope; false outside
// any scope.
bool ranOut() noexcept;

// The size of each reserve (4 MB unless set), taken when a thread next
// opens or joins a scope (the calling thread's are let go of now): for tests
// that make memory run out with less room than that after a failure.
void setReserve(std::size_t bytes);

}  // namespace base::memory
