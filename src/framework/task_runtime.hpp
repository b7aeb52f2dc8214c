// The task runtime: pools of worker threads for asynchronous commands and for blocking work, and
// the application's own long-lived threads. Every thread here is joined before the application
// object goes away.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "base/threads.hpp"

namespace vesko::fw {

using base::OwnedThreads;
using base::start_thread;

// Up to `max_threads` threads taking tasks in the order they were posted. Threads are started
// when a task finds every existing one busy, so one slow task never holds up the next; they then
// stay until shutdown.
class TaskPool {
public:
    TaskPool(std::string name, std::size_t max_threads);
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;
    ~TaskPool();  // same as shutdown(): waits for the running tasks

    // Queues a task; after shutdown the task is dropped.
    void post(std::function<void()> task);

    // Stops taking new tasks and drops the queued ones. Waits until `deadline` for the running
    // ones, running `while_waiting` repeatedly meanwhile (the main loop uses it to keep serving
    // work that the tasks hand back to it). True when every thread has ended and been joined;
    // false when some task was still running at the deadline (its thread is left running and
    // the caller must not let the process go on to its static destructors).
    bool shutdown(std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max(),
                  const std::function<void()>& while_waiting = {});

    // Threads started so far.
    [[nodiscard]] std::size_t thread_count() const;

private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable wake;
        std::condition_variable idle;
        std::deque<std::function<void()>> queue;
        bool stopping = false;
        std::size_t alive = 0;  // threads started and not yet ended
        std::size_t waiting = 0;  // threads waiting for a task
    };
    static void work(const std::shared_ptr<Shared>& shared);

    std::string name_;
    std::size_t max_threads_;
    std::shared_ptr<Shared> shared_;
    mutable std::mutex threads_mutex_;
    std::vector<std::thread> threads_;
};

}  // namespace vesko::fw
