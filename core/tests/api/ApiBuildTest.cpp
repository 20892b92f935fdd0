// The facade alone: this test links pw_api and nothing else of the library,
// as the application does.
#include <gtest/gtest.h>

#include <sys/fsuid.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "api/Build.h"
#include "api/SourceLoader.h"
#include "tests/api/ApiTestFiles.h"

// The facade's headers keep the drawing and PDF libraries out of their
// users' translation units.
#if defined(CAIRO_H) || defined(QPDF_HH) || defined(QPDFOBJECTHANDLE_HH) || defined(__POPPLER_GLIB_H__)
#error "a facade header includes qpdf, cairo or poppler"
#endif

using namespace plenwick;
namespace fs = std::filesystem;

namespace {

fs::path scratch(const std::string& name) { return apitest::scratch("api", name); }

using apitest::readAll;

using apitest::pagesOf;

}  // namespace

TEST(ApiBuild, BuildsTheCourtSample) {
    const fs::path dir = scratch("court");
    const api::BuildJob job = api::jobOf(SampleBundles::courtBundle());
    ASSERT_FALSE(job.sources.empty());
    const std::string* firstBytes = job.sources.begin()->second.get();

    std::vector<double> fractions;
    const api::BuildResult built = api::build(job, (dir / "court.pdf").string(), false,
                                              [&](double f) { fractions.push_back(f); });
    ASSERT_TRUE(built.has_value()) << built.error().message;
    const api::BuildOutcome& outcome = built.value();

    EXPECT_GT(outcome.plan.pageCount(), job.project.sourcePageCount());
    EXPECT_EQ(pagesOf(dir / "court.pdf"), outcome.plan.pageCount());
    EXPECT_TRUE(outcome.warnings.empty());
    EXPECT_EQ(outcome.pagesLeftOut, 0);
    EXPECT_EQ(outcome.unsureFields, 0);
    EXPECT_FALSE(outcome.hiddenLayers);
    EXPECT_FALSE(outcome.outline.empty());
    EXPECT_GT(outcome.seconds, 0);
    ASSERT_FALSE(fractions.empty());
    EXPECT_EQ(fractions.back(), 1.0);
    // The job's bytes are the ones the caller holds: shared, not replaced.
    EXPECT_EQ(job.sources.begin()->second.get(), firstBytes);

    // Planning alone gives the plan the build made.
    const api::PlanResult planned = api::plan(job.project);
    ASSERT_TRUE(planned.has_value());
    EXPECT_EQ(planned->pageCount(), outcome.plan.pageCount());
    EXPECT_EQ(planned->warnings, outcome.plan.warnings);

    // The index alone: as many pages as the index layout has.
    EXPECT_TRUE(api::renderIndex(job.project, *planned, (dir / "index.pdf").string()));
    EXPECT_EQ(pagesOf(dir / "index.pdf"), static_cast<std::int64_t>(planned->index.pages.size()));
    // The CSV listing: a header row and one row per document.
    const std::string csv = api::indexCSV(job.project, *planned);
    std::size_t rows = 0;
    for (std::size_t at = csv.find("\r\n"); at != std::string::npos; at = csv.find("\r\n", at + 2)) ++rows;
    EXPECT_EQ(rows, planned->documents.size() + 1);
}

TEST(ApiBuild, FailuresComeBackAsValues) {
    const fs::path dir = scratch("failures");
    const api::BuildJob job = api::jobOf(SampleBundles::courtBundle());

    // A folder that does not exist.
    const fs::path nowhere = dir / "no-such-folder" / "out.pdf";
    const api::Failure noFolder{api::Failure::Kind::cannotWrite,
                                "\u201cout.pdf\u201d can\u2019t be written (no such file or directory)."};
    api::BuildResult result = api::build(job, nowhere.string(), false);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), noFolder);
    EXPECT_EQ(api::renderIndex(job.project, *api::plan(job.project), nowhere.string()).error(), noFolder);

    // Cancelled: the file already there stays as it was, nothing else is left.
    const fs::path target = dir / "bundle.pdf";
    std::ofstream(target) << "old";
    std::stop_source stopped;
    stopped.request_stop();
    result = api::build(job, target.string(), false, {}, stopped.get_token());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), (api::Failure{api::Failure::Kind::cancelled, "Cancelled."}));
    EXPECT_EQ(readAll(target), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

    // A project beyond what a bundle can hold is refused with the planner's
    // sentence, by planning and by building alike.
    api::BuildJob absurd = job;
    absurd.project.sections.front().documents.front().pageCount = 2'000'000;
    const api::PlanResult planned = api::plan(absurd.project);
    ASSERT_FALSE(planned.has_value());
    EXPECT_EQ(planned.error().kind, api::Failure::Kind::refused);
    EXPECT_FALSE(planned.error().message.empty());
    result = api::build(absurd, target.string(), false);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), planned.error());
    EXPECT_EQ(readAll(target), "old");

    // Memory that ran out so far that not even the sentence could be made:
    // what is shown is still a sentence.
    EXPECT_EQ((api::Failure{api::Failure::Kind::outOfMemory, ""}.sentence()),
              "There wasn\u2019t enough memory to make the bundle.");
    EXPECT_EQ(noFolder.sentence(), noFolder.message);
}

TEST(ApiBuild, ADocumentWithoutBytesIsBuiltAsMissing) {
    const fs::path dir = scratch("missing");
    api::BuildJob job = api::jobOf(SampleBundles::courtBundle());
    const BundleDocument gone = job.project.sections.front().documents.front();
    job.sources.erase(gone.id);

    const api::BuildResult built = api::build(job, (dir / "out.pdf").string(), false);
    ASSERT_TRUE(built.has_value()) << built.error().message;
    EXPECT_EQ(built->pagesLeftOut, gone.pageCount);
    ASSERT_EQ(built->warnings.size(), 1u);
    EXPECT_EQ(built->warnings[0].text,
              "\u201c" + gone.title + "\u201d couldn\u2019t be read; its pages are marked missing.");
    EXPECT_EQ(built->warnings[0].kind, Warning::Kind::refused);
    EXPECT_EQ(built->warnings[0].document, std::optional<Uuid>(gone.id));
    EXPECT_EQ(pagesOf(dir / "out.pdf"), built->plan.pageCount());
}

// Every write that fails says why, after the sentence of its own: the
// reason comes from the system.
TEST(ApiBuild, WriteFailuresSayWhy) {
    const fs::path dir = scratch("why");
    const api::BuildJob job = api::jobOf(SampleBundles::courtBundle());
    auto failure = [&](const fs::path& target) {
        const api::BuildResult result = api::build(job, target.string(), false);
        return result.has_value() ? std::string("built") : result.error().message;
    };
    const std::string sentence = "\u201cout.pdf\u201d can\u2019t be ";

    // A folder at the name is refused before anything is written.
    fs::create_directories(dir / "out.pdf" / "inside");
    EXPECT_EQ(failure(dir / "out.pdf"),
              "\u201cout.pdf\u201d is a folder, not a regular file. Choose another name.");
    EXPECT_TRUE(fs::is_directory(dir / "out.pdf" / "inside"));
    fs::remove_all(dir / "out.pdf");

    // A folder this process may not write to (root passes the permission
    // check: it writes as nobody here).
    fs::create_directories(dir / "locked");
    fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    const uid_t fsuid = static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1)));
    if (fsuid == 0) ::setfsuid(65534);
    EXPECT_EQ(failure(dir / "locked" / "out.pdf"), sentence + "written (permission denied).");
    ::setfsuid(fsuid);

    // A full disk and a read-only file system, where this process may mount one.
    const fs::path small = dir / "small";
    fs::create_directories(small);
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
    EXPECT_EQ(failure(small / "out.pdf"), sentence + "written (no space left on device).");
    EXPECT_TRUE(fs::is_empty(small));
    ::umount(small.c_str());
    ASSERT_EQ(::mount("tmpfs", small.c_str(), "tmpfs", MS_RDONLY, "size=64k"), 0);
    EXPECT_EQ(failure(small / "out.pdf"), sentence + "written (read-only file system).");
    ::umount(small.c_str());
}

// The bundle is never written over the project's own files, whoever calls.
TEST(ApiBuild, NeverWritesOverItsOwnFiles) {
    const fs::path dir = scratch("own");
    api::BuildJob job = api::jobOf(SampleBundles::courtBundle());
    BundleDocument& document = job.project.sections.front().documents.front();
    fs::create_directories(dir / "docs");
    std::ofstream(dir / "docs" / "a.pdf") << "source";
    std::ofstream(dir / "case.plenwick") << "project";
    fs::create_symlink("docs/a.pdf", dir / "link.pdf");
    document.path = "docs/a.pdf";  // from the project file's folder
    job.projectFile = (dir / "case.plenwick").string();

    const std::string own = " is one of the bundle\u2019s own documents. Choose another name.";
    const std::vector<std::pair<fs::path, std::string>> cases = {
        {dir / "docs" / "a.pdf", "\u201ca.pdf\u201d" + own},
        {dir / "docs" / ".." / "docs" / "a.pdf", "\u201ca.pdf\u201d" + own},
        {dir / "link.pdf", "\u201clink.pdf\u201d" + own},
        {dir / "case.plenwick", "\u201ccase.plenwick\u201d is the open project file. Choose another name."},
    };
    for (const auto& [target, message] : cases) {
        SCOPED_TRACE(target.string());
        const api::BuildResult result = api::build(job, target.string(), false);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), (api::Failure{api::Failure::Kind::cannotWrite, message}));
        EXPECT_EQ(api::renderIndex(job.project, *api::plan(job.project), target.string(), job.projectFile).error(),
                  (api::Failure{api::Failure::Kind::cannotWrite, message}));
    }
    EXPECT_EQ(readAll(dir / "docs" / "a.pdf"), "source");
    EXPECT_EQ(readAll(dir / "case.plenwick"), "project");
    EXPECT_TRUE(api::build(job, (dir / "bundle.pdf").string(), false).has_value());
}

// A file another program puts at the target while the bundle is built is
// kept: the build fails and its bundle goes nowhere.
TEST(ApiBuild, AFilePutAtTheTargetDuringTheBuildIsKept) {
    for (const bool existed : {false, true}) {
        SCOPED_TRACE(existed ? "replaced" : "new");
        const fs::path dir = scratch("meanwhile");
        const fs::path target = dir / "bundle.pdf";
        if (existed) std::ofstream(target) << "old";
        const api::BuildJob job = api::jobOf(SampleBundles::courtBundle());
        bool put = false;
        auto progress = [&](double) {
            if (put) return;
            put = true;
            std::ofstream(dir / "theirs") << "theirs";
            fs::rename(dir / "theirs", target);
        };
        const api::BuildResult result = api::build(job, target.string(), false, progress);
        ASSERT_TRUE(put);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message,
                  "\u201cbundle.pdf\u201d was written by another program while the new file was being made. That "
                  "program\u2019s file was left as it is.");
        EXPECT_EQ(readAll(target), "theirs");
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    }
}


// A target that is no regular file is refused before anything is read or
// written, by the check and by every build; a name that names no file says so.
// So is a read-only file, kept as its owner's decision, and a loop of links.
TEST(ApiBuild, RefusesTargetsThatAreNoRegularFile) {
    const fs::path dir = scratch("special");
    ASSERT_EQ(::mkfifo((dir / "pipe.pdf").c_str(), 0600), 0);
    std::ofstream(dir / "kept.pdf") << "mine";
    fs::permissions(dir / "kept.pdf", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::create_symlink("loop.pdf", dir / "loop.pdf");
    const api::BuildJob job = api::jobOf(SampleBundles::courtBundle());
    const auto planned = api::plan(job.project);
    ASSERT_TRUE(planned);
    struct Case {
        std::string target, message;
    };
    const std::vector<Case> cases = {
        {(dir / "pipe.pdf").string(), "\u201cpipe.pdf\u201d is a named pipe, not a regular file. Choose another name."},
        {"/dev/null", "\u201cnull\u201d is a device, not a regular file. Choose another name."},
        {dir.string() + "/", "\u201cspecial\u201d is a folder, not a regular file. Choose another name."},
        {(dir / "none").string() + "/", "\u201c" + (dir / "none").string() + "/\u201d names a folder, not a file."},
        {"", "No file name was given."},
        {(dir / "kept.pdf").string(), "\u201ckept.pdf\u201d is read-only. Choose another name."},
        {(dir / "loop.pdf").string(),
         "\u201cloop.pdf\u201d is a symbolic link that leads back to itself, not a regular file. Choose another name."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        const api::Failure refused{api::Failure::Kind::cannotWrite, c.message};
        api::BuildResult result = api::build(job, c.target, false);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), refused);
        EXPECT_EQ(api::renderIndex(job.project, *planned, c.target).error(), refused);
    }
    EXPECT_EQ(fs::status(dir / "pipe.pdf").type(), fs::file_type::fifo);
    EXPECT_EQ(fs::status("/dev/null").type(), fs::file_type::character);
    EXPECT_EQ(readAll(dir / "kept.pdf"), "mine");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 3);
}

namespace {

// The size of the file being written into `folder` by this process (the
// writer's temporary file, unnamed or named), or -1 while there is none.
long long bytesBeingWritten(const fs::path& folder) {
    const std::string prefix = folder.string() + "/";
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
        std::error_code linkError;
        const std::string to = fs::read_symlink(entry.path(), linkError).string();
        if (linkError || to.rfind(prefix, 0) != 0) continue;
        if (to.find(" (deleted)") == std::string::npos && to.find(".plenwick-tmp-") == std::string::npos) continue;
        struct stat st {};
        if (::stat(entry.path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_size;
    }
    return -1;
}

}  // namespace

// A stop asked for while the bundle's file is being written ends the write
// soon after (not when the file is complete): the build answers "cancelled",
// the file that was there stays, and no temporary file is left.
TEST(ApiBuild, AStopDuringTheFinalWriteEndsItAndKeepsTheOldFile) {
    using Clock = std::chrono::steady_clock;
    const fs::path dir = scratch("stopped-write");
    const api::BuildJob job = api::jobOf(SampleBundles::large(25, 2000, Preset::courtBundle));

    // Watches for the first bytes of the file and then, if asked, stops the
    // build; answers how long the file was being written, from its first
    // bytes until it was done with (in place, or removed). What the build
    // frees afterwards is not the write's, and is not counted.
    struct Watch {
        std::atomic<bool> done{false};
        std::optional<Clock::time_point> firstBytes;
        std::optional<Clock::time_point> ended;
    };
    auto buildWatched = [&](const fs::path& target, bool stopAtFirstBytes, Watch& watch) {
        std::stop_source stop;
        std::thread watcher([&] {
            while (!watch.done.load()) {
                const long long size = bytesBeingWritten(dir);
                if (!watch.firstBytes && size > 0) {
                    watch.firstBytes = Clock::now();
                    if (stopAtFirstBytes) stop.request_stop();
                } else if (watch.firstBytes && size < 0) {
                    watch.ended = Clock::now();
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        api::BuildResult result = api::build(job, target.string(), false, {}, stop.get_token());
        const auto returned = Clock::now();
        watch.done = true;
        watcher.join();
        const auto ended = watch.ended.value_or(returned);
        return std::pair{std::move(result), watch.firstBytes ? ended - *watch.firstBytes : Clock::duration{}};
    };

    // A stop that is possible and never asked for changes no byte.
    {
        const api::BuildJob court = api::jobOf(SampleBundles::courtBundle());
        std::stop_source never;
        ASSERT_TRUE(api::build(court, (dir / "plain.pdf").string(), false));
        ASSERT_TRUE(api::build(court, (dir / "watched.pdf").string(), false, {}, never.get_token()));
        EXPECT_TRUE(readAll(dir / "plain.pdf") == readAll(dir / "watched.pdf"));
        fs::remove(dir / "plain.pdf");
        fs::remove(dir / "watched.pdf");
    }

    Watch whole;
    const auto [written, writing] = buildWatched(dir / "whole.pdf", false, whole);
    ASSERT_TRUE(written.has_value());
    ASSERT_TRUE(whole.firstBytes);
    fs::remove(dir / "whole.pdf");

    const fs::path target = dir / "bundle.pdf";
    std::ofstream(target) << "old";
    Watch stopped;
    const auto [result, afterStop] = buildWatched(target, true, stopped);
    ASSERT_TRUE(stopped.firstBytes) << "the write was never seen";
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), (api::Failure{api::Failure::Kind::cancelled, "Cancelled."}));
    EXPECT_EQ(readAll(target), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    EXPECT_EQ(bytesBeingWritten(dir), -1);
    // Well before a whole write's time (generous: a loaded machine).
    EXPECT_LT(afterStop, writing / 2) << std::chrono::duration<double>(afterStop).count() << " s of writing after the stop, "
                                      << std::chrono::duration<double>(writing).count() << " s for a whole write";
}
