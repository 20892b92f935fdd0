#include "render/SourceReaders.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "render/Outline.h"

namespace plenwick::BundleRenderer {

namespace {

// Measured on real files read by a build (page tree, findings, word tests,
// bookmarks): packed files take about fifteen times their size, plain ones
// less, and every page some kilobytes of its own.
constexpr std::size_t kPerByte = 12;
constexpr std::size_t kPerPage = 6u << 10;
// Measured on the same files after builds read them: 2.7 to 3.4 KB an
// object, from a 1,000-object manual to a 59,000-object reference.
constexpr std::size_t kPerObject = 3584;

// Readers are told apart by a serial number, never by their address (a
// freed reader's address is soon another's).
std::atomic<std::uint64_t> serials{0};

std::shared_ptr<const std::optional<SourceBookmarks>> bookmarksOf(FaithfulPDF& reader) {
    std::lock_guard<std::mutex> guard(reader.lock());
    SourceBookmarks read;
    std::optional<std::vector<OutlineNode>> nodes = documentBookmarks(reader.document(), &read.leftOut);
    if (!nodes) return std::make_shared<const std::optional<SourceBookmarks>>();
    read.nodes = std::move(*nodes);
    return std::make_shared<const std::optional<SourceBookmarks>>(std::move(read));
}

}  // namespace

SourceReaders::Opened SourceReaders::openAlone(const Bytes& bytes, bool bookmarks, const LayerDrawing* layerDrawing) {
    Opened opened{FaithfulPDF::open(bytes, false, layerDrawing), nullptr};
    if (bookmarks && opened.reader) opened.bookmarks = bookmarksOf(**opened.reader);
    return opened;
}

std::size_t SourceReaders::estimate(std::size_t bytes, std::int64_t pages) {
    return bytes * kPerByte + static_cast<std::size_t>(std::max<std::int64_t>(pages, 0)) * kPerPage;
}

std::size_t SourceReaders::estimate(std::size_t bytes, const FaithfulPDF& reader) {
    if (const std::size_t objects = reader.declaredObjects()) return objects * kPerObject;
    return estimate(bytes, reader.pageCount());
}

std::shared_ptr<SourceReaders::Entry> SourceReaders::entryFor(const Bytes& bytes) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto& entry = entries_[bytes.get()];
    if (!entry) {
        entry = std::make_shared<Entry>();
        entry->bytes = bytes;
        entry->added = generation_;
    }
    return entry;
}

void SourceReaders::settle(const std::shared_ptr<Entry>& entry) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (entry->kept) return;
    auto at = entries_.find(entry->bytes.get());
    if (at == entries_.end() || at->second != entry) return;  // forgotten meanwhile
    const FaithfulPDF* reader = entry->reader ? entry->reader->get() : nullptr;
    const std::size_t cost = reader ? estimate(entry->bytes->size(), *reader) : 0;
    if (held_ + cost > budget_) {
        // Room is made by dropping what is needed later, latest first, and
        // only when that makes enough.
        std::vector<std::map<const std::string*, std::shared_ptr<Entry>>::iterator> later;
        std::size_t freed = 0;
        for (auto it = entries_.begin(); it != entries_.end(); ++it)
            if (it->second->kept && it->second->rank > entry->rank) {
                later.push_back(it);
                freed += it->second->estimate;
            }
        if (held_ - freed + cost > budget_) {
            entries_.erase(at);
            return;
        }
        std::sort(later.begin(), later.end(), [](const auto& a, const auto& b) {
            return a->second->rank != b->second->rank ? a->second->rank > b->second->rank
                                                      : a->second->serial > b->second->serial;
        });
        for (auto it : later) {
            if (held_ + cost <= budget_) break;
            held_ -= it->second->estimate;
            it->second->kept = false;
            entries_.erase(it);
        }
    }
    entry->estimate = cost;
    entry->kept = true;
    held_ += cost;
}

void SourceReaders::forget(const std::shared_ptr<Entry>& entry) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto at = entries_.find(entry->bytes.get());
    if (at == entries_.end() || at->second != entry) return;
    if (entry->kept) held_ -= entry->estimate;
    entry->kept = false;
    entries_.erase(at);
}

void SourceReaders::keep(const Bytes& bytes, std::shared_ptr<FaithfulPDF> reader) {
    if (!bytes || !reader) return;
    std::shared_ptr<Entry> entry = entryFor(bytes);
    {
        std::lock_guard<std::mutex> guard(entry->opening);
        if (entry->opened) return;
        entry->reader = std::move(reader);
        entry->serial = ++serials;
        entry->opened = true;
    }
    settle(entry);
}

SourceFigures SourceReaders::figures() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return {entries_.size(), held_, opened_, reused_};
}

void SourceReaders::ended(std::uint64_t began, const std::set<const std::string*>& used) {
    std::vector<std::shared_ptr<Entry>> dropped;
    std::lock_guard<std::mutex> guard(mutex_);
    for (auto at = entries_.begin(); at != entries_.end();) {
        if (at->second->added < began && !used.count(at->first)) {
            if (at->second->kept) held_ -= at->second->estimate;
            dropped.push_back(std::move(at->second));
            at = entries_.erase(at);
        } else {
            ++at;
        }
    }
}

SourceReaders::Build::Build(SourceReaders& readers, const LayerDrawing* layerDrawing)
    : readers_(readers), layerDrawing_(layerDrawing) {
    std::lock_guard<std::mutex> guard(readers_.mutex_);
    began_ = ++readers_.generation_;
}

SourceReaders::Build::~Build() {
    if (!cutShort_) readers_.ended(began_, used_);
}

void SourceReaders::Build::rank(const std::vector<const std::string*>& order) {
    std::lock_guard<std::mutex> guard(mutex_);
    std::lock_guard<std::mutex> readersGuard(readers_.mutex_);
    for (std::size_t k = 0; k < order.size(); ++k) {
        if (!order[k] || !ranks_.emplace(order[k], k).second) continue;
        if (auto at = readers_.entries_.find(order[k]); at != readers_.entries_.end()) at->second->rank = k;
    }
}

bool SourceReaders::Build::holdsParsed(const std::string* source) const {
    if (!source) return false;
    std::lock_guard<std::mutex> guard(readers_.mutex_);
    auto at = readers_.entries_.find(source);
    // Kept entries are opened and hold their reader (a refused source is
    // kept too, and costs nothing).
    return at != readers_.entries_.end() && at->second->kept;
}

SourceReaders::Opened SourceReaders::Build::open(const Bytes& bytes, bool bookmarks) {
    Opened opened;
    if (!bytes) {
        opened.reader = FaithfulPDF::Refusal::unreadable;
        return opened;
    }
    std::shared_ptr<Entry> entry = readers_.entryFor(bytes);
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (auto at = ranks_.find(bytes.get()); at != ranks_.end()) {
            std::lock_guard<std::mutex> readersGuard(readers_.mutex_);
            entry->rank = at->second;
        }
    }
    bool parsed = false;
    std::uint64_t serial = 0;
    const bool takeOver = readers_.keeping_ == Keeping::untilBuilt;
    {
        std::lock_guard<std::mutex> guard(entry->opening);
        // A reader another run took over is not met again: this run parses
        // its own.
        if (!entry->opened || entry->takenOver) {
            entry->bookmarks = nullptr;
            entry->reader = FaithfulPDF::open(bytes, false, layerDrawing_);
            if (entry->reader) entry->serial = ++serials;
            entry->opened = true;
            entry->takenOver = false;
            parsed = true;
        }
        if (bookmarks && entry->reader && !entry->bookmarks) entry->bookmarks = bookmarksOf(**entry->reader);
        opened.reader = entry->reader;
        serial = entry->serial;
        opened.bookmarks = entry->bookmarks;
        if (takeOver) {
            // The runs hold the reader as long as they need it; nothing of it
            // stays here.
            entry->reader = std::shared_ptr<FaithfulPDF>();
            entry->bookmarks = nullptr;
            entry->takenOver = true;
        }
    }
    if (takeOver)
        readers_.forget(entry);
    else if (parsed)
        readers_.settle(entry);
    {
        std::lock_guard<std::mutex> guard(readers_.mutex_);
        ++(parsed ? readers_.opened_ : readers_.reused_);
    }

    bool again = false;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        used_.insert(bytes.get());
        if (opened.reader) again = !handedOut_.insert(serial).second;
    }
    if (again) {
        // Already drawn into this build's bundle: a fresh reader, as a build
        // without kept readers would open.
        opened = openAlone(bytes, bookmarks, layerDrawing_);
        if (opened.reader) {
            std::lock_guard<std::mutex> guard(readers_.mutex_);
            ++readers_.opened_;
        }
    }
    return opened;
}

}  // namespace plenwick::BundleRenderer
