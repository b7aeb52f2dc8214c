/*
 * Checks the directory lookups against an environment held in a map, so the expected paths do not
 * depend on the variables of the machine that runs the tests. The first two tests build a lookup
 * with fake(), pass it in and compare an optional path, where nullopt means that no usable
 * directory was found. The account lookup reads the real machine, so its test accepts a missing
 * result.
 */
#include <gtest/gtest.h>

#include <map>

#include "base/xdg.hpp"

namespace vesko::base {
namespace {

Getenv fake(std::map<std::string, std::string> vars) {
    return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
        auto it = vars.find(std::string(name));
        // A missing variable gives nullopt while one set to "" gives an empty string, so the rows
        // can tell unset from empty.
        if (it == vars.end()) return std::nullopt;
        return it->second;
    };
}

using Path = std::optional<std::filesystem::path>;

TEST(Xdg, DataHomePrefersAnAbsoluteXdgDataHome) {
    struct Row {
        std::map<std::string, std::string> env;
        Path data;
        Path data_or_account;
    };
    const Path account = std::filesystem::path("/home/from-passwd");
    for (const Row& row : {
             Row{{{"XDG_DATA_HOME", "/x/data"}, {"HOME", "/home/u"}}, "/x/data", "/x/data"},
             Row{{{"XDG_DATA_HOME", "relative/data"}, {"HOME", "/home/u"}}, "/home/u/.local/share",
                 "/home/u/.local/share"},
             Row{{{"XDG_DATA_HOME", ""}, {"HOME", "/home/u"}}, "/home/u/.local/share", "/home/u/.local/share"},
             Row{{{"XDG_DATA_HOME", "/x/data"}}, "/x/data", "/x/data"},
             Row{{}, std::nullopt, "/home/from-passwd/.local/share"},
             Row{{{"HOME", ""}}, std::nullopt, "/home/from-passwd/.local/share"},
         }) {
        EXPECT_EQ(data_home(fake(row.env)), row.data);
        EXPECT_EQ(data_home_or_account_home(fake(row.env), [&] { return account; }), row.data_or_account);
    }
    // With no variable and no account home there is nothing left to build a path from.
    EXPECT_EQ(data_home_or_account_home(fake({}), [] { return Path(); }), std::nullopt);
}

TEST(Xdg, CacheHomeAndRuntimeDir) {
    EXPECT_EQ(cache_home(fake({{"XDG_CACHE_HOME", "/c"}, {"HOME", "/h"}})), "/c");
    EXPECT_EQ(cache_home(fake({{"XDG_CACHE_HOME", "c"}, {"HOME", "/h"}})), "/h/.cache");
    EXPECT_EQ(cache_home(fake({})), std::nullopt);
    EXPECT_EQ(runtime_dir(fake({{"XDG_RUNTIME_DIR", "/run/user/1000"}})), "/run/user/1000");
    // A relative value gives no directory at all, and no default is expected in its place.
    EXPECT_EQ(runtime_dir(fake({{"XDG_RUNTIME_DIR", "run"}})), std::nullopt);
    EXPECT_EQ(runtime_dir(fake({})), std::nullopt);
}

TEST(Xdg, AccountHomeComesFromTheUserDatabase) {
    // The build machine's own account; only checks that the lookup works and is absolute.
    auto home = account_home();
    if (home) {
        EXPECT_TRUE(home->is_absolute()) << *home;
    }
}

}  // namespace
}  // namespace vesko::base
