#include "framework/channel.hpp"

#include "framework/text.hpp"

#include "framework/bridge.hpp"

namespace vesko::fw {

Channel::Channel(App& app, std::string window_label, std::uint64_t id)
    : app_(&app), label_(std::move(window_label)), id_(id),
      next_index_(std::make_shared<std::atomic<std::uint64_t>>(0)) {}

std::expected<Channel, std::string> Channel::from_arg(App& app, const Invocation& call, std::string_view key) {
    auto fail = [&](const std::string& reason) {
        return std::unexpected(fill("invalid args `{}` for command `{}`: {}", key, call.command, reason));
    };
    if (!call.args.is_object() || !call.args.contains(key))
        return fail(fill("command {} missing required key {}", call.command, key));
    const auto& value = call.args.at(std::string(key));
    if (!value.is_number_unsigned() && !(value.is_number_integer() && value.get<std::int64_t>() >= 0))
        return fail(fill("invalid type: {}, expected a channel id", value.type_name()));
    return Channel(app, call.window_label, value.get<std::uint64_t>());
}

void Channel::send(const nlohmann::json& message) { send_envelope(reply_value(message)); }

void Channel::send_bytes(const Bytes& bytes) { send_envelope(reply_bytes(bytes)); }

void Channel::send_envelope(std::string envelope) {
    // The index is taken here, on the sender's thread, so the page can restore the order even if
    // two senders race; the main queue keeps it anyway.
    std::uint64_t index = next_index_->fetch_add(1);
    app_->eval(label_, channel_script(id_, index, envelope));
}

}  // namespace vesko::fw
