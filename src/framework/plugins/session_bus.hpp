// What the plug-ins that call desktop services share: reaching the session bus, and turning a
// failed call's error into the text of the command's refusal.
#pragma once

#include <expected>
#include <string>

#include <gio/gio.h>

#include "framework/text.hpp"

namespace vesko::fw {

// The message of `error`, which is freed.
inline std::string take_message(GError* error) {
    std::string message = error->message;
    g_error_free(error);
    return message;
}

// A reference to the session bus, which the caller drops, or why there is none.
inline std::expected<GDBusConnection*, std::string> session_bus() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) return std::unexpected(fill("cannot reach the session bus: {}", take_message(error)));
    return bus;
}

}  // namespace vesko::fw
