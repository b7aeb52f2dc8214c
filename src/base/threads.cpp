#include "base/threads.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>

namespace vesko::base {

std::thread start_thread(std::string_view name, std::function<void()> body) {
    std::thread thread;
    // The thread names itself before its body runs, so the body (and anything it reports) already
    // carries the name. Thread names are limited to 15 characters.
    std::string short_name(name.substr(0, 15));
    try {
        thread = std::thread([short_name = std::move(short_name), body = std::move(body)] {
            pthread_setname_np(pthread_self(), short_name.c_str());
            body();
        });
    } catch (const std::system_error& error) {
        std::fprintf(stderr, "unable to create the thread %.*s: %s\n", static_cast<int>(name.size()), name.data(),
                     error.what());
        std::fflush(stderr);
        std::abort();
    }
    return thread;
}

OwnedThreads::~OwnedThreads() { shutdown(); }

void OwnedThreads::start(std::string_view name, std::function<void(std::stop_token)> body) {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    // Threads that have ended are joined here, so a long run keeps no pile of them.
    std::erase_if(threads_, [](Running& running) {
        if (!running.done->load()) return false;
        running.thread.join();
        return true;
    });
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread thread = start_thread(name, [this, body = std::move(body), token = stop_.get_token(), done] {
        body(token);
        // Marked under the lock: once it is set, the thread needs nothing more and can be joined.
        std::lock_guard ended(mutex_);
        done->store(true);
        ended_.notify_all();
    });
    threads_.push_back({std::move(thread), std::move(done)});
}

bool OwnedThreads::shutdown(std::chrono::steady_clock::time_point deadline, const std::function<void()>& while_waiting) {
    std::unique_lock lock(mutex_);
    stopped_ = true;
    stop_.request_stop();
    auto all_done = [&] {
        for (const Running& running : threads_)
            if (!running.done->load()) return false;
        return true;
    };
    for (;;) {
        if (all_done()) break;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        lock.unlock();
        if (while_waiting) while_waiting();
        lock.lock();
        ended_.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(5)));
    }
    std::vector<Running> ended = std::move(threads_);
    threads_.clear();
    lock.unlock();
    for (Running& running : ended) running.thread.join();
    return true;
}

}  // namespace vesko::base
