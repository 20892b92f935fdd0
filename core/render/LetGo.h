#pragma once
// Letting go of large values off the caller's thread.
//
// Freeing a large bundle's qpdf document, once its file is written, takes a
// tenth of a second or more (its objects, one by one). The preview's
// builds hand it here, so that the result (the file is complete) reaches
// the window without waiting for it: a thread of its own frees what it is
// given, one value after the other, and can then give the freed memory back
// to the system.
//
// Never two at once: the next build waits for what is pending before it
// begins (wait()), so the memory is never held twice and a build's sources
// are never freed while another build reads them. The destructor waits too.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace plenwick::BundleRenderer {

class LetGo {
public:
    LetGo() = default;
    ~LetGo();
    LetGo(const LetGo&) = delete;
    LetGo& operator=(const LetGo&) = delete;

    // Frees `value` (its last reference) on the thread. Should the thread
    // not start, on the caller's, at once.
    void add(std::shared_ptr<void> value);
    // Once everything given so far is freed, gives the free memory back to
    // the system (base::memory::releaseFree), on the thread.
    void releaseFreeAfter();
    // Returns when everything given so far is freed (and released, when
    // asked for).
    void wait();
    // As wait(), for at most `within`: whether everything was freed. The
    // program's end asks this: its exit frees the libraries' own data, which
    // a value still being freed here would then reach.
    bool waitFor(std::chrono::milliseconds within);

private:
    void run();
    // Nothing pending, nothing being freed or released. Lock held.
    bool settled() const { return pending_.empty() && !release_ && !busy_; }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::shared_ptr<void>> pending_;
    bool release_ = false;  // releaseFreeAfter() asked for
    bool busy_ = false;     // the thread is freeing or releasing
    bool ending_ = false;
    std::thread thread_;    // started with the first value
};

}  // namespace plenwick::BundleRenderer
