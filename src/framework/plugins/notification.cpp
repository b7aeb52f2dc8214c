/*
 * Shows desktop notifications through the org.freedesktop.Notifications service on the session
 * bus, and gives the page a Notification constructor that leads there. The injected script turns
 * `new Notification()` into a `notify` command, whose arguments NotificationPlugin::handle()
 * checks before it moves the D-Bus work to a blocking task. That task asks the server for its
 * capabilities, prepares the texts to match, sends them and answers the page, where the script
 * then fires `show` or `error`. Questions about permission are answered at once with a grant.
 */
#include "framework/plugins/notification.hpp"

#include <gio/gio.h>

#include "framework/plugins/session_bus.hpp"
#include "framework/text.hpp"

namespace vesko::fw {

// Works in one pass over the input, so the ampersands it writes are not escaped again: "a<b & c"
// becomes "a&lt;b &amp; c". Bytes of multi-byte UTF-8 characters go through unchanged.
std::string escape_notification_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out.push_back(c);
        }
    }
    return out;
}

NotificationText notification_text(std::string_view title, std::string_view body, bool server_markup) {
    // Without markup the texts must stay as they are, or the user would read a literal "&lt;" in
    // place of "<".
    if (!server_markup) return {std::string(title), std::string(body)};
    return {escape_notification_text(title), escape_notification_text(body)};
}

// The script does nothing on a page without the shell object. Its constructor returns at once,
// before the command is answered, so a page can still set onshow and onerror on the new object. An
// exception in such a handler is logged and goes no further.
std::string notification_page_script() {
    return R"JS((function () {
  var shell = window.__VESKO_SHELL__;
  if (!shell) return;
  var permission = 'granted';
  function fire(target, name) {
    var handler = target['on' + name];
    if (typeof handler === 'function') {
      try { handler.call(target, new Event(name)); } catch (error) { console.error(error); }
    }
  }
  function Notification(title, options) {
    if (!(this instanceof Notification)) throw new TypeError("Failed to construct 'Notification': Please use the 'new' operator.");
    if (arguments.length === 0) throw new TypeError("Failed to construct 'Notification': 1 argument required, but only 0 present.");
    options = options || {};
    var self = this;
    this.title = String(title);
    this.body = options.body === undefined || options.body === null ? '' : String(options.body);
    this.tag = options.tag === undefined ? '' : String(options.tag);
    this.data = options.data === undefined ? null : options.data;
    this.onclick = null; this.onshow = null; this.onerror = null; this.onclose = null;
    shell.invoke('plugin:notification|notify', { title: this.title, body: this.body }).then(
      function () { fire(self, 'show'); },
      function () { fire(self, 'error'); });
  }
  Notification.prototype.close = function () { fire(this, 'close'); };
  Object.defineProperty(Notification, 'permission', { get: function () { return permission; }, enumerable: true });
  Object.defineProperty(Notification, 'maxActions', { value: 0, enumerable: true });
  Notification.requestPermission = function (callback) {
    var answer = shell.invoke('plugin:notification|is_permission_granted').then(function (granted) {
      if (granted === true) return 'granted';
      return shell.invoke('plugin:notification|request_permission');
    }).then(function (state) {
      permission = state === 'granted' || state === 'denied' ? state : 'default';
      return permission;
    }, function () { return permission; });
    if (typeof callback === 'function') answer.then(callback);
    return answer;
  };
  Object.defineProperty(window, 'Notification', { value: Notification, writable: true, configurable: true });
})();
)JS";
}

namespace {

// Applies to each D-Bus call by itself. A notification makes two, so a silent server can hold its
// task for about 20 seconds.
constexpr int kNotifyTimeoutMs = 10000;

// Asked before every notification: the server may be replaced while the program runs. A server
// that does not answer is taken to render markup, so that nothing it shows is read as markup.
bool renders_markup(GDBusConnection* bus) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
        "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, kNotifyTimeoutMs, nullptr, nullptr);
    // Covers a timeout as well as a missing service. The sending goes on regardless, and its own
    // call reports the failure.
    if (reply == nullptr) return true;
    GVariantIter* list = nullptr;
    g_variant_get(reply, "(as)", &list);
    bool markup = false;
    const gchar* capability = nullptr;
    // "&s" lends a pointer into the reply without copying, so the reply must not be released
    // before the loop is done.
    while (g_variant_iter_next(list, "&s", &capability))
        if (g_strcmp0(capability, "body-markup") == 0) markup = true;
    g_variant_iter_free(list);
    g_variant_unref(reply);
    return markup;
}

std::expected<void, std::string> send_notification(const std::string& app_name, const std::string& title,
                                                   const std::string& body) {
    auto reached = session_bus();
    // Without a bus there is nothing to release yet; the reference is given back after the Notify
    // call below.
    if (!reached) return std::unexpected(reached.error());
    GDBusConnection* bus = *reached;
    auto text = notification_text(title, body, renders_markup(bus));
    // Both lists are sent empty. g_variant_new takes over the contents of the two builders, so
    // they need no clearing afterwards.
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    GError* error = nullptr;
    // The 0 asks for a new notification and not the replacement of an earlier one, the empty
    // string names no icon, and -1 leaves the display time to the server.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
        "Notify",
        g_variant_new("(susssasa{sv}i)", app_name.c_str(), 0u, "", text.summary.c_str(), text.body.c_str(), &actions,
                      &hints, -1),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kNotifyTimeoutMs, nullptr, &error);
    // Done ahead of the check, so that success and failure both give the reference back.
    g_object_unref(bus);
    if (reply == nullptr) return std::unexpected(fill("the notification was not shown: {}", take_message(error)));
    // The reply holds the id the server assigned; it is not kept.
    g_variant_unref(reply);
    return {};
}

std::expected<std::string, std::string> optional_string(const Invocation& call, std::string_view key) {
    auto found = call.args.find(key);
    // A missing key and a null both count as empty text. Another type is refused: a body of 5 sent
    // to `notify` gives "invalid args `body` for command `notify`: type must be string, but is
    // number".
    if (found == call.args.end() || found->is_null()) return std::string();
    if (!found->is_string())
        return std::unexpected(fill("invalid args `{}` for command `{}`: type must be string, but is {}", key,
                                    call.command, found->type_name()));
    return found->get<std::string>();
}

class NotificationPlugin final : public Plugin {
public:
    std::string_view name() const override { return "notification"; }
    std::string init_script() const override { return notification_page_script(); }

    // Returns true once the command is answered or its answer is under way, and false for a name
    // it does not know, leaving the responder untouched.
    bool handle(App& app, Invocation& call) override {
        auto& responder = *call.responder;
        const std::string& command = call.command;
        // The page script asks this first, so with this answer its requestPermission() does not go
        // on to `request_permission`.
        if (command == "is_permission_granted") return responder.resolve(true), true;
        if (command == "request_permission" || command == "permission_state" || command == "check_permissions")
            return responder.resolve("granted"), true;
        if (command == "get_active" || command == "get_pending" || command == "list_channels")
            return responder.resolve(nlohmann::json::array()), true;
        if (command == "notify") {
            auto title = string_arg(call, "title");
            // Bad arguments are rejected right here, before a task is started.
            if (!title) return responder.reject(title.error()), true;
            auto body = optional_string(call, "body");
            if (!body) return responder.reject(body.error()), true;
            std::string app_name = app.context().product_name;
            // The D-Bus calls block, so they run away from the calling thread. The task captures
            // copies and a shared responder because it may outlive this call and its arguments.
            app.spawn_blocking([responder = call.responder, app_name, title = *title, body = *body] {
                auto sent = send_notification(app_name, title, body);
                // A null value is the plain success answer; the script ignores it and fires
                // `show`.
                sent ? responder->resolve(nullptr) : responder->reject(sent.error());
            });
            return true;
        }
        // These names are recognised so that the page gets a clear rejection naming the command,
        // and not the treatment of an unknown one.
        static constexpr std::string_view kUnsupported[] = {
            "batch", "cancel", "create_channel", "delete_channel", "register_action_types", "register_listener",
            "remove_active", "remove_listener", "show"};
        for (auto unsupported : kUnsupported)
            if (command == unsupported) return responder.reject(fill("{} is not supported on this platform", command)), true;
        return false;
    }
};

}  // namespace

std::unique_ptr<Plugin> notification_plugin() { return std::make_unique<NotificationPlugin>(); }

}  // namespace vesko::fw
