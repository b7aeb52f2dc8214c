/*
 * Runs ota_fetch against a local HTTPS server and checks its result, the requests it made and what
 * it left on disk. One server serves the whole Fetch suite, while each test gets its own state
 * directory and feed path. A test typically publishes a signed archive with its manifest, calls
 * ota_fetch and compares the result with the in-memory record, state.json and the bundle
 * directories. A refusal is an error string, an unwanted offer is a success holding null, and a
 * staged bundle is a success holding its version. Two tests use the after_version_check hook to
 * order events between threads.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "fixtures.hpp"
#include "ota/internal.hpp"
#include "ota/ota.hpp"

namespace vesko::ota {
namespace {

namespace fs = std::filesystem;
using testing::Entry;
using testing::TempDir;
using testing::TestServer;
using testing::key_a;
using testing::key_b;
using testing::make_context;
using testing::make_tar_gz;
using testing::read_text;
using testing::sign;

// Numeric pre-release parts compare as numbers, so rc.2 sorts below rc.10, and a word sorts above
// a number. Build metadata takes part in the order too, although the semver standard ignores it
// for precedence: 1.0.0+1 ranks above 1.0.0.
TEST(VersionOrder, FollowsSemanticVersionPrecedence) {
    const std::vector<std::tuple<std::string, std::string, int>> cases = {
        {"0.13.0", "0.12.0", 1},        {"0.12.0", "0.12.0", 0},       {"0.12.1", "0.13.0", -1},
        {"1.0.0-rc.1", "1.0.0", -1},    {"1.0.0-rc.2", "1.0.0-rc.10", -1}, {"1.0.0-alpha", "1.0.0-1", 1},
        {"1.0.0-a.b", "1.0.0-a", 1},    {"1.0.0+b2", "1.0.0+b1", 1},  {"1.0.0+1", "1.0.0", 1},
        {"10.0.0", "9.99.99", 1},
    };
    for (const auto& [a, b, expected] : cases) {
        auto order = detail::compare_versions(a, b);
        ASSERT_TRUE(order) << a << " " << b;
        // Only the sign of the order matters, so it is folded to -1, 0 or 1 before the comparison.
        EXPECT_EQ(*order < 0 ? -1 : *order > 0 ? 1 : 0, expected) << a << " vs " << b;
    }
    // A version also names its folder under bundles_dir(), so "..", "." and "1.2.3-a/b" have to be
    // refused along with malformed numbers, leading zeros and empty suffixes.
    for (const char* invalid : {"", "1", "1.2", "v1.2.3", "01.2.3", "1.2.3-", "1.2.3-01", "1.2.3+", "a.b.c", "1.2.3.4",
                                "1.2.3-a/b", "..", "."})
        EXPECT_FALSE(detail::check_version(invalid)) << invalid;
}

class Fetch : public ::testing::Test {
protected:
    // Shared by the suite, so routes and connection counts outlive a single test. Tests must
    // therefore use their own paths and compare connection counts as differences.
    static void SetUpTestSuite() { server_ = new TestServer(); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    void SetUp() override {
        // make_context defaults to version 0.12.0, which is the baseline for what counts as newer
        // in the tests below. The directory is new for each test, so no record carries over.
        ota_ = restore_state_in(make_context(key_a().pubkey_b64), dir_.path() / "ota");
        // The counter gives /feed0, /feed1 and so on. Without it a test would see the routes and
        // hit counts left on the shared server by an earlier one.
        options_.feed_url = server_->url("/feed" + std::to_string(counter_++));
        // The server's certificate is self-signed, so the client has to be given it as an extra
        // authority or the TLS handshake fails.
        options_.http.extra_ca_pem = server_->ca_pem();
    }

    // Rebuilds the path that ota_fetch requests from the feed URL: a URL ending in /feed3 gives
    // /feed3/<fingerprint>/latest.json. The routes must match this exactly, because the server
    // looks paths up whole.
    std::string feed_path() const {
        return options_.feed_url->substr(options_.feed_url->find("/feed")) + "/" + std::string(build_fingerprint()) +
               "/latest.json";
    }
    std::string archive_path(const std::string& version) const { return feed_path() + "-" + version + ".tar.gz"; }

    // Publishes `archive` as `version`, signed by `key` with `comment` (default version:<version>).
    void publish(const std::string& version, const std::string& archive, const testing::KeyPair& key = key_a(),
                 std::optional<std::string> comment = std::nullopt) {
        // The trusted comment is covered by the signature and ties the archive to one version.
        // Passing another comment yields a signature that verifies but names the wrong version.
        std::string signature = sign(key, archive, comment ? *comment : "version:" + version);
        // Serving a path again replaces its route, so publishing a version a second time also sets
        // its archive's hit count back to 0.
        server_->serve(archive_path(version), archive);
        nlohmann::json manifest = {{"version", version}, {"url", server_->url(archive_path(version))},
                                   {"signature", testing::base64(signature)}};
        server_->serve(feed_path(), manifest.dump());
    }

    std::vector<std::string> bundle_names() const {
        std::vector<std::string> names;
        std::error_code ec;
        // With the error code, a bundles directory that doesn't exist gives an empty list instead
        // of an exception. Directory order is unspecified, hence the sort before names are
        // compared.
        for (const auto& entry : fs::directory_iterator(ota_->bundles_dir(), ec)) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    static TestServer* server_;
    static int counter_;
    TempDir dir_;
    std::shared_ptr<Ota> ota_;
    FetchOptions options_;
};
TestServer* Fetch::server_ = nullptr;
int Fetch::counter_ = 0;

TEST_F(Fetch, NoKeyMeansNoRequest) {
    auto off = restore_state_in(make_context(std::nullopt), dir_.path() / "off");
    // The offer is newer and correctly signed, so the missing key is the one thing that can keep
    // it from being staged. Publishing also registers the feed route, which makes the zero hit
    // count below meaningful.
    publish("0.13.0", testing::good_bundle());
    auto result = ota_fetch(*off, options_);
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, std::nullopt);
    EXPECT_EQ(server_->hits(feed_path()), 0);
}

TEST_F(Fetch, StagesANewerSignedBundle) {
    // Leftovers: an older staged bundle and a temporary directory of a crashed fetch.
    testing::write_text(ota_->bundle_dir("0.12.5") / "index.html", "old");
    testing::write_text(unpacking_dir(ota_->bundle_dir("0.13.0")) / "stale.js", "stale");
    ota_->state.staged = "0.12.5";

    publish("0.13.0", testing::good_bundle("new"));
    auto result = ota_fetch(*ota_, options_);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, "0.13.0");
    EXPECT_EQ(read_text(ota_->bundle_dir("0.13.0") / "index.html"), "<html>new</html>");
    EXPECT_FALSE(fs::exists(ota_->bundle_dir("0.13.0") / "stale.js"));
    // One name is left: the older staged bundle and the leftover temporary directory are both
    // gone. Together with the missing stale.js this shows that unpacking doesn't build on files
    // from an earlier attempt.
    EXPECT_EQ(bundle_names(), std::vector<std::string>{"0.13.0"});
    EXPECT_EQ(ota_->state.staged, "0.13.0");
    // The record must be on disk as well as in memory, since a restart has only the file to go by.
    EXPECT_EQ(parse_saved(read_text(ota_->dir / "state.json"))->staged, "0.13.0");

    // The same version again answers at once, without downloading.
    auto again = ota_fetch(*ota_, options_);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, "0.13.0");
    // Counts archive requests over both fetches, so 1 means that the second one found the staged
    // bundle. The feed document itself may be asked again.
    EXPECT_EQ(server_->hits(archive_path("0.13.0")), 1);
}

TEST_F(Fetch, TheArchiveComesOverTheFeedDocumentsConnection) {
    publish("0.13.0", testing::good_bundle("new"));
    // The server counts connections over its whole life, including those of earlier tests, so only
    // the difference says anything about this fetch.
    const int before = server_->connections();
    auto result = ota_fetch(*ota_, options_);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, "0.13.0");
    EXPECT_EQ(server_->hits(archive_path("0.13.0")), 1);
    // Two requests but one new connection: the archive request reused the one opened for the feed
    // document.
    EXPECT_EQ(server_->connections() - before, 1);
}

TEST_F(Fetch, OffersThatAreNotWantedAnswerNull) {
    struct Case {
        const char* name;
        std::string offered;
        std::optional<std::string> active;
        std::vector<std::string> bad;
    };
    // The baseline is the active version if there is one, otherwise the shell's own 0.12.0. So
    // 0.12.1 is refused while 0.13.0 is active, although it is newer than the shell, and 0.13.1 is
    // refused for being on the bad list alone.
    const std::vector<Case> cases = {
        {"same as own version", "0.12.0", std::nullopt, {}},
        {"older than own version", "0.11.9", std::nullopt, {}},
        {"older than active", "0.12.1", "0.13.0", {}},
        {"equal to active", "0.13.0", "0.13.0", {}},
        {"pre-release of own version", "0.12.0-rc.1", std::nullopt, {}},
        {"listed as bad", "0.13.1", std::nullopt, {"0.13.1"}},
    };
    for (const auto& c : cases) {
        // Both fields are set in each round, so no case inherits the active version or the bad
        // list of the one before.
        ota_->state.active = c.active;
        ota_->state.bad = c.bad;
        publish(c.offered, testing::good_bundle());
        auto result = ota_fetch(*ota_, options_);
        ASSERT_TRUE(result) << c.name << ": " << result.error();
        // An unwanted offer is a success without a value, not an error, and the decision falls
        // before the archive is requested.
        EXPECT_EQ(*result, std::nullopt) << c.name;
        EXPECT_EQ(server_->hits(archive_path(c.offered)), 0) << c.name;
    }
    // An active version that does not parse leaves the shell's own version as the baseline.
    ota_->state.active = "garbage";
    ota_->state.bad.clear();
    publish("0.12.1", testing::good_bundle());
    auto result = ota_fetch(*ota_, options_);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, "0.12.1");
}

TEST_F(Fetch, FeedDocumentErrors) {
    struct Case {
        const char* name;
        std::string body;
        std::string prefix;  // the error begins with this
    };
    const std::vector<Case> cases = {
        {"not json", "<html>", "the feed isn't readable: "},
        {"missing url", R"({"version":"0.13.0","signature":"x"})", "the feed isn't readable: "},
        {"duplicate key", R"({"version":"0.13.0","version":"0.14.0","url":"u","signature":"s"})",
         "the feed isn't readable: "},
        {"number version", R"({"version":13,"url":"u","signature":"s"})", "the feed isn't readable: "},
        {"array of two", R"(["0.13.0","u"])", "the feed isn't readable: "},
    };
    for (const auto& c : cases) {
        server_->serve(feed_path(), c.body);
        auto result = ota_fetch(*ota_, options_);
        ASSERT_FALSE(result) << c.name;
        // Only the beginning is fixed, because the rest of the message differs with what was wrong
        // in the document.
        EXPECT_TRUE(result.error().starts_with(c.prefix)) << c.name << ": " << result.error();
    }
    // This document is well-formed and has all three fields, so it gets past reading and must fail
    // on the version itself, with a different message.
    server_->serve(feed_path(), R"({"version":"banana","url":"u","signature":"s"})");
    auto invalid = ota_fetch(*ota_, options_);
    ASSERT_FALSE(invalid);
    EXPECT_FALSE(invalid.error().starts_with("the feed isn't readable")) << invalid.error();

    // The array form of the manifest is accepted.
    std::string archive = testing::good_bundle();
    std::string signature = sign(key_a(), archive, "version:0.13.0");
    server_->serve(archive_path("0.13.0"), archive);
    // The array holds version, URL and signature in that order. The two-element array above is
    // refused for lacking the third.
    server_->serve(feed_path(), nlohmann::json::array({"0.13.0", server_->url(archive_path("0.13.0")),
                                                       testing::base64(signature)})
                                    .dump());
    auto staged = ota_fetch(*ota_, options_);
    ASSERT_TRUE(staged) << staged.error();
    EXPECT_EQ(*staged, "0.13.0");

    // Version 0.13.0 is staged by now, yet the fetch still fails: the feed is asked before a
    // staged bundle can be the answer.
    server_->serve(feed_path(), "", 404);
    auto missing = ota_fetch(*ota_, options_);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), server_->url(feed_path()) + " answered 404 Not Found");
}

// Every refusal leaves the record and the bundles directory as they were.
TEST_F(Fetch, RefusedBundlesLeaveNothingBehind) {
    // Put first in the archives with unsafe paths, so that they have an index.html and can't be
    // refused for lacking one.
    const Entry index{Entry::File, "index.html", "<html>"};
    struct Case {
        const char* name;
        std::string archive;
        const testing::KeyPair* key;
        std::optional<std::string> comment;
        std::optional<std::string> error;
    };
    // Apart from the first three cases the signatures are valid for 0.13.0, so the refusal has to
    // come from the contents. The corrupt data gives its length, 4 + 23 = 27 bytes, because the
    // literal contains a zero byte at which a plain C string would end.
    const std::vector<Case> cases = {
        {"another key", testing::good_bundle(), &key_b(), std::nullopt,
         "The signature was created with a different key than the one provided"},
        {"signed for another version", testing::good_bundle(), &key_a(), "version:0.13.1",
         "the bundle wasn't signed for 0.13.0"},
        {"no version field", testing::good_bundle(), &key_a(), "timestamp:1700000000", "the bundle wasn't signed for 0.13.0"},
        {"parent path", make_tar_gz({index, {Entry::File, "assets/x", "a"}, {Entry::File, "../x", "evil"}}), &key_a(),
         std::nullopt, "unsafe path in the bundle: ../x"},
        {"absolute path", make_tar_gz({index, {Entry::File, "/etc/x", "evil"}}), &key_a(), std::nullopt,
         "unsafe path in the bundle: /etc/x"},
        {"inner parent path", make_tar_gz({index, {Entry::File, "a/../../x", "evil"}}), &key_a(), std::nullopt,
         "unsafe path in the bundle: a/../../x"},
        {"link with unsafe name", make_tar_gz({index, {Entry::Symlink, "../x", "/etc/passwd"}}), &key_a(), std::nullopt,
         "unsafe path in the bundle: ../x"},
        {"everything in one folder", make_tar_gz({{Entry::Dir, "dist", ""}, {Entry::File, "dist/index.html", "<html>"}}),
         &key_a(), std::nullopt, "the bundle has no index.html"},
        {"index.html is a link", make_tar_gz({{Entry::File, "real.html", "x"}, {Entry::Symlink, "index.html", "real.html"}}),
         &key_a(), std::nullopt, "the bundle has no index.html"},
        {"corrupt data", std::string("\x1f\x8b\x08\x00garbage-garbage-garbage", 27), &key_a(), std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        publish("0.13.0", c.archive, *c.key, c.comment);
        // A copy of the whole record, so that a change to any field shows up in the comparison
        // after the refusal.
        const Saved before = ota_->state;
        auto result = ota_fetch(*ota_, options_);
        ASSERT_FALSE(result) << c.name;
        // The corrupt archive has no expected text; for that case it is enough that the fetch
        // fails.
        if (c.error) {
            EXPECT_EQ(result.error(), *c.error) << c.name;
        }
        EXPECT_EQ(ota_->state, before) << c.name;
        EXPECT_EQ(bundle_names(), std::vector<std::string>{}) << c.name;
        // The members named x point above the folder being unpacked. Neither the state directory
        // nor the bundles directory may end up with one.
        EXPECT_FALSE(fs::exists(ota_->dir / "x")) << c.name;
        EXPECT_FALSE(fs::exists(ota_->bundles_dir() / "x")) << c.name;
        EXPECT_FALSE(fs::exists(ota_->dir / "state.json")) << c.name;
    }
}

TEST_F(Fetch, ConcurrentFetchesOfOneVersionUnpackOnce) {
    publish("0.13.0", testing::good_bundle("new"));
    // Sized up front, so each thread writes to its own element and the vector doesn't reallocate
    // under them.
    std::vector<Result<std::optional<std::string>>> results(4);
    std::vector<std::thread> fetches;
    // Capturing the loop's reference is fine here: it refers to the vector's element, which
    // outlives the iteration. The results may be read only after the joins below.
    for (auto& result : results) fetches.emplace_back([&] { result = ota_fetch(*ota_, options_); });
    for (auto& fetch : fetches) fetch.join();
    for (const auto& result : results) {
        ASSERT_TRUE(result) << result.error();
        // Each caller gets the version, whether it unpacked the bundle itself or found it staged
        // by another.
        EXPECT_EQ(*result, "0.13.0");
    }
    EXPECT_EQ(read_text(ota_->bundle_dir("0.13.0") / "index.html"), "<html>new</html>");
    EXPECT_EQ(bundle_names(), std::vector<std::string>{"0.13.0"});
}

TEST_F(Fetch, AFetchThatLostTheRaceToAnApplyLeavesTheServedBundleAlone) {
    // Two fetches of one version both pass the version check; the first stages it and the page
    // applies it; only then does the second go on.
    publish("0.13.0", testing::good_bundle("new"));
    testing::FakeApp app;
    // Long enough that the confirmation timeout can't pass while the test runs and change the
    // record being checked.
    ota_->confirm_timeout = std::chrono::hours(24);
    std::promise<void> paused;
    std::promise<void> resume;
    // Only this copy gets the hook, so the first fetch, which uses options_, runs through without
    // pausing.
    FetchOptions late = options_;
    // The future is shared because a plain one can only be moved, which would make the hook
    // uncopyable, and the options holding it are copied. The hook must run once per fetch: a
    // second set_value would throw.
    late.after_version_check = [&, resumed = resume.get_future().share()] {
        paused.set_value();
        resumed.wait();
    };
    Result<std::optional<std::string>> late_result;
    std::thread second([&] { late_result = ota_fetch(*ota_, late); });
    // From here on the second fetch has decided that 0.13.0 is wanted and is holding that
    // decision, which the next steps make out of date.
    paused.get_future().wait();

    auto first = ota_fetch(*ota_, options_);
    ASSERT_TRUE(first) << first.error();
    ASSERT_EQ(*first, "0.13.0");
    ASSERT_TRUE(ota_apply(app, *ota_));
    // Marks this very directory: a bundle deleted and unpacked again would lack the mark.
    const fs::path mark = ota_->bundle_dir("0.13.0") / "served-from-here";
    testing::write_text(mark, "x");

    resume.set_value();
    second.join();
    ASSERT_TRUE(late_result) << late_result.error();
    // By now its version is the active one, so the late fetch answers like any offer equal to the
    // active version. It must neither unpack again nor stage the version anew.
    EXPECT_EQ(*late_result, std::nullopt);
    EXPECT_TRUE(fs::exists(mark));
    EXPECT_EQ(read_text(ota_->bundle_dir("0.13.0") / "index.html"), "<html>new</html>");
    EXPECT_EQ(ota_->state.active, "0.13.0");
    EXPECT_EQ(ota_->state.staged, std::nullopt);
    EXPECT_EQ(parse_saved(read_text(ota_->dir / "state.json"))->staged, std::nullopt);
}

TEST_F(Fetch, UnpackingNeverUsesAnotherVersionsFolder) {
    // 1.0.0-x.unpacking is served; the newer 1.0.0-x.y once unpacked in a folder of that name.
    testing::write_text(ota_->bundle_dir("1.0.0-x.unpacking") / "index.html", "<html>served</html>");
    ota_->state.active = "1.0.0-x.unpacking";
    // The offer counts as newer because the last pre-release parts compare as text and "y" sorts
    // after "unpacking".
    publish("1.0.0-x.y", testing::good_bundle("newer"));
    auto result = ota_fetch(*ota_, options_);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, "1.0.0-x.y");
    EXPECT_EQ(read_text(ota_->bundle_dir("1.0.0-x.unpacking") / "index.html"), "<html>served</html>");
    EXPECT_EQ(read_text(ota_->bundle_dir("1.0.0-x.y") / "index.html"), "<html>newer</html>");
    // Clearing out old bundles after staging must spare the active one, so both folders remain.
    EXPECT_EQ(bundle_names(), (std::vector<std::string>{"1.0.0-x.unpacking", "1.0.0-x.y"}));
}

TEST_F(Fetch, QuittingDuringAFetchEndsItAtOnceAndLeavesNothingBehind) {
    // The archive download hangs; the program ending stops it well within the quit's grace.
    publish("0.13.0", testing::good_bundle());
    // Replaces the archive route that publish just set. The manifest still points there, and the
    // count starts at 0 again for the wait below.
    server_->serve_stalled(archive_path("0.13.0"), "partial");
    std::stop_source quit;
    FetchOptions options = options_;
    options.http.stop = quit.get_token();
    std::promise<void> downloading;
    options.after_version_check = [&] { downloading.set_value(); };
    Result<std::optional<std::string>> result;
    // The thread holds its own shared pointer to the Ota object, while options and result are
    // references and must live until the join.
    std::thread task([&, ota = ota_] { result = ota_fetch(*ota, options); });
    downloading.get_future().wait();
    // In flight: the server has the archive's request. The stall limit (a minute) is far away,
    // so only the stop can end the download with this reason.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The hook fires before the archive is requested, so the hit count is what shows the download
    // has begun. The deadline keeps a fetch that doesn't get there from hanging the test; the
    // check after the loop then reports it.
    while (server_->hits(archive_path("0.13.0")) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(server_->hits(archive_path("0.13.0")), 1);
    quit.request_stop();
    task.join();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "the download was stopped: the program is ending");
    // Equal to a fresh record: a stopped download stages nothing and doesn't put the version on
    // the bad list.
    EXPECT_EQ(ota_->state, fresh_record());
    EXPECT_EQ(bundle_names(), std::vector<std::string>{});
}

TEST_F(Fetch, ArchiveDownloadErrorsPassThrough) {
    publish("0.13.0", testing::good_bundle());
    // The manifest stays valid and only the archive is missing, so the error must name the
    // archive's URL, not the feed's.
    server_->serve(archive_path("0.13.0"), "", 404);
    auto result = ota_fetch(*ota_, options_);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), server_->url(archive_path("0.13.0")) + " answered 404 Not Found");
}

}  // namespace
}  // namespace vesko::ota
