#pragma once
// The text of a document's first page, read as a build reads page text: the
// page weighed first against the page cost every build applies
// (pdf/PageCost.h), and poppler used only under the core's rules for it
// (pdf/marks/PopplerLock.h). For the application's title suggestions, off
// the main thread; thread-safe. Nothing here throws: what the file causes is
// its answer (no text); memory running out and faults of our own are a
// Failure (api/Build.h), as every call of the facade makes them.
#include <cstddef>
#include <optional>
#include <string>

#include "api/Build.h"
#include "model/Model.h"

namespace plenwick::api {

// The most bytes of text given back.
inline constexpr std::size_t kMaxFirstPageTextBytes = 1u << 20;

// The first page's text as poppler extracts it (UTF-8, cut to the bound
// above at a character boundary); none when the bytes do not open as a PDF,
// there is no first page, or the page would give poppler more work than a
// build allows it (the build draws such a page as a placeholder): at once,
// without poppler ever seeing the page. Memory running out while it reads
// is a Failure of kind outOfMemory, never "no text".
Result<std::optional<std::string>, Failure> firstPageText(const SourceBytes& bytes) noexcept;

}  // namespace plenwick::api
