#include "PdfPreview.h"

#include <QEvent>
#include <QFile>
#include <QPdfDocument>
#include <QPdfPageNavigator>
#include <QPdfView>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <sys/stat.h>

namespace plenwick::app {

PdfPreview::PdfPreview(QWidget* parent) : QWidget(parent) {
    view_ = new QPdfView(this);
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
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
}

PdfPreview::~PdfPreview() {
    // The view lets go of the document before the document goes.
    view_->setDocument(nullptr);
}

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
    return view_->pageNavigator()->currentPage();
}

std::optional<std::int64_t> PdfPreview::pageCount() {
    if (!document_) return std::nullopt;
    return document_->pageCount();
}

void PdfPreview::load(const std::optional<QString>& path) {
    QPdfDocument* fresh = nullptr;
    if (path) {
        fresh = new QPdfDocument(this);
        if (fresh->load(*path) != QPdfDocument::Error::None || fresh->status() != QPdfDocument::Status::Ready) {
            delete fresh;
            fresh = nullptr;
        }
    }
    // The old document stays alive until the view holds the new one: the
    // view's render threads may still be reading it.
    QPdfDocument* old = document_;
    view_->setDocument(fresh);
    document_ = fresh;
    pendingPage_.reset();
    if (old) old->deleteLater();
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

int PdfPreview::topPage() const {
    if (!document_) return -1;
    // Page tops follow from the layout: each page scaled to the width.
    const QMargins margins = view_->documentMargins();
    const qreal width = view_->viewport()->width() - margins.left() - margins.right();
    const int y = view_->verticalScrollBar()->value();
    qreal top = margins.top();
    int best = 0;
    qreal bestDistance = 1e18;
    for (int i = 0; i < document_->pageCount(); ++i) {
        const QSizeF size = document_->pagePointSize(i);
        if (size.width() <= 0) break;
        const qreal distance = std::abs(top - y);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
        top += qRound(size.height() * width / size.width()) + view_->pageSpacing();
    }
    return best;
}

bool PdfPreview::eventFilter(QObject* watched, QEvent* event) {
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
