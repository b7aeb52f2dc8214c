// The opener's programs, with stand-in `xdg-open` and `gio` scripts first on PATH: each records
// the arguments it was given, one line per start.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "framework/plugins/opener.hpp"

namespace vesko::fw {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class FakeOpeners : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("vesko-opener-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        record_ = dir_ / "record";
        const char* path = std::getenv("PATH");
        saved_path_ = path != nullptr ? path : "";
        // Only the stand-ins are found (the shell's printf and echo are built in).
        setenv("PATH", dir_.c_str(), 1);
    }
    void TearDown() override {
        setenv("PATH", saved_path_.c_str(), 1);
        fs::remove_all(dir_);
    }

    // A stand-in that records "name arg1 arg2 …" and then runs `then` (an exit or a wait).
    void program(const std::string& name, const std::string& then) {
        fs::path file = dir_ / name;
        std::ofstream(file) << "#!/bin/sh\nprintf '%s' '" << name << "' >> '" << record_.string()
                            << "'\nfor a in \"$@\"; do printf ' [%s]' \"$a\" >> '" << record_.string()
                            << "'; done\necho >> '" << record_.string() << "'\n" << then << "\n";
        fs::permissions(file, fs::perms::owner_all);
    }
    std::string recorded() const {
        std::ifstream in(record_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path dir_;
    fs::path record_;
    std::string saved_path_;
};

TEST_F(FakeOpeners, TheFirstProgramThatSucceedsEndsTheSearch) {
    program("xdg-open", "exit 0");
    program("gio", "exit 0");
    const std::string url = "https://example.com/a b;$(x)";
    ASSERT_TRUE(launch_first(opener_commands(url), 2s));
    EXPECT_EQ(recorded(), "xdg-open [https://example.com/a b;$(x)]\n");
}

TEST_F(FakeOpeners, AFailureFallsBackToGio) {
    program("xdg-open", "exit 4");
    program("gio", "exit 0");
    ASSERT_TRUE(launch_first(opener_commands("mailto:a@example.com"), 2s));
    EXPECT_EQ(recorded(), "xdg-open [mailto:a@example.com]\ngio [open] [mailto:a@example.com]\n");
}

TEST_F(FakeOpeners, EveryFailureIsNamed) {
    program("xdg-open", "exit 4");
    auto launched = launch_first(opener_commands("https://example.com/"), 2s);
    ASSERT_FALSE(launched);
    EXPECT_EQ(launched.error(), "xdg-open: exited with 4; gio open: not found");
}

TEST_F(FakeOpeners, AnOpenerStillRunningHasTheLink) {
    program("xdg-open", "exec /bin/sleep 1 >/dev/null 2>&1");
    auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(launch_first(opener_commands("https://example.com/"), 200ms));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1500ms);
    EXPECT_EQ(recorded(), "xdg-open [https://example.com/]\n");  // gio was not tried
}

}  // namespace
}  // namespace vesko::fw
