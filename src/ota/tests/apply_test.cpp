/*
 * Takes bundles through apply, confirmation and roll-back with a real directory and a fake
 * application. Most cases set a staged version in memory, call `ota_apply`, then end the pending
 * state by a confirmation, a watchdog timeout or a program stop. They then compare the record in
 * memory, state.json, the served root and the scripts sent to the window. The watchdog runs on
 * another thread, so `confirm_timeout` is set before it starts: 24 hours keeps it asleep, a
 * millisecond makes it fire at once.
 */
#include <gtest/gtest.h>

#include <future>

#include "fixtures.hpp"
#include "ota/bundle_assets.hpp"
#include "ota/ota.hpp"

namespace vesko::ota {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeApp;
using testing::TempDir;
using testing::make_context;
using testing::read_text;
using testing::write_text;

class Apply : public ::testing::Test {
protected:
    // Three bundles lie on disk while the record names none of them, so a test picks one by
    // setting `staged`, and a prune shows in the other two disappearing.
    void SetUp() override {
        ota_ = restore_state_in(make_context("key"), dir_.path() / "ota");
        for (const char* v : {"0.13.0", "0.13.1", "0.12.9"})
            write_text(ota_->bundle_dir(v) / "index.html", std::string("<html>") + v);
    }
    // Text that is no valid record becomes a default `Saved`; its empty fingerprint never equals
    // the build's 16 digits, so a whole-record comparison then fails instead of throwing.
    Saved on_disk() const { return parse_saved(read_text(ota_->dir / "state.json")).value_or(Saved{}); }
    // Returns a copy taken under the shared lock, because a watchdog thread may be changing the
    // root.
    std::optional<fs::path> served() const {
        std::shared_lock read(ota_->root->lock);
        return ota_->root->dir;
    }

    // Members are destroyed in reverse order: the application goes first, while the state and its
    // directory still exist.
    TempDir dir_;
    std::shared_ptr<Ota> ota_;
    FakeApp app_;
};

TEST_F(Apply, StatusReportsKeyAndVersionsInOrder) {
    ota_->state.active = "0.13.0";
    // Compares the serialized text, since key order is part of the expected result.
    EXPECT_EQ(to_json(ota_status(*ota_)).dump(), R"({"enabled":true,"active":"0.13.0","staged":null})");
    auto off = restore_state_in(make_context(std::nullopt), dir_.path() / "off");
    EXPECT_EQ(to_json(ota_status(*off)).dump(), R"({"enabled":false,"active":null,"staged":null})");
}

TEST_F(Apply, NothingStagedChangesNothing) {
    EXPECT_FALSE(ota_apply(app_, *ota_));
    EXPECT_EQ(ota_->state, fresh_record());
    EXPECT_FALSE(fs::exists(ota_->dir / "state.json"));
    EXPECT_EQ(served(), std::nullopt);
}

TEST_F(Apply, ApplyThenConfirmKeepsTheBundle) {
    ota_->confirm_timeout = 24h;  // this apply's own watchdog never wakes during the test
    ota_->state.staged = "0.13.0";
    ASSERT_TRUE(ota_apply(app_, *ota_));
    // The version has moved from `staged` to `active`, and `pending` is true until the page
    // confirms.
    EXPECT_EQ(on_disk(), (Saved{std::string(build_fingerprint()), "0.13.0", std::nullopt, true, {}}));
    EXPECT_EQ(served(), ota_->bundle_dir("0.13.0"));

    ota_confirm(app_, *ota_);
    EXPECT_EQ(on_disk(), (Saved{std::string(build_fingerprint()), "0.13.0", std::nullopt, false, {}}));
    EXPECT_TRUE(fs::exists(ota_->bundle_dir("0.13.0")));
    EXPECT_FALSE(fs::exists(ota_->bundle_dir("0.13.1")));
    EXPECT_FALSE(fs::exists(ota_->bundle_dir("0.12.9")));

    // A watchdog for the confirmed version finds nothing to do.
    ota_->confirm_timeout = 0s;
    watch_pending(app_, ota_, "0.13.0");
    EXPECT_FALSE(ota_->state.pending);
    EXPECT_EQ(ota_->state.active, "0.13.0");
    EXPECT_EQ(served(), ota_->bundle_dir("0.13.0"));
    EXPECT_TRUE(app_.evals().empty());
}

TEST_F(Apply, ConfirmNeverWaitsForAFetchThatIsUnpacking) {
    // The main thread answers the confirmation at once; the prune waits for the fetch elsewhere.
    ota_->confirm_timeout = 24h;
    ota_->state.staged = "0.13.0";
    ASSERT_TRUE(ota_apply(app_, *ota_));
    app_.hold_tasks = true;
    // Holding this mutex puts the test in the place of a fetch that is busy unpacking.
    std::unique_lock unpacking(ota_->bundles_mutex);
    // Needs its own thread: a `std::mutex` must not be locked again by the thread that already
    // holds it.
    auto confirmed = std::async(std::launch::async, [&] { ota_confirm(app_, *ota_); });
    ASSERT_EQ(confirmed.wait_for(2s), std::future_status::ready);
    EXPECT_FALSE(on_disk().pending);
    EXPECT_TRUE(fs::exists(ota_->bundle_dir("0.12.9")));
    unpacking.unlock();

    ASSERT_EQ(app_.blocking.size(), 1u);
    // Runs the queued prune by hand, after the unlock above, because pruning has to wait for the
    // bundles mutex.
    app_.blocking.front()();
    EXPECT_TRUE(fs::exists(ota_->bundle_dir("0.13.0")));
    EXPECT_FALSE(fs::exists(ota_->bundle_dir("0.12.9")));
}

TEST_F(Apply, AWatchdogStopsWithTheProgramAndLeavesTheBundlePending) {
    ota_->confirm_timeout = 24h;
    ota_->state.staged = "0.13.0";
    ASSERT_TRUE(ota_apply(app_, *ota_));
    // A day to wait for the confirmation: only the stop can end the watchdog within the limit.
    EXPECT_TRUE(app_.stop_threads(30s));
    EXPECT_TRUE(ota_->state.pending);  // the next start rolls it back as never confirmed
    EXPECT_TRUE(app_.evals().empty());
}

TEST_F(Apply, ConfirmWithNothingPendingWritesNothing) {
    ota_confirm(app_, *ota_);
    EXPECT_FALSE(fs::exists(ota_->dir / "state.json"));
    EXPECT_TRUE(fs::exists(ota_->bundle_dir("0.12.9")));  // no prune either
}

TEST_F(Apply, UnconfirmedBundleIsRolledBackAndTheWindowReloads) {
    ota_->confirm_timeout = 1ms;
    ota_->state.staged = "0.13.0";
    ASSERT_TRUE(ota_apply(app_, *ota_));
    ASSERT_TRUE(app_.wait_for_evals(1, 10s));

    EXPECT_EQ(app_.evals(), (std::vector<std::pair<std::string, std::string>>{{"main", "location.reload()"}}));
    EXPECT_EQ(served(), std::nullopt);
    // The version went from `active` to `bad`, leaving neither an active nor a staged bundle.
    EXPECT_EQ(on_disk(), (Saved{std::string(build_fingerprint()), std::nullopt, std::nullopt, false, {"0.13.0"}}));
    // The rolled-back directory stays until the next prune.
    EXPECT_TRUE(fs::exists(ota_->bundle_dir("0.13.0")));

    // The next start serves the embedded files and never promotes 0.13.0 again.
    auto next = restore_state_in(make_context("key"), ota_->dir);
    EXPECT_EQ(next->state.active, std::nullopt);
    EXPECT_EQ(next->state.bad, std::vector<std::string>{"0.13.0"});
}

TEST_F(Apply, OnlyTheWatchdogOfTheLatestApplyCanRollBack) {
    ota_->confirm_timeout = 24h;
    ota_->state.staged = "0.13.0";
    ASSERT_TRUE(ota_apply(app_, *ota_));
    {
        // The first apply's watchdog shares this record, so the change is made under its mutex.
        std::lock_guard guard(ota_->state_mutex);
        ota_->state.staged = "0.13.1";
    }
    ota_->confirm_timeout = 1ms;
    ASSERT_TRUE(ota_apply(app_, *ota_));
    ASSERT_TRUE(app_.wait_for_evals(1, 10s));
    // 0.13.0 was replaced while still unconfirmed, yet only 0.13.1, active when its time ran out,
    // is listed as bad.
    EXPECT_EQ(ota_->state.bad, std::vector<std::string>{"0.13.1"});

    // The first apply's watchdog, when it fires, finds another version and does nothing.
    ota_->confirm_timeout = 0s;
    watch_pending(app_, ota_, "0.13.0");
    EXPECT_EQ(ota_->state.bad, std::vector<std::string>{"0.13.1"});
    EXPECT_EQ(app_.evals().size(), 1u);
}

TEST_F(Apply, StartUpWatchdogCoversAPromotedBundle) {
    // Imitates an earlier run that ended with 0.13.1 downloaded but not applied; start-up then
    // promotes it from `staged` to `active`, pending confirmation.
    write_text(ota_->dir / "state.json",
               serialize_saved(Saved{std::string(build_fingerprint()), std::nullopt, "0.13.1", false, {}}));
    auto started = restore_state_in(make_context("key"), ota_->dir);
    ASSERT_EQ(started->state.active, "0.13.1");
    ASSERT_TRUE(started->state.pending);
    started->confirm_timeout = 1ms;
    watch_pending_at_start(app_, *started);
    ASSERT_TRUE(app_.wait_for_evals(1, 10s));
    EXPECT_EQ(started->state.bad, std::vector<std::string>{"0.13.1"});
    EXPECT_EQ(started->root->dir, std::nullopt);

    // Nothing pending: no watchdog thread takes a reference to the state.
    auto confirmed = restore_state_in(make_context("key"), dir_.path() / "other");
    watch_pending_at_start(app_, *confirmed);
    // `watch_pending` takes its `shared_ptr` by value, so a waiting watchdog would raise this
    // count to 2.
    EXPECT_EQ(confirmed.use_count(), 1);
}

}  // namespace
}  // namespace vesko::ota
