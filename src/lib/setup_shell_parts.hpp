// Two steps of the one-time setup that prepare the desktop side of the window: the web view may
// capture the microphone, and the title bar offers minimize, maximize and close.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vesko::fw {
class App;
}

namespace vesko {

// Switches media-stream capture on in the web view of the window `main`, on the main thread.
// Without that window or its web view nothing happens. Any thread.
void enable_microphone(fw::App& app);

// Gives the main window WebKit's stand-in capture devices in place of the machine's; only the
// end-to-end tests' build calls it.
void enable_mock_capture(fw::App& app);

// Makes this process's GTK title-bar layout hold minimize, maximize and close. Main thread.
void fix_decoration_layout();

// The layout "gtk-decoration-layout" should hold instead of `old`, or none when `old` already
// names all three buttons and must be left exactly as it is.
std::optional<std::string> fixed_decoration_layout(std::string_view old);

}  // namespace vesko
