/*
 * Answers the page's commands for windows, web views, application facts and events, and refuses
 * the groups that have no implementation here. The window, webview and app plug-ins each look the
 * bare command name up in a static table through run_table, while the event plug-in compares names
 * in turn. A body checks its arguments, finds its window through target_window where it needs one,
 * and answers through the call's responder. A handle that returns false has not touched the
 * responder; true means that the command was taken, even if the answer was a rejection.
 */
#include "framework/plugins/core.hpp"

#include <cstdlib>
#include "framework/text.hpp"
#include <functional>
#include <map>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "framework/app_impl.hpp"
#include "framework/window.hpp"

namespace vesko::fw {
namespace {

using json = nlohmann::json;

// A command table: the bare command name to its body. A body answers through the responder.
template <class Body>
bool run_table(const std::map<std::string, Body, std::less<>>& table, Invocation& call, auto&&... context) {
    // The transparent std::less<> in the table's type allows lookup by the command's own string
    // type. An unknown name leaves the call unanswered and returns false.
    auto found = table.find(call.command);
    if (found == table.end()) return false;
    found->second(call, context...);
    return true;
}

// The window a command acts on: the one named by "label", else the calling window.
Window* target_window(App& app, const Invocation& call) {
    std::string label = call.window_label;
    if (call.args.is_object()) {
        // A label that is absent or not a string leaves the calling window in place. A string is
        // used as it stands: if it names no window there is no fallback to the caller, so callers
        // check the result for null.
        if (auto it = call.args.find("label"); it != call.args.end() && it->is_string()) label = it->get<std::string>();
    }
    return app.window(label);
}

// GDK reports geometry in logical pixels while the page gets physical ones, so each coordinate and
// size is multiplied by the monitor's scale. At scale 2, a 1920 × 1080 monitor at x = 1920 is
// reported as 3840 × 2160 at x = 3840. A null monitor becomes JSON null, which lets callers pass
// on a failed GDK lookup unchecked.
json monitor_json(GdkMonitor* monitor) {
    if (monitor == nullptr) return nullptr;
    int scale = gdk_monitor_get_scale_factor(monitor);
    GdkRectangle area{};
    GdkRectangle work{};
    gdk_monitor_get_geometry(monitor, &area);
    gdk_monitor_get_workarea(monitor, &work);
    const char* model = gdk_monitor_get_model(monitor);
    return {
        {"name", model != nullptr ? json(model) : json(nullptr)},
        {"size", {{"width", area.width * scale}, {"height", area.height * scale}}},
        {"position", {{"x", area.x * scale}, {"y", area.y * scale}}},
        {"workArea",
         {{"position", {{"x", work.x * scale}, {"y", work.y * scale}}},
          {"size", {{"width", work.width * scale}, {"height", work.height * scale}}}}},
        {"scaleFactor", scale},
    };
}

json point_json(PhysicalPoint p) { return {{"x", p.x}, {"y", p.y}}; }
json size_json(PhysicalSize s) { return {{"width", s.width}, {"height", s.height}}; }

// Dark is chosen by the application's dark preference or by the theme name's ending, so
// "Adwaita-dark" gives "dark" even with the preference off. Without GTK settings the answer is
// "light".
std::string theme_name() {
    GtkSettings* settings = gtk_settings_get_default();
    if (settings == nullptr) return "light";
    gboolean prefer_dark = FALSE;
    gchar* theme = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &theme, nullptr);
    std::string_view name = theme != nullptr ? theme : "";
    bool dark = prefer_dark != FALSE || name.ends_with("-dark") || name.ends_with(":dark");
    // g_object_get returned a copy of the string that must be freed here, and only now: `name` is
    // a view into it and was read on the line above.
    g_free(theme);
    return dark ? "dark" : "light";
}

// ---------------------------------------------------------------------------------------------

class WindowPlugin final : public Plugin {
public:
    std::string_view name() const override { return "window"; }

    bool handle(App& app, Invocation& call) override {
        using Body = std::function<void(Invocation&, App&)>;
        // Turns a function that reads one value from a window into a complete table body: it finds
        // the target window, rejects if there is none, and otherwise resolves with the value read.
        auto query = [](std::function<json(Window&)> read) -> Body {
            return [read = std::move(read)](Invocation& c, App& a) {
                Window* w = target_window(a, c);
                if (w == nullptr) return c.responder->reject("window not found");
                c.responder->resolve(read(*w));
            };
        };
        // The counterpart of query for commands that change a window. `act` returns nothing, so
        // the page gets null once it has run. A command that can fail with a reason or that takes
        // an argument needs its own body, as start_dragging and set_title do.
        auto action = [](std::function<void(Window&)> act) -> Body {
            return [act = std::move(act)](Invocation& c, App& a) {
                Window* w = target_window(a, c);
                if (w == nullptr) return c.responder->reject("window not found");
                act(*w);
                c.responder->resolve(nullptr);
            };
        };
        // Built once, on the first call, and shared by later ones. The bodies must therefore not
        // capture `app` or `call`; they receive both as parameters each time.
        static const std::map<std::string, Body, std::less<>> table = {
            // Window-system notions of other platforms: nothing to report here.
            {"activity_name", [](Invocation& c, App&) { c.responder->resolve(nullptr); }},
            {"scene_identifier", [](Invocation& c, App&) { c.responder->resolve(nullptr); }},
            {"available_monitors",
             [](Invocation& c, App&) {
                 json list = json::array();
                 GdkDisplay* display = gdk_display_get_default();
                 // Without a display the count is 0 and the page gets an empty list, not an error.
                 int count = display != nullptr ? gdk_display_get_n_monitors(display) : 0;
                 for (int i = 0; i < count; ++i) list.push_back(monitor_json(gdk_display_get_monitor(display, i)));
                 c.responder->resolve(list);
             }},
            {"current_monitor", query([](Window& w) {
                 // A GTK window has no GdkWindow until it is realized; the answer is then null, as
                 // for a missing display.
                 GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.gtk_window()));
                 GdkDisplay* display = gdk_display_get_default();
                 if (gdk == nullptr || display == nullptr) return json(nullptr);
                 return monitor_json(gdk_display_get_monitor_at_window(display, gdk));
             })},
            {"primary_monitor",
             [](Invocation& c, App&) {
                 GdkDisplay* display = gdk_display_get_default();
                 // GDK may have no primary monitor even when a display exists; monitor_json turns
                 // that into null as well.
                 c.responder->resolve(display != nullptr ? monitor_json(gdk_display_get_primary_monitor(display))
                                                         : json(nullptr));
             }},
            {"monitor_from_point",
             [](Invocation& c, App&) {
                 GdkDisplay* display = gdk_display_get_default();
                 auto x = c.args.is_object() ? c.args.find("x") : c.args.end();
                 auto y = c.args.is_object() ? c.args.find("y") : c.args.end();
                 // The object test comes first so that the iterators are compared and dereferenced
                 // only when they came from a real lookup.
                 if (!c.args.is_object() || x == c.args.end() || y == c.args.end() || !x->is_number() ||
                     !y->is_number()) {
                     return c.responder->reject(fill(
                         "invalid args `x` for command `{}`: command {} missing required key x", c.command, c.command));
                 }
                 if (display == nullptr) return c.responder->resolve(nullptr);
                 // The point is physical; monitors are found by logical position.
                 GdkMonitor* first = gdk_display_get_n_monitors(display) > 0 ? gdk_display_get_monitor(display, 0) : nullptr;
                 int scale = first != nullptr ? gdk_monitor_get_scale_factor(first) : 1;
                 // The fraction is dropped before the integer division: at scale 2 a physical x of
                 // 2561.7 becomes 2561 and then 1280.
                 int lx = static_cast<int>(x->get<double>()) / scale;
                 int ly = static_cast<int>(y->get<double>()) / scale;
                 for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
                     GdkMonitor* monitor = gdk_display_get_monitor(display, i);
                     GdkRectangle area{};
                     gdk_monitor_get_geometry(monitor, &area);
                     // The right and bottom edges are exclusive. With two 1920-wide monitors side
                     // by side, x = 1919 is on the first and x = 1920 on the second, so a point on
                     // the border matches just one.
                     if (lx >= area.x && lx < area.x + area.width && ly >= area.y && ly < area.y + area.height)
                         return c.responder->resolve(monitor_json(monitor));
                 }
                 // A point outside the monitors is a valid question with the answer null, not an
                 // error.
                 c.responder->resolve(nullptr);
             }},
            {"cursor_position",
             [](Invocation& c, App&) {
                 GdkDisplay* display = gdk_display_get_default();
                 // Each step depends on the one before, so a missing display or seat ends in the
                 // same rejection as a missing pointer.
                 GdkSeat* seat = display != nullptr ? gdk_display_get_default_seat(display) : nullptr;
                 GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
                 if (pointer == nullptr) return c.responder->reject("no pointer device");
                 int x = 0;
                 int y = 0;
                 gdk_device_get_position(pointer, nullptr, &x, &y);
                 // GDK gives the pointer in logical pixels, so the scale comes from the monitor at
                 // that position: (700, 400) at scale 2 is answered as (1400, 800).
                 GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
                 int scale = monitor != nullptr ? gdk_monitor_get_scale_factor(monitor) : 1;
                 c.responder->resolve({{"x", x * scale}, {"y", y * scale}});
             }},
            {"get_all_windows", [](Invocation& c, App& a) { c.responder->resolve(a.window_labels()); }},
            {"inner_position", query([](Window& w) { return point_json(w.inner_position()); })},
            {"outer_position", query([](Window& w) { return point_json(w.outer_position()); })},
            {"inner_size", query([](Window& w) { return size_json(w.inner_size()); })},
            {"outer_size", query([](Window& w) { return size_json(w.outer_size()); })},
            {"is_always_on_top", query([](Window& w) { return json(w.is_always_on_top()); })},
            {"is_closable", query([](Window& w) { return json(w.is_closable()); })},
            {"is_decorated", query([](Window& w) { return json(w.is_decorated()); })},
            {"is_enabled", query([](Window& w) { return json(w.is_enabled()); })},
            {"is_focused", query([](Window& w) { return json(w.is_focused()); })},
            {"is_fullscreen", query([](Window& w) { return json(w.is_fullscreen()); })},
            {"is_maximizable", query([](Window& w) { return json(w.is_maximizable()); })},
            {"is_maximized", query([](Window& w) { return json(w.is_maximized()); })},
            {"is_minimizable", query([](Window& w) { return json(w.is_minimizable()); })},
            {"is_minimized", query([](Window& w) { return json(w.is_minimized()); })},
            {"is_resizable", query([](Window& w) { return json(w.is_resizable()); })},
            {"is_visible", query([](Window& w) { return json(w.is_visible()); })},
            {"scale_factor", query([](Window& w) { return json(w.scale_factor()); })},
            {"theme", [](Invocation& c, App&) { c.responder->resolve(theme_name()); }},
            {"title", query([](Window& w) { return json(w.title()); })},
            {"close", action([](Window& w) { w.close(); })},
            {"minimize", action([](Window& w) { w.minimize(); })},
            {"maximize", action([](Window& w) { w.maximize(); })},
            {"toggle_maximize", action([](Window& w) { w.toggle_maximize(); })},
            // The drag region's double click: only where the window may be maximized at all.
            {"internal_toggle_maximize", action([](Window& w) {
                 // The plain toggle_maximize command makes no such check. When the toggle is
                 // skipped here the page still gets null, not a rejection.
                 if (w.is_maximizable() && w.is_resizable()) w.toggle_maximize();
             })},
            {"start_dragging",
             [](Invocation& c, App& a) {
                 Window* w = target_window(a, c);
                 if (w == nullptr) return c.responder->reject("window not found");
                 // The window can refuse to start a drag; its reason goes to the page, which the
                 // action wrapper could not pass on.
                 if (auto started = w->start_dragging(); !started) return c.responder->reject(started.error());
                 c.responder->resolve(nullptr);
             }},
            {"set_title",
             [](Invocation& c, App& a) {
                 // The argument is checked before the window is looked up, so a call with both a
                 // bad "value" and an unknown label reports the argument.
                 auto title = string_arg(c, "value");
                 if (!title) return c.responder->reject(title.error());
                 Window* w = target_window(a, c);
                 if (w == nullptr) return c.responder->reject("window not found");
                 w->set_title(*title);
                 c.responder->resolve(nullptr);
             }},
        };
        return run_table(table, call, app);
    }
};

// Treats each window as holding one web view under the same label. That is why window labels serve
// as web view labels in the list and target_window finds the view for the other commands.
class WebviewPlugin final : public Plugin {
public:
    std::string_view name() const override { return "webview"; }

    bool handle(App& app, Invocation& call) override {
        using Body = std::function<void(Invocation&, App&)>;
        static const std::map<std::string, Body, std::less<>> table = {
            {"get_all_webviews",
             [](Invocation& c, App& a) {
                 json list = json::array();
                 for (const auto& label : a.window_labels()) list.push_back({{"label", label}, {"windowLabel", label}});
                 c.responder->resolve(list);
             }},
            // The web view fills its window.
            {"webview_position",
             [](Invocation& c, App& a) {
                 // The lookup only confirms that the window exists; the position itself is
                 // constant.
                 if (target_window(a, c) == nullptr) return c.responder->reject("webview not found");
                 c.responder->resolve({{"x", 0}, {"y", 0}});
             }},
            {"webview_size",
             [](Invocation& c, App& a) {
                 Window* w = target_window(a, c);
                 if (w == nullptr) return c.responder->reject("webview not found");
                 c.responder->resolve(size_json(w->web_view_size()));
             }},
            {"internal_toggle_devtools",
             [](Invocation& c, App& a) {
#ifndef VESKO_FW_RELEASE
                 // Builds with VESKO_FW_RELEASE leave the inspector code out but still answer
                 // null, so the page sees no difference. An unknown window is also answered with
                 // null here, unlike in the commands above.
                 if (Window* w = target_window(a, c)) {
                     WebKitWebInspector* inspector = webkit_web_view_get_inspector(w->web_view());
                     if (webkit_web_inspector_is_attached(inspector) != FALSE) {
                         webkit_web_inspector_close(inspector);
                     } else {
                         webkit_web_inspector_show(inspector);
                     }
                 }
#else
                 (void)a;
#endif
                 c.responder->resolve(nullptr);
             }},
        };
        return run_table(table, call, app);
    }
};

// Its answers come from the application's context, the environment or constants. No window is
// involved, and no body in this table rejects.
class AppPlugin final : public Plugin {
public:
    std::string_view name() const override { return "app"; }

    bool handle(App& app, Invocation& call) override {
        using Body = std::function<void(Invocation&, App&)>;
        static const std::map<std::string, Body, std::less<>> table = {
            {"name", [](Invocation& c, App& a) { c.responder->resolve(a.context().package.name); }},
            {"version", [](Invocation& c, App& a) { c.responder->resolve(a.context().package.version); }},
            {"identifier", [](Invocation& c, App& a) { c.responder->resolve(a.context().identifier); }},
            {"framework_version", [](Invocation& c, App&) { c.responder->resolve(std::string(kFrameworkVersion)); }},
            {"supports_multiple_windows", [](Invocation& c, App&) { c.responder->resolve(true); }},
            // How the program was packaged: known only for a portable single-file image.
            {"bundle_type",
             [](Invocation& c, App&) {
                 // The AppImage runtime sets APPIMAGE for the program it starts. Only its presence
                 // is tested, not its value.
                 c.responder->resolve(std::getenv("APPIMAGE") != nullptr ? json("appimage") : json(nullptr));
             }},
            // Application-level events (back button and the like) do not occur on this desktop.
            {"register_listener", [](Invocation& c, App&) { c.responder->resolve(nullptr); }},
            {"remove_listener", [](Invocation& c, App&) { c.responder->resolve(nullptr); }},
        };
        return run_table(table, call, app);
    }
};

// Reads a required id from the call's arguments. A missing key, a negative number, a fraction such
// as 1.5 or a string comes back as an error text that names the key and the command.
std::expected<std::uint64_t, std::string> id_arg(const Invocation& call, std::string_view key) {
    auto fail = [&](const std::string& reason) {
        return std::unexpected(fill("invalid args `{}` for command `{}`: {}", key, call.command, reason));
    };
    if (!call.args.is_object() || !call.args.contains(key))
        return fail(fill("command {} missing required key {}", call.command, key));
    const auto& value = call.args.at(std::string(key));
    // JSON integers are held as signed or unsigned, and both are accepted from 0 up. The sign is
    // read only from a value not stored as unsigned: an id of 2^63 or more would look negative as
    // an int64.
    if (!value.is_number_integer() || (value.is_number_integer() && !value.is_number_unsigned() && value.get<std::int64_t>() < 0))
        return fail(fill("type must be an unsigned integer, but is {}", value.type_name()));
    return value.get<std::uint64_t>();
}

// The payload is optional: if it is missing, or the arguments are not an object, the event carries
// null and no error is raised.
json payload_arg(const Invocation& call) {
    if (!call.args.is_object()) return nullptr;
    auto it = call.args.find("payload");
    return it == call.args.end() ? json(nullptr) : *it;
}

// Connects the page's event commands to the application's event functions. Each branch checks all
// its required arguments before it acts, so a rejected call has registered, removed or emitted
// nothing.
class EventPlugin final : public Plugin {
public:
    std::string_view name() const override { return "event"; }

    bool handle(App& app, Invocation& call) override {
        // The event functions are called on AppImpl, and this cast is not checked at run time: the
        // `app` passed in must really be an AppImpl.
        auto& impl = static_cast<AppImpl&>(app);
        auto& r = *call.responder;
        if (call.command == "listen") {
            auto event = string_arg(call, "event");
            // The comma expression sends the rejection and then returns true, because a command
            // with bad arguments has still been handled and answered.
            if (!event) return r.reject(event.error()), true;
            auto handler = id_arg(call, "handler");
            if (!handler) return r.reject(handler.error()), true;
            // Listeners are registered under the calling window's label, not one taken from the
            // arguments. The registration call comes before the answer, which returns the same
            // handler id that unlisten expects together with the event name.
            impl.page_listen(call.window_label, *event, *handler);
            r.resolve(*handler);
        } else if (call.command == "unlisten") {
            auto event = string_arg(call, "event");
            if (!event) return r.reject(event.error()), true;
            auto handler = id_arg(call, "handler");
            if (!handler) return r.reject(handler.error()), true;
            // Takes the same three values as page_listen: the calling window's label, the event
            // name and the handler id.
            impl.page_unlisten(call.window_label, *event, *handler);
            r.resolve(nullptr);
        } else if (call.command == "emit") {
            auto event = string_arg(call, "event");
            if (!event) return r.reject(event.error()), true;
            impl.emit(*event, payload_arg(call));
            r.resolve(nullptr);
        } else if (call.command == "emit_to") {
            auto target = string_arg(call, "target");
            if (!target) return r.reject(target.error()), true;
            auto event = string_arg(call, "event");
            if (!event) return r.reject(event.error()), true;
            // Unlike emit, this passes on a target, which must be a string and is checked before
            // the event name.
            impl.emit_to(*target, *event, payload_arg(call));
            r.resolve(nullptr);
        } else {
            return false;
        }
        return true;
    }
};

// A group this platform has no use for (native menus, tray icons, images and paths made from
// the page, resources): every command answers that it is not supported, never silence.
class UnsupportedPlugin final : public Plugin {
public:
    explicit UnsupportedPlugin(std::string_view group) : group_(group) {}
    std::string_view name() const override { return group_; }
    bool handle(App&, Invocation& call) override {
        call.responder->reject(fill("{} is not supported on this platform", call.command));
        return true;
    }

private:
    // A view, not a copy: the text given to the constructor must outlive the plug-in.
    std::string_view group_;
};

}  // namespace

// Creates a new set of plug-ins and gives the caller ownership. There are nine: four that do work
// and five that refuse their group.
std::vector<std::unique_ptr<Plugin>> core_plugins() {
    std::vector<std::unique_ptr<Plugin>> plugins;
    plugins.push_back(std::make_unique<WindowPlugin>());
    plugins.push_back(std::make_unique<WebviewPlugin>());
    plugins.push_back(std::make_unique<AppPlugin>());
    plugins.push_back(std::make_unique<EventPlugin>());
    // The names are string literals, which live as long as the program, so the views kept by the
    // plug-ins stay valid after this loop. Supporting one of these groups means removing its name
    // here and adding a real plug-in above.
    for (std::string_view group : {"image", "menu", "path", "resources", "tray"})
        plugins.push_back(std::make_unique<UnsupportedPlugin>(group));
    return plugins;
}

}  // namespace vesko::fw
