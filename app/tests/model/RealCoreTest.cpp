// The model with the real core: the first preview of a fresh model, and
// renders running side by side giving the same bytes as one after another.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

#include "app/backend/CoreBackend.h"
#include "app/model/AppModel.h"
#include "samples/SampleBundles.h"
#include "support/Fakes.h"

namespace plenwick::app {
namespace {

using namespace std::chrono_literals;

// Copies each sample's bytes into a shared, immutable string under its document id. Building from
// an iterator pair keeps any zero bytes inside a PDF, where a C string would end early.
Sources sourcesOf(const SampleBundles::Sample& sample) {
    Sources out;
    for (const auto& [id, bytes] : sample.sources) out[id] = std::make_shared<const std::string>(bytes.begin(), bytes.end());
    return out;
}

// A file that cannot be opened reads as empty, the same as an empty one, so two missing files
// compare equal. Tests comparing outputs need a separate check that something was written.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(RealCore, FreshModelWritesOnlyPreviewTwoAndItIsClean) {
    QTemporaryDir folder;
    auto timers = std::make_shared<test::FakeTimers>();
    AppServices s;
    s.build = makeCoreBuildBackend();
    s.timers = timers;
    s.settings = std::make_shared<test::FakeSettings>();
    s.previewFolder = folder.path() + "/PlenwickPreview";
    AppModel model(true, s);
    // Timers move only by this call; the wait that follows is for the real rendering work.
    timers->advance(350ms);
    ASSERT_TRUE(model.waitForIdle(60000));
    ASSERT_FALSE(model.error());
    // The whole listing is compared, so a leftover or additional file fails the test just as a
    // missing preview does.
    EXPECT_EQ(QDir(model.previewFolder()).entryList(QDir::Files), QStringList{"preview-2.pdf"});
    QProcess qpdf;
    // Needs the qpdf program on the PATH: if it cannot start, the wait below returns false. Its
    // check exits with 0 only when it finds neither errors nor warnings.
    qpdf.start("qpdf", {"--check", model.previewFolder() + "/preview-2.pdf"});
    ASSERT_TRUE(qpdf.waitForFinished(60000));
    EXPECT_EQ(qpdf.exitCode(), 0) << qpdf.readAllStandardOutput().toStdString();
    ASSERT_TRUE(model.plan());
    EXPECT_EQ(model.plan()->coverPage, 0);
}

TEST(RealCore, RendersSideBySideMatchRendersOneAfterAnother) {
    QTemporaryDir folder;
    auto backend = makeCoreBuildBackend();
    const SampleBundles::Sample samples[] = {SampleBundles::courtBundle(), SampleBundles::exhibitBinder()};
    // A failed ASSERT leaves only this lambda, not the test. Both threads call it on the one
    // shared backend, but each call has its own copy of the sources and its own output path.
    auto build = [&](int i, const QString& path) {
        auto outcome = backend->build(samples[i].project, sourcesOf(samples[i]), path, false, {}, std::nullopt);
        ASSERT_TRUE(outcome.has_value()) << outcome.error().description.toStdString();
    };
    build(0, folder.path() + "/a1.pdf");
    build(1, folder.path() + "/b1.pdf");
    std::thread ta([&] { build(0, folder.path() + "/a2.pdf"); });
    std::thread tb([&] { build(1, folder.path() + "/b2.pdf"); });
    ta.join();
    tb.join();
    EXPECT_EQ(readAll(folder.path() + "/a1.pdf"), readAll(folder.path() + "/a2.pdf"));
    EXPECT_EQ(readAll(folder.path() + "/b1.pdf"), readAll(folder.path() + "/b2.pdf"));
    // Guards the comparisons above, which two empty results would satisfy.
    EXPECT_FALSE(readAll(folder.path() + "/a1.pdf").isEmpty());
}

// The backend's build is given the project file: a bundle is never written
// over it, nor over a document named relative to its folder, wherever the
// application runs from.
TEST(RealCore, BuildsNeverWriteOverTheProjectOrItsDocuments) {
    QTemporaryDir folder;
    const QString project = folder.path() + "/proj/p.plenwick";
    QDir().mkpath(folder.path() + "/proj");
    auto sample = SampleBundles::courtBundle();
    BundleDocument& first = sample.project.sections[0].documents[0];
    // A relative path, which has to resolve against the project's folder to be recognised as the
    // 0001.pdf written there below.
    first.path = "0001.pdf";
    for (const QString& name : {project, folder.path() + "/proj/0001.pdf"}) {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("mine");
    }
    const Sources sources = sourcesOf(sample);
    auto backend = makeCoreBuildBackend();
    for (const QString& target : {project, folder.path() + "/proj/0001.pdf"}) {
        SCOPED_TRACE(target.toStdString());
        auto outcome = backend->build(sample.project, sources, target, false, {}, project);
        ASSERT_FALSE(outcome.has_value());
        // Matching the end of the message shows that the name was refused, not that the build
        // failed for some other reason.
        EXPECT_TRUE(outcome.error().description.endsWith(QStringLiteral("Choose another name.")))
            << outcome.error().description.toStdString();
        EXPECT_EQ(readAll(target), QByteArray("mine"));
    }
    // Same project, sources and folder with a free name: the build succeeds, so the refusals above
    // came from the target alone.
    EXPECT_TRUE(backend->build(sample.project, sources, folder.path() + "/proj/b.pdf", false, {}, project));
}

TEST(RealCore, AbsurdPageCountIsABuildErrorNotACrash) {
    BundleProject p;
    BundleDocument d;
    d.pageCount = 1'000'000;
    // Two documents of 1,000,000 pages claim 2,000,000 together, with no sources behind them. The
    // copies share an id, so the second is given its own.
    p.sections[0].documents = {d, d};
    p.sections[0].documents[1].id = Uuid::random();
    QTemporaryDir folder;
    auto outcome = makeCoreBuildBackend()->build(p, {}, folder.path() + "/x.pdf", false, {}, std::nullopt);
    ASSERT_FALSE(outcome.has_value());
    EXPECT_FALSE(outcome.error().description.isEmpty());
}

}  // namespace
}  // namespace plenwick::app
