// Bringing the main window forward: the tray's "Open" item, a tray click, an incoming link and
// a second start of the program all end here.
#pragma once

namespace vesko::fw {
class App;
}

namespace vesko {

// Leaves the minimized state, shows and focuses the window `main`, each as its own request to
// the main thread. Does nothing when the window or its web view is missing. Any thread.
void show_main_window(fw::App& app);

}  // namespace vesko
