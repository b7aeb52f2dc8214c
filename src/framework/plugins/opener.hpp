// Opening links and showing files ("plugin:opener|…"), limited to the opener scope of the
// permission set (`plugin_scopes["opener"]`: "mailto:*", "tel:*", "http://*", "https://*").
// Commands:
//   open_url {url}                        → null once `xdg-open` (else `gio open`) took the link
//   reveal_item_in_dir {path} | {paths}   → null once the file manager (else the desktop portal)
//                                           was asked to show the files; absolute paths only
// The plug-in's page script sends clicks on links that open a new browsing context (or with Ctrl
// or Shift held) to open_url.
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app.hpp"

namespace vesko::fw {

// The URL to hand to the opener (serialised) when one pattern of the scope admits it; otherwise
// "url not allowed on the configured scope: {url}".
[[nodiscard]] std::expected<std::string, std::string> opener_scope_check(std::span<const std::string> patterns,
                                                                       std::string_view url);

// The programs tried in order, each as a full argument list: {"xdg-open", url}, {"gio", "open", url}.
[[nodiscard]] std::vector<std::vector<std::string>> opener_commands(std::string_view url);

// Starts each argument list in turn (found on PATH, no shell) until one exits with 0 or is still
// running after `patience` (then it is left to finish on its own and counts as success). The
// error names every attempt ("xdg-open: exited with 3; gio open: not found").
[[nodiscard]] std::expected<void, std::string> launch_first(const std::vector<std::vector<std::string>>& commands,
                                                            std::chrono::milliseconds patience);

// The link-click page script.
[[nodiscard]] std::string opener_click_script();

[[nodiscard]] std::unique_ptr<Plugin> opener_plugin();

}  // namespace vesko::fw
