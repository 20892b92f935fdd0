/*
 * Checks on a real file system that a file is either replaced whole or left as it was.
 * writeFileAtomically is tested for contents, permissions, symbolic links and failures, and
 * AtomicFile for its steps of opening, filling and committing a temporary file. Both report
 * success as nullopt and failure as a value. Each test works in its own folder and counts the
 * entries there, so a leftover temporary file shows up as a wrong count.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "model/AtomicFile.h"

using namespace plenwick;
namespace fs = std::filesystem;

namespace {

// Whatever an earlier run left is deleted first, since the tests count entries. The names must
// differ between tests, or one could wipe another's folder.
fs::path freshDir(const char* name) {
    const fs::path dir = fs::path(PLENWICK_TEST_TMP) / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Binary mode keeps the bytes as they are. A file that cannot be opened also gives an empty
// string, so an empty result does not prove that the file exists.
std::string contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Counts one level only, with files, links and folders alike.
std::size_t entries(const fs::path& dir) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

}  // namespace

TEST(AtomicFile, WritesAndReplaces) {
    const fs::path dir = freshDir("atomic-write");
    const fs::path file = dir / "out.plenwick";
    ASSERT_EQ(writeFileAtomically(file, "first"), std::nullopt);
    EXPECT_EQ(contents(file), "first");
    ::chmod(file.c_str(), 0640);
    // The length is given because a string built from the literal alone would end at the nul: 6 +
    // 1 + 8 = 15 bytes.
    ASSERT_EQ(writeFileAtomically(file, std::string("second\0with nul", 15)), std::nullopt);
    EXPECT_EQ(contents(file), std::string("second\0with nul", 15));
    // The mode 0640 set on the old file must carry over to the one that replaces it.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_EQ(writeFileAtomically(file, ""), std::nullopt);
    EXPECT_EQ(contents(file), "");
    EXPECT_EQ(entries(dir), 1u);  // no temporary file left behind
}

TEST(AtomicFile, ReplacesTheFileBehindASymbolicLink) {
    const fs::path dir = freshDir("atomic-link");
    ASSERT_EQ(writeFileAtomically(dir / "real", "old"), std::nullopt);
    // The target is relative and is resolved from the link's own folder. Renaming onto the link's
    // path would replace the link itself, which the checks below rule out.
    fs::create_symlink("real", dir / "link");
    ASSERT_EQ(writeFileAtomically(dir / "link", "new"), std::nullopt);
    EXPECT_TRUE(fs::is_symlink(dir / "link"));
    EXPECT_EQ(contents(dir / "real"), "new");
    EXPECT_EQ(entries(dir), 2u);
}

TEST(AtomicFile, FailuresLeaveTheOldFileAndNoTemporaryFile) {
    const fs::path dir = freshDir("atomic-fail");

    // The rename fails: the target is a folder.
    fs::create_directories(dir / "folder.plenwick" / "inside");
    auto err = writeFileAtomically(dir / "folder.plenwick", "data");
    ASSERT_TRUE(err);
    EXPECT_NE(err->find("folder.plenwick"), std::string::npos) << *err;
    EXPECT_TRUE(fs::is_directory(dir / "folder.plenwick" / "inside"));
    EXPECT_EQ(entries(dir), 1u);

    // The folder does not exist.
    err = writeFileAtomically(dir / "missing" / "x.plenwick", "data");
    ASSERT_TRUE(err);
    EXPECT_NE(err->find("x.plenwick"), std::string::npos) << *err;

    // The write fails half way (file size limit): the old file stays whole.
    const fs::path file = dir / "keep.plenwick";
    ASSERT_EQ(writeFileAtomically(file, "old contents"), std::nullopt);
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // The default action of SIGXFSZ ends the process. When it is ignored, a write past the limit
    // fails with an error instead.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered, so the process may raise it again. Of the 10000 bytes at
    // most 100 fit.
    small.rlim_cur = 100;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    err = writeFileAtomically(file, std::string(10000, 'x'));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // Limit and handler apply to the whole process, so both are restored before the next ASSERT,
    // which could leave the test early.
    std::signal(SIGXFSZ, oldHandler);
    ASSERT_TRUE(err);
    EXPECT_EQ(contents(file), "old contents");
    EXPECT_EQ(entries(dir), 2u);  // the folder and keep.plenwick
}

TEST(AtomicFile, UncommittedFileIsRemoved) {
    const fs::path dir = freshDir("atomic-abandon");
    fs::path temp;
    {
        AtomicFile f(dir / "x.pdf");
        ASSERT_TRUE(f.ok()) << f.error();
        // Copied out so that the path can still be checked after f is destroyed at the end of the
        // block without a commit.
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
    // The stream is a temporary object, destroyed at the end of this statement, so its bytes are
    // flushed and closed before commit runs.
    std::ofstream(g.temporaryPath(), std::ios::binary) << "by name";
    EXPECT_EQ(g.commit(), std::nullopt);
    EXPECT_TRUE(g.commit().has_value());  // only once
    EXPECT_EQ(contents(dir / "y.pdf"), "by name");
    EXPECT_EQ(entries(dir), 1u);
}
