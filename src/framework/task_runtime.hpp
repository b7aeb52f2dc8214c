// The task runtime: a small fixed pool of worker threads for asynchronous commands and a
// separate pool for blocking work, so that a slow blocking call never starves the commands.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vesko::fw {

// A fixed number of threads taking tasks in the order they were posted.
class TaskPool {
public:
    TaskPool(std::string name, std::size_t threads);
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;
    ~TaskPool();  // same as shutdown() with the default grace

    // Queues a task; after shutdown the task is dropped.
    void post(std::function<void()> task);

    // Stops taking new tasks, lets the running ones finish and drops the queued ones. Threads
    // still busy after `grace` are left to end on their own (the process is ending);
    // `while_waiting` runs repeatedly meanwhile (the main loop uses it to keep serving work that
    // the tasks hand back to it).
    void shutdown(std::chrono::milliseconds grace = std::chrono::milliseconds(2000),
                  const std::function<void()>& while_waiting = {});

private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable wake;
        std::condition_variable idle;
        std::deque<std::function<void()>> queue;
        bool stopping = false;
        std::size_t alive = 0;
    };
    static void work(const std::shared_ptr<Shared>& shared);

    std::shared_ptr<Shared> shared_;
    std::vector<std::thread> threads_;
};

}  // namespace vesko::fw
