// Where title suggestions for added documents start.
//
// SEAM: the suggestion loop (asking the local language model for an index
// title per document, writing results into titleSuggestions) replaces this
// file. It receives documents already marked in suggestingTitles and must
// clear each mark when that document's suggestion is done or abandoned.
// Until it exists, no model is asked and the marks are cleared at once, so
// no document is left showing a suggestion under way.
#include "app/model/AppModel.h"

namespace plenwick::app {

void AppModel::startSuggestionLoop(const std::vector<Uuid>& ids) {
    auto suggesting = suggestingTitles_;
    for (const Uuid& id : ids) suggesting.erase(id);
    setSuggestingTitles(std::move(suggesting));
}

}  // namespace plenwick::app
