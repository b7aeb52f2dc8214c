/*
 * Brings the window `main` forward when a deep link or a second start of the program comes in.
 * Both handlers end in the same three requests for the main thread, and a link payload serves only
 * as a gate, since its content goes no further here.
 */
#include "lib/window_ops.hpp"

#include "base/json.hpp"
#include "base/url.hpp"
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

bool is_link_payload(std::string_view payload) {
    auto parsed = base::parse_json(payload);
    if (!parsed || !parsed->is_array()) return false;
    for (const auto& element : *parsed) {
        // One element that is no string or no URL refuses the whole list, while an empty array
        // passes.
        if (!element.is_string() || !base::parse_url(element.get_ref<const std::string&>())) return false;
    }
    return true;
}

void on_deep_link(fw::App& app, std::string_view payload) {
    if (is_link_payload(payload)) show_main_window(app);
}

void on_second_instance(fw::App& app, const std::vector<std::string>& argv, const std::string& cwd) {
    (void)argv;
    (void)cwd;
    show_main_window(app);
}

}  // namespace vesko
