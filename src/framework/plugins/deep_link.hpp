// Incoming links ("plugin:deep-link|…"). The schemes come from the context's plug-in settings,
// `plugins["deep-link"]["desktop"]["schemes"]` (a list of scheme names, or one name).
//
// Link-argument rule, for an argument list whose first element is the program's path: exactly one
// further argument that parses as a URL of a configured scheme becomes the current link, and
// "deep-link://new-url" is sent with a one-element array holding it (to the page and to native
// listeners, on the thread that applied the rule). Any other list changes nothing and sends
// nothing. The rule is applied to the program's own arguments at start and to the arguments of a
// later start that the single-instance plug-in hands over.
//
// Commands:
//   get_current   → the current link as a one-element array of URL strings, or null
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/app.hpp"

namespace vesko::fw {

inline constexpr std::string_view kDeepLinkEvent = "deep-link://new-url";

// The configured schemes in lower case; none when the settings are missing or malformed.
[[nodiscard]] std::vector<std::string> deep_link_schemes(const nlohmann::ordered_json& plugins);

// The link-argument rule: the URL (serialised) when it applies, else none.
[[nodiscard]] std::optional<std::string> link_from_arguments(std::span<const std::string> argv,
                                                             std::span<const std::string> schemes);

// Applies the rule to this process's arguments at start (from /proc/self/cmdline).
[[nodiscard]] std::unique_ptr<Plugin> deep_link_plugin();
// The same with the start arguments given (tests).
[[nodiscard]] std::unique_ptr<Plugin> deep_link_plugin(std::vector<std::string> argv);

// Applies the rule to a later start's arguments; nothing when the plug-in is not registered.
// Any thread.
void deep_link_hand_over(App& app, const std::vector<std::string>& argv);

// Registers a native handler of incoming links: it receives the event's payload as JSON text
// ("[\"vesko://billing?status=paid\"]"), on the thread that sent the event. Gives the listener
// id for `App::unlisten`.
std::uint64_t listen_for_links(App& app, std::function<void(const std::string& payload)> handler);

}  // namespace vesko::fw
