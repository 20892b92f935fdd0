#pragma once
// A model over the real source backend, with real files in a scratch folder.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "app/backend/CoreBackend.h"
#include "app/model/AppModel.h"
#include "samples/SampleDocs.h"
#include "support/Fakes.h"

namespace plenwick::app::test {

struct DocHarness {
    QTemporaryDir dir;
    std::shared_ptr<FakeTimers> timers = std::make_shared<FakeTimers>();
    std::shared_ptr<FakeBuildBackend> build = std::make_shared<FakeBuildBackend>();
    std::shared_ptr<FakeUi> ui = std::make_shared<FakeUi>();
    std::shared_ptr<FakeSettings> settings = std::make_shared<FakeSettings>();
    std::shared_ptr<CountingSources> sources = std::make_shared<CountingSources>(makeCoreSourceBackend());
    std::shared_ptr<FakeTitles> titles = std::make_shared<FakeTitles>();
    std::unique_ptr<AppModel> model;

    // `reader` in place of the counting reader (a slow one, say).
    explicit DocHarness(bool persist = true, std::shared_ptr<CountingSources> reader = nullptr) {
        if (reader) sources = std::move(reader);
        AppServices s;
        s.build = build;
        s.sources = sources;
        s.ui = ui;
        s.timers = timers;
        s.settings = settings;
        s.titles = titles;
        s.previewFolder = dir.path() + QStringLiteral("/PlenwickPreview");
        model = std::make_unique<AppModel>(persist, s);
    }

    AppModel& m() { return *model; }
    QString path(const QString& name) const { return dir.path() + QLatin1Char('/') + name; }

    QString writeBytes(const QString& name, const QByteArray& bytes) {
        const QString p = path(name);
        QDir().mkpath(QFileInfo(p).absolutePath());
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        return p;
    }
    static QByteArray pdfBytes(int pages, int seed = 1) {
        const auto b = SampleDocs::pdf("Doc", "DOC-" + std::to_string(seed), pages, SampleDocs::Style::letter,
                                       Size{612, 792}, seed, false);
        return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
    }
    QString writePdf(const QString& name, int pages = 2, int seed = 1) { return writeBytes(name, pdfBytes(pages, seed)); }
    QString writePng(const QString& name) {
        const auto b = SampleDocs::photoPNG(60, 80);  // upright: an upright page
        return writeBytes(name, QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size())));
    }
    // Sets a file's modification time (seconds since the Unix epoch).
    static void setModified(const QString& p, std::int64_t seconds, long nanoseconds = 0) {
        struct timespec times[2];
        times[0].tv_sec = seconds;
        times[0].tv_nsec = nanoseconds;
        times[1] = times[0];
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(p).constData(), times, 0), 0);
    }
    // qpdf --encrypt, written to `out`.
    static void encrypt(const QString& in, const QString& out, const QString& user, const QString& owner,
                        const QStringList& restrictions = {}) {
        QStringList args{QStringLiteral("--encrypt"), user, owner, QStringLiteral("256")};
        args += restrictions;
        args << QStringLiteral("--") << in << out;
        QProcess p;
        p.start(QStringLiteral("qpdf"), args);
        ASSERT_TRUE(p.waitForFinished(30000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    }
    // Page size in points of a PDF's first page, as poppler reads it.
    static QString pageSize(const std::string& pdf) {
        QTemporaryDir d;
        QFile f(d.path() + QStringLiteral("/p.pdf"));
        if (!f.open(QIODevice::WriteOnly)) return {};
        f.write(pdf.data(), static_cast<qsizetype>(pdf.size()));
        f.close();
        QProcess p;
        p.start(QStringLiteral("pdfinfo"), {f.fileName()});
        p.waitForFinished(30000);
        const auto m = QRegularExpression(QStringLiteral("Page size:\\s+([0-9.]+ x [0-9.]+)"))
                           .match(QString::fromUtf8(p.readAllStandardOutput()));
        return m.hasMatch() ? m.captured(1) : QString();
    }

    std::vector<BundleDocument> docs() const { return model->project().documents(); }
    std::vector<std::string> titles_() const {
        std::vector<std::string> out;
        for (const auto& d : docs()) out.push_back(d.title);
        return out;
    }
};

}  // namespace plenwick::app::test
