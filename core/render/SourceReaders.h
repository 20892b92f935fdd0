#pragma once
// Parsed sources kept from one build to the next.
//
// Parsing a source and reading its page tree is much of a build's cost, and
// a preview rebuilds the same sources after every edit. A SourceReaders
// keeps, for each source (by the identity of its shared bytes: a document
// read again gets new bytes, and with them a new entry), the opened reader
// or the refusal of opening it, and its bookmarks. The reader keeps what was
// learned of its pages (findings, page cost, layer readings, text reach,
// word-test answers, readability checks), none of which depends on the plan.
// The check made when a document is added hands its reader over (`keep`),
// so a source is parsed once between being added and being built.
//
// Bounded: readers are kept while their estimated memory stays within the
// budget; beyond it a reader is used by its build and freed as before. A
// build drops the entries it did not use that were kept before it began (a
// document removed or read again). When the budget is full, the sources a
// build needs first are kept before those it needs later (`rank`): the
// writer takes the sources in plan order, so a source parsed again late in
// the plan is parsed by a worker while the writer copies the kept ones,
// where one early in the plan would make the writer wait.
//
// For one build alone (a command-line build, an export of a project just
// read), `Keeping::untilBuilt` keeps nothing past the build: a check's reader
// waits for the build, which takes it over (the runs that use it free it
// once they are done with it, as a reader the build parsed itself), and a
// reader the build parses is not kept.
//
// The bundle is the same, byte for byte, with or without a kept reader: a
// reader is given to one group of runs of one build (the runs of one source
// that the renderer lets share it, render/Prepare), and within a build a
// reader already drawn into the bundle is never given out again (copying
// from one source twice would share objects a fresh reader would copy
// anew); a later group of the same source gets a fresh reader that is not
// kept.
//
// Thread-safe: builds, checks and workers may use one SourceReaders at once.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "model/SourceFigures.h"
#include "pdf/FaithfulPDF.h"
#include "plan/BundlePlan.h"
#include "render/LetGo.h"
#include "render/Outline.h"

namespace plenwick::BundleRenderer {

class SourceReaders {
public:
    using Bytes = std::shared_ptr<const std::string>;

    // The estimated memory of a parsed source of `bytes` bytes and `pages`
    // pages: qpdf holds several times a packed file's size once its page
    // tree and page findings are read.
    static std::size_t estimate(std::size_t bytes, std::int64_t pages);
    // The memory of `reader`, opened from `bytes` bytes, once builds have
    // read it: some kilobytes for each object the file declares (qpdf reads
    // a packed file's objects whole), else as estimate() has it.
    static std::size_t estimate(std::size_t bytes, const FaithfulPDF& reader);

    // How long readers are kept.
    enum class Keeping {
        acrossBuilds,  // from build to build, within the budget
        untilBuilt,    // a check's reader until a build takes it over; none past that
    };

    explicit SourceReaders(std::size_t budget, Keeping keeping = Keeping::acrossBuilds)
        : budget_(budget), keeping_(keeping) {}
    SourceReaders(const SourceReaders&) = delete;
    SourceReaders& operator=(const SourceReaders&) = delete;

    // Keeps `reader`, opened from `bytes` (a check's), for the builds to come,
    // if it fits within the budget.
    void keep(const Bytes& bytes, std::shared_ptr<FaithfulPDF> reader);

    // Entries kept, their estimated memory, sources parsed by builds, and
    // runs that found their source parsed.
    SourceFigures figures() const;

    // What the builds are done with, freed off their thread: the bundle's
    // document once its file is written (render/LetGo.h). A build waits for
    // it before it begins; the readers' end waits for it before any reader
    // is freed.
    LetGo& letGo() { return letGo_; }

    // A source opened for one run of a build.
    struct Opened {
        FaithfulPDF::Opened reader = std::shared_ptr<FaithfulPDF>();  // or why the source is refused
        // Read with the reader's lock free; shared with later builds.
        std::shared_ptr<const std::optional<SourceBookmarks>> bookmarks;  // when asked for
    };

    // A reader of `bytes` of its own, kept by nobody, with its bookmarks when
    // `bookmarks`: for a build without kept readers, and for a run whose
    // kept reader its build has drawn already. `layerDrawing` as for
    // FaithfulPDF::open.
    static Opened openAlone(const Bytes& bytes, bool bookmarks, const LayerDrawing* layerDrawing);

    // What one build takes from the readers. Entries kept before it began
    // and not used by it are dropped when it ends (unless it was cut short).
    class Build {
    public:
        // `layerDrawing` goes to every source this build parses (FaithfulPDF::open).
        Build(SourceReaders& readers, const LayerDrawing* layerDrawing);
        ~Build();
        Build(const Build&) = delete;
        Build& operator=(const Build&) = delete;

        // The reader of `bytes` (null bytes are refused as unreadable), with
        // its bookmarks when `bookmarks`. Never throws a refusal; only
        // running out of memory throws.
        Opened open(const Bytes& bytes, bool bookmarks);
        // The sources of this build in the order the writer needs them (by
        // the identity of their bytes; a source named twice counts where it
        // is first named). Given before the first open.
        void rank(const std::vector<const std::string*>& order);
        // Whether the readers hold `source` (the identity of its bytes)
        // parsed now: kept from an earlier build or a check.
        bool holdsParsed(const std::string* source) const;
        // The build ended without using every source it would have (a
        // cancellation or a failure): nothing is dropped.
        void cutShort() { cutShort_ = true; }

    private:
        SourceReaders& readers_;
        const LayerDrawing* layerDrawing_;
        std::uint64_t began_ = 0;
        std::mutex mutex_;
        std::set<const std::string*> used_;          // sources this build opened
        std::set<std::uint64_t> handedOut_;          // readers this build was given (their serials)
        std::map<const std::string*, std::size_t> ranks_;  // rank()
        bool cutShort_ = false;
    };

private:
    struct Entry {
        Bytes bytes;
        std::mutex opening;  // held while the source is parsed
        bool opened = false;
        // Once opened: the reader or its refusal (no reader once taken over).
        FaithfulPDF::Opened reader = std::shared_ptr<FaithfulPDF>();
        std::uint64_t serial = 0;  // the reader's, unique in the process
        std::shared_ptr<const std::optional<SourceBookmarks>> bookmarks;
        std::size_t estimate = 0;
        std::uint64_t added = 0;  // the generation it was added in
        bool kept = false;        // counted in the budget
        bool takenOver = false;   // its reader handed to a build for good (Keeping::untilBuilt)
        // Where the latest build that named it needs it (rank); a source no
        // build named yet comes last.
        std::size_t rank = kUnranked;
    };
    static constexpr std::size_t kUnranked = static_cast<std::size_t>(-1);

    std::shared_ptr<Entry> entryFor(const Bytes& bytes);
    // Counts an opened entry in the budget, or drops it when it does not fit
    // even after dropping the kept entries needed later than it.
    void settle(const std::shared_ptr<Entry>& entry);
    // Forgets the entry (a build took its reader over); its memory leaves the budget.
    void forget(const std::shared_ptr<Entry>& entry);
    void ended(std::uint64_t began, const std::set<const std::string*>& used);

    const std::size_t budget_;
    const Keeping keeping_;
    mutable std::mutex mutex_;
    std::map<const std::string*, std::shared_ptr<Entry>> entries_;
    std::size_t held_ = 0;
    std::uint64_t generation_ = 0;
    std::uint64_t opened_ = 0;
    std::uint64_t reused_ = 0;
    LetGo letGo_;  // last: ended (and waited for) first
};

}  // namespace plenwick::BundleRenderer
