/*
 * Builds archives in memory, unpacks them into temporary directories and checks both the returned
 * result and what is on disk afterwards. One test goes through a table of archives that must be
 * refused, another mixes wanted and skipped entry kinds in one archive, and the last looks at the
 * permission bits of a written file. Each unpacking gets a fresh directory, so no case sees the
 * files of another.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "fixtures.hpp"
#include "ota/ota.hpp"

namespace vesko::ota {
namespace {

namespace fs = std::filesystem;
using testing::Entry;
using testing::TempDir;
using testing::as_bytes;
using testing::make_tar_gz;
using testing::read_text;

// Gzip alone around `bytes`, no tar headers.
std::string gzip(const std::string& bytes) { return testing::make_archive(testing::ArchiveForm::Gzip, {{Entry::File, "", bytes}}); }

// An uncompressed tar of one file, for truncation.
std::string plain_tar(const std::string& name, const std::string& content) {
    return testing::make_archive(testing::ArchiveForm::Tar, {{Entry::File, name, content}});
}

// Where the error is nullopt, the text may come from the archive library, so the test only asks
// that it is not empty.
struct RefusalCase {
    const char* name;
    std::string archive;
    std::optional<std::string> error;  // exact text where it is ours
};

TEST(UnpackBundle, RefusesHostileAndBrokenArchives) {
    const Entry index{Entry::File, "index.html", "<html>"};
    std::string corrupt = testing::good_bundle();
    // Flips bits in every seventh byte, starting past the 10-byte fixed gzip header and stopping
    // before the 8-byte trailer. The data still looks like gzip, so the damage has to be found
    // while decompressing.
    for (std::size_t i = 12; i < corrupt.size() - 8; i += 7) corrupt[i] = static_cast<char>(corrupt[i] ^ 0x5a);
    const std::string big(20000, 'x');
    // Cut to 512 + 6000 bytes below, this keeps one header block and 6000 of the 20000 content
    // bytes: the entry is announced properly and then its data runs out.
    std::string tar = plain_tar("index.html", big);
    const std::vector<RefusalCase> cases = {
        {"parent", make_tar_gz({index, {Entry::File, "../x", "evil"}}), "unsafe path in the bundle: ../x"},
        {"absolute", make_tar_gz({index, {Entry::File, "/etc/x", "evil"}}), "unsafe path in the bundle: /etc/x"},
        {"inner parent", make_tar_gz({index, {Entry::File, "a/../../x", "evil"}}), "unsafe path in the bundle: a/../../x"},
        {"symlink with unsafe name", make_tar_gz({index, {Entry::Symlink, "../x", "/etc/passwd"}}),
         "unsafe path in the bundle: ../x"},
        {"directory with unsafe name", make_tar_gz({index, {Entry::Dir, "../d", ""}}), "unsafe path in the bundle: ../d/"},
        {"corrupt gzip", corrupt, std::nullopt},
        {"truncated tar", gzip(tar.substr(0, 512 + 6000)), std::nullopt},
        {"not gzip at all", tar, std::nullopt},
        {"empty input", "", std::nullopt},
    };
    for (const auto& c : cases) {
        // Unpacked one level down, so that an escape would still land inside the temporary tree.
        TempDir dir;
        fs::create_directory(dir.path() / "t");
        auto result = unpack_bundle(as_bytes(c.archive), dir.path() / "t");
        ASSERT_FALSE(result) << c.name;
        EXPECT_FALSE(result.error().empty()) << c.name;
        if (c.error) {
            EXPECT_EQ(result.error(), *c.error) << c.name;
        }
        // Taken from t, both ../x and a/../../x come out as x beside it, so this is where such an
        // escape would show.
        EXPECT_FALSE(fs::exists(dir.path() / "x")) << c.name;
    }
}

TEST(UnpackBundle, WritesFilesAndDirectoriesAndSkipsEverythingElse) {
    // The first symlink points at a name in here that is never created, so it would dangle if it
    // were written.
    TempDir outside;
    const std::string archive = make_tar_gz({
        {Entry::Dir, "./", ""},
        {Entry::File, "./index.html", "<html>ok</html>"},
        {Entry::File, "assets/deep/app.js", "js"},  // parents created without a directory entry
        {Entry::Dir, "empty", ""},
        {Entry::Symlink, "link", (outside.path() / "target").string()},
        {Entry::Symlink, "assets/up", "../.."},
        {Entry::Hardlink, "hard", "index.html"},
        {Entry::Fifo, "fifo", ""},
        {Entry::CharDevice, "null", ""},
        {Entry::File, "a//b/./c.txt", "c"},
        {Entry::File, "assets/" + std::string(150, 'n') + ".js", "long"},  // an extended header names it
    });
    TempDir dir;
    auto result = unpack_bundle(as_bytes(archive), dir.path());
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(read_text(dir.path() / "index.html"), "<html>ok</html>");
    EXPECT_EQ(read_text(dir.path() / "assets/deep/app.js"), "js");
    // Stored as a//b/./c.txt: the empty and "." components are dropped on the way.
    EXPECT_EQ(read_text(dir.path() / "a/b/c.txt"), "c");
    // At 150 characters plus the suffix, the file name exceeds the 100-byte name field of a tar
    // header.
    EXPECT_EQ(read_text(dir.path() / "assets" / (std::string(150, 'n') + ".js")), "long");
    EXPECT_TRUE(fs::is_directory(dir.path() / "empty"));
    // symlink_status examines the link itself. A plain exists() follows links and would report a
    // dangling one as absent, hiding a link that was wrongly created.
    for (const char* skipped : {"link", "assets/up", "hard", "fifo", "null"})
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / skipped))) << skipped;
}

TEST(UnpackBundle, StoredPermissionsAreNotApplied) {
    // An archive that marks its file set-uid and world-writable.
    const std::string out = make_tar_gz({{Entry::File, "index.html", "hi", 04777}});

    TempDir dir;
    ASSERT_TRUE(unpack_bundle(as_bytes(out), dir.path()));
    struct stat info{};
    ASSERT_EQ(::stat((dir.path() / "index.html").c_str(), &info), 0);
    // The stored mode 04777 would set both the set-uid bit and the execute bits checked next.
    // Write bits are not checked, since they depend on the umask of the test process.
    EXPECT_EQ(info.st_mode & 04000, 0u);
    EXPECT_EQ(info.st_mode & 0111, 0u);
}

}  // namespace
}  // namespace vesko::ota
