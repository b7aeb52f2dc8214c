// The permission check that every page invocation passes before it reaches a plug-in or the
// application's command handler. It is pure (no GTK) so that its decisions can be tested as a
// table: where the call comes from is given by the caller, never read from the page's message.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "framework/context.hpp"

namespace vesko::fw {

// Where an invocation comes from, as the framework observed it.
struct CallOrigin {
    bool local = false;             // the calling page was served by the asset scheme
    std::string_view window_label;  // the window whose web view sent the call
};

[[nodiscard]] bool is_plugin_command(std::string_view command);

// Window label patterns: "*" matches any label, anything else matches exactly.
[[nodiscard]] bool label_matches(std::string_view pattern, std::string_view label);

// Checks, in this order: the page is local, the window label, the grant, and for the HTTP
// client's request the URL scope. Commands outside "plugin:" are the application's own and skip
// the grant; they are still refused on pages that are not local.
[[nodiscard]] std::expected<void, std::string> authorize(const PermissionSet& permissions,
                                                         const CallOrigin& origin,
                                                         std::string_view command,
                                                         const nlohmann::json& args);

// The scope decision alone: a deny pattern that matches refuses; otherwise one allow pattern must
// match. An address that does not parse is outside every scope.
[[nodiscard]] std::expected<void, std::string> check_url_scope(const Grant& grant, std::string_view url);

}  // namespace vesko::fw
