#include "render/LetGo.h"

#include <new>
#include <system_error>
#include <utility>

#include "base/Memory.h"

namespace plenwick::BundleRenderer {

namespace {

// Frees `value` (its last reference). Destructors allocate while they free
// (qpdf's): a failure here lets go of the thread's reserves rather than
// throw out of a destructor, and counts for this freeing alone.
void freeNow(std::shared_ptr<void>& value) noexcept {
    base::memory::FailureScope scope;
    base::memory::Freeing freeing;
    value.reset();
}

}  // namespace

LetGo::~LetGo() {
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void LetGo::add(std::shared_ptr<void> value) {
    if (!value) return;
    std::unique_lock lock(mutex_);
    if (!thread_.joinable()) {
        try {
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            // No thread to be had: freed here, now.
            lock.unlock();
            freeNow(value);
            return;
        }
    }
    try {
        pending_.push_back(std::move(value));
    } catch (const std::bad_alloc&) {
        // No memory to hand it over: freed here, now.
        lock.unlock();
        freeNow(value);
        return;
    }
    lock.unlock();
    changed_.notify_all();
}

void LetGo::releaseFreeAfter() {
    std::unique_lock lock(mutex_);
    if (!thread_.joinable()) {
        // Nothing was ever handed over: nothing is pending.
        lock.unlock();
        base::memory::releaseFree();
        return;
    }
    release_ = true;
    lock.unlock();
    changed_.notify_all();
}

void LetGo::wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return settled(); });
}

bool LetGo::waitFor(std::chrono::milliseconds within) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, within, [this] { return settled(); });
}

void LetGo::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return ending_ || !pending_.empty() || release_; });
        if (pending_.empty() && !release_) return;  // ending, nothing left
        busy_ = true;
        if (!pending_.empty()) {
            std::shared_ptr<void> value = std::move(pending_.front());
            pending_.pop_front();
            lock.unlock();
            freeNow(value);
            lock.lock();
        } else {
            release_ = false;
            lock.unlock();
            base::memory::releaseFree();
            lock.lock();
        }
        busy_ = false;
        changed_.notify_all();
    }
}

}  // namespace plenwick::BundleRenderer
