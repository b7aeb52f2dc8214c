// A channel from native code to one page: the page creates it (`new __VESKO_SHELL__.Channel(fn)`)
// and passes it as a command argument; the command keeps a `Channel` and sends messages that
// reach the page's function in the order they were sent (the updater's download progress).
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "framework/app.hpp"

namespace vesko::fw {

class Channel {
public:
    Channel(App& app, std::string window_label, std::uint64_t id);

    // The channel passed under `key` (its id, a non-negative integer); otherwise the bridge's
    // argument error.
    static std::expected<Channel, std::string> from_arg(App& app, const Invocation& call, std::string_view key);

    [[nodiscard]] std::uint64_t id() const { return id_; }

    // Any thread. Copies of a Channel share one sequence, so their messages stay in order too.
    void send(const nlohmann::json& message);
    void send_bytes(const Bytes& bytes);  // reaches the page as a Uint8Array

private:
    void send_envelope(std::string envelope);

    App* app_;
    std::string label_;
    std::uint64_t id_;
    std::shared_ptr<std::atomic<std::uint64_t>> next_index_;
};

}  // namespace vesko::fw
