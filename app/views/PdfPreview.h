#pragma once
// The live preview of the built bundle: QPdfView in continuous pages, fitted
// to the width. It reloads only when the file or its modification time
// changes, keeps the reader's place across reloads, and carries out each
// go-to request once (see PreviewState). A file is opened on a loader
// thread, every page checked there, so that showing a bundle of thousands
// of pages never holds up the window; the document before stays in view
// until then.
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "PreviewState.h"

class QPdfDocument;
class QPdfView;
class QKeyEvent;

namespace plenwick::app {

class PdfPreview : public QWidget, private PreviewTarget {
    Q_OBJECT
public:
    explicit PdfPreview(QWidget* parent = nullptr);
    ~PdfPreview() override;

    // Brings the view up to date with the file to show and the latest go-to
    // request.
    void update(const std::optional<QString>& path, const std::optional<Jump>& jump);

    QPdfView* view() const { return view_; }
    QPdfDocument* document() const { return document_; }
    const PreviewState& state() const { return state_; }

    // The page whose top is nearest the top of the viewport; -1 without a
    // document. (The navigator's own current page is the one under a line
    // 40 % down the view.)
    int topPage() const;
    // Another bundle replaces this one: its first preview opens at page 1.
    void startAfresh() { state_.startAfresh(); }
    // A file is being opened in the background.
    bool loading() const override { return loading_; }
    // Waits up to `ms` for every file still being opened (by any preview);
    // false when one still is. Called once the window has gone.
    static bool waitForLoaders(int ms);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::optional<std::int64_t> modificationStamp(const QString& path) override;
    std::optional<std::int64_t> currentPage() override;
    std::optional<std::int64_t> pageCount() override;
    void load(const std::optional<QString>& path) override;
    void goTo(std::int64_t page) override;
    void keepPlace(std::int64_t page) override;
    // Shows `fresh` (none: nothing), the document before handed on.
    void install(QPdfDocument* fresh);
    void scrollTo(int page);
    bool laidOut() const;
    // The top of each page and its height in the view's pixels, as the view
    // lays them out at the viewport's width (pages fitted to it). Kept, and
    // laid out again only for another document, zoom or width: a scroll
    // through thousands of pages asks for them at every step.
    const std::vector<std::pair<int, int>>& pageRows() const;
    // The page whose top is the last at or above `y` (the first page above
    // them all).
    std::size_t rowAt(int y) const;
    // The reader's place: the page at the top and how far down it the view
    // starts, as a share of the page's height.
    struct Place {
        int page = 0;
        qreal within = 0;
    };
    Place place() const;
    void restore(const Place& place);
    bool handleKey(QKeyEvent* event);

    QPdfView* view_ = nullptr;
    QPdfDocument* document_ = nullptr;
    PreviewState state_;
    std::optional<int> pendingPage_;  // a go-to made before the view had a size
    Place kept_;  // the place to keep across a change of width
    int laidWidth_ = -1;
    struct Rows {
        bool valid = false;
        int width = 0;
        qreal zoom = 0;
        std::vector<std::pair<int, int>> rows;
    };
    mutable Rows rows_;
    bool resizing_ = false;
    bool loading_ = false;
    struct LoadJob;
    std::shared_ptr<LoadJob> job_;  // the file being opened
    Place reloadPlace_;           // the reader's place when the document was replaced
    bool hadDocument_ = false;    // ... and whether there was a document then
    QWidget* focusRing_ = nullptr;
};

}  // namespace plenwick::app
