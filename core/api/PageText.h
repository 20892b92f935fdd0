#pragma once
// The text of a document's first page, read as a build reads page text: the
// page weighed first against the page cost every build applies
// (pdf/PageCost.h), and poppler used only under the core's rules for it
// (pdf/marks/PopplerLock.h). For the application's title suggestions, off
// the main thread; thread-safe. Nothing here throws.
#include <cstddef>
#include <optional>
#include <string>

#include "model/Model.h"

namespace plenwick::api {

// The most bytes of text given back.
inline constexpr std::size_t kMaxFirstPageTextBytes = 1u << 20;

// The first page's text as poppler extracts it (UTF-8, cut to the bound
// above at a character boundary); none when the bytes do not open as a PDF,
// there is no first page, or the page would give poppler more work than a
// build allows it (the build draws such a page as a placeholder): at once,
// without poppler ever seeing the page.
std::optional<std::string> firstPageText(const SourceBytes& bytes) noexcept;

}  // namespace plenwick::api
