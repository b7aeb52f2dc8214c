// Desktop notifications for the page ("plugin:notification|…") over the session bus's
// org.freedesktop.Notifications. Commands:
//   is_permission_granted → true        request_permission → "granted"
//   permission_state      → "granted"   check_permissions  → "granted"
//   notify {title, body?}              → null once the notification server took it
//   get_active, get_pending, list_channels → []
// Every other notification command answers "{command} is not supported on this platform".
// The page script puts notify and the permission commands behind the page's `Notification`
// interface (`new Notification(title, {body})`, `Notification.permission`,
// `Notification.requestPermission()`).
//
// Title and body come from the service. A server that renders body markup (it lists
// "body-markup" among its capabilities) gets `&`, `<` and `>` of both as entities, so they show as
// the characters themselves and never as markup; any other server gets the texts unchanged (it
// would show entities literally).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "framework/app.hpp"

namespace vesko::fw {

// "&" → "&amp;", "<" → "&lt;", ">" → "&gt;"; everything else unchanged.
[[nodiscard]] std::string escape_notification_text(std::string_view text);

struct NotificationText {
    std::string summary;
    std::string body;
};
// What is sent for a title and body to a server with or without body markup.
[[nodiscard]] NotificationText notification_text(std::string_view title, std::string_view body, bool server_markup);

// The page script behind `window.Notification`.
[[nodiscard]] std::string notification_page_script();

[[nodiscard]] std::unique_ptr<Plugin> notification_plugin();

}  // namespace vesko::fw
