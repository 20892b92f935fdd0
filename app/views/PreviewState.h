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
    // The index of the page in view; none without a document.
    virtual std::optional<std::int64_t> currentPage() = 0;
    // The shown document's page count; none without a document.
    virtual std::optional<std::int64_t> pageCount() = 0;
    // Shows the file's document, or nothing for no path or an unreadable file.
    virtual void load(const std::optional<QString>& path) = 0;
    // Scrolls to the top of the page, even when it counts as current.
    virtual void goTo(std::int64_t page) = 0;
};

class PreviewState {
public:
    void update(PreviewTarget& view, const std::optional<QString>& path, const std::optional<Jump>& jump);
    // Another bundle replaces this one: the next document loaded opens at its
    // first page instead of the page in view.
    void startAfresh() { afresh_ = true; }

    const std::optional<QString>& path() const { return path_; }
    const std::optional<std::int64_t>& stamp() const { return stamp_; }
    std::int64_t serial() const { return serial_; }

private:
    std::optional<QString> path_;
    std::optional<std::int64_t> stamp_;
    std::int64_t serial_ = 0;
    bool afresh_ = false;
};

}  // namespace plenwick::app
