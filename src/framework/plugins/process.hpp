// Process control for the page ("plugin:process|…"):
//   restart           → null; the main loop is asked to end, and once it has ended the program
//                       starts again in place with the same arguments: the portable image at
//                       `APPIMAGE` when set (an installed update replaced it), else the same
//                       executable
//   exit {code?}      → the main loop is asked to end with `code` (0 when absent)
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app.hpp"

namespace vesko::fw {

// The arguments this process was started with, the program path first (from /proc/self/cmdline;
// empty when that cannot be read).
[[nodiscard]] std::vector<std::string> process_arguments();

// Splits the NUL-separated text of /proc/{pid}/cmdline into arguments.
[[nodiscard]] std::vector<std::string> split_command_line(std::string_view text);

// The exit code of "plugin:process|exit": `code` when it is an integer that fits, 0 when absent;
// otherwise the bridge's argument text.
[[nodiscard]] std::expected<int, std::string> exit_code_arg(const Invocation& call);

// The program a restart runs: `appimage` when it is an absolute path, else "/proc/self/exe".
[[nodiscard]] std::string restart_program(const char* appimage);

[[nodiscard]] std::unique_ptr<Plugin> process_plugin();

}  // namespace vesko::fw
