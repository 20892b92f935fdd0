// What a build is done with is freed off its thread, one value after the
// other, and waited for before the next build and at the end.
#include "render/LetGo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace plenwick::BundleRenderer;

namespace {

// Notes the thread that frees it and how many were freed before it.
struct Noted {
    struct Log {
        std::thread::id freedOn;
        std::atomic<int> freed = 0;
        std::vector<int> order;
        std::mutex lock;
    };
    Noted(Log& log, int number, int slowMs = 0)
        : freedOn(&log.freedOn), freed(&log.freed), order(&log.order), lock(&log.lock), number(number),
          slow(slowMs) {}
    Noted(const Noted&) = delete;
    Noted& operator=(const Noted&) = delete;
    std::thread::id* freedOn;
    std::atomic<int>* freed;
    std::vector<int>* order;
    std::mutex* lock;
    int number;
    std::chrono::milliseconds slow;
    ~Noted() {
        std::this_thread::sleep_for(slow);
        *freedOn = std::this_thread::get_id();
        std::lock_guard guard(*lock);
        order->push_back(number);
        ++*freed;
    }
};

}  // namespace

TEST(LetGo, FreesOffTheCallersThreadInOrderAndIsWaitedFor) {
    Noted::Log log;
    auto noted = [&](int number, int slowMs) { return std::shared_ptr<void>(std::make_unique<Noted>(log, number, slowMs)); };
    {
        LetGo letGo;
        letGo.add(noted(0, 100));
        letGo.add(noted(1, 0));
        letGo.add(noted(2, 0));
        // The caller goes on at once: the first value is still being freed.
        EXPECT_EQ(log.freed.load(), 0);
        letGo.wait();
        EXPECT_EQ(log.freed.load(), 3);
        EXPECT_NE(log.freedOn, std::this_thread::get_id());
        EXPECT_EQ(log.order, (std::vector<int>{0, 1, 2}));

        // Release asked for after a value: wait() covers both.
        letGo.add(noted(3, 50));
        letGo.releaseFreeAfter();
        letGo.wait();
        EXPECT_EQ(log.freed.load(), 4);

        // A bounded wait says whether everything was freed within it.
        letGo.add(noted(4, 300));
        EXPECT_FALSE(letGo.waitFor(std::chrono::milliseconds(20)));
        EXPECT_EQ(log.freed.load(), 4);
        EXPECT_TRUE(letGo.waitFor(std::chrono::seconds(30)));
        EXPECT_EQ(log.freed.load(), 5);

        // The end waits for what is still pending.
        letGo.add(noted(5, 100));
    }
    EXPECT_EQ(log.freed.load(), 6);
    EXPECT_EQ(log.order.back(), 5);

    // Never given anything: release and wait return at once.
    LetGo idle;
    idle.releaseFreeAfter();
    idle.wait();
    EXPECT_TRUE(idle.waitFor(std::chrono::milliseconds(0)));
}
