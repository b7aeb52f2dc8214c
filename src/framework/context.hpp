// The application's build-time description, as the framework consumes it. The application
// package (app/) fills one `Context`; the framework builds the windows, serves files through
// the asset provider and enforces the permission set from it. Nothing here changes at run time
// except that start-up may wrap the asset provider.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace vesko::fw {

class App;

using Bytes = std::vector<std::uint8_t>;

// One file as a provider stores it. The views stay valid as long as the provider lives.
struct AssetEntry {
    std::string_view key;
    std::span<const std::uint8_t> bytes;
};

// The window's file source. Destruction is the release operation; then init, get, iter,
// csp_hashes. Keys are the requested path with a leading "/" ("/index.html").
class AssetProvider {
public:
    virtual ~AssetProvider() = default;
    virtual void init(App& app) = 0;
    // The whole file, or none for "not found". Called on the threads that serve scheme requests,
    // possibly on two at once.
    [[nodiscard]] virtual std::optional<Bytes> get(std::string_view key) const = 0;
    // Every file the provider holds, with its bytes as stored.
    [[nodiscard]] virtual std::vector<AssetEntry> iter() const = 0;
    [[nodiscard]] virtual std::vector<std::string> csp_hashes(std::string_view html_key) const = 0;
};

// Every window setting that means something on Linux. Defaults are the framework's own.
struct WindowConfig {
    std::string label = "main";
    std::string url = "index.html";  // relative: served through the asset scheme
    std::string title;
    int width = 800;
    int height = 600;
    std::optional<int> min_width;
    std::optional<int> min_height;
    std::optional<int> max_width;
    std::optional<int> max_height;
    std::optional<int> x;  // no position: centred when `center` is set
    std::optional<int> y;
    bool center = false;
    bool decorations = true;
    bool drag_drop_enabled = true;  // off: files dropped on the window reach the page as HTML drops
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool create = true;
    bool visible = true;
    bool focus = true;
    bool focusable = true;
    bool shadow = true;
    bool fullscreen = false;
    bool maximized = false;
    bool transparent = false;
    bool always_on_top = false;
    bool always_on_bottom = false;
    bool visible_on_all_workspaces = false;
    bool skip_taskbar = false;
    bool content_protected = false;
    bool incognito = false;  // off: cookies, local storage and caches persist between runs
    bool javascript = true;
    bool zoom_hotkeys = false;
    bool link_previews = true;
    bool autofill = true;
    // Media with sound may start without a user gesture (WebKit refuses it by default), for a
    // page that plays what the user asked for later, such as a spoken reply.
    bool autoplay = false;
    // "dark" or "light": the variant of the desktop's theme asked for the program's own GTK
    // parts (its dialogs, a <select>'s pop-up), to match what the page draws; empty follows the
    // desktop.
    std::string theme;
};

// A grant of one command key ("plugin:window|minimize").
struct Grant {
    bool local_only = true;                  // only pages served by the asset scheme
    std::vector<std::string> windows;        // label patterns ("main"; "*" matches any)
    std::vector<std::string> scope_allow;    // URL patterns; empty means no scope check
    std::vector<std::string> scope_deny;
};

struct PermissionSet {
    std::map<std::string, Grant, std::less<>> commands;
    // Plug-in-wide allow scopes keyed by plug-in name ("opener" → "mailto:*", …).
    std::map<std::string, std::vector<std::string>, std::less<>> plugin_scopes;
};

struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;  // width * height * 4 bytes
};

struct PackageInfo {
    std::string name;
    std::string version;
};

struct Context {
    std::string identifier;    // reverse-domain, a valid D-Bus name
    std::string product_name;
    std::string version;
    std::vector<WindowConfig> windows;
    std::string dev_url;       // development builds only
    std::string frontend_dist; // development builds only
    std::vector<std::string> bundle_icons;  // for packaging, unused at run time
    nlohmann::ordered_json plugins = nlohmann::ordered_json::object();
    std::unique_ptr<AssetProvider> assets;
    Image default_window_icon;
    PackageInfo package;
    PermissionSet permissions;
};

}  // namespace vesko::fw
