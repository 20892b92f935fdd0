// The file panels as the user sees them: the message of the request and the
// folder they start in, for save and open panels alike.
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include "QtUiServices.h"

namespace plenwick::app {
namespace {

struct Seen {
    QString message;
    QString folder;
    bool found = false;
};

// Reads the panel once it is up, then cancels it.
void readAndCancel(Seen& seen) {
    auto* timer = new QTimer;
    int tries = 0;
    QObject::connect(timer, &QTimer::timeout, [timer, &seen, &tries] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* panel = qobject_cast<QFileDialog*>(w);
            if (!panel || !panel->isVisible()) continue;
            // The message stands on a line of its own, not in the "Look in" row.
            auto* message = panel->findChild<QLabel*>(QStringLiteral("panelMessage"));
            if (!message && tries++ < 50) return;
            seen = {message ? message->text() : QString(), QDir(panel->directory()).absolutePath(), true};
            EXPECT_NE(panel->labelText(QFileDialog::LookIn), seen.message);
            panel->reject();
            timer->deleteLater();
            return;
        }
        if (++tries > 200) timer->deleteLater();  // gives up after about four seconds
    });
    timer->start(20);
}

TEST(FilePanels, SaveAndOpenPanelsShowTheirMessageAndStartInTheirFolder) {
    QTemporaryDir folder;
    const QString start = QDir(folder.path()).absolutePath();
    QtUiServices ui([] { return nullptr; });

    SaveRequest save;
    save.title = QStringLiteral("Export Bundle PDF");
    save.suggestedName = QStringLiteral("Hearing.pdf");
    save.extension = QStringLiteral("pdf");
    save.message = QStringLiteral("One PDF with the cover, index links, dividers, page labels and bookmarks.");
    save.folder = start;
    Seen seen;
    readAndCancel(seen);
    EXPECT_EQ(ui.saveFile(save), QString());
    ASSERT_TRUE(seen.found);
    EXPECT_EQ(seen.message, save.message);
    EXPECT_EQ(seen.folder, start);

    OpenRequest open;
    open.title = QStringLiteral("Locate");
    open.message = QStringLiteral("Find \u201CClaim.pdf\u201D.");
    open.folder = start;
    seen = {};
    readAndCancel(seen);
    EXPECT_TRUE(ui.openFiles(open).isEmpty());
    ASSERT_TRUE(seen.found);
    EXPECT_EQ(seen.message, open.message);
    EXPECT_EQ(seen.folder, start);
}

}  // namespace
}  // namespace plenwick::app
