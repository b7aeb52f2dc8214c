// Bringing the main window forward: the tray's "Open" item, a tray click, an incoming link and
// a second start of the program all end here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vesko::fw {
class App;
}

namespace vesko {

// Leaves the minimized state, shows and focuses the window `main`, each as its own request to
// the main thread. Does nothing when the window or its web view is missing. Any thread.
void show_main_window(fw::App& app);

// Whether an incoming-link event's payload is what the incoming-link facility sends: a JSON
// array whose elements are strings that each parse as a URL.
bool is_link_payload(std::string_view payload);

// The shell's listener of "deep-link://new-url": a well-formed payload brings the window
// forward (the page acts on the links themselves); anything else is ignored.
void on_deep_link(fw::App& app, std::string_view payload);

// A later start of the program handed over its arguments (the incoming-link facility has
// already taken any link among them): bring the window forward. Runs on the bus thread.
void on_second_instance(fw::App& app, const std::vector<std::string>& argv, const std::string& cwd);

}  // namespace vesko
