#include "lib/window_ops.hpp"

#include "framework/app.hpp"
#include "framework/window.hpp"

namespace vesko {

void show_main_window(fw::App& app) {
    // The window may be gone by the time a request runs, so each request looks it up afresh.
    const auto on_main_window = [&app](void (fw::Window::*request)()) {
        app.run_on_main([&app, request] {
            fw::Window* window = app.window("main");
            if (window && window->web_view()) (window->*request)();
        });
    };
    on_main_window(&fw::Window::unminimize);
    on_main_window(&fw::Window::show);
    on_main_window(&fw::Window::focus);
}

}  // namespace vesko
