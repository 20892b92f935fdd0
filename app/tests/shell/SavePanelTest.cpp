// The save panel on Qt's own file dialog: its message leaves the folder and
// the name readable, and the question about replacing a file is about the
// file that will be written.
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include "QtUiServices.h"

namespace plenwick::app {
namespace {

// Answers the panel and the questions that follow it, as a user would.
struct PanelUser {
    QString typed;              // the name typed over the suggestion
    QStringList typedInTurn;    // else these, one each time the panel is answered
    int panels = 0;             // the panels seen (a panel that stays open counts once)
    int questionAnswer = 0;     // the button a question gets
    QStringList questions;      // the questions asked
    int panelWidth = 0, folderWidth = 0, nameWidth = 0;
    QString suggested;
    bool messageShown = false;
    int waited = 0;  // polls without the message; about two seconds at most
    QTimer poll;

    PanelUser() {
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [this] { step(); });
        poll.start();
    }
    void step() {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            questions << box->text();
            QList<QAbstractButton*> order;
            for (QAbstractButton* b : box->buttons())
                if (box->buttonRole(b) != QMessageBox::RejectRole) order << b;
            for (QAbstractButton* b : box->buttons())
                if (box->buttonRole(b) == QMessageBox::RejectRole) order << b;
            order.value(questionAnswer)->click();
            return;
        }
        auto* panel = qobject_cast<QFileDialog*>(modal);
        if (!panel) return;
        auto* message = panel->findChild<QLabel*>(QStringLiteral("panelMessage"));
        if ((!message || !message->isVisible()) && ++waited < 100) return;
        messageShown = message && message->isVisible();
        panelWidth = panel->width();
        folderWidth = panel->findChild<QComboBox*>(QStringLiteral("lookInCombo"))->width();
        QLineEdit* name = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        nameWidth = name->width();
        if (!panel->property("seen").toBool()) {
            panel->setProperty("seen", true);
            ++panels;
            suggested = name->text();
        }
        if (!typedInTurn.isEmpty() || !typed.isEmpty()) {
            // Typing in the name field (which has the focus then) leaves no
            // file of the list chosen: the name typed is the one taken.
            for (auto* view : panel->findChildren<QAbstractItemView*>())
                if (view->selectionModel()) view->selectionModel()->clearSelection();
            name->setText(typedInTurn.isEmpty() ? typed : typedInTurn.takeFirst());
        }
        // QFileDialog::accept, through the public slot, from the event loop
        // as a click would: a question it asks then runs its own loop, in
        // which this poll goes on answering.
        QMetaObject::invokeMethod(static_cast<QDialog*>(panel), "accept", Qt::QueuedConnection);
    }
};

SaveRequest exportRequest(const QString& folder) {
    SaveRequest r;
    r.title = QStringLiteral("Export Bundle PDF");
    r.suggestedName = QStringLiteral("Untitled Bundle.pdf");
    r.extension = QStringLiteral("pdf");
    r.nameFilters = {QStringLiteral("PDF files (*.pdf *.PDF)")};
    r.message = QStringLiteral(
        "One PDF with the cover, index links, dividers, page labels and bookmarks. Your documents aren’t changed.");
    r.folder = folder;
    return r;
}

TEST(SavePanel, TheMessageLeavesTheFolderAndTheNameReadable) {
    QTemporaryDir dir;
    QtUiServices ui([] { return nullptr; });
    PanelUser user;
    const QString path = ui.saveFile(exportRequest(dir.path()));
    EXPECT_EQ(path, dir.filePath(QStringLiteral("Untitled Bundle.pdf")));
    EXPECT_TRUE(user.messageShown);
    EXPECT_EQ(user.suggested, QStringLiteral("Untitled Bundle.pdf"));
    EXPECT_GT(user.folderWidth, user.panelWidth / 3) << "the folder selector is more than an icon";
    EXPECT_GT(user.nameWidth, user.panelWidth / 2) << "the name field has the panel's width";
    EXPECT_TRUE(user.questions.isEmpty());
}

// The project's own name typed in an export panel: no question about the
// project file; the question, when one is needed, names the file written.
TEST(SavePanel, TheReplaceQuestionNamesTheFileThatWillBeWritten) {
    QTemporaryDir dir;
    QFile project(dir.filePath(QStringLiteral("case.plenwick")));
    ASSERT_TRUE(project.open(QIODevice::WriteOnly));
    project.write("{}");
    project.close();
    QtUiServices ui([] { return nullptr; });
    {
        PanelUser user;
        user.typed = QStringLiteral("case.plenwick");
        EXPECT_EQ(ui.saveFile(exportRequest(dir.path())), dir.filePath(QStringLiteral("case.plenwick.pdf")));
        EXPECT_TRUE(user.questions.isEmpty()) << user.questions.join(QLatin1Char('|')).toStdString();
    }
    QFile written(dir.filePath(QStringLiteral("case.plenwick.pdf")));
    ASSERT_TRUE(written.open(QIODevice::WriteOnly));
    written.close();
    {
        PanelUser user;
        user.typed = QStringLiteral("case.plenwick");
        user.questionAnswer = 0;  // Replace
        EXPECT_EQ(ui.saveFile(exportRequest(dir.path())), dir.filePath(QStringLiteral("case.plenwick.pdf")));
        ASSERT_EQ(user.questions.size(), 1);
        EXPECT_EQ(user.questions[0], QStringLiteral("\u201Ccase.plenwick.pdf\u201D already exists."));
    }
}

// A name the caller refuses (one of the bundle's own documents, a named
// pipe, a read-only file) is told over the panel before any question about
// replacing it, and the panel stays open for another name; Cancel at the
// question about replacing a file leaves it open too.
TEST(SavePanel, ARefusedNameLeavesThePanelOpenForAnother) {
    QTemporaryDir dir;
    QFile existing(dir.filePath(QStringLiteral("old.pdf")));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    QtUiServices ui([] { return nullptr; });
    PanelUser user;
    user.typedInTurn = {QStringLiteral("pipe"), QStringLiteral("old.pdf"), QStringLiteral("new")};
    SaveRequest request = exportRequest(dir.path());
    QStringList checked;
    request.refusal = [&checked](const QString& path) -> std::optional<QString> {
        checked << QFileInfo(path).fileName();
        if (path.endsWith(QStringLiteral("/pipe.pdf")))
            return QStringLiteral("\u201Cpipe.pdf\u201D is a named pipe, not a regular file. Choose another name.");
        return std::nullopt;
    };
    user.questionAnswer = 0;
    // The refusal's OK, then Cancel at "Replace?" (the second button).
    QObject::connect(&user.poll, &QTimer::timeout, [&user] {
        if (user.questions.size() == 1) user.questionAnswer = 1;
    });
    EXPECT_EQ(ui.saveFile(request), dir.filePath(QStringLiteral("new.pdf")));
    EXPECT_EQ(user.panels, 1) << "the same panel all along";
    EXPECT_EQ(checked, (QStringList{"pipe.pdf", "old.pdf", "new.pdf"}));
    EXPECT_EQ(user.questions, (QStringList{"\u201Cpipe.pdf\u201D is a named pipe, not a regular file. Choose another name.",
                                           "\u201Cold.pdf\u201D already exists."}));
}

}  // namespace
}  // namespace plenwick::app
