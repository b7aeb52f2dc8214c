/*
 * Checks the launcher from its pure parts up to its files: how the stem, entry text, display name
 * and data directory are derived, then what registration writes to disk. The file tests share a
 * fixture that points the home directory at a fresh temporary folder, so the real one is never
 * touched. They judge whether a file was rewritten by ageing its modification time and comparing
 * it after the next run.
 */
#include "lib/launcher.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "lib/tray_images.hpp"

namespace vesko {
namespace {

namespace fs = std::filesystem;

// Only the last extension is cut, and a leading dot starts a name, not an extension, so ".hidden"
// stays whole while "..x" leaves ".". A byte that is not UTF-8 becomes U+FFFD. A path with no
// usable file name, including "..", falls back to "vesko".
TEST(ExecutableStem, IsTheFileStemOfTheExecutablesName) {
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {"/opt/vesko/vesko", "vesko"},
        {"/tmp/.mount_x/usr/bin/vesko-dev", "vesko-dev"},
        {"/home/ann/Vesko.img", "Vesko"},
        {"/usr/bin/vesko.tar.gz", "vesko.tar"},
        {"/usr/bin/.hidden", ".hidden"},
        {"/usr/bin/..x", "."},
        {"/usr/bin/trailing.", "trailing"},
        {"plain", "plain"},
        {"/usr/bin/ves\xffko", "ves\xef\xbf\xbdko"},
        {"/usr/bin/", "vesko"},
        {"/usr/bin/..", "vesko"},
        {"", "vesko"},
        {std::nullopt, "vesko"},
    };
    for (const auto& [path, stem] : cases) {
        EXPECT_EQ(executable_stem_of(path ? std::optional<std::string_view>(*path) : std::nullopt), stem)
            << (path ? *path : "(no path)");
    }
    // This is the name of the running test program, so renaming that program means changing the
    // text here.
    EXPECT_EQ(executable_stem(), "vesko_desktop_tests");
}

TEST(LauncherEntry, HasTheNineLinesAndTheDisplayNameRule) {
    EXPECT_EQ(launcher_entry("vesko", "/home/ann/Apps/Vesko 1.img", "/home/ann/.local/share/icons/vesko.png"),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Vesko\n"
              "Comment=AI teammates with their own computer\n"
              "Exec=\"/home/ann/Apps/Vesko 1.img\"\n"
              "Icon=/home/ann/.local/share/icons/vesko.png\n"
              "StartupWMClass=vesko\n"
              "Categories=Office;\n"
              "Terminal=false\n");
    // The byte 0xc3 opens a two-byte sequence that "(" cannot continue, so it alone is replaced
    // and the bracket survives; 0xff can never occur in UTF-8.
    EXPECT_NE(launcher_entry("v", "/a\xc3(b", "/i\xff").find("Exec=\"/a\xef\xbf\xbd(b\"\nIcon=/i\xef\xbf\xbd\n"),
              std::string::npos);

    // Only a stem ending in exactly "-dev" gets the longer name: case counts, the hyphen is
    // required, and "vesko-dev2" does not end in it.
    const std::pair<std::string, std::string> names[] = {
        {"vesko-dev", "Vesko Dev"}, {"-dev", "Vesko Dev"}, {"vesko-DEV", "Vesko"},
        {"dev", "Vesko"},           {"vesko", "Vesko"},    {"vesko-dev2", "Vesko"},
    };
    for (const auto& [stem, name] : names) EXPECT_EQ(launcher_display_name(stem), name) << stem;
}

// A relative or empty XDG_DATA_HOME is passed over as if unset. HOME is treated differently: when
// set but empty it still counts and yields the relative ".local/share"; only an unset HOME leaves
// no base at all.
TEST(LauncherDataBase, PrefersAnAbsoluteXdgDataHomeThenHome) {
    struct Case {
        std::optional<std::string> xdg, home;
        std::optional<fs::path> base;
    };
    const Case cases[] = {
        {"/data", "/home/ann", fs::path("/data")},
        {"relative/data", "/home/ann", fs::path("/home/ann/.local/share")},
        {"", "/home/ann", fs::path("/home/ann/.local/share")},
        {std::nullopt, "", fs::path(".local/share")},
        {"relative", std::nullopt, std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(launcher_data_base({"/x.img", c.xdg, c.home}), c.base)
            << c.xdg.value_or("(unset)") << " " << c.home.value_or("(unset)");
    }
}

class LauncherFiles : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vesko-launcher-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        // The fields are the image path, XDG_DATA_HOME and HOME. With the middle one unset, the
        // data directory follows from HOME, which is what base() below assumes.
        env_ = {"/apps/Vesko.img", std::nullopt, root_.string()};
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path base() const { return root_ / ".local/share"; }
    fs::path icon() const { return base() / "icons/hicolor/256x256/apps/vesko.png"; }
    fs::path entry() const { return base() / "applications/vesko.desktop"; }

    std::string run() {
        std::ostringstream warnings;
        register_desktop_launcher(env_, "vesko", warnings);
        return warnings.str();
    }
    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Sets a file's modification time into the past, so that a rewrite shows.
    static fs::file_time_type age(const fs::path& path) {
        // A full day back keeps a rewrite from landing on the same timestamp. The time is read
        // back from the file because the file system may round what was set.
        const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24);
        fs::last_write_time(path, old);
        return fs::last_write_time(path);
    }

    fs::path root_;
    LauncherEnv env_;
};

TEST_F(LauncherFiles, WritesTheIconAndEntryOnceAndRewritesOnlyWhatChanged) {
    EXPECT_EQ(run(), "");
    const std::string icon_bytes = read(icon());
    EXPECT_EQ(icon_bytes, std::string(LAUNCHER_ICON.begin(), LAUNCHER_ICON.end()));
    EXPECT_EQ(read(entry()), launcher_entry("vesko", "/apps/Vesko.img", icon().string()));

    const auto icon_time = age(icon());
    const auto entry_time = age(entry());
    EXPECT_EQ(run(), "");
    EXPECT_EQ(fs::last_write_time(icon()), icon_time);
    EXPECT_EQ(fs::last_write_time(entry()), entry_time);

    // The image path appears in the entry's Exec line but has no part in the icon, so this one
    // change must rewrite the entry and leave the icon's aged time alone.
    env_.appimage = "/moved/Vesko.img";
    EXPECT_EQ(run(), "");
    EXPECT_EQ(fs::last_write_time(icon()), icon_time);
    EXPECT_NE(fs::last_write_time(entry()), entry_time);
    EXPECT_NE(read(entry()).find("Exec=\"/moved/Vesko.img\"\n"), std::string::npos);

    // A damaged icon is written again.
    std::ofstream(icon(), std::ios::trunc) << "not a picture";
    EXPECT_EQ(run(), "");
    EXPECT_EQ(read(icon()), icon_bytes);
}

TEST_F(LauncherFiles, WritesNothingOutsideAnImageOrWithoutADataDirectory) {
    env_.appimage.reset();
    EXPECT_EQ(run(), "");
    // A relative XDG_DATA_HOME with no HOME gives no data directory, so even a valid image path
    // writes nothing.
    env_ = {"/apps/Vesko.img", "relative", std::nullopt};
    EXPECT_EQ(run(), "");
    EXPECT_TRUE(fs::is_empty(root_));
}

// An image path that is set but empty differs from one that is unset: the first registers with an
// empty Exec, the second does nothing.
TEST_F(LauncherFiles, AnEmptyImagePathStillRegisters) {
    env_.appimage = "";
    EXPECT_EQ(run(), "");
    EXPECT_NE(read(entry()).find("\nExec=\"\"\n"), std::string::npos);
}

TEST_F(LauncherFiles, AnIconThatCannotBeWrittenGivesOneWarningAndNoEntry) {
    fs::create_directories(base());
    // A plain file named "icons" keeps the icon's parent folders from being created. The missing
    // entry at the end shows that a failed icon stops the registration before the entry is
    // written.
    std::ofstream(base() / "icons") << "a file where a folder belongs";
    const std::string warnings = run();
    EXPECT_TRUE(warnings.starts_with("vesko: could not register the desktop launcher: ")) << warnings;
    EXPECT_TRUE(warnings.ends_with(")\n")) << warnings;
    EXPECT_EQ(std::count(warnings.begin(), warnings.end(), '\n'), 1);
    EXPECT_FALSE(fs::exists(entry()));
}

TEST(WriteIfChanged, ReportsTheSystemsErrorWithItsNumber) {
    char pattern[] = "/tmp/vesko-write-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path root = pattern;
    const std::uint8_t bytes[] = {1, 2, 3};
    // The folders a and b do not exist yet, so success here also shows that missing parents are
    // created.
    EXPECT_TRUE(write_if_changed(root / "a/b/c.bin", bytes));
    EXPECT_EQ(fs::file_size(root / "a/b/c.bin"), 3u);
    // A folder where the file should be: the read fails, and so does the write.
    fs::create_directories(root / "dir.bin");
    // 21 is EISDIR on Linux, and the wording is the system's own text for it.
    EXPECT_EQ(write_if_changed(root / "dir.bin", bytes), std::unexpected(std::string("Is a directory (os error 21)")));
    fs::remove_all(root);
}

}  // namespace
}  // namespace vesko
