// Reading files off the window's thread: the readers take the files in the
// order given, each outcome comes back to the window's thread by a queued
// call and is taken there in that order; the model's state changes only
// when the reading ends.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <exception>
#include <limits>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "app/model/AppModel.h"
#include "base/Faults.h"
#include "app/model/MainThread.h"

namespace plenwick::app {

struct AppModel::Reading {
    // Given when the reading begins, then only read.
    std::vector<QString> paths;
    Paper paper = Paper::a4;
    std::stop_source stop;  // a Cancel, a drop or the model's end
    // The readers take the next file under the lock.
    std::mutex lock;
    std::size_t next = 0;
    // The window's thread alone.
    std::vector<std::optional<ReadOutcome>> outcomes;
    std::size_t taken = 0;  // outcomes taken, in order
    int readers = 0;        // of this reading, still running
    bool cancelled = false;
    ReadingDone then;

    // The next file for a reader, none once stopped or all are taken.
    std::optional<std::pair<std::size_t, QString>> take() {
        std::lock_guard guard(lock);
        if (stop.stop_requested() || next >= paths.size()) return std::nullopt;
        const std::size_t k = next++;
        return std::pair(k, paths[k]);
    }
};

void AppModel::readFiles(const QString& text, std::vector<QString> paths, Paper paper, ReadingDone then) {
    if (paths.empty()) {
        then({}, 0, false);
        return;
    }
    auto reading = std::make_shared<Reading>();
    reading->paper = paper;
    reading->outcomes.resize(paths.size());
    reading->paths = std::move(paths);
    reading->then = std::move(then);
    reading_ = reading;
    // A sample asked for before is overtaken by what is read now.
    ++sampleTicket_;
    const std::size_t count = reading->paths.size();
    const int steps = static_cast<int>(std::min<std::size_t>(count, std::numeric_limits<int>::max()));
    QPointer<AppModel> self(this);
    services_.ui->beginWork(text, steps, [self] {
        if (self) self->cancelReading();
    });
    emit readingChanged();

    // Each reader reads the next file until none is left or the reading
    // stops, hands each outcome to this thread, and says when it ends.
    auto reader = [this, self, reading] {
        while (auto next = reading->take()) {
            const auto& [k, path] = *next;
            // A read that fails with an exception refuses its file, as
            // memory when memory ran out, else as unreadable when it is the
            // file's answer (base/Faults.h): it must not end the program
            // from here. A fault of ours is no verdict on the file: it is
            // passed on, on the window's thread, once the file's place is
            // taken.
            std::optional<ReadOutcome> outcome;
            std::exception_ptr fault;
            try {
                outcome.emplace(readSource(path, reading->paper));
            } catch (...) {
                SourceRefusal::Kind kind = SourceRefusal::Kind::cannotRead;
                try {
                    base::passOnFaults();
                } catch (const std::bad_alloc&) {
                    kind = SourceRefusal::Kind::outOfMemory;
                } catch (...) {
                    fault = std::current_exception();
                }
                const SourceRefusal r = SourceRefusal::of(kind, QFileInfo(path).fileName().toStdString());
                outcome.emplace(base::unexpected(ReadRefusal{QString::fromStdString(r.message), nullptr}));
            }
            postToMainThread([self, reading, k = k, outcome = std::move(*outcome)]() mutable {
                if (self) self->takeOutcome(reading, k, std::move(outcome));
            });
            if (fault) postToMainThread([fault] { std::rethrow_exception(fault); });
        }
        postToMainThread([self, reading] {
            if (self) self->readerEnded(reading);
        });
    };
    const std::size_t readers = std::min(kReadThreads, count);
    for (std::size_t t = 0; t < readers; ++t) {
        ++reading->readers;
        ++readers_;
        try {
            readerThreads_.emplace_back(reader);
        } catch (const std::system_error&) {
            // No thread to be had: the others read its share.
            --reading->readers;
            --readers_;
        }
    }
    // Not even one: the files are read here, their outcomes taken from the
    // event loop as the readers' would be.
    if (reading->readers == 0) {
        ++reading->readers;
        ++readers_;
        reader();
    }
}

void AppModel::takeOutcome(const std::shared_ptr<Reading>& reading, std::size_t index, ReadOutcome outcome) {
    if (reading != reading_) return;  // dropped: the bundle it was for has gone
    reading->outcomes[index] = std::move(outcome);
    // Taken in order: an outcome that came early waits for those before it.
    while (reading->taken < reading->outcomes.size() && reading->outcomes[reading->taken]) {
        ++reading->taken;
        services_.ui->workProgress(static_cast<int>(std::min<std::size_t>(reading->taken, std::numeric_limits<int>::max())));
    }
}

void AppModel::readerEnded(const std::shared_ptr<Reading>& reading) {
    // Every reader started has ended (or is about to): joined at once.
    if (--readers_ == 0) readerThreads_.clear();
    if (--reading->readers > 0 || reading != reading_) return;
    reading_.reset();
    services_.ui->endWork();
    emit readingChanged();
    if (quitting_) return;
    reading->then(reading->outcomes, reading->taken, reading->cancelled);
    // What waited for this reading, in the order asked, until one of them
    // reads files in its turn.
    while (!reading_ && !waitingReads_.empty() && !quitting_) {
        auto next = std::move(waitingReads_.front());
        waitingReads_.pop_front();
        next();
    }
}

void AppModel::cancelReading() {
    if (!reading_ || reading_->cancelled) return;
    reading_->cancelled = true;
    reading_->stop.request_stop();
}

bool AppModel::waitsForReading(std::function<void()> again) {
    if (!reading_) return false;
    waitingReads_.push_back(std::move(again));
    return true;
}

void AppModel::dropReading() {
    waitingReads_.clear();
    if (!reading_) return;
    reading_->stop.request_stop();
    reading_.reset();
    services_.ui->endWork();
    emit readingChanged();
}

bool AppModel::waitForReading(int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (reading_ || readers_ > 0 || !waitingReads_.empty()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

}  // namespace plenwick::app
