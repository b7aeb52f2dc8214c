#include "framework/task_runtime.hpp"

#include <atomic>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

namespace vesko::fw {
namespace {

TEST(TaskPool, RunsTasksOnItsThreadsAndStopsCleanly) {
    TaskPool pool("test", 2);
    std::atomic<int> ran{0};
    std::promise<void> all;
    for (int i = 0; i < 50; ++i) {
        pool.post([&] {
            // Only the increment that reaches 50 fulfils the promise. Setting it a second time
            // would throw.
            if (++ran == 50) all.set_value();
        });
    }
    all.get_future().wait();
    pool.shutdown();
    EXPECT_EQ(ran.load(), 50);
    pool.post([&] { ++ran; });  // dropped after shutdown
    EXPECT_EQ(ran.load(), 50);
}

TEST(TaskPool, OneBlockedThreadDoesNotStopTheOthers) {
    using namespace std::chrono_literals;
    TaskPool pool("test", 2);
    std::promise<void> release;
    auto released = release.get_future().share();
    pool.post([released] { released.wait(); });
    std::promise<void> done;
    pool.post([&] { done.set_value(); });
    // Generous, as it only has to tell "ran beside the blocked task" from "waits for it forever".
    const bool ran_beside = done.get_future().wait_for(30s) == std::future_status::ready;
    release.set_value();  // the blocked task ends either way, so the pool can stop
    EXPECT_TRUE(ran_beside) << "the second task waited for the blocked one";
}

TEST(TaskPool, EachTaskFindsAThreadWhileOthersBlockUpToTheLimit) {
    using namespace std::chrono_literals;
    TaskPool pool("test", 4);
    std::promise<void> release;
    auto released = release.get_future().share();
    // Each task copies the shared future, so a single set_value frees them all.
    for (int i = 0; i < 3; ++i) pool.post([released] { released.wait(); });
    EXPECT_LE(pool.thread_count(), 3u);  // started as needed, not all at once
    // A fourth task runs at once although three are stuck (a download, a secret store call…).
    std::promise<void> fourth;
    pool.post([&] { fourth.set_value(); });
    EXPECT_EQ(fourth.get_future().wait_for(2s), std::future_status::ready);
    // With every thread of the limit busy, a task waits for one to come free.
    pool.post([released] { released.wait(); });
    std::promise<void> queued;
    pool.post([&] { queued.set_value(); });
    auto ran = queued.get_future();
    // Four waiting tasks now hold all four threads, so a timeout is the expected result here.
    EXPECT_EQ(ran.wait_for(100ms), std::future_status::timeout);
    EXPECT_EQ(pool.thread_count(), 4u);
    release.set_value();
    EXPECT_EQ(ran.wait_for(2s), std::future_status::ready);
}

TEST(TaskPool, ShutdownGivesUpOnATaskThatOutlastsTheDeadline) {
    using namespace std::chrono_literals;
    auto pool = std::make_unique<TaskPool>("test", 1);
    std::atomic<bool> let_go{false};
    std::atomic<bool> ended{false};
    std::promise<void> started;
    pool->post([&] {
        started.set_value();
        while (!let_go) std::this_thread::sleep_for(1ms);
        ended = true;
    });
    started.get_future().wait();
    // The task ends only when let go, so a shutdown that waited for it past the deadline would
    // never return: a watchdog lets it go after a long while, and the task having ended by the
    // time shutdown returns tells that it waited. How slow the machine is does not matter.
    std::promise<void> returned;
    std::thread watchdog([&let_go, done = returned.get_future().share()] {
        if (done.wait_for(60s) == std::future_status::timeout) let_go = true;
    });
    const bool all_done = pool->shutdown(std::chrono::steady_clock::now() + 100ms);
    const bool task_ended = ended;
    returned.set_value();
    watchdog.join();
    EXPECT_FALSE(all_done);
    EXPECT_FALSE(task_ended) << "shutdown waited for the task instead of giving up at its deadline";
    let_go = true;
    EXPECT_TRUE(pool->shutdown());
}

TEST(OwnedThreads, AStopRequestEndsAndJoinsThemAll) {
    using namespace std::chrono_literals;
    OwnedThreads threads;
    std::atomic<int> ended{0};
    for (int i = 0; i < 3; ++i) {
        threads.start("test", [&](std::stop_token stop) {
            std::mutex mutex;
            std::condition_variable_any wake;
            std::unique_lock lock(mutex);
            // The predicate is never true and nobody notifies wake, so the stop request alone can
            // end this wait.
            wake.wait(lock, stop, [] { return false; });
            ++ended;
        });
    }
    EXPECT_TRUE(threads.shutdown(std::chrono::steady_clock::now() + 2s));
    EXPECT_EQ(ended.load(), 3);
    threads.start("late", [&](std::stop_token) { ++ended; });  // ignored once shut down
    EXPECT_EQ(ended.load(), 3);
}

TEST(TaskPool, ShutdownKeepsServingWhileTasksFinish) {
    TaskPool pool("test", 1);
    std::atomic<bool> handed_back{false};
    std::atomic<int> serves{0};
    std::promise<void> started;
    pool.post([&] {
        started.set_value();
        // Waits until the owner's wait loop has served it, as a task waiting for the main thread.
        while (!handed_back) std::this_thread::yield();
    });
    started.get_future().wait();
    // The pool's only task spins until this callback sets the flag. If shutdown did not call it
    // while waiting, the task would still be running at the five second deadline.
    pool.shutdown(std::chrono::steady_clock::now() + std::chrono::seconds(5), [&] {
        ++serves;
        handed_back = true;
    });
    EXPECT_GE(serves.load(), 1);
}

}  // namespace
}  // namespace vesko::fw
