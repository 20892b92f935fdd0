// The save panel on Qt's own file dialog: its message leaves the folder and
// the name readable, and the question about replacing a file is about the
// file that will be written.
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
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
        suggested = name->text();
        if (!typed.isEmpty()) name->setText(typed);
        static_cast<QDialog*>(panel)->accept();  // QFileDialog::accept, through the public slot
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
    {
        // A file the caller will refuse (one of the bundle's own documents,
        // a read-only file) comes back unasked: its refusal is the one
        // message, where "Replace" was asked for and then refused.
        PanelUser user;
        user.typed = QStringLiteral("case.plenwick");
        user.questionAnswer = 0;
        SaveRequest request = exportRequest(dir.path());
        QStringList checked;
        request.refuses = [&checked](const QString& path) {
            checked << path;
            return true;
        };
        EXPECT_EQ(ui.saveFile(request), dir.filePath(QStringLiteral("case.plenwick.pdf")));
        EXPECT_TRUE(user.questions.isEmpty()) << user.questions.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(checked, QStringList{dir.filePath(QStringLiteral("case.plenwick.pdf"))});
    }
}

}  // namespace
}  // namespace plenwick::app
