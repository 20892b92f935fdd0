#include "QtUiServices.h"

#include <QAccessible>
#include <QElapsedTimer>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QPointer>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QCloseEvent>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QPushButton>
#include <QStandardPaths>

#include <algorithm>
#include <functional>

#include "app/backend/RecentDocuments.h"
#include "lintelworks/PlainText.h"

namespace plenwick::app {

QtUiServices::QtUiServices(std::function<QWidget*()> parent) : parent_(std::move(parent)) {}

namespace {

// The panel's message on a line of its own above the name and buttons, so
// the folder selector and the name field keep their width. (A panel of the
// desktop's own shows no message: it has no place for one.)
void placeMessage(QFileDialog& dialog, const QString& message) {
    auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
    if (!grid || dialog.findChild<QLabel*>(QStringLiteral("panelMessage"))) return;
    auto* label = new QLabel(message, &dialog);
    label->setObjectName(QStringLiteral("panelMessage"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    // Below the list, above the name field: move the rows under the list
    // down by one.
    const int listRow = 1;
    QList<std::tuple<QLayoutItem*, int, int, int, int>> below;
    for (int i = grid->count() - 1; i >= 0; --i) {
        int row, column, rowSpan, columnSpan;
        grid->getItemPosition(i, &row, &column, &rowSpan, &columnSpan);
        if (row > listRow) below.prepend({grid->takeAt(i), row, column, rowSpan, columnSpan});
    }
    for (const auto& [item, row, column, rowSpan, columnSpan] : below)
        grid->addItem(item, row + 1, column, rowSpan, columnSpan);
    grid->addWidget(label, listRow + 1, 0, 1, grid->columnCount());
}

// Qt's own panel makes its widgets when it is shown: the message is placed
// once it runs.
void showMessage(QFileDialog& dialog, const QString& message) {
    if (message.isEmpty()) return;
    QPointer<QFileDialog> panel(&dialog);
    QMetaObject::invokeMethod(
        &dialog, [panel, message] { if (panel) placeMessage(*panel, message); }, Qt::QueuedConnection);
}

// The open panel. Qt's own panel gives the files selected in its list and
// drops a typed name its list does not show (a symbolic link that leads
// back to itself, a name that leads nowhere) when other names are
// selected; typed alone, such a link is refused as not found. Every name
// typed is taken here, in the order typed, so that reading it says what it is.
class OpenPanel : public QFileDialog {
public:
    OpenPanel(QWidget* parent, const QString& title) : QFileDialog(parent, title) {}

    // The files chosen: the names typed, then any selected one not typed.
    QStringList chosen() const {
        QStringList files = typed_.isEmpty() ? typedNames() : typed_;
        for (const QString& f : selectedFiles())
            if (!files.contains(f)) files << f;
        return files;
    }

    void accept() override {
        const QStringList typed = typedNames();
        // A link that leads nowhere Qt's panel calls not found: passed on.
        const bool links = std::any_of(typed.begin(), typed.end(), [](const QString& f) {
            return QFileInfo(f).isSymLink() && !QFileInfo::exists(f);
        });
        if (fileMode() != QFileDialog::Directory && links) {
            typed_ = typed;
            QDialog::accept();
            return;
        }
        QFileDialog::accept();
    }

private:
    // The names in the panel's name field: one name, or several in double
    // quotes ("a.pdf" "b.pdf"), each made absolute in the panel's folder.
    QStringList typedNames() const {
        const auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!edit || fileMode() == QFileDialog::Directory) return {};
        const QString text = edit->text();
        QStringList names;
        if (!text.contains(QLatin1Char('"'))) {
            if (!text.trimmed().isEmpty()) names << text;
        } else {
            const QStringList parts = text.split(QLatin1Char('"'));
            for (qsizetype i = 1; i < parts.size(); i += 2)
                if (!parts[i].isEmpty()) names << parts[i];
        }
        QStringList files;
        for (const QString& name : names) {
            const QString file = QDir::cleanPath(directory().absoluteFilePath(name));
            if (!files.contains(file)) files << file;
        }
        return files;
    }

    QStringList typed_;
};

}  // namespace

QStringList QtUiServices::openFiles(const OpenRequest& request) {
    OpenPanel dialog(parent_ ? parent_() : nullptr, request.title);
    dialog.setObjectName(QStringLiteral("openPanel"));
    dialog.setOption(QFileDialog::DontUseNativeDialog, false);
    if (request.folders) {
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
    } else {
        dialog.setFileMode(request.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        if (!request.nameFilters.isEmpty()) dialog.setNameFilters(request.nameFilters);
    }
    showMessage(dialog, request.message);
    if (!request.folder.isEmpty() && QFileInfo(request.folder).isDir()) dialog.setDirectory(request.folder);
    dialog.setWindowTitle(request.title.isEmpty() ? request.message : request.title);
    if (dialog.exec() != QDialog::Accepted) return {};
    // A panel of the desktop's own has no name field: its selection is all.
    if (request.folders || !dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        return dialog.selectedFiles();
    return dialog.chosen();
}

QString QtUiServices::withExtension(const QString& chosen, const QString& extension) {
    if (extension.isEmpty() || chosen.endsWith(QLatin1Char('.') + extension, Qt::CaseInsensitive)) return chosen;
    return chosen + QLatin1Char('.') + extension;
}

namespace {

// The save panel. Qt's own panel checks a chosen name before it closes: a
// name the caller refuses is told over the panel, which stays open for
// another; an existing file is replaced only when the user says so, and
// Cancel there leaves the panel open too. (A panel of the desktop's own has
// closed by then: it is opened again where the user left it.)
class SavePanel : public QFileDialog {
public:
    SavePanel(QWidget* parent, const SaveRequest& request, std::function<bool(const QString&, QWidget*)> takes)
        : QFileDialog(parent, request.title), request_(request), takes_(std::move(takes)) {}

    // The file chosen, its extension added; empty before one is.
    QString chosenPath() const {
        const QStringList files = selectedFiles();
        return files.isEmpty() ? QString() : QtUiServices::withExtension(files.first(), request_.extension);
    }
    // Whether the chosen name was already checked (and taken) in the panel.
    bool checked() const { return checked_; }

    void accept() override {
        // Qt's own panel has its widgets; a desktop panel has none and is
        // already gone when this runs.
        const bool ownPanel = findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) != nullptr;
        const QString path = chosenPath();
        // A folder typed as a name is opened by the panel, not taken.
        if (ownPanel && !path.isEmpty() && !QFileInfo(selectedFiles().first()).isDir()) {
            if (!takes_(path, this)) return;  // the panel stays open
            checked_ = true;
        }
        QFileDialog::accept();
    }

private:
    const SaveRequest& request_;
    std::function<bool(const QString&, QWidget*)> takes_;
    bool checked_ = false;
};

}  // namespace

// Whether the file at `path` may be written: told over `over` when the
// caller refuses it; asked about when it exists.
bool QtUiServices::takes(const SaveRequest& request, const QString& path, QWidget* over) {
    if (request.refusal) {
        if (const auto why = request.refusal(path)) {
            Question q;
            q.title = *why;
            q.buttons = {QStringLiteral("OK")};
            q.cancelButton = 0;
            ask(q, over);
            return false;
        }
    }
    if (!QFileInfo::exists(path)) return true;
    Question q;
    q.title = QStringLiteral("“") + QFileInfo(path).fileName() + QStringLiteral("” already exists.");
    q.message = QStringLiteral("Do you want to replace it?");
    q.buttons = {QStringLiteral("Replace"), QStringLiteral("Cancel")};
    q.cancelButton = 1;
    return ask(q, over) == 0;
}

QString QtUiServices::saveFile(const SaveRequest& request) {
    QWidget* parent = parent_ ? parent_() : nullptr;
    QString folder = !request.folder.isEmpty() && QFileInfo(request.folder).isDir()
                         ? request.folder
                         : QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QString name = request.suggestedName;
    for (;;) {
        SavePanel dialog(parent, request,
                         [this, &request](const QString& path, QWidget* over) { return takes(request, path, over); });
        dialog.setObjectName(QStringLiteral("savePanel"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        // The question about replacing a file is ours, about the file that
        // will be written: "case.plenwick" typed in an export panel writes
        // "case.plenwick.pdf".
        dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
        if (!request.nameFilters.isEmpty()) dialog.setNameFilters(request.nameFilters);
        dialog.setDirectory(folder);
        dialog.selectFile(name);
        showMessage(dialog, request.message);
        if (dialog.exec() != QDialog::Accepted) return {};
        const QString path = dialog.chosenPath();
        if (path.isEmpty()) return {};
        if (dialog.checked() || takes(request, path, parent)) return path;
        // A desktop panel, closed on a name not taken: opened again there.
        folder = QFileInfo(path).absolutePath();
        name = QFileInfo(path).fileName();
    }
}

int QtUiServices::ask(const Question& question) { return ask(question, parent_ ? parent_() : nullptr); }

int QtUiServices::ask(const Question& question, QWidget* over) {
    QMessageBox box(over);
    box.setIcon(QMessageBox::Warning);
    // Questions quote file names and titles: shown as they stand.
    box.setTextFormat(Qt::PlainText);
    box.setText(lintelworks::shownText(question.title));
    box.setInformativeText(lintelworks::shownText(question.message));
    if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        label->setTextFormat(Qt::PlainText);
    box.setWindowTitle(QStringLiteral("Plenwick"));
    Asking asking;
    asking.box = &box;
    for (int i = 0; i < question.buttons.size(); ++i) {
        const auto role = i == question.cancelButton ? QMessageBox::RejectRole
                          : i == 0                   ? QMessageBox::AcceptRole
                                                     : QMessageBox::DestructiveRole;
        QPushButton* b = box.addButton(question.buttons[i], role);
        asking.buttons.push_back(b);
        if (i == 0) box.setDefaultButton(b);
        if (i == question.cancelButton) box.setEscapeButton(b);
    }
    asking_.push_back(&asking);
    box.exec();
    std::erase(asking_, &asking);
    if (asking.dismissed) return *asking.dismissed;
    for (std::size_t i = 0; i < asking.buttons.size(); ++i)
        if (box.clickedButton() == asking.buttons[i]) return static_cast<int>(i);
    return question.cancelButton;
}

void QtUiServices::dismissQuestion(int answer) {
    if (asking_.empty()) return;
    Asking* current = asking_.back();
    if (current->dismissed) return;
    current->dismissed = answer;
    if (current->box) current->box->done(QDialog::Accepted);
}

void QtUiServices::inform(const Information& information) {
    auto* box = new QMessageBox(parent_ ? parent_() : nullptr);
    box->setObjectName(QStringLiteral("informationAlert"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Information);
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(lintelworks::shownText(information.title));
    box->setText(lintelworks::shownText(information.title));
    // The message quotes folder and file names: shown as they stand.
    box->setInformativeText(lintelworks::shownText(information.message));
    if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        label->setTextFormat(Qt::PlainText);
        label->setMinimumWidth(320);
    }
    if (auto* heading = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        QFont bold = heading->font();
        bold.setBold(true);
        heading->setFont(bold);
    }
    box->setStandardButtons(QMessageBox::Ok);
    box->setEscapeButton(QMessageBox::Ok);
    box->setWindowModality(box->parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
    box->open();  // without a nested event loop: a drop or a menu command returns at once
}

void QtUiServices::announce(const QString& text) {
    if (text.isEmpty()) return;
    QWidget* window = parent_ ? parent_() : nullptr;
    if (!window) {
        const auto windows = QApplication::topLevelWidgets();
        if (windows.isEmpty()) return;
        window = windows.first();
    }
    // Qt has no announcement call: an alert event on a label that holds the
    // text is what screen readers pick up.
    auto* label = window->findChild<QLabel*>(QStringLiteral("announcer"));
    if (!label) {
        label = new QLabel(window);
        label->setObjectName(QStringLiteral("announcer"));
        label->setAccessibleName(QStringLiteral("Announcement"));
        label->resize(0, 0);
        label->lower();
        label->setTextFormat(Qt::PlainText);
    }
    const QString shown = lintelworks::shownText(text);
    label->setText(shown);
    label->setAccessibleDescription(shown);
    QAccessibleEvent event(label, QAccessible::Alert);
    QAccessible::updateAccessibility(&event);
}

void QtUiServices::addRecentDocument(const QString& path) { addToRecentlyUsed(path); }

}  // namespace plenwick::app

namespace plenwick::app {

namespace {

// The progress of work the user waits for while the window goes on: what is
// being done, a bar that moves file by file and a Cancel. Not modal (the
// window and its menus keep working); framed by itself, so that it reads as
// a box also where no window manager draws a frame around it.
class WorkWindow : public QDialog {
public:
    WorkWindow(QWidget* parent, const QString& text, int steps, std::function<void()> cancel)
        : QDialog(parent), cancel_(std::move(cancel)) {
        setObjectName(QStringLiteral("workProgress"));
        setWindowTitle(QStringLiteral("Plenwick"));
        setWindowModality(Qt::NonModal);
        // The keyboard stays where the user works (a title being typed).
        setAttribute(Qt::WA_ShowWithoutActivating);
        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        auto* frame = new QFrame(this);
        frame->setObjectName(QStringLiteral("workFrame"));
        frame->setStyleSheet(QStringLiteral("QFrame#workFrame { border: 1px solid palette(dark); }"));
        outer->addWidget(frame);
        auto* layout = new QVBoxLayout(frame);
        layout->setContentsMargins(18, 14, 18, 14);
        label_ = new QLabel(frame);
        label_->setObjectName(QStringLiteral("workText"));
        label_->setTextFormat(Qt::PlainText);
        label_->setWordWrap(true);
        label_->setText(lintelworks::shownText(text));
        layout->addWidget(label_);
        bar_ = new QProgressBar(frame);
        bar_->setRange(0, std::max(steps, 1));
        bar_->setValue(0);
        bar_->setFormat(QStringLiteral("%v of %m"));
        layout->addWidget(bar_);
        auto* row = new QHBoxLayout;
        row->addStretch(1);
        button_ = new QPushButton(QStringLiteral("Cancel"), frame);
        button_->setObjectName(QStringLiteral("workCancel"));
        button_->setAutoDefault(false);
        button_->setVisible(bool(cancel_));
        row->addWidget(button_);
        layout->addLayout(row);
        QObject::connect(button_, &QPushButton::clicked, this, [this] { stop(); });
        setMinimumWidth(380);
    }

    void setDone(int done) { bar_->setValue(std::clamp(done, 0, bar_->maximum())); }

    // Near the top of the window's content, centred across it, like a sheet
    // dropped from the toolbar: the middle of the window (where the empty
    // state says what to do) stays in view.
    void place() {
        QWidget* owner = parentWidget();
        if (!owner) return;
        QWidget* area = owner;
        if (auto* main = qobject_cast<QMainWindow*>(owner); main && main->centralWidget()) area = main->centralWidget();
        adjustSize();
        const QPoint top = area->mapToGlobal(QPoint(area->width() / 2, 0));
        move(top.x() - width() / 2, top.y() + 24);
    }
    QProgressBar* bar() const { return bar_; }

    // Escape and the window's close button cancel too.
    void reject() override { stop(); }

protected:
    void closeEvent(QCloseEvent* event) override {
        if (!event->spontaneous()) return QDialog::closeEvent(event);
        event->ignore();
        stop();
    }

private:
    void stop() {
        if (stopping_ || !cancel_) return;
        stopping_ = true;
        label_->setText(QStringLiteral("Stopping after the files being read\u2026"));
        button_->setEnabled(false);
        cancel_();
    }

    std::function<void()> cancel_;
    QLabel* label_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QPushButton* button_ = nullptr;
    bool stopping_ = false;
};

}  // namespace

void QtUiServices::beginWork(const QString& text, int steps, std::function<void()> cancel) {
    if (work_.depth++ > 0) return;
    // The window goes on: a pointer that is busy but still points.
    QApplication::setOverrideCursor(Qt::BusyCursor);
    auto* window = new WorkWindow(parent_ ? parent_() : nullptr, text, steps, std::move(cancel));
    work_.progress = window;
    // Shown from the start of the work, after a moment in which quick work
    // has ended (and shows nothing).
    QTimer::singleShot(progressAfterMs, window, [window] {
        window->place();
        window->show();
        window->raise();
    });
}

void QtUiServices::workProgress(int done) {
    if (work_.depth == 0 || !work_.progress) return;
    static_cast<WorkWindow*>(work_.progress.data())->setDone(done);
}

void QtUiServices::endWork() {
    if (work_.depth == 0 || --work_.depth > 0) return;
    if (QWidget* window = work_.progress.data()) {
        window->hide();
        window->deleteLater();  // perhaps inside its own Cancel
    }
    work_.progress.clear();
    QApplication::restoreOverrideCursor();
}

}  // namespace plenwick::app
