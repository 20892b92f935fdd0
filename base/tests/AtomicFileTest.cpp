#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/AtomicFile.h"

using namespace base;
namespace fs = std::filesystem;

namespace {

fs::path freshDir(const char* name) {
    const fs::path dir = fs::path(PLENWICK_TEST_TMP) / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

std::string contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::size_t entries(const fs::path& dir) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

}  // namespace

TEST(AtomicFile, WritesAndReplaces) {
    const fs::path dir = freshDir("atomic-write");
    const fs::path file = dir / "out.plenwick";
    ASSERT_TRUE(writeFileAtomically(file, "first"));
    EXPECT_EQ(contents(file), "first");
    ::chmod(file.c_str(), 0640);
    ASSERT_TRUE(writeFileAtomically(file, std::string("second\0with nul", 15)));
    EXPECT_EQ(contents(file), std::string("second\0with nul", 15));
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_TRUE(writeFileAtomically(file, ""));
    EXPECT_EQ(contents(file), "");
    EXPECT_EQ(entries(dir), 1u);  // no temporary file left behind
}

TEST(AtomicFile, ReplacesTheFileBehindASymbolicLink) {
    const fs::path dir = freshDir("atomic-link");
    ASSERT_TRUE(writeFileAtomically(dir / "real", "old"));
    fs::create_symlink("real", dir / "link");
    ASSERT_TRUE(writeFileAtomically(dir / "link", "new"));
    EXPECT_TRUE(fs::is_symlink(dir / "link"));
    EXPECT_EQ(contents(dir / "real"), "new");
    EXPECT_EQ(entries(dir), 2u);
}

// A link to a file that does not exist yet is followed as a link to one that
// does: the file it names is made, and the link stays. (Writing over the
// link's own name once failed after the whole file was made, blaming
// "another program".) A chain of links is followed; a loop is refused with
// its reason before anything is written.
TEST(AtomicFile, WritesTheFileABrokenSymbolicLinkNames) {
    const fs::path dir = freshDir("atomic-broken-link");
    fs::create_directories(dir / "sub");
    fs::create_symlink("sub/made.pdf", dir / "link");
    fs::create_symlink("link", dir / "chain");
    fs::create_symlink((dir / "sub" / "other.pdf").string(), dir / "absolute");
    for (AtomicFile::Temporary temporary : {AtomicFile::Temporary::unnamedWhereAllowed, AtomicFile::Temporary::named}) {
        for (const char* name : {"link", "chain", "absolute"}) {
            SCOPED_TRACE(name);
            fs::remove(dir / "sub" / "made.pdf");
            fs::remove(dir / "sub" / "other.pdf");
            AtomicFile f(dir / name, temporary);
            ASSERT_TRUE(f.ok()) << f.error();
            ASSERT_FALSE(f.write("new").has_value());
            const auto committed = f.commit();
            ASSERT_FALSE(committed.has_value()) << *committed;
            EXPECT_TRUE(fs::is_symlink(dir / name));
            EXPECT_EQ(contents(dir / name), "new");
        }
    }
    EXPECT_EQ(entries(dir), 4u);
    EXPECT_EQ(entries(dir / "sub"), 1u);  // the last one made, no temporary file

    fs::create_symlink("loop-b", dir / "loop-a");
    fs::create_symlink("loop-a", dir / "loop-b");
    EXPECT_EQ(notAFile(dir / "loop-a"), "a symbolic link that leads back to itself");
    const auto written = writeFileAtomically(dir / "loop-a", "data");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "\u201cloop-a\u201d is a symbolic link that leads back to itself, not a regular file.");
    EXPECT_TRUE(fs::is_symlink(dir / "loop-a"));
}

// A link that cannot be written through is refused with what it is, under
// the name given: a chain of 45 links is no loop, a loop may pass through a
// folder's link, and a link into a folder that is not there names the link,
// not the name it points to.
TEST(AtomicFile, SaysWhatALinkThatCannotBeWrittenThroughIs) {
    const fs::path dir = freshDir("atomic-link-words");
    ASSERT_TRUE(writeFileAtomically(dir / "end.pdf", "old"));
    fs::create_symlink("end.pdf", dir / "c0");
    for (int i = 1; i <= 45; ++i) fs::create_symlink("c" + std::to_string(i - 1), dir / ("c" + std::to_string(i)));
    fs::create_symlink("looped", dir / "looped");
    fs::create_symlink("twice/twice", dir / "twice");
    fs::create_symlink("nowhere/made.pdf", dir / "dangling.pdf");
    struct Case {
        fs::path path;
        std::string error;
    };
    const std::vector<Case> cases = {
        {dir / "c45", "\u201cc45\u201d is a chain of more than 40 symbolic links, not a regular file."},
        {dir / "c30", ""},  // within what the system follows: written
        {dir / "looped", "\u201clooped\u201d is a symbolic link that leads back to itself, not a regular file."},
        {dir / "twice" / "x.pdf", "\u201cx.pdf\u201d is a symbolic link that leads back to itself, not a regular file."},
        {dir / "dangling.pdf",
         "\u201cdangling.pdf\u201d is a symbolic link into a folder that doesn\u2019t exist, not a regular file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        const auto written = writeFileAtomically(c.path, "new");
        EXPECT_EQ(written ? std::string() : written.error(), c.error);
    }
    EXPECT_EQ(contents(dir / "end.pdf"), "new");
    EXPECT_TRUE(fs::is_symlink(dir / "c45"));
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
}

TEST(AtomicFile, FailuresLeaveTheOldFileAndNoTemporaryFile) {
    const fs::path dir = freshDir("atomic-fail");

    // The rename fails: the target is a folder.
    fs::create_directories(dir / "folder.plenwick" / "inside");
    auto written = writeFileAtomically(dir / "folder.plenwick", "data");
    ASSERT_FALSE(written);
    EXPECT_NE(written.error().find("folder.plenwick"), std::string::npos) << written.error();
    EXPECT_TRUE(fs::is_directory(dir / "folder.plenwick" / "inside"));
    EXPECT_EQ(entries(dir), 1u);

    // The folder does not exist.
    written = writeFileAtomically(dir / "missing" / "x.plenwick", "data");
    ASSERT_FALSE(written);
    EXPECT_NE(written.error().find("x.plenwick"), std::string::npos) << written.error();

    // The write fails half way (file size limit): the old file stays whole.
    const fs::path file = dir / "keep.plenwick";
    ASSERT_TRUE(writeFileAtomically(file, "old contents"));
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 100;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    written = writeFileAtomically(file, std::string(10000, 'x'));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    ASSERT_FALSE(written);
    EXPECT_EQ(contents(file), "old contents");
    EXPECT_EQ(entries(dir), 2u);  // the folder and keep.plenwick
}

TEST(AtomicFile, UncommittedFileIsRemoved) {
    const fs::path dir = freshDir("atomic-abandon");
    fs::path temp;
    {
        AtomicFile f(dir / "x.pdf");
        ASSERT_TRUE(f.ok()) << f.error();
        temp = f.temporaryPath();
        EXPECT_EQ(f.write("partial"), std::nullopt);
        EXPECT_TRUE(fs::exists(temp));
        // Unnamed while it is written (this file system allows it): a process
        // killed now leaves nothing in the folder.
        EXPECT_EQ(temp.parent_path(), "/proc/self/fd");
        EXPECT_EQ(entries(dir), 0u);
    }
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_FALSE(fs::exists(dir / "x.pdf"));
    EXPECT_EQ(entries(dir), 0u);

    // A writer that fills the temporary file by name.
    AtomicFile g(dir / "y.pdf");
    ASSERT_TRUE(g.ok());
    std::ofstream(g.temporaryPath(), std::ios::binary) << "by name";
    EXPECT_EQ(g.commit(), std::nullopt);
    EXPECT_TRUE(g.commit().has_value());  // only once
    EXPECT_EQ(contents(dir / "y.pdf"), "by name");
    EXPECT_EQ(entries(dir), 1u);
}

// An unnamed file takes a hidden name to be saved: when another writer of the
// same target in this process holds the first one, it takes the next.
TEST(AtomicFile, AnUnnamedFileIsSavedWhileItsHiddenNameIsTaken) {
    const fs::path dir = freshDir("atomic-hidden-name");
    const fs::path target = dir / "x.pdf";
    AtomicFile named(target, AtomicFile::Temporary::named);
    ASSERT_TRUE(named.ok()) << named.error();
    AtomicFile unnamed(target);
    ASSERT_TRUE(unnamed.ok()) << unnamed.error();
    ASSERT_EQ(unnamed.temporaryPath().parent_path(), "/proc/self/fd");
    EXPECT_EQ(unnamed.write("bundle"), std::nullopt);
    EXPECT_EQ(unnamed.commit(), std::nullopt);
    EXPECT_EQ(contents(target), "bundle");
    EXPECT_TRUE(fs::exists(named.temporaryPath())) << "the other writer's file is left alone";
}

// Without O_TMPFILE the temporary file has a name from the start: one that
// the next writer of the same target removes once its process is gone (a
// build killed with SIGKILL), and only then.
TEST(AtomicFile, NamedTemporaryFilesOfKilledWritersAreRemoved) {
    const fs::path dir = freshDir("atomic-named");
    const fs::path target = dir / "x.pdf";
    {
        AtomicFile f(target, AtomicFile::Temporary::named);
        ASSERT_TRUE(f.ok()) << f.error();
        EXPECT_EQ(f.temporaryPath(), dir / (".x.pdf.plenwick-tmp-" + std::to_string(::getpid())));
        // A second writer of the same target in the same process.
        AtomicFile g(target, AtomicFile::Temporary::named);
        ASSERT_TRUE(g.ok()) << g.error();
        EXPECT_NE(g.temporaryPath(), f.temporaryPath());
        EXPECT_EQ(f.write("bundle"), std::nullopt);
        EXPECT_EQ(f.commit(), std::nullopt);
    }
    EXPECT_EQ(contents(target), "bundle");
    EXPECT_EQ(entries(dir), 1u);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        AtomicFile f(target, AtomicFile::Temporary::named);
        if (f.ok()) f.write("half a bundle");
        ::raise(SIGKILL);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    const fs::path left = dir / (".x.pdf.plenwick-tmp-" + std::to_string(child));
    ASSERT_TRUE(fs::exists(left));
    // Another target's leftover, and one whose process still runs, stay.
    const fs::path other = dir / (".y.pdf.plenwick-tmp-" + std::to_string(child));
    const fs::path running = dir / ".x.pdf.plenwick-tmp-1";
    std::ofstream(other) << "y";
    std::ofstream(running) << "1";

    AtomicFile next(target);
    ASSERT_TRUE(next.ok());
    EXPECT_FALSE(fs::exists(left));
    EXPECT_TRUE(fs::exists(other));
    EXPECT_TRUE(fs::exists(running));
    EXPECT_EQ(contents(target), "bundle");
}

// A file that another program puts or changes at the target while the new
// one is written is kept; the new file goes nowhere.
TEST(AtomicFile, AFileChangedAtTheTargetMeanwhileIsKept) {
    struct Case {
        const char* name;
        bool existed;                          // a file stood there at the start
        std::function<void(const fs::path&)> change;
    };
    const std::vector<Case> cases = {
        {"put where there was none", false, [](const fs::path& p) { std::ofstream(p) << "theirs"; }},
        {"replaced by another file", true,
         [](const fs::path& p) {
             std::ofstream(p.string() + ".new") << "theirs";
             fs::rename(p.string() + ".new", p);
         }},
        {"written in place", true, [](const fs::path& p) { std::ofstream(p) << "theirs"; }},
    };
    for (const Case& c : cases) {
        for (AtomicFile::Temporary temporary : {AtomicFile::Temporary::unnamedWhereAllowed, AtomicFile::Temporary::named}) {
            SCOPED_TRACE(c.name);
            const fs::path dir = freshDir("atomic-changed");
            const fs::path target = dir / "x.pdf";
            if (c.existed) std::ofstream(target) << "old contents";
            AtomicFile f(target, temporary);
            ASSERT_TRUE(f.ok());
            ASSERT_EQ(f.write("ours"), std::nullopt);
            c.change(target);
            const auto error = f.commit();
            ASSERT_TRUE(error);
            EXPECT_EQ(*error,
                      "\u201cx.pdf\u201d was written by another program while the new file was being made. That "
                      "program\u2019s file was left as it is.");
            EXPECT_EQ(contents(target), "theirs");
            EXPECT_EQ(entries(dir), 1u);
        }
    }
}

// A target that exists and is not a regular file (a named pipe, a device, a
// socket, a folder, or a link to one) is refused before anything is written,
// and stays as it was; a name without a file is refused with its reason.
TEST(AtomicFile, RefusesTargetsThatAreNoRegularFile) {
    const fs::path dir = freshDir("atomic-special");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    fs::create_symlink("pipe", dir / "to-pipe");
    fs::create_directories(dir / "folder");
    struct Case {
        fs::path target;
        fs::file_type type;  // what stays at the target
        std::string error;
    };
    const std::vector<Case> cases = {
        {dir / "pipe", fs::file_type::fifo,
         "\u201cpipe\u201d is a named pipe, not a regular file."},
        {dir / "to-pipe", fs::file_type::fifo,
         "\u201cto-pipe\u201d is a named pipe, not a regular file."},
        {"/dev/null", fs::file_type::character,
         "\u201cnull\u201d is a device, not a regular file."},
        {dir / "folder", fs::file_type::directory,
         "\u201cfolder\u201d is a folder, not a regular file."},
        {dir / "folder/", fs::file_type::directory,
         "\u201c" + (dir / "folder/").string() + "\u201d names a folder, not a file."},
        {"", fs::file_type::not_found, "No file name was given."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target.string());
        for (AtomicFile::Temporary temporary : {AtomicFile::Temporary::unnamedWhereAllowed, AtomicFile::Temporary::named}) {
            AtomicFile f(c.target, temporary);
            EXPECT_FALSE(f.ok());
            EXPECT_EQ(f.error(), c.error);
            EXPECT_TRUE(f.commit().has_value());
        }
        const auto written = writeFileAtomically(c.target, "data");
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error(), c.error);
        if (!c.target.empty()) {
            EXPECT_EQ(fs::status(c.target).type(), c.type);
        }
    }
    EXPECT_TRUE(fs::is_symlink(dir / "to-pipe"));
    EXPECT_EQ(entries(dir), 3u);  // no temporary file beside them
    EXPECT_EQ(notAFile(dir / "pipe"), "a named pipe");
    EXPECT_EQ(notAFile(dir / "absent"), std::nullopt);
}

// A link's own "..", reached through a linked folder, is the kernel's: the
// folder the link really lies in, not the one its path names.
TEST(AtomicFile, FollowsALinkThroughALinkedFolderAsTheKernelDoes) {
    const fs::path root = fs::temp_directory_path() / ("atomic-dotdot-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "real" / "sub");
    { std::ofstream(root / "real" / "x.pdf") << "old"; }
    fs::create_directory_symlink(root / "real" / "sub", root / "linked");
    fs::create_symlink("../x.pdf", root / "real" / "sub" / "t.pdf");
    {
        base::AtomicFile f(root / "linked" / "t.pdf");
        ASSERT_FALSE(f.write("new"));
        ASSERT_FALSE(f.commit());
    }
    std::ifstream in(root / "real" / "x.pdf");
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "new");
    EXPECT_FALSE(fs::exists(root / "x.pdf")) << "written beside the linked folder";
    EXPECT_TRUE(fs::is_symlink(root / "real" / "sub" / "t.pdf"));
    fs::remove_all(root);
}
