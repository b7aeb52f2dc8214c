#include <archive.h>
#include <archive_entry.h>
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

// Compresses bytes with gzip alone (no tar around them).
std::string gzip(std::string_view bytes) {
    archive* a = archive_write_new();
    archive_write_add_filter_gzip(a);
    archive_write_set_format_raw(a);
    std::string out;
    archive_write_open(
        a, &out, nullptr,
        [](archive*, void* user, const void* data, std::size_t n) -> la_ssize_t {
            static_cast<std::string*>(user)->append(static_cast<const char*>(data), n);
            return static_cast<la_ssize_t>(n);
        },
        nullptr);
    archive_entry* entry = archive_entry_new();
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_write_header(a, entry);
    archive_write_data(a, bytes.data(), bytes.size());
    archive_entry_free(entry);
    archive_write_close(a);
    archive_write_free(a);
    return out;
}

// An uncompressed tar of one file, for truncation.
std::string plain_tar(const std::string& name, const std::string& content) {
    archive* a = archive_write_new();
    archive_write_set_format_ustar(a);
    std::string out;
    archive_write_open(
        a, &out, nullptr,
        [](archive*, void* user, const void* data, std::size_t n) -> la_ssize_t {
            static_cast<std::string*>(user)->append(static_cast<const char*>(data), n);
            return static_cast<la_ssize_t>(n);
        },
        nullptr);
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, name.c_str());
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    archive_entry_set_size(entry, static_cast<la_int64_t>(content.size()));
    archive_write_header(a, entry);
    archive_write_data(a, content.data(), content.size());
    archive_entry_free(entry);
    archive_write_close(a);
    archive_write_free(a);
    return out;
}

struct RefusalCase {
    const char* name;
    std::string archive;
    std::optional<std::string> error;  // exact text where it is ours
};

TEST(UnpackBundle, RefusesHostileAndBrokenArchives) {
    const Entry index{Entry::File, "index.html", "<html>"};
    std::string corrupt = testing::good_bundle();
    for (std::size_t i = 12; i < corrupt.size() - 8; i += 7) corrupt[i] = static_cast<char>(corrupt[i] ^ 0x5a);
    const std::string big(20000, 'x');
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
        EXPECT_FALSE(fs::exists(dir.path() / "x")) << c.name;
    }
}

TEST(UnpackBundle, WritesFilesAndDirectoriesAndSkipsEverythingElse) {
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
    EXPECT_EQ(read_text(dir.path() / "a/b/c.txt"), "c");
    EXPECT_EQ(read_text(dir.path() / "assets" / (std::string(150, 'n') + ".js")), "long");
    EXPECT_TRUE(fs::is_directory(dir.path() / "empty"));
    for (const char* skipped : {"link", "assets/up", "hard", "fifo", "null"})
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / skipped))) << skipped;
}

TEST(UnpackBundle, StoredPermissionsAreNotApplied) {
    // An archive that marks its file set-uid and world-writable.
    archive* a = archive_write_new();
    archive_write_add_filter_gzip(a);
    archive_write_set_format_pax_restricted(a);
    std::string out;
    archive_write_open(
        a, &out, nullptr,
        [](archive*, void* user, const void* data, std::size_t n) -> la_ssize_t {
            static_cast<std::string*>(user)->append(static_cast<const char*>(data), n);
            return static_cast<la_ssize_t>(n);
        },
        nullptr);
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, "index.html");
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 04777);
    archive_entry_set_size(entry, 2);
    archive_write_header(a, entry);
    archive_write_data(a, "hi", 2);
    archive_entry_free(entry);
    archive_write_close(a);
    archive_write_free(a);

    TempDir dir;
    ASSERT_TRUE(unpack_bundle(as_bytes(out), dir.path()));
    struct stat info{};
    ASSERT_EQ(::stat((dir.path() / "index.html").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 04000, 0u);
    EXPECT_EQ(info.st_mode & 0111, 0u);
}

}  // namespace
}  // namespace vesko::ota
