/*
 * Shows one update cycle to the user as a chain of dialogs, one at a time. Each step calls open(),
 * which closes the step before, then adds its own buttons or progress bar and shows the result;
 * the answer goes back through the callback the step was given. The object name set on a dialog is
 * more than a label: dismissUpdateInstallation() reads it to decide what may be closed. State
 * carries over between steps: the version stored when an update is found is quoted by the later
 * dialogs, and the byte counts start again with each download.
 */
#include "tollbrook/StandardUserDriver.h"

#include "lintelworks/PlainText.h"
#include "tollbrook/Texts.h"
#include "tollbrook/UpdateBannerHost.h"
#include "tollbrook/UpdateBannerLogic.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace tollbrook {

// packageManaged affects nothing but the wording shown for an information-only update.
StandardUserDriver::StandardUserDriver(QString appName, QString runningVersion, bool packageManaged, QObject* parent)
    : QObject(parent), appName_(std::move(appName)), runningVersion_(std::move(runningVersion)),
      packageManaged_(packageManaged) {}

// The dialog belongs to whichever window was active, or to none, and not to this driver, so it has
// to be closed here or it would outlive the object its buttons call.
StandardUserDriver::~StandardUserDriver() { close(); }

// The dialog's own signals to this driver are cut first, so a close made by the code can't be
// taken for the user rejecting the dialog. Buttons are separate senders and keep their
// connections.
void StandardUserDriver::close() {
    if (dialog_) {
        dialog_->disconnect(this);
        dialog_->hide();
        // Deletion waits for the event loop because close() is also called from a button's clicked
        // handler, while that button, a child of the dialog, is still on the call stack.
        dialog_->deleteLater();
    }
    dialog_ = nullptr;
}

// Builds the frame shared by the dialogs: icon and texts in row 0 of the column, an empty button
// row last. Widgets that callers insert at index 1 or 2 land between the two. The dialog is
// returned hidden, so the caller adds its parts and then calls show().
QDialog* StandardUserDriver::open(const QString& objectName, const QString& title, const QString& message) {
    close();
    auto* d = new QDialog(QApplication::activeWindow());
    d->setAttribute(Qt::WA_DeleteOnClose);
    d->setObjectName(objectName);
    d->setWindowTitle(appName_);
    // The mark lets the code that centres updater windows pick this dialog out among the
    // application's top-level widgets.
    UpdateBannerHost::markAsUpdaterWindow(d);
    auto* column = new QVBoxLayout(d);
    column->setSpacing(10);
    auto* top = new QHBoxLayout;
    auto* icon = new QLabel(d);
    // The second argument is the fallback for icon themes that lack this name.
    icon->setPixmap(QIcon::fromTheme(QStringLiteral("software-update-available"),
                                     d->style()->standardIcon(QStyle::SP_MessageBoxInformation))
                        .pixmap(48, 48));
    icon->setAlignment(Qt::AlignTop);
    top->addWidget(icon);
    auto* texts = new QVBoxLayout;
    // Titles and messages quote the feed (versions, release notes) and
    // system errors: shown as they stand.
    auto* heading = new QLabel(lintelworks::shownText(title), d);
    // QLabel's default format guesses, and would render text that looks like HTML instead of
    // showing its tags.
    heading->setTextFormat(Qt::PlainText);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    heading->setWordWrap(true);
    heading->setObjectName(QStringLiteral("title"));
    texts->addWidget(heading);
    // Progress dialogs pass an empty message and get no body label, just the heading.
    if (!message.isEmpty()) {
        auto* body = new QLabel(lintelworks::shownText(message), d);
        body->setWordWrap(true);
        body->setObjectName(QStringLiteral("message"));
        body->setTextFormat(Qt::PlainText);
        texts->addWidget(body);
    }
    top->addLayout(texts, 1);
    column->addLayout(top);
    auto* buttons = new QHBoxLayout;
    // addButton() and showUpdateFound() find the row by this name.
    buttons->setObjectName(QStringLiteral("buttons"));
    // The stretch comes first, so buttons appended after it gather at the right.
    buttons->addStretch(1);
    column->addLayout(buttons);
    d->setMinimumWidth(420);
    dialog_ = d;
    return d;
}

// Needs a dialog from open(), since it looks up the button row in dialog_. Buttons stand from left
// to right in the order they are added.
QPushButton* StandardUserDriver::addButton(const QString& title, std::function<void()> action, bool isDefault) {
    QDialog* d = dialog_;
    auto* layout = d->findChild<QHBoxLayout*>(QStringLiteral("buttons"));
    auto* b = new QPushButton(title, d);
    b->setDefault(isDefault);
    // Push buttons in a dialog are auto-default unless told otherwise, and a focused one would
    // then take Enter. With this off, Enter goes to the button marked as default.
    b->setAutoDefault(isDefault);
    layout->addWidget(b);
    connect(b, &QPushButton::clicked, this, [this, action = std::move(action)] {
        // Closing comes before the action because the action may open the next dialog, which a
        // later close() would take away at once. It also cuts the rejected handler, so a click
        // isn't followed by a second answer.
        close();
        if (action) action();
    });
    return b;
}

void StandardUserDriver::showUpdatePermissionRequest(std::function<void(bool)> reply) {
    QDialog* d = open(QStringLiteral("UpdaterPermission"), text("Check for updates automatically?"),
                      text("Should %@ check for updates on its own? It checks about once a day and always asks before "
                           "installing anything.",
                           {appName_}));
    addButton(text("Don’t Check"), [reply] { reply(false); });
    addButton(text("Check Automatically"), [reply] { reply(true); }, true);
    // Closing the window is no answer: the question comes again next time.
    d->show();
}

// Builds the dialog for checking, downloading, verifying and installing. An empty cancel leaves
// out the Cancel button. The bar and its label go in at 1 and 2, below the heading row and above
// the buttons; the cast relies on open() having installed a QVBoxLayout.
void StandardUserDriver::progressDialog(const QString& title, std::function<void()> cancel) {
    QDialog* d = open(QStringLiteral("UpdaterProgress"), title, QString());
    auto* column = static_cast<QVBoxLayout*>(d->layout());
    progress_ = new QProgressBar(d);
    progress_->setRange(0, 0);  // busy until a length is known
    progressLabel_ = new QLabel(d);
    column->insertWidget(1, progress_);
    column->insertWidget(2, progressLabel_);
    if (cancel) addButton(text("Cancel"), std::move(cancel));
    connect(d, &QDialog::rejected, this, [cancel] {
        if (cancel) cancel();  // Escape or the window's close button
    });
    d->show();
}

void StandardUserDriver::showUserInitiatedUpdateCheck(std::function<void()> cancel) {
    progressDialog(text("Checking for updates…"), std::move(cancel));
    // Replaces the general progress name with one for this step. A new name must also be added to
    // the list in dismissUpdateInstallation(), or the dialog would stay up when the cycle ends.
    if (dialog_) dialog_->setObjectName(QStringLiteral("UpdaterChecking"));
}

void StandardUserDriver::showUpdateFound(const UpdateItem& item, const UpdateState&, std::function<void(UpdateReply)> reply) {
    // Kept for the ready and installed dialogs, whose callbacks don't carry the item.
    offeredVersion_ = item.displayVersion;
    QString message = text("%@ %@ is available. You have version %@.", {appName_, item.displayVersion, runningVersion_});
    // The extra paragraph tells the user how to get a version this copy won't install, depending
    // on how the copy was installed.
    if (item.informationOnly)
        message += QStringLiteral("\n\n") +
                   (packageManaged_ ? text("This copy of %@ was installed by the system’s package manager: update it "
                                           "the same way, or get the new version from the download page.",
                                           {appName_})
                                    : text("This copy of %@ does not install updates itself: get the new version from "
                                           "the download page.",
                                           {appName_}));
    QDialog* d = open(QStringLiteral("UpdaterFound"), text("A new version of %@ is available", {appName_}), message);
    const QString notes = UpdateBannerLogic::notesText(item.description, item.descriptionFormat);
    // Without notes the dialog has no text view, rather than an empty one.
    if (!notes.isEmpty()) {
        auto* view = new QPlainTextEdit(notes, d);
        view->setReadOnly(true);
        view->setObjectName(QStringLiteral("notes"));
        view->setMinimumHeight(160);
        static_cast<QVBoxLayout*>(d->layout())->insertWidget(1, view);
    }
    // Shared by the button actions and the rejected handler, which outlive this call, so that
    // closing the window counts as a dismissal only when no button has answered.
    auto answered = std::make_shared<bool>(false);
    auto answer = [reply, answered](UpdateReply r) {
        *answered = true;
        reply(r);
    };
    auto* skip = addButton(text("Skip This Version"), [answer] { answer(UpdateReply::skip); });
    auto* row = d->findChild<QHBoxLayout*>(QStringLiteral("buttons"));
    // addButton() put it after the stretch; index 0 is before it, which moves the button to the
    // far side of the row.
    row->removeWidget(skip);
    row->insertWidget(0, skip);  // on its own at the left
    addButton(text("Remind Me Later"), [answer] { answer(UpdateReply::dismiss); });
    // Both labels send the same install reply, so the reply alone doesn't tell whether a download
    // page or an installation was offered.
    addButton(item.informationOnly ? text("Open Download Page") : text("Install"),
              [answer] { answer(UpdateReply::install); }, true);
    connect(d, &QDialog::rejected, this, [answer, answered] {
        if (!*answered) answer(UpdateReply::dismiss);
    });
    d->show();
}

// Release notes delivered on their own are dropped: showUpdateFound() takes its notes from the
// item's description.
void StandardUserDriver::showUpdateReleaseNotes(const QByteArray&) {}
void StandardUserDriver::showUpdateReleaseNotesFailedToDownload(const UpdateError&) {}

// The acknowledgement runs from OK or from Escape and the close button, but not from both: OK goes
// through close(), which cuts the rejected connection first.
void StandardUserDriver::showUpdateNotFound(const UpdateError& error, std::function<void()> acknowledgement) {
    QDialog* d = open(QStringLiteral("UpdaterNotFound"), text("You’re up to date"), error.message);
    addButton(text("OK"), acknowledgement, true);
    connect(d, &QDialog::rejected, this, [acknowledgement] { acknowledgement(); });
    d->show();
}

void StandardUserDriver::showUpdaterError(const UpdateError& error, std::function<void()> acknowledgement) {
    QDialog* d = open(QStringLiteral("UpdaterError"), text("Update Error"), error.message);
    addButton(text("OK"), acknowledgement, true);
    connect(d, &QDialog::rejected, this, [acknowledgement] { acknowledgement(); });
    d->show();
}

void StandardUserDriver::showDownloadInitiated(std::function<void()> cancel) {
    // Reset before the dialog opens, so a second download doesn't start with the totals of the
    // first.
    expected_ = received_ = 0;
    progressDialog(text("Downloading update…"), std::move(cancel));
}

void StandardUserDriver::showDownloadDidReceiveExpectedContentLength(std::uint64_t length) {
    expected_ = length;
    // A length of 0 means unknown here and leaves the bar in its busy state.
    if (progress_ && length > 0) progress_->setRange(0, 1000);
}

// The length is the size of the newly arrived piece, not the running total. With 1,500,000 of
// 6,000,000 bytes received, the bar stands at 250 of 1000 and the label reads "1.5 / 6.0 MB". Data
// beyond the announced length holds the bar at 1000. With no announced length the bar stays busy
// and the label gives the received amount alone.
void StandardUserDriver::showDownloadDidReceiveDataOfLength(std::uint64_t length) {
    received_ += length;
    if (progress_ && expected_ > 0)
        progress_->setValue(int(std::min<std::uint64_t>(1000, received_ * 1000 / expected_)));
    if (progressLabel_) {
        const auto mb = [](std::uint64_t n) { return QString::number(double(n) / 1e6, 'f', 1); };
        progressLabel_->setText(expected_ > 0 ? mb(received_) + QStringLiteral(" / ") + mb(expected_) + QStringLiteral(" MB")
                                              : mb(received_) + QStringLiteral(" MB"));
    }
}

void StandardUserDriver::showDownloadDidStartExtractingUpdate() {
    // No cancel callback, so this step has no Cancel button.
    progressDialog(text("Checking the update…"), nullptr);
    if (dialog_) dialog_->setObjectName(QStringLiteral("UpdaterVerifying"));
}

void StandardUserDriver::showExtractionReceivedProgress(double fraction) {
    if (progress_) {
        // Takes the bar out of its busy state on the first report. The fraction is clamped before
        // scaling: 0.5 gives 500, 1.3 gives 1000.
        progress_->setRange(0, 1000);
        progress_->setValue(int(std::clamp(fraction, 0.0, 1.0) * 1000));
    }
}

// Asks the last question before the application restarts. Closing the window counts as Later,
// through the same shared flag as in showUpdateFound().
void StandardUserDriver::showReadyToInstallAndRelaunch(std::function<void(UpdateReply)> reply) {
    QDialog* d = open(QStringLiteral("UpdaterReady"), text("Ready to Install"),
                      text("%@ %@ has been downloaded and checked. Install it now? %@ will restart.",
                           {appName_, offeredVersion_, appName_}));
    auto answered = std::make_shared<bool>(false);
    auto answer = [reply, answered](UpdateReply r) {
        *answered = true;
        reply(r);
    };
    addButton(text("Later"), [answer] { answer(UpdateReply::dismiss); });
    addButton(text("Install and Restart"), [answer] { answer(UpdateReply::install); }, true);
    connect(d, &QDialog::rejected, this, [answer, answered] {
        if (!*answered) answer(UpdateReply::dismiss);
    });
    d->show();
}

// Neither the flag nor the retry callback is used: the dialog shows progress without a button.
void StandardUserDriver::showInstallingUpdate(bool, std::function<void()>) {
    progressDialog(text("Installing update…"), nullptr);
    if (dialog_) dialog_->setObjectName(QStringLiteral("UpdaterInstalling"));
}

void StandardUserDriver::showUpdateInstalledAndRelaunched(bool relaunched, std::function<void()> acknowledgement) {
    // The running copy is still the old version. When the new one is to
    // start, the application quits next: what the user reads is the
    // application's own (its question, or, when that keeps it running, that
    // the update starts with the next launch), never a message claiming the
    // new version runs.
    if (relaunched) {
        // There is nothing to click on this path, so the acknowledgement runs at once, after the
        // progress dialog has gone.
        close();
        if (acknowledgement) acknowledgement();
        return;
    }
    QDialog* d = open(QStringLiteral("UpdaterInstalled"), text("%@ has been updated", {appName_}),
                      text("Version %@ starts the next time you open %@.", {offeredVersion_, appName_}));
    addButton(text("OK"), acknowledgement, true);
    connect(d, &QDialog::rejected, this, [acknowledgement] { acknowledgement(); });
    d->show();
}

void StandardUserDriver::showUpdateInFocus() {
    if (dialog_) {
        dialog_->show();
        dialog_->raise();
        dialog_->activateWindow();
    }
}

void StandardUserDriver::dismissUpdateInstallation() {
    // The end of a cycle: progress and question dialogs go; a message the
    // user has not read yet (error, not found, installed) stays until answered.
    if (dialog_ && (dialog_->objectName() == QLatin1String("UpdaterProgress") ||
                    dialog_->objectName() == QLatin1String("UpdaterChecking") ||
                    dialog_->objectName() == QLatin1String("UpdaterVerifying") ||
                    dialog_->objectName() == QLatin1String("UpdaterInstalling") ||
                    dialog_->objectName() == QLatin1String("UpdaterFound") ||
                    dialog_->objectName() == QLatin1String("UpdaterReady")))
        close();
}

}  // namespace tollbrook
