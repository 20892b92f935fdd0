// What measuring leaves behind in the shared heap. A build measures each
// page's label on the threads that parse the sources; the answers it keeps
// must not be small blocks of the shared heap, where they would sit among the
// parsed objects and keep those objects' pages resident after the build freed
// them. Counted here through this test program's own operator new.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>

#include "platform/text/TextEngine.h"

namespace {

// Blocks of the shared heap no larger than this count as small (the sizes the
// parsed objects of a source take).
constexpr std::size_t kSmall = 256;
std::atomic<long> liveSmall{0};

void* allocate(std::size_t n) {
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    if (malloc_usable_size(p) <= kSmall) liveSmall.fetch_add(1, std::memory_order_relaxed);
    return p;
}

void release(void* p) noexcept {
    if (!p) return;
    if (malloc_usable_size(p) <= kSmall) liveSmall.fetch_sub(1, std::memory_order_relaxed);
    std::free(p);
}

}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }

using namespace plenwick::platform;

TEST(TextMemo, KeptAnswersTakeNoSmallBlocksOfTheSharedHeap) {
    long added = 0;
    double total = 0;
    // A thread of its own: its memos start empty, as a worker's do.
    std::thread([&] {
        // The thread's fonts, memos and first arena are made first.
        total += textWidth("Page 0 of 20000", false, 10);
        (void)printable("Page 0");
        const long before = liveSmall.load();
        for (int n = 1; n <= 20000; ++n) {
            const std::string label = "Page " + std::to_string(n) + " of 20000";
            total += textWidth(label, false, 10);
            if (n % 4 == 0) (void)printable(label);
        }
        added = liveSmall.load() - before;
    }).join();
    EXPECT_GT(total, 0);
    // 25,000 answers kept; a few dozen blocks are allowed for pango's own use
    // of operator new, none for each answer.
    EXPECT_LT(added, 200) << added << " small blocks left live by 25,000 kept answers";
}
