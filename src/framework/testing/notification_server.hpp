// A stand-in org.freedesktop.Notifications server on the session bus, for tests: it says it
// renders body markup (so what reaches it must be escaped) and records every notification.
// Served on the thread-default main context of the thread that calls `start`.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gio/gio.h>

namespace vesko::fw::testing {

// Plays the notification service for a test: `start` puts the object on the session bus and then
// claims the service name. From then on GLib hands each incoming call to `on_method` as the main
// context is iterated, so nothing is recorded unless the test runs that context. `on_method`
// unpacks a Notify call, appends it to the list, tells the optional listener and only then answers
// the sender. The mutex guards the list alone, which lets another thread call `shown` while calls
// are being served.
class NotificationServer {
public:
    struct Shown {
        std::string app, summary, body;
    };

    // `on_shown`, when given, hears each notification as it arrives.
    explicit NotificationServer(std::function<void(const Shown&)> on_shown = {}) : on_shown_(std::move(on_shown)) {}
    // GLib is given a plain pointer to this object as user data, so the object that was registered
    // must be the one that records; a copy would not receive the calls.
    NotificationServer(const NotificationServer&) = delete;
    NotificationServer& operator=(const NotificationServer&) = delete;

    // Registers the object and takes the name; false when either fails.
    bool start() {
        connection_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (connection_ == nullptr) return false;
        static constexpr const char* kXml = R"XML(<node><interface name="org.freedesktop.Notifications">
  <method name="GetCapabilities"><arg type="as" direction="out"/></method>
  <method name="Notify">
    <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
    <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
    <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
  </method></interface></node>)XML";
        node_ = g_dbus_node_info_new_for_xml(kXml, nullptr);
        // The two null entries are the property getter and setter, which are not needed because
        // the XML declares no properties.
        static const GDBusInterfaceVTable vtable{&NotificationServer::on_method, nullptr, nullptr, {}};
        // Registered before the name is requested, so a client that sees the name appear finds the
        // object already there. An id of 0 means the registration failed.
        if (g_dbus_connection_register_object(connection_, "/org/freedesktop/Notifications", node_->interfaces[0],
                                              &vtable, this, nullptr, nullptr) == 0)
            return false;
        // Flag 4 is the D-Bus "do not queue" flag: if another server owns the name, the bus
        // answers at once instead of putting this connection in line.
        GVariant* reply = g_dbus_connection_call_sync(
            connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", "org.freedesktop.Notifications", 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
            -1, nullptr, nullptr);
        if (reply == nullptr) return false;
        guint32 answer = 0;
        g_variant_get(reply, "(u)", &answer);
        g_variant_unref(reply);
        // 1 means this connection became the primary owner; a reply such as 3, the name already
        // has an owner, makes `start` return false.
        return answer == 1;
    }

    std::vector<Shown> shown() {
        std::lock_guard lock(mutex_);
        return shown_;
    }

private:
    static void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                          GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        auto& self = *static_cast<NotificationServer*>(data);
        if (g_strcmp0(method, "GetCapabilities") == 0) {
            const gchar* capabilities[] = {"body", "body-markup", nullptr};
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
            return;
        }
        const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
        guint32 replaces = 0;
        // The `&s` formats lend pointers into `parameters` rather than allocating strings, so
        // there is nothing to free. The three nulls skip the actions, the hints and the timeout.
        g_variant_get(parameters, "(&su&s&s&s@as@a{sv}i)", &app, &replaces, &icon, &summary, &body, nullptr, nullptr,
                      nullptr);
        Shown shown{app, summary, body};
        {
            // The lock ends with this block, before the listener runs, so the listener can call
            // `shown` without deadlocking on the non-recursive mutex.
            std::lock_guard lock(self.mutex_);
            self.shown_.push_back(shown);
        }
        if (self.on_shown_) self.on_shown_(shown);
        // Answered last: a sender that waits for the reply knows its notification is already
        // recorded. Every notification gets the id 1.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 1u));
    }

    std::function<void(const Shown&)> on_shown_;
    GDBusConnection* connection_ = nullptr;
    GDBusNodeInfo* node_ = nullptr;
    std::mutex mutex_;
    std::vector<Shown> shown_;
};

}  // namespace vesko::fw::testing
