#include "framework/task_runtime.hpp"

#include <pthread.h>

namespace vesko::fw {

TaskPool::TaskPool(std::string name, std::size_t threads) : shared_(std::make_shared<Shared>()) {
    shared_->alive = threads;
    threads_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) {
        threads_.emplace_back([shared = shared_] { work(shared); });
        // Thread names are limited to 15 characters.
        pthread_setname_np(threads_.back().native_handle(), name.substr(0, 15).c_str());
    }
}

TaskPool::~TaskPool() { shutdown(); }

void TaskPool::post(std::function<void()> task) {
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->stopping) return;
        shared_->queue.push_back(std::move(task));
    }
    shared_->wake.notify_one();
}

void TaskPool::work(const std::shared_ptr<Shared>& shared) {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(shared->mutex);
            shared->wake.wait(lock, [&] { return shared->stopping || !shared->queue.empty(); });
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

void TaskPool::shutdown(std::chrono::milliseconds grace, const std::function<void()>& while_waiting) {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(shared_->mutex);
        if (threads_.empty()) return;
        shared_->stopping = true;
        dropped.swap(shared_->queue);
    }
    shared_->wake.notify_all();
    dropped.clear();  // outside the lock: a task's captures may post again

    auto deadline = std::chrono::steady_clock::now() + grace;
    bool all_done = false;
    while (!all_done && std::chrono::steady_clock::now() < deadline) {
        if (while_waiting) while_waiting();
        std::unique_lock lock(shared_->mutex);
        all_done = shared_->idle.wait_for(lock, std::chrono::milliseconds(5), [&] { return shared_->alive == 0; });
    }
    for (auto& thread : threads_) {
        if (all_done) {
            thread.join();
        } else {
            thread.detach();  // it holds its own reference to the shared state
        }
    }
    threads_.clear();
}

}  // namespace vesko::fw
