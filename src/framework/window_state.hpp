// The framework's bookkeeping for one window (internal).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

#include "framework/app.hpp"
#include "framework/window.hpp"

namespace vesko::fw {

class AppImpl;

struct Window::State {
    AppImpl* app = nullptr;
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* content_manager = nullptr;  // a reference of our own
    gpointer bridge_link = nullptr;  // the message handler's data (bridge.cpp)
    std::string token;  // the main frame runtime's secret (see bridge.hpp)

    // The last primary press on the web view, for start_dragging.
    bool button_held = false;
    guint button = 0;
    gdouble x_root = 0;
    gdouble y_root = 0;
    guint32 time = 0;

    guint gdk_state = 0;  // GdkWindowState bits, once the window manager has reported them
    bool gdk_state_known = false;
    int last_width = -1;
    int last_height = -1;
};

// Builds the GTK window and its web view from `config` and loads its page.
std::unique_ptr<Window> create_window(AppImpl& app, const WindowConfig& config, WebKitWebContext* context,
                                      const Image& icon);

// How one media-capture request becomes questions to the application's handler.
PermissionAnswer decide_media_request(bool audio, bool video,
                                      const std::function<PermissionAnswer(PermissionKind)>& ask);

// The page address a window config names: relative URLs go through the asset scheme.
std::string window_start_url(const WindowConfig& config);

// One navigation the web view asks about: where to, how it came about, and whether it would
// open a new window.
struct NavigationRequest {
    std::string_view uri;
    bool link_click = false;    // a link was followed (not a script, form, refresh or drop)
    bool user_gesture = false;  // the user's own click or key started it
    bool new_window = false;
};
enum class NavigationVerdict {
    Allow,         // the window goes there
    Refuse,        // nothing happens
    OpenOutside,   // nothing happens in the window; the link goes to the external-link handler
};
// A window never leaves the app: its frames go to the app's own pages (and, for a window whose
// configured page lies elsewhere, to that one page), nowhere else and never into a new window.
// A link the user followed out of the app is handed to the link opener instead.
NavigationVerdict navigation_verdict(const WindowConfig& config, const NavigationRequest& request);

}  // namespace vesko::fw
