#pragma once
// Inside the renderer: the source documents of a bundle prepared ahead of the
// writer on worker threads.
//
// The plan's document pages fall into runs: the pages of one document that
// follow each other in the plan, with only pages of our own (tabs, blanks)
// between them. For each run, in plan order, a worker opens the document,
// reads its bookmarks and works out, for each of the run's pages, the page's
// findings, how it is fitted onto its bundle page, and whether the page label
// and the exhibit stamp lie on its words. The writer (the render's own
// thread) takes the runs in order and only copies pages into the bundle.
//
// Runs of one source (documents that name the same bytes) share one opened
// reader, so that the writer copies what their pages share (fonts, images,
// the pages' forms) into the bundle once. Which runs share is worked out from
// the plan alone (readerGroups), never from timing: a reader is held from its
// first run to its last only while the sources so held between runs stay
// within a bound.
//
// A bounded number of runs is prepared ahead (of those that parse their
// source, a count and the estimated parsed memory of their sources, the
// writer's next run always allowed; of those whose source the readers hold
// parsed already, a larger count), so memory stays bounded. A run the writer needs that no worker
// has started yet is prepared by the writer itself: nothing waits on a busy
// pool. Every answer depends only on the run, never on which thread or in
// which order it was prepared, so the bundle is the same whatever the number
// of workers.
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <stop_token>
#include <vector>

#include "image/ImageNotes.h"
#include "model/Geometry.h"
#include "model/Model.h"
#include "pdf/FaithfulPDF.h"
#include "pdf/marks/PageText.h"
#include "plan/BundlePlan.h"
#include "pagefit/PageFit.h"
#include "render/BundleRenderer.h"
#include "render/SourceReaders.h"

namespace plenwick::BundleRenderer::detail {

// How a drawable source page sits on its bundle page.
struct SourceFit {
    bool drawable = false;           // the page shows at least a point either way
    PageFit::Placement placement;    // the bundle page's size and the frame the page is drawn into
    AffineTransform transform;       // source page space → bundle page space
};

// What a planned document page needs from its source, worked out ahead.
struct PreparedPage {
    PageFindings findings;
    // The rest is only set for a page that is drawn from its source (not
    // left out, within the document).
    SourceFit fit;
    bool labelOnWords = false;
    bool stampOnWords = false;
    // The width of the page's label, measured here so that the writer does
    // not (any planned page with a label).
    std::optional<double> labelWidth;
};

// One run of a document's pages, prepared.
struct PreparedRun {
    FaithfulPDF::Opened reader = std::shared_ptr<FaithfulPDF>();  // or why its source is refused
    std::optional<SourceBookmarks> bookmarks;  // with keepDocumentBookmarks
    bool xfaForm = false;
    // What an image document's PDF leaves out of its file (empty for a PDF).
    ImagePages::Notes image;
    // The run's pages, in the order of its span's plan pages; sized when
    // the document opens, filled one by one.
    std::vector<PreparedPage> pages;
};

// A run's place in the plan: its document and plan pages.
struct RunSpan {
    const BundleDocument* document = nullptr;
    std::vector<std::int64_t> planPages;  // the run's document pages, in order
    std::size_t bytes = 0;                 // the size of the document's source
    const std::string* source = nullptr;   // the identity of its bytes (none without)
};

// The runs of a plan, in order.
std::vector<RunSpan> runsOf(const BundleProject& project, const BundlePlan& plan, const Sources& sources);

// For each run, the group of runs that share its reader (numbered from 0 in
// the order they first appear). Runs of one source share while that source
// is held: from its first run to its last, as long as the sources held across
// other runs stay within `heldBytes` together (a source that does not fit
// still shares with the run just before it, whose reader is alive anyway).
std::vector<std::size_t> readerGroups(const std::vector<RunSpan>& spans, std::size_t heldBytes);

// The plan's document entries by their first page (the first entry wins).
using EntriesByFirstPage = std::map<std::int64_t, const DocumentEntry*>;
EntriesByFirstPage entriesByFirstPage(const BundlePlan& plan);

// The exhibit stamp's text when plan page i is a document's first page and
// stamps are on; none otherwise.
std::optional<std::string> exhibitStampOf(const BundleOptions& options, const EntriesByFirstPage& entries,
                                          std::int64_t i);

// The reader of one group of runs, opened by the first run that needs it and
// let go (by the group) once each of its runs has taken it.
struct SharedOpen {
    std::mutex mutex;
    bool opened = false;
    SourceReaders::Opened source;  // the reader or its refusal, and its bookmarks
    std::size_t left = 0;  // runs of the group that have not taken it yet
};

// Prepares one run into `run` (never throws for a damaged source: it is
// refused or its pages are left out; only running out of memory throws).
// `stop` is looked at every page: once a stop is requested the run is left
// unfinished and `stopped` is answered true. `published` (when given) is called with 0 once the document
// is open (or refused) and its pages sized, then with the number of pages
// prepared after each page: what it announces is complete.
struct PrepareControl {
    std::stop_token stop;
    std::function<void(std::size_t)> published;
    bool stopped = false;
    // Where the source is opened when given (kept from earlier builds);
    // otherwise it is parsed here.
    SourceReaders::Build* readers = nullptr;
    // How the drawing path treats layers, for the sources opened here.
    const LayerDrawing* layerDrawing = nullptr;
    // The reader shared by the run's group, when given: the first of them
    // to come opens it.
    SharedOpen* shared = nullptr;
};

void prepareRun(PreparedRun& run, const BundleProject& project, const BundlePlan& plan, const Sources& sources,
                const EntriesByFirstPage& entries, const RunSpan& span, bool allowHidden, PrepareControl& control);

// The width of a page label's text, and the rectangle a label of that width
// stands in on a page of pw x ph.
double labelWidth(const BundleOptions& options, const std::string& label);
Rect labelRect(const BundleOptions& options, double labelWidth, double pw, double ph);

// The fit of a source page with this frame on a bundle page (a page label
// on the page or not).
SourceFit fitOf(const BundleOptions& options, const marks::PageFrame& frame, bool labelled);

// The runs of one render, prepared ahead by the shared workers.
class Preparer {
public:
    // `workers`: how many threads may prepare runs besides the writer; 0
    // prepares every run on the writer's thread when it is needed.
    // A stop of `cancel` stops the runs being prepared, on the workers and
    // on the writer's thread, and the writer's wait for a run.
    // `readers` (when given) opens the sources, reusing what earlier builds
    // parsed; `layerDrawing` goes to every source opened.
    Preparer(const BundleProject& project, const BundlePlan& plan, const Sources& sources, bool allowHidden,
             int workers, std::stop_token cancel, SourceReaders* readers = nullptr,
             const LayerDrawing* layerDrawing = nullptr);
    // Stops the workers' runs of this render and waits for them.
    ~Preparer();
    Preparer(const Preparer&) = delete;
    Preparer& operator=(const Preparer&) = delete;

    // The run that plan page i (a document page) belongs to, once its
    // document is open; waits for it (or prepares it here) when it is not.
    // Rethrows what preparing it threw. Taking a run releases the runs
    // before it: their sources are closed on a worker. Throws
    // RenderError::cancelled when a stop of `cancel` is requested meanwhile.
    const PreparedRun& take(std::int64_t i);
    // Document page i of the run taken last, once prepared: a worker may
    // still be preparing the run's later pages while the writer copies its
    // first ones (both use the source under its own lock).
    const PreparedPage& page(std::int64_t i);

private:
    struct Slot;
    // The run of document page i and the page's place in it.
    std::pair<std::size_t, std::size_t> placeOf(std::int64_t i) const;
    void fill();  // starts the runs the bounds allow; the lock held
    void run(std::size_t k);
    void release(std::size_t k);
    // Counts run k, of `weight`, as started; the lock held.
    void start(std::size_t k, std::size_t weight);
    // Run k's estimated parsed memory, as counted against the bound ahead
    // (taken once, when the run starts: what the readers hold changes).
    std::size_t weight(std::size_t k) const;
    // Prepares run k on this thread, publishing as it goes; the lock not held.
    void prepare(std::size_t k);
    // Waits, the lock held, until `ready` answers true; answers a
    // cancellation meanwhile.
    void waitFor(std::unique_lock<std::mutex>& lock, const std::function<bool()>& ready);

    const BundleProject& project_;
    const BundlePlan& plan_;
    const Sources& sources_;
    bool allowHidden_;
    int workers_;
    std::vector<RunSpan> spans_;
    EntriesByFirstPage entries_;
    std::vector<std::unique_ptr<Slot>> slots_;
    std::optional<SourceReaders::Build> readers_;
    const LayerDrawing* layerDrawing_;
    std::vector<std::size_t> groups_;                  // by run: readerGroups
    std::vector<bool> firstGroups_;                    // by run: in its source's first group
    std::vector<std::unique_ptr<SharedOpen>> shared_;  // by group

    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t next_ = 0;       // the next run to start
    std::size_t current_ = 0;    // the run the writer holds (or waits for)
    std::size_t inFlight_ = 0;   // runs that parse their source, started and not yet released
    std::size_t lightInFlight_ = 0;  // runs of a source parsed already, started and not yet released
    std::size_t estimateInFlight_ = 0;  // their weight()s
    std::size_t active_ = 0;     // runs given to the workers and not yet done or taken over
    std::size_t tasks_ = 0;      // tasks of this render given to the workers and not yet ended
    std::size_t freeing_ = 0;    // released runs a worker is freeing
    // Requested when the render is cancelled (through `onCancel_`) or over
    // (by the destructor); every run and wait of this render follows it.
    std::stop_source stop_;
    struct RequestStop {
        std::stop_source* source;
        void operator()() const noexcept { source->request_stop(); }
    };
    std::stop_callback<RequestStop> onCancel_;
};

// The number of workers a render uses to prepare documents: set with
// setPrepareWorkers (tests and benchmarks), else one less than the cores
// (at least one, at most three).
int prepareWorkers();

}  // namespace plenwick::BundleRenderer::detail
