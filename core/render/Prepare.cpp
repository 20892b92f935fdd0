#include "render/Prepare.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <sched.h>

#include <chrono>
#include <deque>
#include <stdexcept>
#include <thread>

#include "base/Memory.h"
#include "model/Labels.h"
#include "plan/IndexLayout.h"
#include "render/DocumentPages.h"
#include "render/Outline.h"

namespace plenwick::BundleRenderer {

namespace {

std::atomic<int> configuredWorkers{-1};

// Room kept for the page label when fitting a page that carries one.
constexpr double kLabelBand = 30;
// A rectangle narrower or lower than this is never tested for words.
constexpr double kMinTestSize = 2;
// The estimated parsed memory (SourceReaders::estimate: a parsed source
// takes many times its size, and some kilobytes a page) of the runs prepared
// and not yet done with, together, beyond which no further run is started
// ahead. One run is always allowed.
constexpr std::size_t kAheadEstimate = 128u << 20;
// The sources whose readers are held between runs of one source, together
// (readerGroups): a held reader saves copying its resources again.
constexpr std::size_t kHeldBytes = 16u << 20;
// Runs that parse their source prepared and not yet done with, at most (the
// estimate bounds their memory; this bounds their number when they are small).
constexpr std::size_t kParsedAhead = 16;
// Runs whose sources are parsed already (weight 0) prepared and not yet done
// with, at most: their pages' answers are all they add.
constexpr std::size_t kLightAhead = 64;
constexpr int kMaxWorkers = 7;
// The default: more workers than this made no build faster (the writer sets
// the pace), and each costs the memory of the sources it holds parsed.
constexpr int kDefaultWorkers = 3;

// The threads that prepare documents, shared by every render of the process
// and started when first needed. Tasks run in the order they were given,
// each in the memory-failure scope of the thread that gave it (a render's
// failures count for its build, base/Memory.h). The pool owns its threads:
// when it goes, at the process's exit, each finishes the tasks left (a
// render waits for its own tasks, so none is left while a render runs) and
// is joined.
class Workers {
public:
    static Workers& shared() {
        static Workers workers;
        return workers;
    }

    ~Workers() {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            for (auto& thread : threads_) thread.request_stop();
        }
        ready_.notify_all();
        threads_.clear();  // joins them
    }

    // Throws, the task not taken, when it cannot be queued or no thread
    // can be started to run it (memory for a stack): the caller does the
    // work itself.
    void run(std::function<void()> task, int threads) {
        std::lock_guard<std::mutex> guard(mutex_);
        while (static_cast<int>(threads_.size()) < threads) {
            try {
                threads_.emplace_back([this](std::stop_token stop) { loop(stop); });
            } catch (const std::exception&) {
                if (threads_.empty()) throw;
                break;  // the threads there are do the work
            }
        }
        tasks_.push_back({std::move(task), base::memory::FailureScope::current()});
        ready_.notify_one();
    }

private:
    void loop(const std::stop_token& stop) {
        for (;;) {
            Task task;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                // Going idle: what this thread freed is not held for it.
                if (tasks_.empty()) {
                    lock.unlock();
                    base::memory::releaseThreadCache();
                    lock.lock();
                }
                ready_.wait(lock, [&] { return !tasks_.empty() || stop.stop_requested(); });
                if (tasks_.empty()) return;
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            base::memory::FailureScope::Joined joined(task.scope);
            task.work();
        }
    }

    struct Task {
        std::function<void()> work;  // never throws
        base::memory::FailureScope* scope = nullptr;
    };

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Task> tasks_;
    std::vector<std::jthread> threads_;
};

}  // namespace

void setPrepareWorkers(int workers) { configuredWorkers = workers < 0 ? -1 : std::min(workers, kMaxWorkers); }

namespace detail {

int prepareWorkers() {
    const int set = configuredWorkers.load();
    if (set >= 0) return set;
    // The cores this process may run on (a narrower affinity than the
    // machine's, as taskset or a container gives, counts).
    int cores = static_cast<int>(std::thread::hardware_concurrency());
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0) cores = CPU_COUNT(&allowed);
    return std::clamp(cores - 1, 1, kDefaultWorkers);
}

double labelWidth(const BundleOptions& options, const std::string& label) {
    return IndexLayout::textWidth(label, options.labels.bold, options.labels.fontSize);
}

Rect labelRect(const BundleOptions& options, double width, double pw, double ph) {
    const PageLabelOptions& labels = options.labels;
    const double h = 1.2 * labels.fontSize;
    return Labels::stampRect({width, h}, {0, 0, pw, ph}, labels.position, kEdgeMargin);
}

namespace {

Rect bounds(std::initializer_list<Point> points) {
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (Point p : points) {
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

// The inverse of an invertible transform; none for a degenerate one.
std::optional<AffineTransform> inverse(const AffineTransform& t) {
    const double det = t.a * t.d - t.b * t.c;
    if (!std::isfinite(det) || std::fabs(det) < 1e-12) return std::nullopt;
    AffineTransform i{t.d / det, -t.b / det, -t.c / det, t.a / det, 0, 0};
    i.tx = -(i.a * t.tx + i.c * t.ty);
    i.ty = -(i.b * t.tx + i.d * t.ty);
    return i;
}

// Whether `rect` (bundle page space) lies on words of source page p, drawn
// into `frame` through `transform`.
bool coversWords(FaithfulPDF& reader, std::int64_t p, const Rect& frame, const AffineTransform& transform,
                 const Rect& rect) {
    auto on = marks::intersect(rect, frame);
    if (!on || on->width < kMinTestSize || on->height < kMinTestSize) return false;
    auto back = inverse(transform);
    if (!back) return false;
    Rect source = bounds({back->apply({on->minX(), on->minY()}), back->apply({on->maxX(), on->minY()}),
                          back->apply({on->minX(), on->maxY()}), back->apply({on->maxX(), on->maxY()})});
    return reader.hasWords(p, source, true);
}

}  // namespace

SourceFit fitOf(const BundleOptions& options, const marks::PageFrame& frame, bool labelled) {
    const Size paper = paperSize(options.paper);
    const Rect crop{frame.x0, frame.y0, frame.x1 - frame.x0, frame.y1 - frame.y0};
    const std::int64_t angle = PageFit::normalizedRotation(frame.rotate);
    const Size shown = PageFit::shownSize(crop, angle);
    SourceFit fit;
    // A page that shows less than a point either way shows nothing a reader
    // could draw: it gets the paper and the could-not-be-drawn notice rather
    // than a page without size.
    fit.drawable = std::isfinite(shown.width) && std::isfinite(shown.height) && shown.width >= 1 && shown.height >= 1;
    const double band = options.normalize && options.roomForLabel && labelled ? kLabelBand : 0;
    fit.placement = fit.drawable ? PageFit::place(shown, options.normalize ? std::optional<Size>(paper) : std::nullopt,
                                                  band, isTop(options.labels.position))
                                 : PageFit::Placement{paper, {0, 0, paper.width, paper.height}, 1};
    fit.transform = PageFit::transform(crop, angle, fit.placement.frame, fit.placement.scale);
    return fit;
}

EntriesByFirstPage entriesByFirstPage(const BundlePlan& plan) {
    EntriesByFirstPage entries;
    for (const DocumentEntry& entry : plan.documents) entries.emplace(entry.firstPage, &entry);
    return entries;
}

std::optional<std::string> exhibitStampOf(const BundleOptions& options, const EntriesByFirstPage& entries,
                                          std::int64_t i) {
    if (!options.tabs.stampFirstPage) return std::nullopt;
    auto entry = entries.find(i);
    if (entry == entries.end()) return std::nullopt;
    return stampText(options.tabs.word, entry->second->tab);
}

std::vector<RunSpan> runsOf(const BundleProject& project, const BundlePlan& plan, const Sources& sources) {
    std::vector<RunSpan> runs;
    const std::int64_t count = plan.pageCount();
    for (std::int64_t i = 0; i < count; ++i) {
        const PageKind& kind = plan.pages[static_cast<std::size_t>(i)].kind;
        if (kind.tag != PageKind::Case::document) continue;
        const BundleDocument& doc = project.sections.at(static_cast<std::size_t>(kind.sectionIndex))
                                        .documents.at(static_cast<std::size_t>(kind.documentIndex));
        // A document's run goes on until another document's page comes.
        if (runs.empty() || runs.back().document->id != doc.id) {
            RunSpan span;
            span.document = &doc;
            if (auto it = sources.find(doc.id); it != sources.end() && it->second) {
                span.bytes = it->second->size();
                span.source = it->second.get();
            }
            runs.push_back(std::move(span));
        }
        runs.back().planPages.push_back(i);
    }
    return runs;
}

std::vector<std::size_t> readerGroups(const std::vector<RunSpan>& spans, std::size_t heldBytes) {
    std::map<const std::string*, std::size_t> last;  // each source's last run
    for (std::size_t k = 0; k < spans.size(); ++k)
        if (spans[k].source) last[spans[k].source] = k;
    std::vector<std::size_t> groups(spans.size());
    std::map<const std::string*, std::size_t> held;  // sources held for a later run: their group
    std::size_t holding = 0;                          // their bytes
    std::size_t count = 0;
    for (std::size_t k = 0; k < spans.size(); ++k) {
        const std::string* source = spans[k].source;
        auto at = source ? held.find(source) : held.end();
        if (at != held.end())
            groups[k] = at->second;
        else if (source && k > 0 && spans[k - 1].source == source)
            groups[k] = groups[k - 1];
        else
            groups[k] = count++;
        if (!source) continue;
        if (last[source] == k) {
            if (at != held.end()) {
                holding -= spans[k].bytes;
                held.erase(at);
            }
        } else if (at == held.end() && holding + spans[k].bytes <= heldBytes) {
            held.emplace(source, groups[k]);
            holding += spans[k].bytes;
        }
    }
    return groups;
}

namespace {

// Opens the run's source: through the build's readers when given, else
// parsed here; with its bookmarks when `bookmarks`.
SourceReaders::Opened openSource(std::shared_ptr<const std::string> bytes, bool bookmarks,
                                 const PrepareControl& control) {
    return control.readers ? control.readers->open(bytes, bookmarks)
                           : SourceReaders::openAlone(bytes, bookmarks, control.layerDrawing);
}

}  // namespace

void prepareRun(PreparedRun& run, const BundleProject& project, const BundlePlan& plan, const Sources& sources,
                const EntriesByFirstPage& entries, const RunSpan& span, bool allowHidden, PrepareControl& control) {
    const BundleDocument& doc = *span.document;
    const BundleOptions& options = project.options;
    auto publish = [&](std::size_t n) {
        if (control.published) control.published(n);
    };

    // The job's bytes are read where they are (null when the document has
    // none, which opens as unreadable).
    std::shared_ptr<const std::string> bytes;
    if (auto it = sources.find(doc.id); it != sources.end()) bytes = it->second;
    SourceReaders::Opened opened;
    if (SharedOpen* shared = control.shared) {
        std::lock_guard<std::mutex> guard(shared->mutex);
        if (!shared->opened) {
            opened = openSource(std::move(bytes), options.keepDocumentBookmarks, control);
            shared->source = opened;
            shared->opened = true;
        } else {
            opened = shared->source;
        }
        // The group's last run holds the reader from here on.
        if (shared->left > 0 && --shared->left == 0) shared->source = {};
    } else {
        opened = openSource(std::move(bytes), options.keepDocumentBookmarks, control);
    }
    run.reader = std::move(opened.reader);
    if (!run.reader) {
        publish(0);
        return;
    }
    if (opened.bookmarks) run.bookmarks = *opened.bookmarks;

    FaithfulPDF& reader = **run.reader;
    run.xfaForm = reader.pageCount() > 0 && reader.findings(0).xfaForm;
    if (doc.kind == SourceKind::image) {
        std::lock_guard<std::mutex> guard(reader.lock());
        if (auto catalog = reader.document().catalog())
            run.image = ImagePages::readNotes(*catalog, reader.pageCount());
    }
    run.pages.resize(span.planPages.size());
    publish(0);

    for (std::size_t k = 0; k < span.planPages.size(); ++k) {
        if (control.stop.stop_requested()) {
            control.stopped = true;
            return;
        }
        const std::int64_t i = span.planPages[k];
        const PlannedPage& planned = plan.pages[static_cast<std::size_t>(i)];
        const std::int64_t p = planned.kind.pageIndex;
        PreparedPage& page = run.pages[k];
        if (planned.label) page.labelWidth = labelWidth(options, *planned.label);
        page.findings = reader.findings(p);
        if (!leaveOutReason(page.findings, allowHidden) && !run.image.frameUndecoded(p + 1) && p >= 0 &&
            p < reader.pageCount()) {
            marks::PageFrame frame;
            {
                std::lock_guard<std::mutex> guard(reader.lock());
                if (auto source = reader.document().page(p)) frame = marks::PageFrame::of(*source);
            }
            page.fit = fitOf(options, frame, planned.label.has_value());
            if (page.fit.drawable) reader.prepareDraw(p);
            const double pw = page.fit.placement.page.width;
            const double ph = page.fit.placement.page.height;

            // The word tests, made on the source page even when it cannot be drawn.
            if (planned.label) {
                Rect r = labelRect(options, *page.labelWidth, pw, ph);
                if (options.labels.whiteBox) r = {r.x - 4, r.y - 3, r.width + 8, r.height + 6};
                page.labelOnWords = coversWords(reader, p, page.fit.placement.frame, page.fit.transform, r);
            }
            if (auto stamp = exhibitStampOf(options, entries, i))
                page.stampOnWords =
                    coversWords(reader, p, page.fit.placement.frame, page.fit.transform,
                                exhibitStampRect(IndexLayout::textWidth(*stamp, true, kExhibitStampFontSize), pw, ph));
        }
        publish(k + 1);
    }
}

// ---------------------------------------------------------------------------

struct Preparer::Slot {
    // waiting: not started; queued: given to the workers, not yet begun (the
    // writer may still take it over); running: being prepared; done.
    enum class State { waiting, queued, running, done };
    State state = State::waiting;
    PreparedRun run;  // written by its preparer; read as far as published
    bool opened = false;     // the document is open (or refused), its pages sized
    std::size_t ready = 0;   // pages prepared
    std::exception_ptr error;
    bool stopped = false;    // left unfinished
    bool released = false;
    std::size_t weight = 0;  // counted in estimateInFlight_ while in flight
};

Preparer::Preparer(const BundleProject& project, const BundlePlan& plan, const Sources& sources, bool allowHidden,
                   int workers, std::stop_token cancel, SourceReaders* readers,
                   const LayerDrawing* layerDrawing)
    : project_(project),
      plan_(plan),
      sources_(sources),
      allowHidden_(allowHidden),
      workers_(std::clamp(workers, 0, kMaxWorkers)),
      spans_(runsOf(project, plan, sources)),
      entries_(entriesByFirstPage(plan)),
      layerDrawing_(layerDrawing),
      onCancel_(std::move(cancel), RequestStop{&stop_}) {
    for (std::size_t k = 0; k < spans_.size(); ++k) slots_.push_back(std::make_unique<Slot>());
    if (readers) {
        readers_.emplace(*readers, layerDrawing);
        std::vector<const std::string*> order;
        order.reserve(spans_.size());
        for (const RunSpan& span : spans_) order.push_back(span.source);
        readers_->rank(order);
    }
    groups_ = readerGroups(spans_, kHeldBytes);
    for (std::size_t group : groups_) {
        if (group == shared_.size()) shared_.push_back(std::make_unique<SharedOpen>());
        ++shared_[group]->left;
    }
    firstGroups_.reserve(spans_.size());
    std::map<const std::string*, std::size_t> first;
    for (std::size_t k = 0; k < spans_.size(); ++k)
        firstGroups_.push_back(first.try_emplace(spans_[k].source, groups_[k]).first->second == groups_[k]);
    std::lock_guard<std::mutex> guard(mutex_);
    fill();
}

Preparer::~Preparer() {
    stop_.request_stop();
    std::unique_lock<std::mutex> lock(mutex_);
    // Tasks not yet begun end at once; those running stop at their next page.
    changed_.wait(lock, [this] { return tasks_ == 0; });
    for (std::size_t k = 0; k < slots_.size(); ++k)
        if (slots_[k]->state == Slot::State::done) release(k);
    // Nothing of the render is left running when it returns.
    changed_.wait(lock, [this] { return freeing_ == 0; });
    // A render stopped before its last run did not meet every source: what
    // it did not open is kept.
    if (readers_ && (current_ + 1 < slots_.size() || std::any_of(slots_.begin(), slots_.end(), [](const auto& s) {
                         return s->stopped || s->error;
                     })))
        readers_->cutShort();
}

void Preparer::fill() {
    if (workers_ == 0 || stop_.stop_requested()) return;
    while (next_ < spans_.size() && active_ < static_cast<std::size_t>(workers_)) {
        const std::size_t w = weight(next_);
        // A run whose source is parsed already adds little: many of them may
        // be ahead, so that the workers reach a source to parse early.
        if (w == 0 ? lightInFlight_ >= kLightAhead
                   : inFlight_ >= kParsedAhead ||
                         (inFlight_ != 0 && estimateInFlight_ + w > kAheadEstimate))
            break;
        const std::size_t k = next_;
        // Its worker waits for the lock this holds before it looks at the slot.
        try {
            Workers::shared().run([this, k] { run(k); }, workers_);
        } catch (const std::exception&) {
            // No worker takes it (memory ran out): the writer prepares it
            // when it comes to it.
            return;
        }
        ++next_;
        slots_[k]->state = Slot::State::queued;
        start(k, w);
        ++active_;
        ++tasks_;
    }
}

void Preparer::start(std::size_t k, std::size_t weight) {
    Slot& slot = *slots_[k];
    slot.weight = weight;
    ++(weight == 0 ? lightInFlight_ : inFlight_);
    estimateInFlight_ += weight;
}

std::size_t Preparer::weight(std::size_t k) const {
    // A source the session holds parsed already (a kept reader, a check's
    // reader waiting for this build) adds nothing to what is parsed, for the
    // runs that share its reader; a later group of the same source gets a
    // fresh reader (SourceReaders::Build::open) and is weighed as any parse.
    if (readers_ && firstGroups_[k] && readers_->holdsParsed(spans_[k].source)) return 0;
    // The page count is the project's, recorded: bounded before it is weighed.
    return SourceReaders::estimate(spans_[k].bytes, std::min<std::int64_t>(spans_[k].document->pageCount, 1 << 24));
}

void Preparer::prepare(std::size_t k) {
    Slot& slot = *slots_[k];
    std::exception_ptr error;
    PrepareControl control{stop_.get_token(), {}};
    if (readers_) control.readers = &*readers_;
    control.layerDrawing = layerDrawing_;
    control.shared = shared_[groups_[k]].get();
    try {
        control.published = [&](std::size_t n) {
            std::lock_guard<std::mutex> guard(mutex_);
            slot.opened = true;
            slot.ready = n;
            changed_.notify_all();
        };
        prepareRun(slot.run, project_, plan_, sources_, entries_, spans_[k], allowHidden_, control);
    } catch (...) {
        error = std::current_exception();
    }
    std::lock_guard<std::mutex> guard(mutex_);
    slot.error = error;
    slot.stopped = control.stopped;
    slot.state = Slot::State::done;
    changed_.notify_all();
}

void Preparer::run(std::size_t k) {
    Slot& slot = *slots_[k];
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // Taken over by the writer, or the render is over.
        if (slot.state != Slot::State::queued || stop_.stop_requested()) {
            if (slot.state == Slot::State::queued) {
                slot.state = Slot::State::done;
                slot.stopped = true;
                --active_;
            }
            --tasks_;
            changed_.notify_all();
            return;
        }
        slot.state = Slot::State::running;
    }
    prepare(k);
    std::lock_guard<std::mutex> guard(mutex_);
    --active_;
    --tasks_;
    // A run finished after the writer moved past it is released at once.
    if (k < current_) release(k);
    fill();
    changed_.notify_all();
}

void Preparer::release(std::size_t k) {
    Slot& slot = *slots_[k];
    if (slot.released) return;
    slot.released = true;
    --(slot.weight == 0 ? lightInFlight_ : inFlight_);
    estimateInFlight_ -= slot.weight;
    // A parsed source takes a while to free: a worker does it. Without the
    // memory to hand it over, it is freed here.
    std::shared_ptr<PreparedRun> run;
    try {
        run = std::make_shared<PreparedRun>(std::move(slot.run));
    } catch (const std::bad_alloc&) {
        slot.run = PreparedRun();
        return;
    }
    slot.run = PreparedRun();
    if (workers_ == 0) return;
    try {
        // The task counts itself off under the lock this holds.
        Workers::shared().run(
            [this, run]() mutable {
                run.reset();
                std::lock_guard<std::mutex> guard(mutex_);
                --freeing_;
                changed_.notify_all();
            },
            workers_);
        ++freeing_;
    } catch (const std::exception&) {
        // Freed here, with the last holder.
    }
}

void Preparer::waitFor(std::unique_lock<std::mutex>& lock, const std::function<bool()>& ready) {
    // Waiting for a worker, the writer still answers a cancellation soon.
    while (!changed_.wait_for(lock, std::chrono::milliseconds(50), ready))
        if (stop_.stop_requested()) throw RenderError::cancelled();
}

std::pair<std::size_t, std::size_t> Preparer::placeOf(std::int64_t i) const {
    // Runs follow each other in the plan, each from its first page to the
    // next run's first page.
    auto run = std::upper_bound(spans_.begin(), spans_.end(), i,
                                [](std::int64_t page, const RunSpan& span) { return page < span.planPages.front(); });
    if (run == spans_.begin()) throw std::out_of_range("not a document page of the plan");
    --run;
    auto at = std::lower_bound(run->planPages.begin(), run->planPages.end(), i);
    if (at == run->planPages.end() || *at != i) throw std::out_of_range("not a document page of the plan");
    return {static_cast<std::size_t>(run - spans_.begin()), static_cast<std::size_t>(at - run->planPages.begin())};
}

const PreparedRun& Preparer::take(std::int64_t i) {
    const std::size_t k = placeOf(i).first;
    std::unique_lock<std::mutex> lock(mutex_);
    for (std::size_t j = current_; j < k; ++j)
        if (slots_[j]->state == Slot::State::done) release(j);
    current_ = std::max(current_, k);
    Slot& slot = *slots_[k];
    if (slot.state == Slot::State::waiting || slot.state == Slot::State::queued) {
        // No worker has begun it (the runs before it are done with, so it is
        // the next to start, or it waits behind other work of the workers):
        // it is prepared here, on the writer's thread, whole.
        if (slot.state == Slot::State::waiting) {
            next_ = std::max(next_, k + 1);
            start(k, weight(k));
        } else {
            --active_;  // its task finds it taken and ends
        }
        slot.state = Slot::State::running;
        lock.unlock();
        prepare(k);
        lock.lock();
    }
    fill();
    waitFor(lock, [&] { return slot.opened || slot.state == Slot::State::done; });
    if (slot.error) std::rethrow_exception(slot.error);
    if (!slot.opened) throw RenderError::cancelled();
    return slot.run;
}

const PreparedPage& Preparer::page(std::int64_t i) {
    // Named, not bound: a lambda may not capture a structured binding in
    // every compiler the project builds with.
    const std::pair<std::size_t, std::size_t> place = placeOf(i);
    const std::size_t k = place.first, n = place.second;
    std::unique_lock<std::mutex> lock(mutex_);
    Slot& slot = *slots_[k];
    waitFor(lock, [&] { return slot.ready > n || slot.state == Slot::State::done; });
    if (slot.error) std::rethrow_exception(slot.error);
    // A run left unfinished is only met by a cancelled render.
    if (slot.ready <= n || n >= slot.run.pages.size()) throw RenderError::cancelled();
    return slot.run.pages[n];
}

}  // namespace detail
}  // namespace plenwick::BundleRenderer
