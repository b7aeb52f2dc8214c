// A process killed in the middle of writing the record or unpacking a bundle must leave files
// from which the next start serves either the embedded page or a complete bundle.
#include <gtest/gtest.h>

#include <cstdio>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fixtures.hpp"
#include "ota/ota.hpp"

namespace vesko::ota {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::TempDir;
using testing::make_context;
using testing::read_text;

// Runs `work` in a child process and kills it with SIGKILL as soon as `moment` holds (checked
// every 100 microseconds). False when the moment never came within the limit, or the child ended
// before it (its work failed, or finished first), which is said on stderr.
bool kill_when(const std::function<void()>& work, const std::function<bool()>& moment) {
    pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        work();
        ::_exit(0);
    }
    const auto limit = std::chrono::steady_clock::now() + 20s;
    bool came = false;
    int status = 0;
    while (std::chrono::steady_clock::now() < limit) {
        if (moment()) {
            came = true;
            break;
        }
        if (::waitpid(child, &status, WNOHANG) == child) {
            std::fprintf(stderr, "the child ended (status %d) before the moment came\n", status);
            return false;
        }
        ::usleep(100);
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    return came;
}

TEST(Crash, KilledWhileSavingLeavesAValidOrFreshRecord) {
    TempDir dir;
    const fs::path ota_dir = dir.path() / "ota";
    // The rounds share one directory, so each later round starts from whatever the previous kill
    // left behind.
    for (int round = 0; round < 8; ++round) {
        bool came = kill_when(
            [&] {
                auto ota = restore_state_in(make_context("key"), ota_dir);
                for (std::uint64_t i = 0;; ++i) {
                    // The list grows from 0 to 2999 entries and starts over, so records of very
                    // different sizes are being written when the kill comes. The loop has no end
                    // of its own.
                    ota->state.bad.assign(i % 3000, "0.99." + std::to_string(i));
                    save_state(*ota);
                }
            },
            // Kill while a temporary record is being written (or just after).
            [&] { return fs::exists(ota_dir / "state.json.tmp"); });
        ASSERT_TRUE(came);
        // A kill during the very first save can come before any state.json exists, which is
        // acceptable. A file that does exist must parse.
        if (fs::exists(ota_dir / "state.json")) {
            EXPECT_TRUE(parse_saved(read_text(ota_dir / "state.json"))) << "round " << round;
        }
        auto next = restore_state_in(make_context("key"), ota_dir);
        EXPECT_EQ(next->state.fingerprint, build_fingerprint());
        // Without this a leftover temporary file would satisfy the next round's condition at once,
        // before its child had written anything.
        fs::remove(ota_dir / "state.json.tmp");
    }
}

TEST(Crash, KilledWhileUnpackingNeverServesAPartialBundle) {
    testing::TestServer server;
    std::vector<testing::Entry> entries;
    for (int i = 0; i < 300; ++i)
        entries.push_back({testing::Entry::File, "assets/f" + std::to_string(i) + ".js", std::string(4096, 'a')});
    // A long tail after the last file a round waits for, so that the unpacking is still under way
    // when the kill comes, however late a busy machine lets this process look.
    for (int i = 0; i < 4000; ++i)
        entries.push_back({testing::Entry::File, "assets/tail/t" + std::to_string(i) + ".js", std::string(4096, 'b')});
    entries.push_back({testing::Entry::File, "index.html", "<html>new</html>"});
    const std::string archive = testing::make_tar_gz(entries);
    server.serve("/b.tar.gz", archive);
    server.serve("/feed/" + std::string(build_fingerprint()) + "/latest.json",
                 nlohmann::json{{"version", "0.13.0"},
                                {"url", server.url("/b.tar.gz")},
                                {"signature", testing::base64(testing::sign(testing::key_a(), archive, "version:0.13.0"))}}
                     .dump());
    FetchOptions options;
    options.feed_url = server.url("/feed");
    options.http.extra_ca_pem = server.ca_pem();
    const std::string key = testing::key_a().pubkey_b64;

    for (int round = 0; round < 6; ++round) {
        TempDir dir;
        const fs::path ota_dir = dir.path() / "ota";
        const bool previous = round % 2 == 1;  // a confirmed older bundle is being served
        if (previous) {
            testing::write_text(ota_dir / "bundles" / "0.12.5" / "index.html", "<html>previous</html>");
            testing::write_text(ota_dir / "state.json",
                                serialize_saved(Saved{std::string(build_fingerprint()), "0.12.5", std::nullopt, false, {}}));
        }
        std::string name = std::to_string(round * 50);
        name.insert(0, 1, 'f');
        name += ".js";
        const fs::path marker = unpacking_dir(ota_dir / "bundles" / "0.13.0") / "assets" / name;
        bool came = kill_when(
            [&] {
                auto ota = restore_state_in(make_context(key), ota_dir);
                auto fetched = ota_fetch(*ota, options);
                if (!fetched) std::fprintf(stderr, "the fetch failed: %s\n", fetched.error().c_str());
            },
            [&] { return fs::exists(marker); });
        ASSERT_TRUE(came) << "round " << round;

        auto next = restore_state_in(make_context(key), ota_dir);
        EXPECT_EQ(next->state.staged, std::nullopt);
        if (previous) {
            ASSERT_TRUE(next->root->dir) << "round " << round;
            EXPECT_EQ(read_text(*next->root->dir / "index.html"), "<html>previous</html>");
        } else {
            EXPECT_EQ(next->root->dir, std::nullopt) << "round " << round;
        }
        // The start-up clean-up removes the half-unpacked directory.
        save_state(*next);
        prune_bundles(*next);
        EXPECT_FALSE(fs::exists(unpacking_dir(ota_dir / "bundles" / "0.13.0"))) << "round " << round;
        EXPECT_TRUE(parse_saved(read_text(ota_dir / "state.json")));
    }
}

}  // namespace
}  // namespace vesko::ota
