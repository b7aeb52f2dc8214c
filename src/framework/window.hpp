// One window of the application: a GtkWindow holding exactly one WebKitWebView, both known by
// the window's label. It exists so that the shell and the plug-ins can reach "the window `main`
// and its web view" without holding GTK objects themselves. Every member is for the main thread
// only; from other threads go through `App::run_on_main`.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "context.hpp"

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace vesko::fw {

// Position and size in physical pixels, as the page's window queries answer them.
struct PhysicalPoint {
    int x = 0;
    int y = 0;
};
struct PhysicalSize {
    int width = 0;
    int height = 0;
};

class Window {
public:
    struct State;  // the framework's bookkeeping (window.cpp)

    Window(WindowConfig config, std::unique_ptr<State> state);
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    ~Window();

    [[nodiscard]] const std::string& label() const { return config_.label; }
    [[nodiscard]] const WindowConfig& config() const { return config_; }
    [[nodiscard]] GtkWindow* gtk_window() const;
    [[nodiscard]] WebKitWebView* web_view() const;

    // The page's address now; an app page starts with "app://localhost/".
    [[nodiscard]] std::string url() const;
    [[nodiscard]] bool is_local_page() const;
    void eval(const std::string& script);

    void set_title(const std::string& title);
    [[nodiscard]] std::string title() const;
    void show();
    void hide();
    void focus();
    void minimize();
    void unminimize();
    void maximize();
    void unmaximize();
    void toggle_maximize();
    void close();
    // Starts a window move with the mouse button that is held now; an error when none is held.
    std::expected<void, std::string> start_dragging();

    [[nodiscard]] bool is_maximized() const;
    [[nodiscard]] bool is_minimized() const;
    [[nodiscard]] bool is_fullscreen() const;
    [[nodiscard]] bool is_focused() const;
    [[nodiscard]] bool is_visible() const;
    [[nodiscard]] bool is_decorated() const;
    [[nodiscard]] bool is_resizable() const;
    [[nodiscard]] bool is_enabled() const;
    [[nodiscard]] bool is_always_on_top() const;
    [[nodiscard]] bool is_maximizable() const { return config_.maximizable; }
    [[nodiscard]] bool is_minimizable() const { return config_.minimizable; }
    [[nodiscard]] bool is_closable() const { return config_.closable; }
    [[nodiscard]] int scale_factor() const;
    [[nodiscard]] PhysicalPoint inner_position() const;
    [[nodiscard]] PhysicalPoint outer_position() const;
    [[nodiscard]] PhysicalSize inner_size() const;
    [[nodiscard]] PhysicalSize outer_size() const;
    [[nodiscard]] PhysicalSize web_view_size() const;

    [[nodiscard]] State& state() { return *state_; }

private:
    WindowConfig config_;
    std::unique_ptr<State> state_;
};

}  // namespace vesko::fw
