// The opener's programs, with stand-in `xdg-open` and `gio` scripts first on PATH: each records
// the arguments it was given, one line per start.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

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
    // The stand-in cannot end before the test lets it go, so an answer at all means the search
    // stopped while the opener was still running. Were the search to wait for the opener's end,
    // the watchdog lets it go and the test fails instead of hanging.
    const fs::path go = dir_ / "go";
    program("xdg-open", "while [ ! -e '" + go.string() + "' ]; do /bin/sleep 0.01; done\necho ended >> '" +
                            record_.string() + "'");
    program("gio", "exit 0");
    auto launched = std::async(std::launch::async, [] { return launch_first(opener_commands("https://example.com/"), 200ms); });
    const bool answered = launched.wait_for(60s) == std::future_status::ready;
    std::ofstream(go).close();
    EXPECT_TRUE(answered) << "the search waited for the opener to end";
    EXPECT_TRUE(launched.get());

    // Once let go it ends on its own; gio was never tried.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (recorded().find("ended") == std::string::npos && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(recorded(), "xdg-open [https://example.com/]\nended\n");
}

}  // namespace
}  // namespace vesko::fw
