// The native shell: start-up, the shell's own commands and its answers to the web view.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "framework/app.hpp"

namespace vesko {

// The whole life of the program: builds the application context on a thread with an 8 MiB
// stack, reconciles the updater's state, installs the asset provider, managed state, plug-ins
// and handlers, then runs the event loop. Ends the process with the loop's exit code.
[[noreturn]] void run();

// One line on standard error, then abort: no unwinding, no clean-up.
[[noreturn]] void fatal(std::string_view message);

// The stack the application context is built on.
inline constexpr std::size_t CONTEXT_STACK_BYTES = 8'388'608;

// Runs `work` on a new thread with a CONTEXT_STACK_BYTES stack and waits for it. The error is
// the system's reason when the thread cannot be created or joined.
std::expected<void, std::string> run_on_large_stack(const std::function<void()>& work);

// The shell's command handler: false when the command is not one of the shell's (the bridge
// then answers "Command {} not found").
bool dispatch_command(fw::App& app, fw::Invocation& call);

// The application-wide answer to the web view's permission questions: the microphone alone is
// allowed; everything else is left to the web engine's default.
fw::PermissionAnswer on_permission_request(fw::Window& window, fw::PermissionKind kind);
// The same decision for one kind; keeps no state.
fw::PermissionAnswer permission_answer(fw::PermissionKind kind);

// The one-time setup hook, run on the main thread once the window exists.
std::expected<void, std::string> setup_shell(fw::App& app);

}  // namespace vesko
