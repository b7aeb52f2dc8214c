// An application object for unit tests of code that talks to `fw::App`: work meant for the
// main thread runs at once on the caller's thread, tasks too unless the test holds them, managed
// state is a plain map, and exits and evaluated scripts are recorded so a test can check or wait
// for them. No GTK. A test that needs a real main-thread queue derives from it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "framework/app.hpp"
#include "base/threads.hpp"

namespace vesko::fw::testing {

class FakeApp : public App {
public:
    explicit FakeApp(Context context = {}) : context_(std::move(context)) {}

    void run_on_main(std::function<void()> work) override { work(); }
    bool on_main_thread() const override { return true; }
    void exit(int code) override { exit_codes.push_back(code); }
    Window* window(std::string_view) override { return nullptr; }
    std::vector<std::string> window_labels() const override { return {"main"}; }
    const Context& context() const override { return context_; }
    void emit(std::string_view, const nlohmann::json&) override {}
    void emit_to(std::string_view, std::string_view, const nlohmann::json&) override {}
    std::uint64_t listen(std::string_view, Listener) override { return 0; }
    void unlisten(std::uint64_t) override {}
    void add_plugin(std::unique_ptr<Plugin>) override {}
    void spawn(std::function<void()> task) override {
        if (hold_tasks) return tasks.push_back(std::move(task));
        task();
    }
    void spawn_blocking(std::function<void()> task) override {
        if (hold_tasks) return blocking.push_back(std::move(task));
        task();
    }

    // Real threads, stopped and joined when the fake goes away (before anything they use).
    void spawn_thread(std::string_view name, std::function<void(std::stop_token)> body) override {
        threads_.start(name, std::move(body));
    }
    std::stop_token stop_token() const override { return stop_.get_token(); }
    // What the end of the main loop does: long work is asked to stop.
    void request_stop() { stop_.request_stop(); }
    // Stops and joins the threads started with spawn_thread; true when all ended in time.
    bool stop_threads(std::chrono::milliseconds limit) {
        return threads_.shutdown(std::chrono::steady_clock::now() + limit);
    }

    void eval(std::string_view label, std::string script) override {
        {
            std::lock_guard guard(mutex_);
            evals_.emplace_back(std::string(label), std::move(script));
        }
        changed_.notify_all();
    }

    template <class T>
    void manage(std::shared_ptr<T> state) {
        states_[std::type_index(typeid(T))] = std::move(state);
    }

    // Waits (at most `limit`) until `count` scripts were evaluated.
    bool wait_for_evals(std::size_t count, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return evals_.size() >= count; });
    }

    std::vector<std::pair<std::string, std::string>> evals() {
        std::lock_guard guard(mutex_);
        return evals_;
    }

    std::vector<int> exit_codes;
    // When set, tasks wait in `tasks` and `blocking` instead of running.
    bool hold_tasks = false;
    std::vector<std::function<void()>> tasks;
    std::vector<std::function<void()>> blocking;

protected:
    std::shared_ptr<void> state_any(std::type_index type, const char*) override {
        auto found = states_.find(type);
        return found == states_.end() ? nullptr : found->second;
    }

private:
    Context context_;
    std::map<std::type_index, std::shared_ptr<void>> states_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::pair<std::string, std::string>> evals_;
    std::stop_source stop_;
    base::OwnedThreads threads_;  // last: destroyed (joined) first
};

}  // namespace vesko::fw::testing
