#include "PreviewState.h"

#include <algorithm>

namespace plenwick::app {

void PreviewState::update(PreviewTarget& view, const std::optional<QString>& path, const std::optional<Jump>& jump) {
    jump_ = jump;
    const std::optional<std::int64_t> stamp = path ? view.modificationStamp(*path) : std::nullopt;

    if (path != path_ || stamp != stamp_) {
        // While another file is still loading, the place to keep is still
        // the one from before it.
        if (!view.loading()) remembered_ = view.pageCount() ? view.currentPage().value_or(0) : 0;
        if (afresh_ && path) {
            afresh_ = false;
            openAfresh_ = true;
        }
        path_ = path;
        stamp_ = stamp;
        view.load(path);
        if (!view.loading()) loaded(view);
        return;
    }
    if (!view.loading()) carryOutJump(view);
}

void PreviewState::loaded(PreviewTarget& view) {
    const bool afresh = openAfresh_;
    openAfresh_ = false;
    if (const auto count = view.pageCount()) {
        const std::int64_t last = std::max<std::int64_t>(*count - 1, 0);
        const std::int64_t page = afresh ? 0 : std::min(last, remembered_);
        // A fresh document opens at its first page by itself; another
        // bundle's is sent there in case the view kept its scroll.
        if (page < *count && remembered_ > 0) {
            if (afresh)
                view.goTo(page);
            else
                view.keepPlace(page);
        }
    }
    carryOutJump(view);
}

void PreviewState::carryOutJump(PreviewTarget& view) {
    if (!jump_ || jump_->serial == serial_) return;
    const auto count = view.pageCount();
    if (!count) return;  // waits for a document
    const std::int64_t page = std::min(jump_->page, *count - 1);
    if (page < 0 || page >= *count) return;  // an empty document: still waiting
    serial_ = jump_->serial;
    view.goTo(page);
}

}  // namespace plenwick::app
