// The command bridge between the page and native code. The page sees one object,
// `window.__VESKO_SHELL__`, injected at document start into the main frame of app pages only:
//
//   invoke(cmd, args)            → Promise: the JSON answer (bytes as Uint8Array); rejects with
//                                  the error text (a string)
//   listen(event, handler)       → Promise<unlisten()>; handler gets {event, payload, id}
//   emit(event, payload), emitTo(label, event, payload)
//   new Channel(onmessage)       → pass it (or its `id`) as a command argument; native
//                                  `Channel::send` messages reach onmessage in order
//   registerCallback(fn, once), unregisterCallback(id)
//
// Page → shell: `webkit.messageHandlers.vesko.postMessage(JSON text)` with {cmd, args, token};
// shell → page: the reply envelope {"ok": value} | {"bytes": base64} | {"ok": object, "bytes":
// base64, "at": key} | {"err": text}, and calls
// of `__VESKO_SHELL__.__event(...)` / `__channel(...)` evaluated in the page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "framework/context.hpp"

namespace vesko::fw {

class AppImpl;
class Window;

inline constexpr std::string_view kMessageHandlerName = "vesko";

// The runtime script; `token` is a per-window secret that only the main frame's runtime holds,
// so messages posted by other frames of the page are not taken as the app page's.
[[nodiscard]] std::string bridge_runtime_script(std::string_view token);
// The drag-region behaviour (`data-drag-region`), injected after the runtime.
[[nodiscard]] std::string drag_region_script();
// Wraps a plug-in's script so that it runs only where the runtime was installed.
[[nodiscard]] std::string local_page_guard(std::string_view script);

[[nodiscard]] std::string reply_value(const nlohmann::ordered_json& value);
[[nodiscard]] std::string reply_bytes(const Bytes& bytes);
// {"ok": value, "bytes": base64, "at": key}: the page receives `value` with the bytes at `key`.
[[nodiscard]] std::string reply_value_with_bytes(const nlohmann::json& value, std::string_view key, const Bytes& bytes);
[[nodiscard]] std::string reply_error(std::string_view message);

[[nodiscard]] std::string event_script(std::string_view event, const nlohmann::json& payload, std::uint64_t handler);
[[nodiscard]] std::string channel_script(std::uint64_t channel, std::uint64_t index, const std::string& envelope);

// What one posted message may hold. The arguments are built into a tree only after the
// message has passed the origin and token check, and only within these bounds, so no frame can
// make the shell recurse or allocate without limit.
inline constexpr std::size_t MAX_MESSAGE_BYTES = 64 * 1024 * 1024;
inline constexpr std::size_t MAX_ARGUMENT_DEPTH = 32;  // nested arrays and objects inside a member

// The envelope of one posted message {cmd, args?, token?}, read in one pass without building
// the arguments.
struct PageEnvelope {
    std::string command;
    std::string token;
    // How deep the members nest below the envelope: 0 when all are scalars, 1 for a flat array
    // or object (`args` is the member that nests in practice).
    std::size_t args_depth = 0;
};
// An error text for anything that is not such an object.
[[nodiscard]] std::expected<PageEnvelope, std::string> read_page_envelope(std::string_view text);
// The message's arguments (an empty object when missing or null), or the bridge's argument error
// for a message beyond the bounds above.
[[nodiscard]] std::expected<nlohmann::json, std::string> read_page_args(std::string_view text,
                                                                        const PageEnvelope& envelope);

// Connects the window's content manager to the app: the runtime, the plug-in scripts and the
// message handler.
void attach_bridge(Window& window, AppImpl& app);

}  // namespace vesko::fw
