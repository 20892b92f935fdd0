// The file panels as the user sees them: the message of the request and the
// folder they start in, for save and open panels alike.
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <unistd.h>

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

// Names typed into the Add Documents panel are all handed on, in the order
// typed, a symbolic link that leads back to itself among them (the panel's
// list does not show it), so that adding says what each one is; typed
// alone, it is not refused by the panel as "not found".
TEST(FilePanels, EveryNameTypedIsHandedOn) {
    QTemporaryDir folder;
    const QString dir = QDir(folder.path()).absolutePath();
    for (const char* name : {"a.pdf", "b.pdf"}) {
        QFile f(dir + QLatin1Char('/') + QLatin1String(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("%PDF-1.4\n");
    }
    ASSERT_EQ(::symlink("loop.pdf", QFile::encodeName(dir + QStringLiteral("/loop.pdf")).constData()), 0);
    QtUiServices ui([] { return nullptr; });
    OpenRequest open;
    open.title = QStringLiteral("Add Documents");
    open.multiple = true;
    open.folder = dir;
    open.nameFilters = {QStringLiteral("PDFs and images (*.pdf)"), QStringLiteral("All files (*)")};

    const struct {
        QString typed;
        QStringList expected;
    } cases[] = {
        {QStringLiteral("\"a.pdf\" \"loop.pdf\" \"b.pdf\""), {"a.pdf", "loop.pdf", "b.pdf"}},
        {QStringLiteral("loop.pdf"), {"loop.pdf"}},
        {QStringLiteral("\"b.pdf\" \"a.pdf\""), {"b.pdf", "a.pdf"}},
    };
    for (const auto& c : cases) {
        QStringList warned;  // a message box over the panel, closed
        QTimer timer;
        int tries = 0;
        bool sent = false;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                    warned << box->text();
                    box->done(QMessageBox::Ok);
                    return;
                }
            }
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* panel = qobject_cast<QFileDialog*>(w);
                if (!panel || !panel->isVisible()) continue;
                if (!warned.isEmpty()) {
                    panel->reject();
                    return;
                }
                auto* edit = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                if (!edit || sent) return;
                // Let the panel list the folder first, as a user would.
                if (tries++ < 10) return;
                edit->setText(c.typed);
                sent = true;
                // The panel's own accept, as its Open button, once this tick
                // is over (a warning it shows runs an event loop of its own).
                QMetaObject::invokeMethod(
                    panel, [panel] { static_cast<QDialog*>(panel)->accept(); }, Qt::QueuedConnection);
                return;
            }
        });
        timer.start(20);
        const QStringList chosen = ui.openFiles(open);
        timer.stop();
        QStringList expected;
        for (const QString& name : c.expected) expected << dir + QLatin1Char('/') + name;
        EXPECT_EQ(chosen, expected) << c.typed.toStdString();
        EXPECT_TRUE(warned.isEmpty()) << warned.join(QLatin1Char(' ')).toStdString();
    }
}

}  // namespace
}  // namespace plenwick::app
