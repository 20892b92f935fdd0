#include "PreviewState.h"

#include <algorithm>

namespace plenwick::app {

void PreviewState::update(PreviewTarget& view, const std::optional<QString>& path, const std::optional<Jump>& jump) {
    const std::optional<std::int64_t> stamp = path ? view.modificationStamp(*path) : std::nullopt;

    if (path != path_ || stamp != stamp_) {
        std::int64_t remembered = 0;
        if (view.pageCount()) remembered = view.currentPage().value_or(0);
        const bool afresh = afresh_ && path;
        if (afresh) afresh_ = false;
        path_ = path;
        stamp_ = stamp;
        view.load(path);
        if (const auto count = view.pageCount()) {
            const std::int64_t last = std::max<std::int64_t>(*count - 1, 0);
            const std::int64_t page = afresh ? 0 : std::min(last, remembered);
            // A fresh document opens at its first page by itself; another
            // bundle's is sent there in case the view kept its scroll.
            if (page < *count && remembered > 0) view.goTo(page);
        }
    }

    if (!jump || jump->serial == serial_) return;
    const auto count = view.pageCount();
    if (!count) return;  // waits for a document
    const std::int64_t page = std::min(jump->page, *count - 1);
    if (page < 0 || page >= *count) return;  // an empty document: still waiting
    serial_ = jump->serial;
    view.goTo(page);
}

}  // namespace plenwick::app
