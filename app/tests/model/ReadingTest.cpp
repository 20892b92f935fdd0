// Files are read off the window's thread: the window keeps taking events
// while they are read, the model takes each file's outcome on its own thread
// in the order the files were given, and a Cancel or a quit stops the
// reading after the files being read.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <thread>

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

// Files read out of order (the last ones first) are taken in the order
// given: the progress waits for the first, and the documents keep the order.
TEST(Reading, OutcomesAreTakenInTheOrderGiven) {
    SlowHarness s;
    s.h.m().addDocuments(s.pdfs(4));
    EXPECT_TRUE(s.h.m().reading());
    for (const char* name : {"doc4.pdf", "doc3.pdf", "doc2.pdf"}) s.reader->let(QString::fromLatin1(name));
    ASSERT_TRUE(takeEventsUntil([&] { return s.reader->finished().size() == 3; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(s.h.ui->work, QStringList{"begin Adding 4 documents\u2026 (4)"}) << "nothing taken before the first";
    EXPECT_EQ(s.h.m().project().documentCount(), 0);
    s.reader->let(QStringLiteral("doc1.pdf"));
    ASSERT_TRUE(s.h.m().waitForReading(10000));
    EXPECT_EQ(s.h.ui->work, (QStringList{"begin Adding 4 documents\u2026 (4)", "1", "2", "3", "4", "end"}));
    EXPECT_EQ(s.h.titles_(), (std::vector<std::string>{"doc1", "doc2", "doc3", "doc4"}));
}

// A Cancel stops after the files being read (the readers take no other):
// those are added, and one sentence says which and that the rest were not.
// Opening a project stopped so opens nothing.
TEST(Reading, CancelStopsAfterTheFilesBeingRead) {
    {
        SlowHarness s;
        s.h.m().addDocuments(s.pdfs(7));
        ASSERT_TRUE(takeEventsUntil([&] { return s.reader->started().size() == int(AppModel::kReadThreads); }));
        ASSERT_TRUE(s.h.ui->cancelWork);
        s.h.ui->cancelWork();
        s.reader->letAll();
        ASSERT_TRUE(s.h.m().waitForReading(10000));
        EXPECT_EQ(s.reader->started().size(), 4) << "no file begun after the Cancel";
        EXPECT_EQ(s.h.titles_(), (std::vector<std::string>{"doc1", "doc2", "doc3", "doc4"}));
        ASSERT_EQ(s.h.ui->informed.size(), 1u);
        EXPECT_EQ(s.h.ui->informed[0].title, QStringLiteral("Adding stopped"));
        EXPECT_EQ(s.h.ui->informed[0].message,
                  QStringLiteral("Adding was stopped: “doc1.pdf”, “doc2.pdf”, “doc3.pdf” and “doc4.pdf” were added; "
                                 "the other 3 files weren’t."));
        EXPECT_FALSE(s.h.m().error());
        EXPECT_EQ(s.h.ui->announced, (QStringList{"Added 4 documents", s.h.ui->informed[0].message}));
        EXPECT_TRUE(s.h.ui->work.endsWith(QStringLiteral("end")));

    }
    {
        // A project of six documents, opened over a reader that waits.
        SlowHarness first;
        first.reader->letAll();
        first.h.m().addDocuments(first.pdfs(6));
        ASSERT_TRUE(first.h.m().waitForReading(10000));
        first.h.ui->saveAnswers.push_back(first.h.path(QStringLiteral("case.plenwick")));
        ASSERT_TRUE(first.h.m().saveProject());

        SlowHarness s;
        const BundleProject before = s.h.m().project();
        s.h.m().openProject(first.h.path(QStringLiteral("case.plenwick")));
        ASSERT_TRUE(takeEventsUntil([&] { return s.reader->started().size() == int(AppModel::kReadThreads); }));
        s.h.ui->cancelWork();
        s.reader->letAll();
        ASSERT_TRUE(s.h.m().waitForReading(10000));
        EXPECT_EQ(s.h.m().project(), before) << "the bundle on screen stays";
        EXPECT_FALSE(s.h.m().projectPath());
        ASSERT_EQ(s.h.ui->informed.size(), 1u);
        EXPECT_EQ(s.h.ui->informed[0].title, QStringLiteral("Opening stopped"));
        EXPECT_EQ(s.h.ui->informed[0].message,
                  QStringLiteral("“case.plenwick” wasn’t opened: reading its documents was stopped. The bundle on "
                                 "screen is as it was."));
    }
}

// Reading again, stopped by a Cancel: the documents not yet read keep their
// bytes and dates, and the notice counts them.
TEST(Reading, ReadingAgainStoppedSaysWhatWasNotChecked) {
    SlowHarness s;
    const QStringList paths = s.pdfs(6);
    s.reader->letAll();
    s.h.m().addDocuments(paths);
    ASSERT_TRUE(s.h.m().waitForReading(10000));
    const auto added = s.h.docs();
    const Sources bytesBefore = s.h.m().sources();
    for (int i = 1; i <= 6; ++i) {
        s.h.writePdf(QStringLiteral("doc%1.pdf").arg(i), 1, 20 + i);
        DocHarness::setModified(paths[i - 1], 1700000000 + i);
    }

    // The bundle in a model over a reader that waits.
    auto slow = std::make_shared<SlowSources>(makeCoreSourceBackend());
    DocHarness h(true, slow);
    h.m().loadBundle(s.h.m().project(), s.h.m().sources());
    h.m().refreshDocuments();
    ASSERT_TRUE(takeEventsUntil([&] { return slow->started().size() == int(AppModel::kReadThreads); }));
    h.ui->cancelWork();
    slow->letAll();
    ASSERT_TRUE(h.m().waitForReading(10000));
    EXPECT_EQ(h.m().notice(),
              QStringLiteral("4 documents changed and were read again. Reading was stopped: 2 documents weren’t "
                             "checked."));
    const auto docs = h.docs();
    ASSERT_EQ(docs.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        const bool read = i < 4;
        EXPECT_EQ(docs[i].pageCount, read ? 1 : added[i].pageCount) << i;
        EXPECT_EQ(docs[i].modified != added[i].modified, read) << i;
        EXPECT_EQ(h.m().sources().at(docs[i].id) != bytesBefore.at(docs[i].id), read) << i;
    }
    EXPECT_TRUE(h.m().missing().empty());
}

// What changes the documents while files are read waits or drops the
// reading, and never loses or reorders a file: an add asked for meanwhile
// comes after, in order; edits made meanwhile stay; another bundle drops
// what was being read for the one before; a quit stops the readers after
// their files, and nothing is taken.
TEST(Reading, WhatHappensMeanwhile) {
    {
        SlowHarness s;
        const QStringList paths = s.pdfs(4);
        s.h.m().addDocuments(paths.mid(0, 2));
        s.h.m().addDocuments(paths.mid(2, 1));  // a drop meanwhile
        BundleProject edited = s.h.m().project();
        edited.cover.title = "Smith v Jones";
        s.h.m().setProject(edited);  // an edit meanwhile
        s.h.m().addDocuments(paths.mid(3, 1));
        ASSERT_TRUE(takeEventsUntil([&] { return s.reader->started().size() == 2; }));
        QThread::msleep(50);
        EXPECT_EQ(s.reader->started().size(), 2) << "one reading at a time";
        s.reader->letAll();
        ASSERT_TRUE(s.h.m().waitForReading(10000));
        EXPECT_EQ(s.h.titles_(), (std::vector<std::string>{"doc1", "doc2", "doc3", "doc4"}));
        EXPECT_EQ(s.h.m().project().cover.title, "Smith v Jones");
    }
    {
        SlowHarness s;
        s.h.m().addDocuments(s.pdfs(2));
        s.h.m().newBundle();  // unedited: no question
        EXPECT_FALSE(s.h.m().reading());
        EXPECT_TRUE(s.h.ui->work.endsWith(QStringLiteral("end")));
        s.reader->letAll();
        ASSERT_TRUE(s.h.m().waitForReading(10000));
        EXPECT_EQ(s.h.m().project().documentCount(), 0) << "nothing read for the bundle before is taken";
    }
    {
        SlowHarness s;
        s.h.m().addDocuments(s.pdfs(6));
        ASSERT_TRUE(takeEventsUntil([&] { return s.reader->started().size() == int(AppModel::kReadThreads); }));
        s.h.m().beginQuitting();
        EXPECT_FALSE(s.h.m().reading());
        EXPECT_FALSE(s.h.m().waitForIdle(100)) << "the readers still read their files";
        s.reader->letAll();
        ASSERT_TRUE(s.h.m().waitForIdle(10000)) << "no reader left running";
        EXPECT_EQ(s.reader->started().size(), 4) << "no file begun after the quit";
        EXPECT_EQ(s.h.m().project().documentCount(), 0);
    }
    {
        // The model closed while its readers read: they end first.
        SlowHarness s;
        s.h.m().addDocuments(s.pdfs(2));
        ASSERT_TRUE(takeEventsUntil([&] { return s.reader->started().size() == 2; }));
        std::thread letter([reader = s.reader] {
            QThread::msleep(100);
            reader->letAll();
        });
        s.h.model.reset();
        letter.join();
        EXPECT_EQ(s.reader->finished().size(), 2);
        QCoreApplication::processEvents();  // their outcomes find no model
    }
}

}  // namespace
}  // namespace plenwick::app::test
