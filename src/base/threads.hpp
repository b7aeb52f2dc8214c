#pragma once

// Threads of the program's own: starting one (a failure is fatal, as the conventions say) and a
// set of long-lived threads that are stopped and joined together.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string_view>
#include <thread>
#include <vector>

namespace vesko::base {

// Starts a named thread. A thread that cannot be created is a broken invariant: one line on
// standard error, then abort (never an exception thrown into a caller that cannot take one).
std::thread start_thread(std::string_view name, std::function<void()> body);

// The application's long-lived threads (the updater's watchdogs): each gets a stop token that is
// stopped at shutdown, and is joined then.
class OwnedThreads {
public:
    OwnedThreads() = default;
    OwnedThreads(const OwnedThreads&) = delete;
    OwnedThreads& operator=(const OwnedThreads&) = delete;
    ~OwnedThreads();  // same as shutdown()

    // Ignored after shutdown.
    void start(std::string_view name, std::function<void(std::stop_token)> body);
    // Stops every thread's token and waits until `deadline`; true when all were joined.
    bool shutdown(std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max(),
                  const std::function<void()>& while_waiting = {});

private:
    struct Running {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::mutex mutex_;
    std::condition_variable ended_;
    std::stop_source stop_;
    bool stopped_ = false;
    std::vector<Running> threads_;
};

}  // namespace vesko::base
