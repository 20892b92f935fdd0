#pragma once
// What the preview does on each update: reload only when the file or its
// modification time changed (keeping the page in view), and carry out each
// go-to request exactly once. Pure decisions over a small view interface, so
// they are tested without a display.
#include <QString>

#include <cstdint>
#include <optional>

#include "app/model/AppModel.h"

namespace plenwick::app {

// The view the state drives. Page indices count from 0.
class PreviewTarget {
public:
    virtual ~PreviewTarget() = default;
    // The file's content modification time, none when it cannot be read.
    virtual std::optional<std::int64_t> modificationStamp(const QString& path) = 0;
    // The index of the page in view, the one keepPlace comes back to: with a
    // page break in view, the page the view's top is on. None without a
    // document.
    virtual std::optional<std::int64_t> currentPage() = 0;
    // The shown document's page count; none without a document.
    virtual std::optional<std::int64_t> pageCount() = 0;
    // Shows the file's document, or nothing for no path or an unreadable file.
    // A target that reads the file in the background says so in `loading`
    // and calls PreviewState::loaded once the document is shown.
    virtual void load(const std::optional<QString>& path) = 0;
    virtual bool loading() const { return false; }
    // Scrolls to the top of the page, even when it counts as current.
    virtual void goTo(std::int64_t page) = 0;
    // Back to the reader's place after a reload: on that page, as far down
    // it as before.
    virtual void keepPlace(std::int64_t page) { goTo(page); }
};

class PreviewState {
public:
    void update(PreviewTarget& view, const std::optional<QString>& path, const std::optional<Jump>& jump);
    // The document the target loaded in the background is shown now.
    void loaded(PreviewTarget& view);
    // Another bundle replaces this one: the next document loaded opens at its
    // first page instead of the page in view.
    void startAfresh() { afresh_ = true; }

    const std::optional<QString>& path() const { return path_; }
    const std::optional<std::int64_t>& stamp() const { return stamp_; }
    std::int64_t serial() const { return serial_; }

private:
    void carryOutJump(PreviewTarget& view);

    std::optional<QString> path_;
    std::optional<std::int64_t> stamp_;
    std::int64_t serial_ = 0;
    bool afresh_ = false;
    // Between update and loaded: the page to come back to (none: the
    // first, without a go-to), whether the file opens another bundle, and
    // the latest go-to request.
    std::int64_t remembered_ = 0;
    bool openAfresh_ = false;
    std::optional<Jump> jump_;
};

}  // namespace plenwick::app
