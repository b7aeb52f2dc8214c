// The desktop services a shell end-to-end test needs on its private session bus, in one program:
// a notification server that renders body markup, and a tray watcher that tray icons register
// with. Each event is one JSON line appended to the file named on the command line:
//   {"kind":"ready"}                                  both names are owned
//   {"kind":"notify","app":…,"summary":…,"body":…}    a notification arrived
//   {"kind":"item","sender":…,"service":…}            a tray icon registered
// Runs until SIGTERM or SIGINT.
//   vesko-desktop-standins RECORD
#include <cstdio>
#include <fstream>
#include <string>

#include <gio/gio.h>
#include <glib-unix.h>
#include <nlohmann/json.hpp>

#include "framework/testing/notification_server.hpp"

namespace {

// Set once at the start of main, before anything that can record an event is started.
std::string record_path;

// The file is opened and closed for every line, so an event is out of this program's buffers as
// soon as the call returns and a waiting test can read it. dump() escapes line breaks inside
// strings, which keeps each event on one line.
void record(const nlohmann::json& line) {
    std::ofstream out(record_path, std::ios::app);
    out << line.dump() << '\n';
}

constexpr const char* kWatcherXml = R"XML(<node><interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
  <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
</interface></node>)XML";

// Grows with each registration, duplicates included, and nothing is taken out when an icon goes
// away. The handlers that fill and read it both run from the main loop, so it has no lock.
std::vector<std::string> items;

void on_watcher_method(GDBusConnection* connection, const gchar* sender, const gchar*, const gchar*,
                       const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
    const gchar* service = nullptr;
    // Both methods take exactly one string, so this is valid for either. "&s" borrows the text
    // from `parameters`, and it must not be freed.
    g_variant_get(parameters, "(&s)", &service);
    if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
        // The sender goes in front because an icon may register with an object path alone: ":1.7"
        // and "/org/x" are kept as ":1.7/org/x".
        items.push_back(std::string(sender) + service);
        record({{"kind", "item"}, {"sender", sender}, {"service", service}});
        g_dbus_connection_emit_signal(connection, nullptr, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                      "StatusNotifierItemRegistered", g_variant_new("(s)", service), nullptr);
    }
    // Host registrations are accepted without effect. Every call needs this reply, or its caller
    // would wait until it times out.
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* on_watcher_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
                              gpointer) {
    // Answering true tells icons that something is there to display them, though this program
    // draws nothing.
    if (g_strcmp0(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
    if (g_strcmp0(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
    // GDBus asks only for properties declared in the XML, so what is left here is the list of
    // registered items.
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
    for (const auto& item : items) g_variant_builder_add(&list, "s", item.c_str());
    return g_variant_builder_end(&list);
}

// Asks the bus for the name and waits for the answer, so on true it is already owned. Flag 4 means
// do not queue: if another program holds the name the call fails instead of waiting in line, and
// only the answer 1, primary owner, counts.
bool own(GDBusConnection* connection, const char* name) {
    GVariant* reply = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", name, 4u),
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (reply == nullptr) return false;
    guint32 answer = 0;
    g_variant_get(reply, "(u)", &answer);
    g_variant_unref(reply);
    return answer == 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vesko-desktop-standins RECORD\n");
        return 2;
    }
    record_path = argv[1];
    vesko::fw::testing::NotificationServer notifications([](const vesko::fw::testing::NotificationServer::Shown& shown) {
        record({{"kind", "notify"}, {"app", shown.app}, {"summary", shown.summary}, {"body", shown.body}});
    });
    if (!notifications.start()) {
        std::fprintf(stderr, "vesko-desktop-standins: cannot serve org.freedesktop.Notifications\n");
        return 1;
    }

    GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
    static const GDBusInterfaceVTable vtable{on_watcher_method, on_watcher_property, nullptr, {}};
    // The object is registered before the name is requested, so whoever sees the name appear also
    // finds the object behind it. The order of these conditions is therefore part of the start-up.
    if (connection == nullptr ||
        g_dbus_connection_register_object(connection, "/StatusNotifierWatcher", node->interfaces[0], &vtable, nullptr,
                                          nullptr, nullptr) == 0 ||
        !own(connection, "org.kde.StatusNotifierWatcher")) {
        std::fprintf(stderr, "vesko-desktop-standins: cannot serve the tray watcher\n");
        return 1;
    }

    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    auto quit = [](gpointer data) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(data));
        return G_SOURCE_REMOVE;
    };
    // GLib runs these callbacks from the main loop and not inside the signal handler, so they may
    // call ordinary functions such as g_main_loop_quit.
    g_unix_signal_add(SIGTERM, quit, loop);
    g_unix_signal_add(SIGINT, quit, loop);
    // Written last, once both names are held. A call that arrives before the loop turns waits on
    // the connection and is served by it.
    record({{"kind", "ready"}});
    g_main_loop_run(loop);
    return 0;
}
