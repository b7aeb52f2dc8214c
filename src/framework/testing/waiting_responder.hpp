// A responder for tests whose answers come from another thread (the HTTP client's, a task's):
// it keeps the first answer as JSON ({"ok": value}, {"bytes": text} or {"err": message}) and
// lets the test wait for it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "framework/app.hpp"

namespace vesko::fw::testing {

class WaitingResponder final : public Responder {
public:
    void resolve(nlohmann::ordered_json value) override { set({{"ok", nlohmann::json(std::move(value))}}); }
    void resolve_bytes(Bytes bytes) override { set({{"bytes", std::string(bytes.begin(), bytes.end())}}); }
    void reject(std::string message) override { set({{"err", std::move(message)}}); }
    // The answer, or the text "timed out".
    nlohmann::json wait(std::chrono::seconds limit = std::chrono::seconds(20)) {
        std::unique_lock lock(mutex_);
        if (!cv_.wait_for(lock, limit, [&] { return done_; })) return "timed out";
        return value_;
    }

private:
    void set(nlohmann::json value) {
        std::lock_guard lock(mutex_);
        if (done_) return;
        value_ = std::move(value);
        done_ = true;
        cv_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
    nlohmann::json value_;
};

}  // namespace vesko::fw::testing
