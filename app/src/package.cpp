/*
 * Assembles the framework context from literals, build-setting functions and an icon computed
 * pixel by pixel. build_app_context gathers the results of main_window, plugin_settings,
 * window_icon and permission_set; these do not read each other's results, so their order is free.
 * The public builders can also be called alone, and each call here builds fresh values. The window
 * and the grants are tied only by the label "main", which is written out in both places and has to
 * stay equal.
 */
#include "app/package.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "app/builtin_assets.hpp"

namespace vesko::app {
namespace {

// One plug-in and its commands. Both members are views, so they must refer to text that outlives
// the group; the string literals in granted_groups do.
struct Group {
    std::string_view name;
    std::vector<std::string_view> commands;
};

// Granted commands by group. Of the window group only queries and the five operations the
// page's own title bar and drag region use (close, minimize, start_dragging, toggle_maximize,
// internal_toggle_maximize); nothing else that changes the window.
std::vector<Group> granted_groups() {
    // The group name becomes part of the permission key, so the same command may stand in several
    // groups: "close" is granted separately under resources and window. Adding or removing an
    // entry also changes the counts in the package test.
    return {
        {"app", {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
                 "supports_multiple_windows", "version", "framework_version"}},
        {"clipboard-manager", {"read_image"}},
        {"deep-link", {"get_current"}},
        {"event", {"emit", "emit_to", "listen", "unlisten"}},
        {"http", {"fetch", "fetch_cancel", "fetch_cancel_body", "fetch_read_body", "fetch_send"}},
        {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
        {"menu", {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
                  "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
                  "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
                  "set_checked", "set_enabled", "set_icon", "set_text", "text"}},
        {"notification", {"batch", "cancel", "check_permissions", "create_channel", "delete_channel",
                          "get_active", "get_pending", "is_permission_granted", "list_channels", "notify",
                          "permission_state", "register_action_types", "register_listener",
                          "remove_active", "remove_listener", "request_permission", "show"}},
        {"opener", {"open_url", "reveal_item_in_dir"}},
        {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
                  "resolve_directory"}},
        {"process", {"restart"}},
        {"resources", {"close"}},
        {"tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
                  "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click",
                  "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
        {"updater", {"check", "download", "download_and_install", "install"}},
        {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
        {"window", {"activity_name", "available_monitors", "close", "current_monitor", "cursor_position",
                    "get_all_windows", "inner_position", "inner_size", "internal_toggle_maximize",
                    "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused",
                    "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized",
                    "is_resizable", "is_visible", "minimize", "monitor_from_point", "outer_position",
                    "outer_size", "primary_monitor", "scale_factor", "scene_identifier", "start_dragging",
                    "theme", "title", "toggle_maximize"}},
    };
}

// The maximum size and the position are not set here and keep the framework's defaults.
fw::WindowConfig main_window() {
    fw::WindowConfig window;
    // Every grant in permission_set names this label. Renaming only one side would leave the
    // grants pointing at a window that does not exist.
    window.label = "main";
    window.url = "index.html";
    window.title = std::string(PRODUCT_NAME);
    window.width = 1400;
    window.height = 700;
    // The window opens at 1400 x 700, so the user can shrink it by 500 in width but only by 100 in
    // height.
    window.min_width = 900;
    window.min_height = 600;
    window.center = true;
    // Without system decorations the page must offer its own title bar, which is why the window
    // group grants close, minimize, start_dragging and the toggle commands.
    window.decorations = false;
    // The page draws only its dark palette; GTK's own boxes and pop-ups follow it.
    window.theme = "dark";
    window.drag_drop_enabled = false;  // dropped files reach the page as HTML drops
    window.resizable = true;
    window.maximizable = true;
    window.minimizable = true;
    window.closable = true;
    window.create = true;
    window.visible = true;
    window.focus = true;
    window.focusable = true;
    window.shadow = true;
    window.fullscreen = false;
    window.maximized = false;
    window.transparent = false;
    window.always_on_top = false;
    window.always_on_bottom = false;
    window.visible_on_all_workspaces = false;
    window.skip_taskbar = false;
    window.content_protected = false;
    window.incognito = false;  // the stored login lives in local storage
    window.javascript = true;
    window.zoom_hotkeys = false;
    window.link_previews = true;
    window.autoplay = true;  // spoken replies start when they arrive, not on a click
    window.autofill = true;
    return window;
}

}  // namespace

// Turns each group and command pair into one grant keyed by plug-in and command. A command that is
// not listed in granted_groups gets no entry.
fw::PermissionSet permission_set() {
    fw::PermissionSet set;
    // Built once and copied into each http grant. The two loopback entries leave the port open,
    // while the other four come from the build settings. The package test compares this list in
    // order.
    const std::vector<std::string> http_scope = {
        "http://localhost:*",
        "http://127.0.0.1:*",
        std::string(api_origin_production()),
        std::string(api_origin_development()),
        std::string(computers_origin_development()),
        std::string(computers_origin_production()),
    };
    // The returned vector is bound to the loop's range, so it lives until the loop ends and the
    // references into it stay valid.
    for (const Group& group : granted_groups()) {
        for (std::string_view command : group.commands) {
            // A new grant for each command, because the finished one is moved into the set at the
            // end of the pass.
            fw::Grant grant;
            grant.local_only = true;
            grant.windows = {"main"};
            if (group.name == "http") grant.scope_allow = http_scope;
            // The key has the form plugin:group|command, so group "http" with command "fetch"
            // gives "plugin:http|fetch".
            set.commands.emplace("plugin:" + std::string(group.name) + "|" + std::string(command), std::move(grant));
        }
    }
    // This scope belongs to the plug-in as a whole; the grants of the two opener commands keep an
    // empty scope of their own.
    set.plugin_scopes.emplace("opener", std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"});
    return set;
}

// The ordered JSON type keeps insertion order, so the order of the assignments below is the order
// of the keys in the result.
nlohmann::ordered_json plugin_settings() {
    nlohmann::ordered_json plugins = nlohmann::ordered_json::object();
    // The JSON library reads a braced list of pairs that start with a string as an object, and the
    // innermost one-element list as an array. The result is {"desktop":{"schemes":["vesko"]}}.
    plugins["deep-link"] = {{"desktop", {{"schemes", {"vesko"}}}}};
    nlohmann::ordered_json updater = nlohmann::ordered_json::object();
    // The explicit array call keeps a single endpoint a list of one element.
    updater["endpoints"] = nlohmann::ordered_json::array({std::string(feed_endpoint())});
    // Without a configured key the web-bundle updater stays off; the key is then absent.
    if (!update_pubkey().empty()) updater["pubkey"] = std::string(update_pubkey());
    updater["windows"] = {{"installMode", "passive"}};
    plugins["updater"] = std::move(updater);
    return plugins;
}

// Each pixel is either left transparent, painted white or painted indigo; edges are not smoothed.
fw::Image window_icon() {
    // A rounded indigo square with a white "V", the figure of the packaging icons.
    constexpr std::uint32_t n = 32;
    constexpr double size = n;
    const double radius = size * 0.22;
    // Distance from point p to the segment from a to b. The projection is clamped to 0..1, so
    // beyond an end the distance is to that end point, which gives the strokes round caps. The two
    // ends must differ, or the division is by zero.
    auto segment_distance = [](double px, double py, double ax, double ay, double bx, double by) {
        const double vx = bx - ax, vy = by - ay;
        const double t = std::clamp(((px - ax) * vx + (py - ay) * vy) / (vx * vx + vy * vy), 0.0, 1.0);
        return std::hypot(px - (ax + t * vx), py - (ay + t * vy));
    };
    // Zero fill makes every pixel transparent at first, so the corner pixels skipped below need no
    // write.
    fw::Image image{n, n, std::vector<std::uint8_t>(std::size_t{n} * n * 4, 0)};
    for (std::uint32_t y = 0; y < n; ++y) {
        for (std::uint32_t x = 0; x < n; ++x) {
            // Sampling at the pixel's centre keeps the figure symmetrical: columns 0 and 31 lie
            // equally far from the edges.
            const double cx = x + 0.5, cy = y + 0.5;
            // Zero in the middle band from 7.04 to 24.96, otherwise the distance past it. Pixel
            // (0, 0) gives dx = dy = 6.54 and a sum of squares near 85.5, above the squared radius
            // of about 49.6, so it is skipped. Pixel (16, 4) gives 0 and 2.54 and is painted.
            const double dx = std::max({radius - cx, 0.0, cx - (size - radius)});
            const double dy = std::max({radius - cy, 0.0, cy - (size - radius)});
            if (dx * dx + dy * dy > radius * radius) continue;
            // The "V" is two segments, from (8.96, 8.96) and (23.04, 8.96), that meet at (16,
            // 23.68). Taking the smaller distance joins them into one figure.
            const double d = std::min(segment_distance(cx, cy, size * 0.28, size * 0.28, size * 0.5, size * 0.74),
                                      segment_distance(cx, cy, size * 0.72, size * 0.28, size * 0.5, size * 0.74));
            // Half the stroke width: 2.24 to either side, so a stroke is about 4.5 pixels wide.
            const bool mark = d <= size * 0.07;
            // Rows are stored top to bottom with four bytes per pixel, so pixel (16, 4) starts at
            // byte (4 * 32 + 16) * 4 = 576.
            std::uint8_t* pixel = &image.rgba[(std::size_t{y} * n + x) * 4];
            pixel[0] = mark ? 0xff : 0x4f;
            pixel[1] = mark ? 0xff : 0x46;
            pixel[2] = mark ? 0xff : 0xe5;
            pixel[3] = 0xff;
        }
    }
    return image;
}

fw::Context build_app_context() {
    fw::Context context;
    context.identifier = std::string(identifier());
    context.product_name = std::string(PRODUCT_NAME);
    context.version = std::string(VERSION);
    context.windows = {main_window()};
    context.dev_url = "http://localhost:1420/";
    context.frontend_dist = "../dist";
    context.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                            "icons/icon.ico"};
    context.plugins = plugin_settings();
    // The context owns the provider, while the provider only refers to the embedded table. The
    // generated table is a function-local static, so it outlives the context.
    context.assets = std::make_unique<BuiltinAssets>();
    context.default_window_icon = window_icon();
    // Repeats the name and version set above; both copies come from the same constants and so
    // cannot differ.
    context.package = {std::string(PRODUCT_NAME), std::string(VERSION)};
    context.permissions = permission_set();
    return context;
}

}  // namespace vesko::app
