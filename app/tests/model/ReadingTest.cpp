// Files are read off the window's thread: the window keeps taking events
// while they are read, the model takes each file's outcome on its own thread
// in the order the files were given, and a Cancel or a quit stops the
// reading after the files being read.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include "DocumentHarness.h"

namespace plenwick::app::test {
namespace {

// Takes events until `done` holds (ten seconds at most).
bool takeEventsUntil(const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > 10000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

struct SlowHarness {
    std::shared_ptr<SlowSources> reader = std::make_shared<SlowSources>(makeCoreSourceBackend());
    DocHarness h{true, reader};
    QStringList pdfs(int n, const QString& stem = QStringLiteral("doc")) {
        QStringList out;
        for (int i = 1; i <= n; ++i) out << h.writePdf(stem + QString::number(i) + QStringLiteral(".pdf"), i, i);
        return out;
    }
};

// The files are let one at a time by a timer of the window's thread: a
// reading that held that thread would never be let go on.
TEST(Reading, TheWindowsThreadTakesEventsWhileFilesAreRead) {
    SlowHarness s;
    const QStringList paths = s.pdfs(3);
    int ticks = 0;
    QTimer tick;
    tick.setInterval(20);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        ++ticks;
        s.reader->let(QStringLiteral("doc%1.pdf").arg(ticks));
    });
    tick.start();
    QElapsedTimer call;
    call.start();
    s.h.m().addDocuments(paths);
    EXPECT_LT(call.elapsed(), 1000) << "adding returns before the files are read";
    EXPECT_TRUE(s.reader->finished().isEmpty());
    EXPECT_EQ(s.h.m().project().documentCount(), 0);
    ASSERT_TRUE(takeEventsUntil([&] { return s.h.m().project().documentCount() == 3 && !s.h.ui->working(); }));
    EXPECT_GE(ticks, 3);
    EXPECT_EQ(s.h.titles_(), (std::vector<std::string>{"doc1", "doc2", "doc3"}));
    EXPECT_EQ(s.h.ui->announced, QStringList{"Added 3 documents"});
}

}  // namespace
}  // namespace plenwick::app::test
