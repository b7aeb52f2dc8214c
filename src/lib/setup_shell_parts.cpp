/*
 * Switches web view settings through closures handed to the main thread, and completes the GTK
 * title-bar layout by splitting, extending and rejoining a string. The string work is a pure
 * function of the old text, so it can be tested without a display; a thin wrapper reads and writes
 * the process's GtkSettings around it. The web view steps look the window up only when their
 * closure runs, so the window need not exist at the time of the call.
 */
#include "lib/setup_shell_parts.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <array>
#include <vector>

#include "base/strings.hpp"
#include "framework/app.hpp"
#include "framework/window.hpp"

namespace vesko {
namespace {

// One side of the layout: the button names, trimmed, without empty ones.
std::vector<std::string> buttons_of(std::string_view side) {
    std::vector<std::string> names;
    for (std::string_view name : base::split(side, ',')) {
        name = base::trim(name);
        if (!name.empty()) names.emplace_back(name);
    }
    return names;
}

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        if (!text.empty()) text += ',';
        text += name;
    }
    return text;
}

bool holds(const std::vector<std::string>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

// The closure holds `app` by reference and may run after this returns, so the application must
// outlive the handed-over work.
void enable_microphone(fw::App& app) {
    // The framework's hand-over to the main thread cannot be refused, so the warning
    // "{stem}: could not switch the microphone on: {reason}" has no cause to report here.
    app.run_on_main([&app] {
        fw::Window* window = app.window("main");
        if (!window || !window->web_view()) return;
        if (WebKitSettings* settings = webkit_web_view_get_settings(window->web_view()))
            webkit_settings_set_enable_media_stream(settings, TRUE);
    });
}

void enable_mock_capture(fw::App& app) {
    app.run_on_main([&app] {
        fw::Window* window = app.window("main");
        if (!window || !window->web_view()) return;
        if (WebKitSettings* settings = webkit_web_view_get_settings(window->web_view()))
            webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
    });
}

std::optional<std::string> fixed_decoration_layout(std::string_view old) {
    const std::size_t colon = old.find(':');
    // Without a colon, substr(0, npos) is the whole text, so "menu" counts as a left side only and
    // the buttons land on an empty right side.
    std::vector<std::string> left = buttons_of(old.substr(0, colon));
    // Only the first colon splits: "a:b:close" has the single right-hand name "b:close", which is
    // not "close", so all three buttons are added.
    std::vector<std::string> right = colon == std::string_view::npos ? std::vector<std::string>{}
                                                                    : buttons_of(old.substr(colon + 1));
    std::vector<std::string> missing;
    for (std::string_view name : {"minimize", "maximize", "close"})
        if (!holds(left, name) && !holds(right, name)) missing.emplace_back(name);
    if (missing.empty()) return std::nullopt;

    // New buttons go on the inner side of an existing close, after it on the left and before it on
    // the right, which leaves close at the window's edge. "close,minimize:" lacks maximize and
    // becomes "close,maximize,minimize:".
    if (auto close = std::find(left.begin(), left.end(), "close"); close != left.end()) {
        left.insert(close + 1, missing.begin(), missing.end());
    } else if (auto close_right = std::find(right.begin(), right.end(), "close"); close_right != right.end()) {
        right.insert(close_right, missing.begin(), missing.end());
    } else {
        right.insert(right.end(), missing.begin(), missing.end());
    }
    std::string fixed = joined(left) + ":" + joined(right);
    if (fixed == old) return std::nullopt;
    return fixed;
}

void fix_decoration_layout() {
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings) return;
    gchar* value = nullptr;
    g_object_get(settings, "gtk-decoration-layout", &value, nullptr);
    const std::string old = value ? value : "";
    // g_object_get hands over a copy of the string that the caller must free, hence the
    // std::string made first.
    g_free(value);
    if (auto fixed = fixed_decoration_layout(old)) g_object_set(settings, "gtk-decoration-layout", fixed->c_str(), nullptr);
}

}  // namespace vesko
