/*
 * Checks that `has_gpu_render_node` reports a render node only when the given directory lists one,
 * by building a small directory for each case in place of the real device directory.
 */
#include "framework/engine_settings.hpp"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using vesko::fw::has_gpu_render_node;

TEST(EngineSettings, FindsAGpuRenderNodeOnlyWhereOneIsListed) {
    struct Case {
        const char* name;
        std::vector<std::string> entries;  // empty with `exists` false: no directory at all
        bool exists;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"no directory", {}, false, false},
        {"an empty directory", {}, true, false},
        {"a display card without a render node", {"card0", "by-path"}, true, false},
        {"a render node", {"card0", "renderD128"}, true, true},
        {"a second render node alone", {"renderD129"}, true, true},
    };
    // The process id keeps test processes that run at the same time out of each other's directory.
    const fs::path base = fs::temp_directory_path() / ("vesko-dri-" + std::to_string(::getpid()));
    for (const auto& c : cases) {
        // Each case starts from nothing; otherwise `renderD128` from one case would still be there
        // in the next.
        fs::remove_all(base);
        if (c.exists) {
            fs::create_directories(base);
            // Ordinary files are enough here, because the expected answers depend on the names of
            // the entries.
            for (const auto& entry : c.entries) std::ofstream(base / entry).put('\n');
        }
        EXPECT_EQ(has_gpu_render_node(base), c.expected) << c.name;
    }
    fs::remove_all(base);
}
