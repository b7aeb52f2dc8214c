// The application package: who the program is, its one window, the plug-in settings, the page's
// permission set and the embedded files, assembled into the framework's `Context`.
#pragma once

#include <string_view>

#include "framework/context.hpp"

namespace vesko::app {

inline constexpr std::string_view PRODUCT_NAME = "Vesko";
inline constexpr std::string_view VERSION = "0.12.0";

// Values fixed by the build settings (see app/README.md).
std::string_view identifier();        // reverse-domain, a valid D-Bus name
std::string_view feed_endpoint();     // https://{feed host}/desktop/latest.json
std::string_view update_pubkey();     // empty: no key configured, the web-bundle updater is off
std::string_view api_origin_production();
std::string_view api_origin_development();
std::string_view computers_origin_production();
std::string_view computers_origin_development();

// The page's permission set: 127 granted command keys for the window `main`, local pages only,
// the HTTP scope on the five http commands and the opener's plug-in scope.
fw::PermissionSet permission_set();

// The plug-in settings: exactly "deep-link" then "updater".
nlohmann::ordered_json plugin_settings();

// The 32 x 32 RGBA window icon, drawn in code.
fw::Image window_icon();

// Assembles the whole package; no input or output.
fw::Context build_app_context();

}  // namespace vesko::app
