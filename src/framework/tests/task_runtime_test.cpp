#include "framework/task_runtime.hpp"

#include <atomic>
#include <future>

#include <gtest/gtest.h>

namespace vesko::fw {
namespace {

TEST(TaskPool, RunsTasksOnItsThreadsAndStopsCleanly) {
    TaskPool pool("test", 2);
    std::atomic<int> ran{0};
    std::promise<void> all;
    for (int i = 0; i < 50; ++i) {
        pool.post([&] {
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
    TaskPool pool("test", 2);
    std::promise<void> release;
    auto released = release.get_future().share();
    pool.post([released] { released.wait(); });
    std::promise<void> done;
    pool.post([&] { done.set_value(); });
    done.get_future().wait();
    release.set_value();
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
    pool.shutdown(std::chrono::steady_clock::now() + std::chrono::seconds(5), [&] {
        ++serves;
        handed_back = true;
    });
    EXPECT_GE(serves.load(), 1);
}

}  // namespace
}  // namespace vesko::fw
