/*
 * Runs posted tasks on a set of threads that grows on demand. Posting, the workers and shutdown
 * meet in one shared block, whose mutex guards the queue, the stop flag and the thread counts; a
 * second mutex guards the thread handles. Workers hold their own reference to the block, so a
 * thread left running after a timed-out shutdown still has valid state.
 */
#include "framework/task_runtime.hpp"

#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace vesko::fw {

TaskPool::TaskPool(std::string name, std::size_t max_threads)
    : name_(std::move(name)), max_threads_(max_threads == 0 ? 1 : max_threads), shared_(std::make_shared<Shared>()) {}

TaskPool::~TaskPool() { shutdown(); }

void TaskPool::post(std::function<void()> task) {
    bool start_one = false;
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->stopping) return;
        shared_->queue.push_back(std::move(task));
        // Every started thread busy (or already promised to an earlier task): one more.
        if (shared_->waiting < shared_->queue.size() && shared_->alive < max_threads_) {
            // Counted before the thread exists, so concurrent posts respect the limit and shutdown
            // waits for it. With one waiting thread and two queued tasks, 1 < 2 starts another.
            ++shared_->alive;
            start_one = true;
        }
    }
    if (start_one) {
        // Held across start and insertion, so shutdown cannot join the list before the new handle
        // is in it.
        std::lock_guard threads(threads_mutex_);
        threads_.push_back(start_thread(name_, [shared = shared_] { work(shared); }));
    } else {
        shared_->wake.notify_one();
    }
}

void TaskPool::work(const std::shared_ptr<Shared>& shared) {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(shared->mutex);
            ++shared->waiting;
            shared->wake.wait(lock, [&] { return shared->stopping || !shared->queue.empty(); });
            --shared->waiting;
            if (shared->stopping) break;
            task = std::move(shared->queue.front());
            shared->queue.pop_front();
        }
        task();
    }
    std::lock_guard lock(shared->mutex);
    --shared->alive;
    shared->idle.notify_all();
}

std::size_t TaskPool::thread_count() const {
    std::lock_guard threads(threads_mutex_);
    return threads_.size();
}

bool TaskPool::shutdown(std::chrono::steady_clock::time_point deadline, const std::function<void()>& while_waiting) {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stopping = true;
        dropped.swap(shared_->queue);
    }
    shared_->wake.notify_all();
    dropped.clear();  // outside the lock: a task's captures may post again

    bool all_done = false;
    for (;;) {
        if (while_waiting) while_waiting();
        std::unique_lock lock(shared_->mutex);
        // Waiting in steps of at most 5 ms lets `while_waiting` run again between them, without
        // the lock held.
        const auto step = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(5));
        all_done = shared_->idle.wait_until(lock, step, [&] { return shared_->alive == 0; });
        if (all_done || std::chrono::steady_clock::now() >= deadline) break;
    }
    if (!all_done) return false;
    std::lock_guard threads(threads_mutex_);
    for (auto& thread : threads_) thread.join();
    threads_.clear();
    return true;
}

}  // namespace vesko::fw
