/*
 * Checks file permissions on a real directory tree and the process's file mask. The fixture sets a
 * known mask and an empty path for each test and puts both back afterwards. One test tightens
 * folders that already exist; the other follows the mask as it is made private and lifted for
 * started programs.
 */
#include "base/file_mask.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace vesko::base {
namespace {

namespace fs = std::filesystem;

mode_t mode_of(const fs::path& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    // lstat describes a link itself rather than its target; the mask drops the file type bits.
    return info.st_mode & 0777;
}

mode_t mask_now() {
    // umask can be read only by setting it, so it is set to 0 for a moment and put back at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

class FileMask : public ::testing::Test {
protected:
    void SetUp() override {
        // With 022 new folders get 0755 and new files 0644, the open modes the tests start from.
        // The mask belongs to the whole process, hence the restore in TearDown.
        before_ = ::umask(022);
        // The process id keeps test processes running side by side apart; remove_all clears what
        // an earlier one with the same id left.
        dir_ = fs::temp_directory_path() / ("vesko-mask-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
    }
    void TearDown() override {
        fs::remove_all(dir_);
        ::umask(before_);
    }
    mode_t before_ = 0;
    fs::path dir_;
};

TEST_F(FileMask, WhatAnOlderRunLeftOpenBecomesTheUsersAlone) {
    fs::create_directories(dir_ / "data/localstorage");
    std::ofstream(dir_ / "data/localstorage/app.localstorage") << "login";
    fs::create_symlink("/etc/passwd", dir_ / "data/link");
    fs::create_directories(dir_ / "cache/inner");
    ASSERT_EQ(mode_of(dir_ / "data/localstorage"), 0755u);
    ASSERT_EQ(mode_of(dir_ / "data/localstorage/app.localstorage"), 0644u);
    // Recorded before make_private runs, so that a change made through the link would show.
    const mode_t target = mode_of("/etc/passwd");

    make_private(dir_ / "data", true);
    make_private(dir_ / "cache", false);
    // This folder does not exist yet, so the call has to create it as well.
    make_private(dir_ / "new/folder", true);
    EXPECT_EQ(mode_of(dir_ / "data"), 0700u);
    EXPECT_EQ(mode_of(dir_ / "data/localstorage"), 0700u);
    EXPECT_EQ(mode_of(dir_ / "data/localstorage/app.localstorage"), 0600u);
    EXPECT_EQ(mode_of("/etc/passwd"), target) << "a link is not followed";
    EXPECT_EQ(mode_of(dir_ / "cache"), 0700u);
    EXPECT_EQ(mode_of(dir_ / "cache/inner"), 0755u) << "only the folder itself when its contents are not asked for";
    EXPECT_EQ(mode_of(dir_ / "new/folder"), 0700u);
}

// The order of the steps matters: the first start must run before keep_files_private, which
// changes the mask for the rest of the test.
TEST_F(FileMask, NewFilesArePrivateAndStartedProgramsGetTheUsersMask) {
    // Before the private mask is in force, a start keeps the mask as it is.
    with_started_file_mask([] { EXPECT_EQ(mask_now(), 022u); });
    keep_files_private();
    EXPECT_EQ(mask_now(), PRIVATE_FILE_MASK);
    fs::create_directories(dir_ / "made");
    std::ofstream(dir_ / "made/file") << "x";
    // Folders are requested with 0777 and files with 0666, so 0700 and 0600 show that the group
    // and other bits are taken away.
    EXPECT_EQ(mode_of(dir_ / "made"), 0700u);
    EXPECT_EQ(mode_of(dir_ / "made/file"), 0600u);

    with_started_file_mask([] { EXPECT_EQ(mask_now(), 022u); });
    // The user's mask holds only during the callback; the private one must be back afterwards.
    EXPECT_EQ(mask_now(), PRIVATE_FILE_MASK);
    // A second call does not take the private mask for the user's own.
    keep_files_private();
    // Had the second call stored the mask then in force, the callback would see the private mask
    // instead of 022.
    with_started_file_mask([] { EXPECT_EQ(mask_now(), 022u); });
}

}  // namespace
}  // namespace vesko::base
