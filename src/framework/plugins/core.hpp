// The framework's own command groups, reached as plug-ins: "window", "webview", "app" and
// "event", and "image", "menu", "path", "resources" and "tray", whose every command answers
// "{command} is not supported on this platform". They are registered before the application's
// plug-ins.
#pragma once

#include <memory>
#include <vector>

#include "framework/app.hpp"

namespace vesko::fw {

[[nodiscard]] std::vector<std::unique_ptr<Plugin>> core_plugins();

// The framework's version, answered by "plugin:app|framework_version".
inline constexpr std::string_view kFrameworkVersion = "0.1.0";

}  // namespace vesko::fw
