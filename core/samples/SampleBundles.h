#pragma once
// Ready-made sample bundles: a court hearing bundle, an arbitration exhibit
// binder, a real-estate closing binder, and a large bundle for timing builds.
// Their documents have no files behind them; their PDF bytes are drawn on the
// spot and travel with the project.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "model/Model.h"
#include "samples/SampleDocs.h"

namespace plenwick::SampleBundles {

struct Sample {
    BundleProject project;
    // The PDF bytes of every document, by the document's id.
    std::map<Uuid, std::vector<std::uint8_t>> sources;
};

// One sample document.
struct Spec {
    std::string title;
    std::int64_t pages = 0;
    SampleDocs::Style style = SampleDocs::Style::letter;
    std::string date;  // as shown in the index; may be empty
};

// One section of a sample: its title, whether it has a divider, its documents.
struct SectionSpec {
    std::string title;
    bool divider = false;
    std::vector<Spec> documents;
};

Sample courtBundle();
Sample exhibitBinder();
Sample closingBinder();

// The most documents and pages large() builds. Counts outside 1...maxDocuments
// and 0...maxPages are refused with std::invalid_argument before anything is
// allocated.
inline constexpr std::int64_t maxDocuments = 5000;
inline constexpr std::int64_t maxPages = 50000;

// `documents` documents sharing `pages` pages as evenly as possible (the
// first ones get one more), in sections of ten, for timing builds.
Sample large(std::int64_t documents, std::int64_t pages, Preset preset);

// The builder behind every sample: a new project with this cover and preset,
// the given sections, and each document drawn with the marker "DOC-n" and
// seed n (n counted from 1 across the sample), on the project's paper.
// Documents of more than 5 pages carry their own bookmarks when `bookmarks`
// is on. A document whose page count lies outside 0...SampleDocs::maxPages is
// refused with std::invalid_argument before anything is drawn.
Sample build(Preset preset, const CoverInfo& cover, const std::vector<SectionSpec>& sections,
             std::optional<Paper> paper, bool bookmarks);

}  // namespace plenwick::SampleBundles
