/*
 * Answers each fetch from a table keyed by exact URL and logs its method, without touching a
 * network. A test fills the table with serve(), runs the code under test, then reads requests().
 * One mutex guards both table and log, while the atomic flag lets a test wait for a held request
 * before cancelling it.
 */
#pragma once
// An in-memory HTTPS transport for tests of the update layer: answers by URL
// from a table, counts requests, and can hold a request until it is cancelled.
#include "quorvane/HttpsTransport.h"

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

namespace tollbrook::test {

class FakeTransport : public quorvane::HttpsTransport {
public:
    struct Answer {
        long status = 200;
        std::string body;
        bool unreachable = false;
        bool holdUntilCancelled = false;  // sends half the body, then waits for the stop token
    };

    void serve(const std::string& url, Answer answer) {
        std::lock_guard lock(mutex_);
        answers_[url] = std::move(answer);
    }
    // An empty method counts every request, including those answered with 404 or an error, since
    // fetch() logs before it decides.
    int requests(const std::string& method = {}) const {
        std::lock_guard lock(mutex_);
        int n = 0;
        for (const auto& m : methods_)
            if (method.empty() || m == method) ++n;
        return n;
    }
    // Set once a held request starts waiting and not cleared by fetch(), so it stays true for
    // later requests.
    std::atomic<bool> holding{false};

    quorvane::HttpResult fetch(const quorvane::HttpRequest& request, std::stop_token stop) override {
        Answer answer;
        {
            // The answer is copied out under the lock, so a held request doesn't block serve() or
            // requests() on other threads.
            std::lock_guard lock(mutex_);
            methods_.push_back(request.method);
            auto it = answers_.find(request.url);
            if (it == answers_.end()) answer.status = 404;
            else answer = it->second;
        }
        if (answer.unreachable) return quorvane::HttpError{quorvane::HttpError::Kind::cannotConnect, "unreachable"};
        if (request.method == "HEAD") answer.body.clear();
        if (answer.body.size() > request.maxBody) {
            return quorvane::HttpError{quorvane::HttpError::Kind::bodyTooLarge, "too large"};
        }
        // Integer halves: a 5-byte body reports 2 of 5 here, then 5 of 5 at the end.
        if (request.progress) request.progress(std::int64_t(answer.body.size() / 2), std::int64_t(answer.body.size()));
        if (answer.holdUntilCancelled) {
            holding = true;
            while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            return quorvane::HttpError{quorvane::HttpError::Kind::cancelled, "cancelled"};
        }
        if (request.progress) request.progress(std::int64_t(answer.body.size()), std::int64_t(answer.body.size()));
        return quorvane::HttpResponse{answer.status, request.url, {}, answer.body};
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, Answer> answers_;
    std::vector<std::string> methods_;
};

}  // namespace tollbrook::test
