/*
 * Keeps one running instance per application identifier by owning a name on the session bus. At
 * setup a start first serves its callback object on a thread of its own and then requests the
 * name. The start that gets the name carries on; one that finds it taken sends its arguments and
 * working directory to the owner and ends the process. The owner receives them on the bus thread
 * and passes them to the deep-link code and the callback. The owned name is kept in mutex-guarded
 * globals, so that it can also be given up from outside the plug-in.
 */
#include "framework/plugins/single_instance.hpp"

#include "framework/plugins/session_bus.hpp"

#include <atomic>
#include <condition_variable>
#include <optional>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <gio/gio.h>

#include "framework/plugins/deep_link.hpp"
#include "framework/plugins/process.hpp"
#include "framework/task_runtime.hpp"
#include "framework/text.hpp"

namespace vesko::fw {

std::string single_instance_bus_name(std::string_view identifier) {
    return std::string(identifier) + ".SingleInstance";
}

// Object paths allow only letters, digits and underscores, and no empty elements. So
// "org.my-app.SingleInstance" gives "/org/my_app/SingleInstance", "a..b" gives "/a/_/b", and an
// empty name gives "/_".
std::string single_instance_object_path(std::string_view bus_name) {
    std::string path = "/";
    bool element_empty = true;
    for (char c : bus_name) {
        if (c == '.') {
            if (element_empty) path.push_back('_');
            path.push_back('/');
            element_empty = true;
            continue;
        }
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        path.push_back(plain ? c : '_');
        element_empty = false;
    }
    if (element_empty) path.push_back('_');
    return path;
}

namespace {

[[noreturn]] void fatal(const std::string& message) {
    std::fputs((message + "\n").c_str(), stderr);
    std::fflush(stderr);
    std::abort();
}

// The argument types here have to agree with the "(ass)" that forward_and_exit sends and the
// "(as&s)" that on_method unpacks.
constexpr const char* kIntrospection = R"XML(<node>
  <interface name="org.SingleInstance.DBus">
    <method name="ExecuteCallback">
      <arg type="as" name="argv" direction="in"/>
      <arg type="s" name="cwd" direction="in"/>
    </method>
  </interface>
</node>)XML";

// The name this process owns, for `release_single_instance_name`.
std::mutex g_owned_mutex;
// Holds its own reference, apart from the plug-in's. Null means that no name is owned; read and
// change it only under g_owned_mutex.
GDBusConnection* g_owned_connection = nullptr;
std::string g_owned_name;

// The caller must hold g_owned_mutex. Repeating the call does nothing, because the connection is
// null by then. A failed or timed-out ReleaseName is ignored and the record is cleared all the
// same.
void release_owned_locked() {
    if (g_owned_connection == nullptr) return;
    GVariant* reply = g_dbus_connection_call_sync(
        g_owned_connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
        g_variant_new("(s)", g_owned_name.c_str()), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr,
        nullptr);
    if (reply != nullptr) g_variant_unref(reply);
    g_object_unref(g_owned_connection);
    g_owned_connection = nullptr;
    g_owned_name.clear();
}

std::string current_directory() {
    gchar* dir = g_get_current_dir();
    std::string text = dir != nullptr ? dir : "";
    g_free(dir);
    return text;
}

class SingleInstancePlugin final : public Plugin {
public:
    SingleInstancePlugin(SecondInstanceCallback callback, std::optional<std::vector<std::string>> argv)
        : callback_(std::move(callback)), argv_(std::move(argv)) {}

    // The order matters: the name goes first, so that new starts stop calling this process, then
    // the bus thread is joined, and only then are the context, node and connection that it uses
    // dropped.
    ~SingleInstancePlugin() override {
        {
            std::lock_guard lock(g_owned_mutex);
            // Leaves the record alone if it is already cleared or belongs to another connection.
            if (g_owned_connection == connection_) release_owned_locked();
        }
        if (bus_thread_.joinable()) {
            // Set before the wakeup, so that the thread sees it when its blocking iteration
            // returns.
            stop_ = true;
            g_main_context_wakeup(context_);
            bus_thread_.join();
        }
        if (context_ != nullptr) g_main_context_unref(context_);
        if (node_ != nullptr) g_dbus_node_info_unref(node_);
        if (connection_ != nullptr) g_object_unref(connection_);
    }

    std::string_view name() const override { return "single-instance"; }

    // Runs before the windows exist: a later start ends here.
    void setup(App& app) override {
        // Must be set before the bus thread starts, as on_method dereferences it.
        app_ = &app;
        std::string bus_name = single_instance_bus_name(app.context().identifier);
        // An identifier that makes no valid well-known bus name turns the feature off, and the
        // application runs without it.
        if (g_dbus_is_name(bus_name.c_str()) == FALSE || g_dbus_is_unique_name(bus_name.c_str()) != FALSE) return;
        connection_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (connection_ == nullptr) return;  // no session bus: a lone instance
        object_path_ = single_instance_object_path(bus_name);
        // The object is served before the name is asked for, so that a start that sees the name
        // taken always finds the method there.
        if (!start_bus_thread()) return;

        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(
            connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", bus_name.c_str(), 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
        if (reply == nullptr) {
            g_error_free(error);
            return;  // the bus refuses names: run alone rather than not at all
        }
        guint32 answer = 0;
        g_variant_get(reply, "(u)", &answer);
        g_variant_unref(reply);
        if (answer == 1 || answer == 4) {  // primary owner, or already the owner
            std::lock_guard lock(g_owned_mutex);
            // Gives up a name recorded earlier before the record is overwritten, which would
            // otherwise leak its reference.
            release_owned_locked();
            g_owned_connection = G_DBUS_CONNECTION(g_object_ref(connection_));
            g_owned_name = bus_name;
            return;
        }
        // The flag rules out being queued, so the name belongs to another process here.
        forward_and_exit(bus_name);
    }

    bool handle(App&, Invocation&) override { return false; }

private:
    [[noreturn]] void forward_and_exit(const std::string& bus_name) {
        // A list given at construction replaces the real command line.
        std::vector<std::string> argv = argv_ ? *argv_ : process_arguments();
        GVariantBuilder list;
        g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
        for (const auto& argument : argv) g_variant_builder_add(&list, "s", argument.c_str());
        std::string cwd = current_directory();
        GError* error = nullptr;
        // on_method replies once it has copied the arguments, so this does not wait for the
        // callback to finish.
        GVariant* reply = g_dbus_connection_call_sync(
            connection_, bus_name.c_str(), object_path_.c_str(), std::string(kSingleInstanceInterface).c_str(),
            "ExecuteCallback", g_variant_new("(ass)", &list, cwd.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
            nullptr, &error);
        // A running instance that cannot be reached ends this start with an abort; it does not
        // continue as a second instance.
        if (reply == nullptr) fatal(fill("failed to forward arguments to the running instance: {}", take_message(error)));
        g_variant_unref(reply);
        // Nothing has been built yet that needs an orderly end.
        std::fflush(nullptr);
        // Skips destructors and exit handlers, so the bus thread, still running at this point, is
        // never joined. That is also why the streams are flushed by hand above.
        std::_Exit(0);
    }

    // Returns only after the thread has reported whether the object is registered, which lets
    // setup request the name straight afterwards.
    bool start_bus_thread() {
        node_ = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
        if (node_ == nullptr) return false;
        context_ = g_main_context_new();
        std::mutex mutex;
        std::condition_variable ready_cv;
        bool ready = false;
        bool registered = false;
        bus_thread_ = start_thread("vesko-bus", [&, this] {
            // GDBus delivers an object's calls to the context that is the thread default at
            // registration. Without this push they would not arrive in the loop below.
            g_main_context_push_thread_default(context_);
            static const GDBusInterfaceVTable vtable{&SingleInstancePlugin::on_method, nullptr, nullptr, {}};
            guint id = g_dbus_connection_register_object(connection_, object_path_.c_str(), node_->interfaces[0],
                                                         &vtable, this, nullptr, nullptr);
            {
                // The mutex and condition variable live on the stack of start_bus_thread.
                // Notifying while the lock is held keeps that function from returning, and
                // destroying them, before notify_all is done.
                std::lock_guard lock(mutex);
                registered = id != 0;
                ready = true;
                ready_cv.notify_all();
            }
            if (id != 0) {
                while (!stop_) g_main_context_iteration(context_, TRUE);
                g_dbus_connection_unregister_object(connection_, id);
            }
            // Calls that were already queued are dropped with the context.
            while (g_main_context_iteration(context_, FALSE) != FALSE) {
            }
            g_main_context_pop_thread_default(context_);
        });
        std::unique_lock lock(mutex);
        ready_cv.wait(lock, [&] { return ready; });
        // Without a registration the thread skips its loop and ends by itself. Joining it here
        // leaves nothing joinable for the destructor.
        if (!registered) {
            lock.unlock();
            bus_thread_.join();
        }
        return registered;
    }

    // On the bus thread.
    static void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                          GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        // This is the pointer given at registration. It stays valid because the destructor joins
        // this thread before the members go away.
        auto& self = *static_cast<SingleInstancePlugin*>(data);
        if (g_strcmp0(method, "ExecuteCallback") != 0) {
            g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                                  "no method %s", method);
            return;
        }
        // The signature was checked against the introspection data before this call.
        GVariantIter* list = nullptr;
        const gchar* cwd = nullptr;
        // The "&s" strings point into parameters, which may go away with the invocation once the
        // reply is sent, so everything is copied first. The iterator is allocated and has to be
        // freed.
        g_variant_get(parameters, "(as&s)", &list, &cwd);
        std::vector<std::string> argv;
        const gchar* argument = nullptr;
        while (g_variant_iter_next(list, "&s", &argument)) argv.emplace_back(argument);
        g_variant_iter_free(list);
        std::string directory = cwd;
        // The later start may end as soon as its arguments have arrived.
        g_dbus_method_invocation_return_value(invocation, nullptr);
        // Comes before the callback, which takes argv by move.
        deep_link_hand_over(*self.app_, argv);
        if (self.callback_) self.callback_(*self.app_, std::move(argv), std::move(directory));
    }

    // Runs on the bus thread, not the main thread, and may be empty.
    SecondInstanceCallback callback_;
    std::optional<std::vector<std::string>> argv_;
    App* app_ = nullptr;
    GDBusConnection* connection_ = nullptr;
    GDBusNodeInfo* node_ = nullptr;
    GMainContext* context_ = nullptr;
    // Written by the destroying thread and read by the bus thread, hence atomic.
    std::atomic<bool> stop_{false};
    std::thread bus_thread_;
    std::string object_path_;
};

}  // namespace

std::unique_ptr<Plugin> single_instance_plugin(SecondInstanceCallback callback) {
    return std::make_unique<SingleInstancePlugin>(std::move(callback), std::nullopt);
}

std::unique_ptr<Plugin> single_instance_plugin(SecondInstanceCallback callback, std::vector<std::string> argv) {
    return std::make_unique<SingleInstancePlugin>(std::move(callback), std::move(argv));
}

// Lets ProcessPlugin free the name before it replaces the process. With no name owned it does
// nothing, and the plug-in's destructor copes with finding the record already cleared.
void release_single_instance_name() {
    std::lock_guard lock(g_owned_mutex);
    release_owned_locked();
}

}  // namespace vesko::fw
