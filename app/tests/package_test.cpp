/*
 * Pins down what the package builders return. The permission and plug-in tests call their builder
 * directly, while the Package tests, apart from the icon's, read the assembled context. Each test
 * builds its own values, so they can run in any order. Fixed settings are written out again here,
 * so changing one in the package means changing it here too. Build-time settings are read through
 * their functions or checked only for their form.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "app/package.hpp"

namespace vesko::app {
namespace {

// Returns the part between "plugin:", which is 7 characters long, and the bar. In
// "plugin:http|fetch" the bar is at 11, so 4 characters from position 7 give "http". The key must
// have that shape.
std::string group_of(const std::string& key) {
    const auto bar = key.find('|');
    return key.substr(7, bar - 7);
}

// The total alone would not notice a command that moved from one group to another, so the commands
// are also counted per group.
TEST(PermissionSet, GrantsExactly127CommandsInTheirGroups) {
    const fw::PermissionSet set = permission_set();
    EXPECT_EQ(set.commands.size(), 127U);

    std::map<std::string, int> counts;
    for (const auto& [key, grant] : set.commands) {
        // Both assertions come before group_of because it cuts the key without checking its form.
        ASSERT_TRUE(key.starts_with("plugin:")) << key;
        ASSERT_NE(key.find('|'), std::string::npos) << key;
        ++counts[group_of(key)];
    }
    const std::map<std::string, int> expected = {
        {"app", 8},    {"clipboard-manager", 1}, {"deep-link", 1}, {"event", 4},     {"http", 5},
        {"image", 5},  {"menu", 22},             {"notification", 17}, {"opener", 2}, {"path", 8},
        {"process", 1}, {"resources", 1},        {"tray", 12},     {"updater", 4},   {"webview", 4},
        {"window", 32},
    };
    // Comparing whole maps also fails on a group that is missing or was added.
    EXPECT_EQ(counts, expected);
}

TEST(PermissionSet, EveryGrantIsLocalAndForTheMainWindowOnly) {
    // The range is a member of a temporary set. Binding it to the loop keeps the whole set alive
    // until the loop ends.
    for (const auto& [key, grant] : permission_set().commands) {
        EXPECT_TRUE(grant.local_only) << key;
        // Equality, rather than a search for "main", also rules out a second window in the list.
        EXPECT_EQ(grant.windows, std::vector<std::string>{"main"}) << key;
        EXPECT_TRUE(grant.scope_deny.empty()) << key;
    }
}

// The refused names include close neighbours of granted ones, such as maximize beside
// toggle_maximize and exit beside restart, so granting a whole family by mistake shows up here.
TEST(PermissionSet, GrantsOnlyTheTitleBarOperationsThatChangeTheWindow) {
    const fw::PermissionSet set = permission_set();
    for (const char* refused : {"plugin:window|maximize", "plugin:window|unmaximize", "plugin:window|set_title",
                                "plugin:window|show", "plugin:window|hide", "plugin:window|set_focus",
                                "plugin:window|set_size", "plugin:window|set_fullscreen",
                                "plugin:clipboard-manager|read_text", "plugin:clipboard-manager|write_text",
                                "plugin:process|exit", "greet", "ota_status"}) {
        EXPECT_FALSE(set.commands.contains(refused)) << refused;
    }
    for (const char* granted : {"plugin:window|close", "plugin:window|minimize", "plugin:window|start_dragging",
                                "plugin:window|toggle_maximize", "plugin:window|internal_toggle_maximize",
                                "plugin:app|framework_version", "plugin:process|restart"}) {
        EXPECT_TRUE(set.commands.contains(granted)) << granted;
    }
}

// The expected list has the same order as the one in permission_set, because vectors compare
// element by element.
TEST(PermissionSet, HttpScopeIsOnTheFiveHttpCommandsOnly) {
    const std::vector<std::string> scope = {
        "http://localhost:*",
        "http://127.0.0.1:*",
        std::string(api_origin_production()),
        std::string(api_origin_development()),
        std::string(computers_origin_development()),
        std::string(computers_origin_production()),
    };
    for (const auto& [key, grant] : permission_set().commands) {
        if (group_of(key) == "http") {
            EXPECT_EQ(grant.scope_allow, scope) << key;
        } else {
            EXPECT_TRUE(grant.scope_allow.empty()) << key;
        }
    }
    // Skips the two loopback entries, which use plain http and a port wildcard; the four
    // configured origins must use https.
    for (const auto& origin : std::vector(scope.begin() + 2, scope.end())) {
        EXPECT_TRUE(origin.starts_with("https://")) << origin;
        EXPECT_EQ(origin.find('/', 8), std::string::npos) << origin << " is not a bare origin";
    }
}

TEST(PermissionSet, OpenerScopeAllowsMailTelAndWebLinks) {
    const fw::PermissionSet set = permission_set();
    // Stops here unless there is exactly one entry, so no other plug-in can gain a scope
    // unnoticed.
    ASSERT_EQ(set.plugin_scopes.size(), 1U);
    EXPECT_EQ(set.plugin_scopes.at("opener"),
              (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
}

TEST(PluginSettings, HoldDeepLinkThenUpdater) {
    const nlohmann::ordered_json plugins = plugin_settings();
    std::vector<std::string> keys;
    // Iteration follows insertion order, so this compares the order of the keys as well as their
    // names.
    for (const auto& [key, value] : plugins.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"deep-link", "updater"}));
    EXPECT_EQ(plugins["deep-link"].dump(), R"({"desktop":{"schemes":["vesko"]}})");

    const auto& updater = plugins["updater"];
    // The JSON is const, and reading element 0 of an empty const array is undefined, so the test
    // has to stop here if the list is empty.
    ASSERT_EQ(updater["endpoints"].size(), 1U);
    const std::string endpoint = updater["endpoints"][0];
    EXPECT_TRUE(endpoint.starts_with("https://")) << endpoint;
    EXPECT_TRUE(endpoint.ends_with("/desktop/latest.json")) << endpoint;
    // The first slash after the scheme must be the one that starts the 20-character path, so
    // nothing can stand between the host and "/desktop/latest.json".
    EXPECT_EQ(endpoint.find('/', 8), endpoint.size() - std::string("/desktop/latest.json").size());
    EXPECT_EQ(updater["windows"].dump(), R"({"installMode":"passive"})");
    // The key is a build setting: absent when none is configured, so the updater is off.
    EXPECT_EQ(updater.contains("pubkey"), !update_pubkey().empty());
    // Reading a missing key from const JSON is undefined, so the value is compared only when the
    // key is present.
    if (updater.contains("pubkey")) {
        EXPECT_EQ(updater["pubkey"], std::string(update_pubkey()));
    }
}

// The literals are repeated on purpose of comparison with both places that hold the name and
// version, the context itself and its package entry.
TEST(Package, IdentityAndBuildSettings) {
    const fw::Context context = build_app_context();
    EXPECT_EQ(context.product_name, "Vesko");
    EXPECT_EQ(context.version, "0.12.0");
    EXPECT_EQ(context.package.name, "Vesko");
    EXPECT_EQ(context.package.version, "0.12.0");
    EXPECT_EQ(context.dev_url, "http://localhost:1420/");
    EXPECT_EQ(context.frontend_dist, "../dist");
    EXPECT_EQ(context.bundle_icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                              "icons/128x128@2x.png", "icons/icon.icns",
                                                              "icons/icon.ico"}));
    ASSERT_NE(context.assets, nullptr);
    EXPECT_EQ(context.permissions.commands.size(), 127U);

    // A D-Bus name: two or more elements, none empty or starting with a digit.
    const std::string& id = context.identifier;
    EXPECT_NE(id.find('.'), std::string::npos) << id;
    std::size_t start = 0;
    // Cuts the identifier at each dot. For "com.example.app" the dots at 3 and 11 give "com" and
    // "example", and the last search finds none, so "app" runs to the end. The step then wraps
    // start to 0, but the condition ends the loop before it is used.
    for (std::size_t dot = 0; dot != std::string::npos; start = dot + 1) {
        dot = id.find('.', start);
        const std::string element = id.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        // Catches two dots in a row as well as a dot at either end, since each of these yields an
        // empty element.
        ASSERT_FALSE(element.empty()) << id;
        // The cast matters because the character functions are undefined for negative values,
        // which a plain char can hold.
        EXPECT_FALSE(std::isdigit(static_cast<unsigned char>(element[0]))) << id;
        EXPECT_TRUE(std::ranges::all_of(element, [](unsigned char c) { return std::isalnum(c) || c == '_' || c == '-'; }))
            << id;
    }

}

TEST(Package, MainWindowSettings) {
    const fw::Context context = build_app_context();
    // The next line takes a reference to the first window, so an empty list must end the test
    // here.
    ASSERT_EQ(context.windows.size(), 1U);
    const fw::WindowConfig& w = context.windows[0];
    EXPECT_EQ(w.label, "main");
    EXPECT_EQ(w.url, "index.html");
    EXPECT_EQ(w.title, "Vesko");
    EXPECT_EQ(std::pair(w.width, w.height), std::pair(1400, 700));
    EXPECT_EQ(w.min_width, 900);
    EXPECT_EQ(w.theme, "dark");
    EXPECT_EQ(w.min_height, 600);
    // No maximum size and no starting position may be given; the window is centred instead.
    EXPECT_FALSE(w.max_width || w.max_height || w.x || w.y);

    // Each flag is paired with its name so that a failure in the loops below says which one is
    // wrong. A flag newly set in main_window needs an entry here or in the second list to be
    // covered.
    const std::vector<std::pair<const char*, bool>> on = {
        {"center", w.center}, {"resizable", w.resizable}, {"maximizable", w.maximizable},
        {"minimizable", w.minimizable}, {"closable", w.closable}, {"create", w.create}, {"visible", w.visible},
        {"focus", w.focus}, {"focusable", w.focusable}, {"shadow", w.shadow}, {"javascript", w.javascript},
        {"link_previews", w.link_previews}, {"autofill", w.autofill}, {"autoplay", w.autoplay},
    };
    const std::vector<std::pair<const char*, bool>> off = {
        {"decorations", w.decorations}, {"drag_drop_enabled", w.drag_drop_enabled}, {"fullscreen", w.fullscreen},
        {"maximized", w.maximized}, {"transparent", w.transparent}, {"always_on_top", w.always_on_top},
        {"always_on_bottom", w.always_on_bottom}, {"visible_on_all_workspaces", w.visible_on_all_workspaces},
        {"skip_taskbar", w.skip_taskbar}, {"content_protected", w.content_protected}, {"incognito", w.incognito},
        {"zoom_hotkeys", w.zoom_hotkeys},
    };
    for (const auto& [name, value] : on) EXPECT_TRUE(value) << name;
    for (const auto& [name, value] : off) EXPECT_FALSE(value) << name;
}

TEST(Package, WindowIconIsAnOpaqueFigureOnTransparentCorners) {
    const fw::Image icon = window_icon();
    EXPECT_EQ(icon.width, 32U);
    EXPECT_EQ(icon.height, 32U);
    // 32 * 32 pixels of 4 bytes. The assertion guards the indexing below, which does not check
    // bounds.
    ASSERT_EQ(icon.rgba.size(), 4096U);
    // Alpha is the fourth byte of a pixel: for (16, 4) that is index (4 * 32 + 16) * 4 + 3 = 579.
    auto alpha = [&](std::size_t x, std::size_t y) { return icon.rgba[(y * 32 + x) * 4 + 3]; };
    EXPECT_EQ(alpha(0, 0), 0);
    EXPECT_EQ(alpha(31, 31), 0);
    // This pixel lies near the top edge, between the rounded corners and above the "V", so it
    // shows that the background is opaque too.
    EXPECT_EQ(alpha(16, 4), 255);
    // Both the mark (white) and the background (indigo) are present.
    bool white = false, indigo = false;
    // Red and blue are enough to tell the two colours apart, and the zeroed transparent pixels
    // match neither.
    for (std::size_t i = 0; i < icon.rgba.size(); i += 4) {
        white = white || (icon.rgba[i] == 0xff && icon.rgba[i + 2] == 0xff);
        indigo = indigo || (icon.rgba[i] == 0x4f && icon.rgba[i + 2] == 0xe5);
    }
    EXPECT_TRUE(white && indigo);
}

}  // namespace
}  // namespace vesko::app
