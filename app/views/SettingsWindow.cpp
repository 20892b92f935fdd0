/*
 * Builds the window's pages once, in the constructor, and keeps the Titles page in step with the
 * model and the stored settings. An edited server address is stored first, then
 * refreshAvailability asks the titles service again; the answer reaches the page through
 * refreshTitles, either directly or by way of the model's aiStatusChanged signal. The same check
 * runs when the window is shown on the Titles tab and when the user changes to that tab. The
 * settings store and the titles service can each be absent: the address and tab then fall back to
 * defaults, and the check does nothing.
 */
#include "SettingsWindow.h"

#include "Colors.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/model/AppModel.h"
#include "augurine/LocalAddress.h"
#include "app/views/Icons.h"

namespace plenwick::app {

// The switch has no default case, so a compiler that warns about unhandled enumerators can point
// at a reason added later; until it gets a case, it falls through to the general line at the end.
// For addressNotLocal the problem is worked out again from the address passed in, with notLocal
// used when addressProblem finds none.
QString titlesStatusText(AIUnavailableReason reason, const QString& address) {
    switch (reason) {
    case AIUnavailableReason::runtimeNotRunning:
        return QStringLiteral("Start a local model server at %1 to get title suggestions.").arg(address);
    case AIUnavailableReason::notModelServer:
        return QStringLiteral("The server at %1 answered, but not as a model server: check the address.").arg(address);
    case AIUnavailableReason::slowToAnswer:
        return QStringLiteral("The model server at %1 is slow to answer; titles will be suggested when it responds.")
            .arg(address);
    case AIUnavailableReason::modelNotReady:
        return QStringLiteral("The local model is still loading. Suggestions start when it\u2019s done.");
    case AIUnavailableReason::addressNotLocal:
        // What is wrong with the address: its host, or else its path, port…
        return QString::fromStdString(augurine::english(
            augurine::addressProblem(address.toStdString()).value_or(augurine::AddressProblem::notLocal)));
    case AIUnavailableReason::turnedOff:
    case AIUnavailableReason::unknown:
        break;
    }
    return QStringLiteral("The local language model isn\u2019t available right now.");
}

namespace {

// Word wrap fits long paragraphs into the window's fixed width. The text can be selected with the
// mouse, so a server address in the status line can be copied.
QLabel* text(const QString& t, bool secondary, QWidget* parent) {
    auto* label = new QLabel(t, parent);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (secondary) setTextColor(label, secondaryText(label->palette()));
    return label;
}

// Scales the font it is given instead of setting a size, so the small print follows the widget's
// own font: 10 pt gives 9.2 pt.
QFont callout(QFont f) {
    f.setPointSizeF(f.pointSizeF() * 0.92);
    return f;
}

}  // namespace

// The pages must exist before rebuildTabs puts them into tabs. currentChanged is connected before
// that call too, which is why its handler has to check rebuilding_. The closing refreshTitles
// shows the status the model already holds; a new check waits for showEvent.
SettingsWindow::SettingsWindow(AppModel* model, std::function<QWidget*(QWidget*)> moreApps, bool checksForUpdates,
                               QWidget* parent)
    : QWidget(parent, Qt::Window), model_(model) {
    setObjectName(QStringLiteral("settings"));
    readablePlaceholders();
    setWindowTitle(QStringLiteral("Settings"));
    // Qt leaves this window out when it decides whether the last window has closed, so an open
    // Settings window does not keep the application running.
    setAttribute(Qt::WA_QuitOnClose, false);
    setFixedSize(560, 460);
    auto* layout = new QVBoxLayout(this);
    tabs_ = new QTabWidget(this);
    tabs_->setDocumentMode(true);
    layout->addWidget(tabs_);

    // Titles
    titles_ = new QWidget(this);
    {
        auto* v = new QVBoxLayout(titles_);
        auto* group = new QGroupBox(titles_);
        auto* g = new QVBoxLayout(group);
        switch_ = new QCheckBox(
            QStringLiteral("Suggest index titles from each PDF\u2019s first page (local language model)"), group);
        g->addWidget(switch_);
        auto* explain = text(QStringLiteral("Runs on your computer: a local model server reads the first page\u2019s "
                                            "text and the file name, and nothing leaves this computer. A suggestion "
                                            "changes only the title, after you choose Use; the pages are never "
                                            "touched."),
                             true, group);
        explain->setFont(callout(explain->font()));
        g->addWidget(explain);
        auto* row = new QFormLayout;
        server_ = new QLineEdit(group);
        // Shows the address that applies when the field is left empty: the editingFinished handler
        // below stores this same default.
        server_->setPlaceholderText(defaultModelServer);
        server_->setToolTip(QStringLiteral("The address of a model server on this computer that speaks the "
                                           "OpenAI-compatible chat completions protocol."));
        row->addRow(QStringLiteral("Model server:"), server_);
        g->addLayout(row);
        // Starts empty; refreshTitles fills it in, and hides it while the model can be used.
        status_ = text(QString(), false, group);
        status_->setFont(callout(status_->font()));
        setTextColor(status_, warningColor(status_->palette()));
        g->addWidget(status_);
        v->addWidget(group);
        auto* note = text(QStringLiteral("Documents added with their file name as the title get a suggestion; any "
                                         "document can get one from its menu or the inspector."),
                          true, titles_);
        note->setFont(callout(note->font()));
        v->addWidget(note);
        v->addStretch();
    }
    // toggled fires for changes made in code as well as for clicks. The comparison keeps a value
    // that is already the model's from being written back to it.
    connect(switch_, &QCheckBox::toggled, this, [this](bool on) {
        if (on != model_->suggestTitles()) model_->setSuggestTitles(on);
    });
    // Qt sends editingFinished on Return and when the field loses focus, not for each key, so the
    // server is not checked at every letter typed.
    connect(server_, &QLineEdit::editingFinished, this, [this] {
        auto settings = model_->services().settings;
        // An address copied with an endpoint of the protocol is the server's
        // address with a path it does not need: the server's own is kept.
        const QString value = QString::fromStdString(augurine::serverAddress(server_->text().trimmed().toStdString()));
        if (value != server_->text()) server_->setText(value);
        // Stored before the check below, because refreshTitles reads the address back from this
        // setting for the status line and the field. An empty field stores the default address,
        // not an empty string.
        if (settings) settings->setValue(QStringLiteral("modelServer"), value.isEmpty() ? defaultModelServer : value);
        refreshAvailability();
    });

    // Privacy
    privacy_ = new QWidget(this);
    {
        auto* v = new QVBoxLayout(privacy_);
        auto* group = new QGroupBox(privacy_);
        auto* g = new QVBoxLayout(group);
        g->setSpacing(10);
        g->addWidget(text(QStringLiteral("Your documents stay on this computer. %1 reads the files you add and writes "
                                         "only the PDFs, CSVs and projects you save. Nothing about your documents is "
                                         "collected or sent anywhere.")
                              .arg(QStringLiteral("Plenwick")),
                          false, group));
        g->addWidget(text(QStringLiteral("A saved project keeps links to your documents (not copies), so it can read "
                                         "them again on this computer."),
                          true, group));
        // Kept in a member because privacyStatements asks whether this label is hidden.
        aiStatement_ = text(QStringLiteral("Title suggestions use a local language model on this computer: it reads "
                                           "only the first page\u2019s text and the file name, and nothing is sent "
                                           "anywhere."),
                            true, group);
        g->addWidget(aiStatement_);
        g->addWidget(text(checksForUpdates
                              ? QStringLiteral("Plenwick goes online only to look for updates and, when you open the list "
                                               "of other apps, to download that list, at most once a day. Each is the "
                                               "same file for everyone, and nothing about your documents is sent.")
                              : QStringLiteral("Plenwick goes online only when you open the list of other apps, to "
                                               "download that list, at most once a day. It is the same file for "
                                               "everyone, and nothing about your documents is sent."),
                          true, group));
        g->addWidget(text(QStringLiteral("Plenwick is a formatting aid, not legal advice. Presets are examples: check "
                                         "your court\u2019s, lender\u2019s or funder\u2019s own rules for page numbering, tabs, paper "
                                         "and file size."),
                          true, group));
        v->addWidget(group);
        v->addStretch();
    }

    // More Apps
    more_ = moreApps ? moreApps(this) : text(QStringLiteral("More Apps"), true, this);

    connect(tabs_, &QTabWidget::currentChanged, this, [this](int) {
        if (rebuilding_) return;
        auto settings = model_->services().settings;
        const QStringList tags = tabTags();
        const int i = tabs_->currentIndex();
        // The tag is stored, not the position, so a later change in the order of the tabs does not
        // make an old choice open another one: moving to Privacy, index 1, stores "privacy". The
        // range check also covers -1, Qt's index for no current tab.
        if (settings && i >= 0 && i < tags.size()) settings->setValue(QStringLiteral("settingsTab"), tags[i]);
        if (tabs_->currentWidget() == titles_) refreshAvailability();
    });
    connect(model_, &AppModel::aiStatusChanged, this, &SettingsWindow::refreshTitles);
    connect(model_, &AppModel::suggestTitlesChanged, this, &SettingsWindow::refreshTitles);
    rebuildTabs();
    refreshTitles();
}

// Gives "titles" both without a settings store and before any tab has been stored. The stored text
// is returned unchecked; rebuildTabs deals with a tag that matches no tab.
QString SettingsWindow::storedTab() const {
    auto settings = model_->services().settings;
    if (!settings) return QStringLiteral("titles");
    auto v = settings->value(QStringLiteral("settingsTab"));
    return v ? v->toString() : QStringLiteral("titles");
}

// Position i in the list is the tab at index i; rebuildTabs and the currentChanged handler both
// rely on that. A page that is neither of the two compared here gets "more", so a further page
// needs its own tag.
QStringList SettingsWindow::tabTags() const {
    QStringList tags;
    for (int i = 0; i < tabs_->count(); ++i) {
        QWidget* w = tabs_->widget(i);
        tags << (w == titles_ ? QStringLiteral("titles") : w == privacy_ ? QStringLiteral("privacy") : QStringLiteral("more"));
    }
    return tags;
}

// The numbers are kept by hand and must follow the labels added to the Privacy group. isHidden is
// asked, not isVisible, because a label on an unselected tab is not visible although nobody has
// hidden it.
int SettingsWindow::privacyStatements() const { return aiStatement_->isHidden() ? 4 : 5; }

// The Titles tab holds the only field for the model server's address, so it
// stays whatever the server answers: on this platform every reason a model
// cannot be used is one the user can act on there, or wait out.
void SettingsWindow::rebuildTabs() {
    // Adding the first tab selects it: not a choice to store.
    rebuilding_ = true;
    tabs_->addTab(titles_, icon(IconName::titles), QStringLiteral("Titles"));
    tabs_->addTab(privacy_, icon(IconName::privacy), QStringLiteral("Privacy"));
    tabs_->addTab(more_, icon(IconName::moreApps), QStringLiteral("More Apps"));
    // The stored tab; one that is not shown gives the first tab.
    const int stored = tabTags().indexOf(storedTab());
    tabs_->setCurrentIndex(stored >= 0 ? stored : 0);
    // Cleared only after setCurrentIndex, whose change signal would otherwise store the restored
    // tab as if the user had chosen it.
    rebuilding_ = false;
}

// Runs on the model's signals, so it only reads from the model and must not set anything on it.
void SettingsWindow::refreshTitles() {
    const AIAvailability& a = model_->aiStatus();
    // While the model cannot be used the switch is disabled, but it still shows the user's choice.
    switch_->setEnabled(a.isAvailable());
    {
        // Without the blocker, setChecked would send toggled into the handler that writes to the
        // model.
        const QSignalBlocker block(switch_);
        switch_->setChecked(model_->suggestTitles());
    }
    auto settings = model_->services().settings;
    QString address = defaultModelServer;
    if (settings)
        if (auto v = settings->value(QStringLiteral("modelServer"))) address = v->toString();
    // A status change can arrive while the user is typing an address; the field is then left alone
    // so the typing is not overwritten.
    if (!server_->hasFocus()) server_->setText(address);
    status_->setVisible(!a.isAvailable());
    // The reason is dereferenced only for an unavailable status.
    status_->setText(a.isAvailable() ? QString() : titlesStatusText(*a.reason(), address));
}

// Without a titles service there is nothing to ask, and the page keeps the status the model last
// held.
void SettingsWindow::refreshAvailability() {
    if (!model_->services().titles) return;
    const AIAvailability now = model_->services().titles->availability();
    // The status names the address: a new address refused for the same
    // reason as the last one is still told in its own words.
    if (now == model_->aiStatus())
        refreshTitles();
    else
        model_->setAiStatus(now);  // refreshes the titles through aiStatusChanged
}

// The server may have been started or stopped while the window was closed, so the status is asked
// for again. On another tab the check waits until the user changes to Titles.
void SettingsWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (tabs_->currentWidget() == titles_) refreshAvailability();
}

}  // namespace plenwick::app
