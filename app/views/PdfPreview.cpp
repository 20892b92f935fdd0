#include "PdfPreview.h"

#include <QEvent>
#include <QKeyEvent>
#include <QFile>
#include <QPainter>
#include <QThreadPool>
#include <QPdfDocument>
#include <QPdfPageNavigator>
#include <QPdfView>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <limits>
#include <stop_token>

#include <sys/stat.h>

#include "app/model/MainThread.h"

namespace plenwick::app {

struct PdfPreview::LoadJob {
    std::stop_source stop;
};

namespace {

// The threads that open preview files. Never destroyed: the process does not
// wait for a file being opened when it ends (see waitForLoaders).
QThreadPool& loaders() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(2);
        return p;
    }();
    return *pool;
}

// The ring around the preview while it has the keyboard focus, drawn over
// the pages.
class FocusRing : public QWidget {
public:
    explicit FocusRing(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QColor ring = palette().color(QPalette::Highlight);
        p.setPen(QPen(ring, 3));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5));
    }
};

// The view, telling its owner after each of its own relayouts to a new size.
class PlaceKeepingView : public QPdfView {
public:
    PlaceKeepingView(QWidget* parent, std::function<void()> before, std::function<void()> after)
        : QPdfView(parent), before_(std::move(before)), after_(std::move(after)) {}

protected:
    void resizeEvent(QResizeEvent* event) override {
        before_();
        QPdfView::resizeEvent(event);
        after_();
    }

private:
    std::function<void()> before_, after_;
};

}  // namespace

PdfPreview::PdfPreview(QWidget* parent) : QWidget(parent) {
    // The page at the top stays there when the width changes (the inspector
    // shown or hidden, a splitter or the window resized): the pages grow or
    // shrink with the width, so the same scroll offset would show another one.
    view_ = new PlaceKeepingView(
        this, [this] { resizing_ = true; },
        [this] {
            resizing_ = false;
            if (document_ && !pendingPage_ && view_->viewport()->width() != laidWidth_) restore(kept_);
            laidWidth_ = view_->viewport()->width();
        });
    view_->setPageMode(QPdfView::PageMode::MultiPage);
    view_->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    view_->setPageSpacing(8);
    view_->setDocumentMargins(QMargins(12, 12, 12, 12));
    view_->setFrameShape(QFrame::NoFrame);
    view_->setAccessibleName(QStringLiteral("Bundle preview"));
    // The grey under the pages, as in a PDF reader.
    QPalette palette = view_->palette();
    palette.setColor(QPalette::Dark, QColor(0xa6, 0xa8, 0xac));
    palette.setColor(QPalette::Window, QColor(0xa6, 0xa8, 0xac));
    view_->setPalette(palette);
    view_->viewport()->setAutoFillBackground(false);
    view_->installEventFilter(this);
    view_->setFocusPolicy(Qt::StrongFocus);
    setFocusProxy(view_);
    connect(view_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (!resizing_) kept_ = place();
    });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    focusRing_ = new FocusRing(this);
    focusRing_->hide();
}

PdfPreview::~PdfPreview() {
    if (job_) job_->stop.request_stop();
    // The view lets go of the document before the document goes.
    view_->setDocument(nullptr);
}

bool PdfPreview::waitForLoaders(int ms) { return loaders().waitForDone(ms); }

void PdfPreview::update(const std::optional<QString>& path, const std::optional<Jump>& jump) {
    state_.update(*this, path, jump);
}

std::optional<std::int64_t> PdfPreview::modificationStamp(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return std::nullopt;
    return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
}

std::optional<std::int64_t> PdfPreview::currentPage() {
    if (!document_) return std::nullopt;
    if (pendingPage_) return *pendingPage_;
    // The page the view's top is on (or the gap after it): the page of the
    // place kept across a reload. The navigator's own page, the one under a
    // line 40 % down the view, is the next one whenever a page break is in
    // the view's upper part, and the place would be lost.
    if (laidOut() && !pageRows().empty()) return place().page;
    return view_->pageNavigator()->currentPage();
}

std::optional<std::int64_t> PdfPreview::pageCount() {
    if (!document_) return std::nullopt;
    return document_->pageCount();
}

void PdfPreview::load(const std::optional<QString>& path) {
    if (job_) job_->stop.request_stop();  // a file asked for before is not wanted now
    job_.reset();
    if (!path) {
        loading_ = false;
        install(nullptr);
        return;
    }
    auto job = std::make_shared<LoadJob>();
    job_ = job;
    loading_ = true;
    // Made here, filled on a loader thread and handed back: nothing else
    // touches it meanwhile.
    auto* fresh = new QPdfDocument;
    QPointer<PdfPreview> self(this);
    loaders().start([self, job, fresh, file = *path] {
        bool ok = fresh->load(file) == QPdfDocument::Error::None && fresh->status() == QPdfDocument::Status::Ready;
        // Each page's size asked once here: QtPdf checks a page's objects the
        // first time, and the view lays out every page on the main thread.
        const int count = ok ? fresh->pageCount() : 0;
        for (int i = 0; i < count && !job->stop.stop_requested(); ++i) fresh->pagePointSize(i);
        if (job->stop.stop_requested()) {
            delete fresh;
            return;
        }
        postToMainThread([self, job, fresh, ok] {
            if (!self || self->job_ != job) {
                // Not wanted any more; closing a large file takes a while.
                loaders().start([fresh] { delete fresh; });
                return;
            }
            self->job_.reset();
            self->loading_ = false;
            if (ok) {
                self->install(fresh);
            } else {
                delete fresh;
                self->install(nullptr);
            }
            self->state_.loaded(*self);
        });
    });
}

void PdfPreview::install(QPdfDocument* fresh) {
    hadDocument_ = document_ != nullptr;
    reloadPlace_ = document_ ? place() : Place{};
    if (fresh) fresh->setParent(this);
    // The old document stays alive until the view holds the new one: the
    // view's render threads may still be reading it.
    QPdfDocument* old = document_;
    view_->setDocument(fresh);
    document_ = fresh;
    rows_.valid = false;
    pendingPage_.reset();
    kept_ = Place{0, -1};  // above the first page: the very top
    // A place within the first page is kept here; any other page is the
    // state's to choose.
    if (fresh && hadDocument_ && reloadPlace_.page == 0 && reloadPlace_.within > 0 && laidOut()) restore(reloadPlace_);
    if (old) old->deleteLater();
}

void PdfPreview::keepPlace(std::int64_t page) {
    if (!document_) return;
    const Place at = reloadPlace_;
    if (!hadDocument_ || at.page != page || !laidOut()) {
        goTo(page);
        return;
    }
    restore(at);
}

bool PdfPreview::laidOut() const { return view_->isVisible() && view_->viewport()->width() > 0; }

void PdfPreview::goTo(std::int64_t page) {
    if (!document_) return;
    const int p = static_cast<int>(page);
    if (!laidOut()) {
        pendingPage_ = p;  // carried out once the view has its size
        return;
    }
    scrollTo(p);
}

void PdfPreview::scrollTo(int page) {
    QPdfPageNavigator* navigator = view_->pageNavigator();
    const qreal zoom = view_->zoomFactor();
    // The navigator ignores a jump to the page it counts as current, and it
    // keeps its page across a change of document: jump away first, so that
    // the jump back always scrolls.
    if (navigator->currentPage() == page) {
        if (document_->pageCount() > 1) {
            navigator->jump(page == 0 ? 1 : 0, {}, zoom);
        } else {
            view_->verticalScrollBar()->setValue(0);
            return;
        }
    }
    navigator->jump(page, {}, zoom);
}

const std::vector<std::pair<int, int>>& PdfPreview::pageRows() const {
    const int viewportWidth = view_->viewport()->width();
    const qreal zoom = view_->zoomFactor();
    if (rows_.valid && rows_.width == viewportWidth && rows_.zoom == zoom) return rows_.rows;
    rows_.valid = true;
    rows_.width = viewportWidth;
    rows_.zoom = zoom;
    rows_.rows.clear();
    if (!document_) return rows_.rows;
    const QMargins margins = view_->documentMargins();
    const qreal width = viewportWidth - margins.left() - margins.right();
    int top = margins.top();
    const int count = document_->pageCount();
    rows_.rows.reserve(static_cast<std::size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        const QSizeF size = document_->pagePointSize(i);
        if (size.width() <= 0) break;
        const int height = qRound(size.height() * width / size.width());
        rows_.rows.emplace_back(top, height);
        top += height + view_->pageSpacing();
    }
    return rows_.rows;
}

std::size_t PdfPreview::rowAt(int y) const {
    const auto& rows = pageRows();
    const auto after =
        std::upper_bound(rows.begin(), rows.end(), y, [](int value, const auto& row) { return value < row.first; });
    return after == rows.begin() ? 0 : static_cast<std::size_t>(after - rows.begin()) - 1;
}

int PdfPreview::topPage() const {
    if (!document_) return -1;
    const int y = view_->verticalScrollBar()->value();
    const auto& rows = pageRows();
    if (rows.empty()) return 0;
    // The nearest top is the last one at or above y or the next one below
    // it; the earlier page wins a tie.
    const std::size_t above = rowAt(y);
    const std::size_t below = std::min(above + 1, rows.size() - 1);
    return static_cast<int>(std::abs(rows[below].first - y) < std::abs(rows[above].first - y) ? below : above);
}

PdfPreview::Place PdfPreview::place() const {
    const auto& rows = pageRows();
    const int y = view_->verticalScrollBar()->value();
    Place at;
    if (rows.empty()) return at;
    const std::size_t i = rowAt(y);
    at.page = static_cast<int>(i);
    at.within = rows[i].second > 0 ? qreal(y - rows[i].first) / rows[i].second : 0;
    return at;
}

void PdfPreview::restore(const Place& at) {
    const auto& rows = pageRows();
    if (rows.empty()) return;
    const auto& row = rows[static_cast<std::size_t>(std::clamp(at.page, 0, int(rows.size()) - 1))];
    view_->verticalScrollBar()->setValue(row.first + qRound(at.within * row.second));
    kept_ = at;
}

bool PdfPreview::handleKey(QKeyEvent* event) {
    if (!document_ || event->modifiers() & ~Qt::KeypadModifier) return false;
    QScrollBar* bar = view_->verticalScrollBar();
    switch (event->key()) {
    case Qt::Key_Home: bar->setValue(bar->minimum()); return true;
    case Qt::Key_End: bar->setValue(bar->maximum()); return true;
    case Qt::Key_PageDown: bar->triggerAction(QAbstractSlider::SliderPageStepAdd); return true;
    case Qt::Key_PageUp: bar->triggerAction(QAbstractSlider::SliderPageStepSub); return true;
    default: return false;
    }
}

bool PdfPreview::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_ && event->type() == QEvent::KeyPress && handleKey(static_cast<QKeyEvent*>(event)))
        return true;
    if (watched == view_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        focusRing_->setGeometry(rect());
        focusRing_->setVisible(event->type() == QEvent::FocusIn);
        focusRing_->raise();
    }
    if (watched == view_ && event->type() == QEvent::Resize) focusRing_->setGeometry(rect());
    if (watched == view_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show) && pendingPage_) {
        QPointer<PdfPreview> self(this);
        QTimer::singleShot(0, this, [self] {
            if (!self || !self->pendingPage_ || !self->laidOut()) return;
            const int page = *self->pendingPage_;
            self->pendingPage_.reset();
            self->scrollTo(page);
        });
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace plenwick::app
