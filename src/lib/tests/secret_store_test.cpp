// The login in the secret store against a stand-in Secret Service on the test's private session
// bus: the stand-in runs its own connection on its own thread, keeps its items in memory and
// records what it was asked, so the tests see the attributes, the content type and the sessions.
#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gio/gio.h>

#include "framework/testing/fake_app.hpp"
#include "framework/testing/recording_responder.hpp"
#include "lib/secret_store.hpp"
#include "lib/shell.hpp"

namespace vesko {
namespace {

constexpr const char* kCollection = "/org/freedesktop/secrets/collection/login";
constexpr const char* kLockedError = "no secret store answers: the default collection is locked and needs a password";

constexpr const char* kXml = R"XML(<node>
<interface name="org.freedesktop.Secret.Service">
  <method name="OpenSession"><arg type="s" direction="in"/><arg type="v" direction="in"/>
    <arg type="v" direction="out"/><arg type="o" direction="out"/></method>
  <method name="ReadAlias"><arg type="s" direction="in"/><arg type="o" direction="out"/></method>
  <method name="Unlock"><arg type="ao" direction="in"/><arg type="ao" direction="out"/><arg type="o" direction="out"/></method>
</interface>
<interface name="org.freedesktop.Secret.Collection">
  <method name="CreateItem"><arg type="a{sv}" direction="in"/><arg type="(oayays)" direction="in"/>
    <arg type="b" direction="in"/><arg type="o" direction="out"/><arg type="o" direction="out"/></method>
  <method name="SearchItems"><arg type="a{ss}" direction="in"/><arg type="ao" direction="out"/></method>
  <property name="Locked" type="b" access="read"/>
</interface>
<interface name="org.freedesktop.Secret.Item">
  <method name="GetSecret"><arg type="o" direction="in"/><arg type="(oayays)" direction="out"/></method>
  <method name="Delete"><arg type="o" direction="out"/></method>
</interface>
<interface name="org.freedesktop.Secret.Session"><method name="Close"/></interface>
</node>)XML";

// org.freedesktop.secrets with one collection, served from its own thread and connection so the
// blocking calls of the code under test get their answers.
class FakeSecretService {
public:
    struct Options {
        bool has_default = true;
        bool locked = false;
        bool unlock_needs_prompt = false;
    };
    struct Item {
        std::map<std::string, std::string> attributes;
        std::string label, secret, content_type;
        std::string path;
        guint registration = 0;
    };

    explicit FakeSecretService(Options options) : options_(options) {}
    FakeSecretService(const FakeSecretService&) = delete;
    FakeSecretService& operator=(const FakeSecretService&) = delete;
    ~FakeSecretService() { stop(); }

    // True once the service owns its name on the bus.
    bool start() {
        thread_ = std::thread([this] { serve(); });
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return ready_.has_value(); });
        return *ready_;
    }

    void stop() {
        if (!thread_.joinable()) return;
        {
            std::lock_guard lock(mutex_);
            // Through the service's own context, so the quit waits for the loop to be running.
            if (loop_ != nullptr) {
                GSource* quit = g_idle_source_new();
                g_source_set_callback(
                    quit,
                    [](gpointer loop) {
                        g_main_loop_quit(static_cast<GMainLoop*>(loop));
                        return G_SOURCE_REMOVE;
                    },
                    loop_, nullptr);
                g_source_attach(quit, context_);
                g_source_unref(quit);
            }
            stopping_ = true;
        }
        thread_.join();
    }

    std::vector<Item> items() {
        std::lock_guard lock(mutex_);
        return items_;
    }
    std::vector<std::string> algorithms() {
        std::lock_guard lock(mutex_);
        return algorithms_;
    }
    int open_sessions() {
        std::lock_guard lock(mutex_);
        return static_cast<int>(sessions_.size());
    }
    bool locked() {
        std::lock_guard lock(mutex_);
        return options_.locked;
    }

private:
    void serve() {
        GMainContext* context = context_ = g_main_context_new();
        g_main_context_push_thread_default(context);
        const bool owned = connect();
        {
            std::lock_guard lock(mutex_);
            ready_ = owned;
            if (owned && !stopping_) loop_ = g_main_loop_new(context, FALSE);
        }
        changed_.notify_all();
        if (loop_ != nullptr) g_main_loop_run(loop_);
        {
            std::lock_guard lock(mutex_);
            if (loop_ != nullptr) g_main_loop_unref(loop_);
            loop_ = nullptr;
        }
        if (connection_ != nullptr) {
            // Closing drops the name, so a later test starts on an empty bus.
            g_dbus_connection_close_sync(connection_, nullptr, nullptr);
            g_object_unref(connection_);
        }
        if (node_ != nullptr) g_dbus_node_info_unref(node_);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    bool connect() {
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (address == nullptr) return false;
        connection_ = g_dbus_connection_new_for_address_sync(
            address,
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        g_free(address);
        if (connection_ == nullptr) return false;
        node_ = g_dbus_node_info_new_for_xml(kXml, nullptr);
        if (node_ == nullptr || expose("/org/freedesktop/secrets", "org.freedesktop.Secret.Service") == 0 ||
            expose(kCollection, "org.freedesktop.Secret.Collection") == 0)
            return false;
        GVariant* reply = g_dbus_connection_call_sync(
            connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", "org.freedesktop.secrets", 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1,
            nullptr, nullptr);
        if (reply == nullptr) return false;
        guint32 answer = 0;
        g_variant_get(reply, "(u)", &answer);
        g_variant_unref(reply);
        return answer == 1;
    }

    guint expose(const std::string& path, const char* iface) {
        static const GDBusInterfaceVTable vtable{&FakeSecretService::on_method, &FakeSecretService::on_property,
                                                 nullptr, {}};
        return g_dbus_connection_register_object(connection_, path.c_str(),
                                                 g_dbus_node_info_lookup_interface(node_, iface), &vtable, this,
                                                 nullptr, nullptr);
    }

    static GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GError**,
                                 gpointer data) {
        return g_variant_new_boolean(static_cast<FakeSecretService*>(data)->locked());
    }

    static void on_method(GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar* method,
                          GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        auto& self = *static_cast<FakeSecretService*>(data);
        std::lock_guard lock(self.mutex_);
        self.answer(path, method, parameters, invocation);
    }

    static void fail(GDBusMethodInvocation* invocation, const char* name, const char* message) {
        g_dbus_method_invocation_return_dbus_error(invocation, name, message);
    }

    static std::map<std::string, std::string> read_attributes(GVariant* dictionary) {
        std::map<std::string, std::string> out;
        GVariantIter iter;
        g_variant_iter_init(&iter, dictionary);
        const gchar *key = nullptr, *value = nullptr;
        while (g_variant_iter_next(&iter, "{&s&s}", &key, &value)) out[key] = value;
        return out;
    }

    static std::string read_bytes(GVariant* array) {
        gsize size = 0;
        const auto* bytes = static_cast<const char*>(g_variant_get_fixed_array(array, &size, 1));
        return std::string(bytes ? bytes : "", bytes ? size : 0);
    }

    GVariant* bytes(const std::string& text) {
        return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, text.data(), text.size(), 1);
    }

    Item* item_at(const std::string& path) {
        for (Item& item : items_)
            if (item.path == path) return &item;
        return nullptr;
    }

    // Runs on the service's thread with the lock held.
    void answer(const std::string& path, const std::string& method, GVariant* parameters,
                GDBusMethodInvocation* invocation) {
        if (method == "OpenSession") {
            const gchar* algorithm = nullptr;
            g_variant_get(parameters, "(&sv)", &algorithm, nullptr);
            algorithms_.emplace_back(algorithm);
            if (std::string(algorithm) != "plain")
                return fail(invocation, "org.freedesktop.DBus.Error.NotSupported", "only plain");
            const std::string session = "/org/freedesktop/secrets/session/" + std::to_string(++next_);
            sessions_[session] = expose(session, "org.freedesktop.Secret.Session");
            return g_dbus_method_invocation_return_value(
                invocation, g_variant_new("(vo)", g_variant_new_string(""), session.c_str()));
        }
        if (method == "Close") {
            g_dbus_connection_unregister_object(connection_, sessions_[path]);
            sessions_.erase(path);
            return g_dbus_method_invocation_return_value(invocation, nullptr);
        }
        if (method == "ReadAlias") {
            const gchar* alias = nullptr;
            g_variant_get(parameters, "(&s)", &alias);
            const bool known = options_.has_default && std::string(alias) == "default";
            return g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", known ? kCollection : "/"));
        }
        if (method == "Unlock") {
            if (options_.unlock_needs_prompt)
                return g_dbus_method_invocation_return_value(
                    invocation, g_variant_new("(@aoo)", g_variant_new_objv(nullptr, 0), "/org/freedesktop/secrets/prompt/1"));
            options_.locked = false;
            const gchar* unlocked[] = {kCollection, nullptr};
            return g_dbus_method_invocation_return_value(invocation, g_variant_new("(^aoo)", unlocked, "/"));
        }
        if (options_.locked)
            return fail(invocation, "org.freedesktop.Secret.Error.IsLocked", "the collection is locked");
        if (method == "SearchItems") {
            GVariant* wanted = nullptr;
            g_variant_get(parameters, "(@a{ss})", &wanted);
            const auto attributes = read_attributes(wanted);
            g_variant_unref(wanted);
            GVariantBuilder found;
            g_variant_builder_init(&found, G_VARIANT_TYPE("ao"));
            for (const Item& item : items_) {
                bool match = true;
                for (const auto& [key, value] : attributes) {
                    auto has = item.attributes.find(key);
                    match = match && has != item.attributes.end() && has->second == value;
                }
                if (match) g_variant_builder_add(&found, "o", item.path.c_str());
            }
            return g_dbus_method_invocation_return_value(invocation, g_variant_new("(ao)", &found));
        }
        if (method == "CreateItem") {
            GVariant *properties = nullptr, *secret = nullptr;
            gboolean replace = FALSE;
            g_variant_get(parameters, "(@a{sv}@(oayays)b)", &properties, &secret, &replace);
            Item made;
            GVariant* attributes = g_variant_lookup_value(properties, "org.freedesktop.Secret.Item.Attributes",
                                                          G_VARIANT_TYPE("a{ss}"));
            if (attributes != nullptr) made.attributes = read_attributes(attributes);
            const gchar* label = nullptr;
            if (g_variant_lookup(properties, "org.freedesktop.Secret.Item.Label", "&s", &label)) made.label = label;
            const gchar *session = nullptr, *content_type = nullptr;
            GVariant* value = nullptr;
            g_variant_get(secret, "(&o@ay@ay&s)", &session, nullptr, &value, &content_type);
            made.secret = read_bytes(value);
            made.content_type = content_type;
            const bool known_session = sessions_.contains(session);
            g_variant_unref(value);
            if (attributes != nullptr) g_variant_unref(attributes);
            g_variant_unref(secret);
            g_variant_unref(properties);
            if (!known_session) return fail(invocation, "org.freedesktop.Secret.Error.NoSession", "no such session");

            Item* same = nullptr;
            for (Item& item : items_)
                if (item.attributes == made.attributes) same = &item;
            if (same != nullptr && replace) {
                same->label = made.label;
                same->secret = made.secret;
                same->content_type = made.content_type;
            } else {
                made.path = std::string(kCollection) + "/" + std::to_string(++next_);
                made.registration = expose(made.path, "org.freedesktop.Secret.Item");
                items_.push_back(made);
                same = &items_.back();
            }
            return g_dbus_method_invocation_return_value(invocation, g_variant_new("(oo)", same->path.c_str(), "/"));
        }
        Item* item = item_at(path);
        if (item == nullptr) return fail(invocation, "org.freedesktop.Secret.Error.NoSuchObject", "no such item");
        if (method == "GetSecret") {
            const gchar* session = nullptr;
            g_variant_get(parameters, "(&o)", &session);
            if (!sessions_.contains(session))
                return fail(invocation, "org.freedesktop.Secret.Error.NoSession", "no such session");
            return g_dbus_method_invocation_return_value(
                invocation, g_variant_new("((o@ay@ays))", session, bytes(""), bytes(item->secret),
                                          item->content_type.c_str()));
        }
        // Delete
        g_dbus_connection_unregister_object(connection_, item->registration);
        std::erase_if(items_, [&](const Item& each) { return each.path == path; });
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", "/"));
    }

    Options options_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<bool> ready_;
    bool stopping_ = false;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    GDBusConnection* connection_ = nullptr;
    GDBusNodeInfo* node_ = nullptr;
    std::vector<Item> items_;
    std::vector<std::string> algorithms_;
    std::map<std::string, guint> sessions_;
    int next_ = 0;
};

const LoginSecretItem kOurs{"app.vesko.test", "Vesko login"};

// The failure's text, empty when the call worked.
template <class Result>
std::string error_of(const Result& result) {
    return result.has_value() ? std::string() : result.error();
}

// What a read found; a failed read is a test failure.
std::optional<std::string> stored(const LoginSecretItem& item) {
    auto read = read_login_secret(item);
    if (!read) {
        ADD_FAILURE() << read.error();
        return std::nullopt;
    }
    return *read;
}

TEST(SecretStore, WritesReadsReplacesAndRemovesTheOneLogin) {
    FakeSecretService service({});
    ASSERT_TRUE(service.start());

    EXPECT_EQ(stored(kOurs), std::optional<std::string>());
    ASSERT_TRUE(write_login_secret(kOurs, R"({"token":"one"})").has_value());
    EXPECT_EQ(stored(kOurs), std::optional<std::string>(R"({"token":"one"})"));

    // A second write replaces the item instead of adding one.
    ASSERT_TRUE(write_login_secret(kOurs, R"({"token":"twö"})").has_value());
    EXPECT_EQ(service.items().size(), 1u);
    EXPECT_EQ(stored(kOurs), std::optional<std::string>(R"({"token":"twö"})"));

    ASSERT_TRUE(remove_login_secret(kOurs).has_value());
    EXPECT_TRUE(service.items().empty());
    EXPECT_EQ(stored(kOurs), std::optional<std::string>());
    EXPECT_TRUE(remove_login_secret(kOurs).has_value()) << "nothing stored is not an error";

    // Every call opened a plain session and closed it again.
    for (const std::string& algorithm : service.algorithms()) EXPECT_EQ(algorithm, "plain");
    EXPECT_EQ(service.open_sessions(), 0);
}

TEST(SecretStore, TheItemIsFoundByItsOwnAttributesOnly) {
    FakeSecretService service({});
    ASSERT_TRUE(service.start());
    const LoginSecretItem other{"org.example.Other", "Other login"};
    ASSERT_TRUE(write_login_secret(other, "theirs").has_value());
    ASSERT_TRUE(write_login_secret(kOurs, "ours").has_value());

    const auto items = service.items();
    ASSERT_EQ(items.size(), 2u);
    const FakeSecretService::Item& ours = items[1];
    EXPECT_EQ(ours.attributes, (std::map<std::string, std::string>{{"application", "app.vesko.test"}, {"kind", "login"}}));
    EXPECT_EQ(ours.label, "Vesko login");
    EXPECT_EQ(ours.content_type, "text/plain");
    EXPECT_EQ(ours.secret, "ours");

    EXPECT_EQ(stored(kOurs), std::optional<std::string>("ours"));
    ASSERT_TRUE(remove_login_secret(kOurs).has_value());
    EXPECT_EQ(stored(other), std::optional<std::string>("theirs"));
    EXPECT_EQ(stored(kOurs), std::optional<std::string>());
}

TEST(SecretStore, ALockedOrMissingCollectionIsUsedOnlyWithoutAPrompt) {
    struct Case {
        const char* name;
        FakeSecretService::Options options;
        const char* error;  // nullptr: every call works
    };
    const std::vector<Case> cases = {
        {"locked, unlocks without a password", {.locked = true}, nullptr},
        {"locked, needs a password", {.locked = true, .unlock_needs_prompt = true}, kLockedError},
        {"no default collection", {.has_default = false}, "no secret store answers: the secret store has no default collection"},
    };
    for (const Case& c : cases) {
        FakeSecretService service(c.options);
        ASSERT_TRUE(service.start()) << c.name;
        const auto written = write_login_secret(kOurs, "text");
        const auto read = read_login_secret(kOurs);
        const auto removed = remove_login_secret(kOurs);
        if (c.error == nullptr) {
            EXPECT_TRUE(written.has_value()) << c.name << ": " << written.error();
            EXPECT_EQ(read.value_or(std::nullopt), std::optional<std::string>("text")) << c.name;
            EXPECT_TRUE(removed.has_value()) << c.name;
            EXPECT_FALSE(service.locked()) << c.name;
            continue;
        }
        EXPECT_EQ(error_of(written), c.error) << c.name;
        EXPECT_EQ(error_of(read), c.error) << c.name;
        EXPECT_EQ(error_of(removed), c.error) << c.name;
        EXPECT_TRUE(service.items().empty()) << c.name;
    }
}

TEST(SecretStore, StoredBytesThatAreNotTextFailTheRead) {
    FakeSecretService service({});
    ASSERT_TRUE(service.start());
    ASSERT_TRUE(write_login_secret(kOurs, "\xff\xfe").has_value());
    EXPECT_EQ(error_of(read_login_secret(kOurs)), "no secret store answers: the stored login is not text");
}

TEST(SecretStore, EveryCallFailsWhenNoServiceIsOnTheBus) {
    const std::string error = "no secret store answers: no secret service is on the session bus";
    EXPECT_EQ(error_of(read_login_secret(kOurs)), error);
    EXPECT_EQ(error_of(write_login_secret(kOurs, "text")), error);
    EXPECT_EQ(error_of(remove_login_secret(kOurs)), error);
}

// The page's three commands through the shell's dispatcher.
using fw::testing::Answer;
using fw::testing::RecordingResponder;

fw::Context shell_context() {
    fw::Context context;
    context.identifier = "app.vesko.test";
    context.product_name = "Vesko";
    return context;
}

Answer dispatch(fw::testing::FakeApp& app, std::string command, nlohmann::json args = nlohmann::json::object()) {
    Answer answer;
    fw::Invocation call{std::move(command), std::move(args), "main", std::make_shared<RecordingResponder>(answer)};
    EXPECT_TRUE(dispatch_command(app, call));
    return answer;
}

TEST(DispatchSecretCommands, AnswerFromThePoolForBlockingWork) {
    FakeSecretService service({});
    ASSERT_TRUE(service.start());
    fw::testing::FakeApp app(shell_context());
    app.hold_tasks = true;
    Answer read;
    fw::Invocation call{"login_secret_read", nlohmann::json::object(), "main", std::make_shared<RecordingResponder>(read)};
    ASSERT_TRUE(dispatch_command(app, call));
    EXPECT_EQ(read.count, 0) << "the bus is not asked on the calling thread";
    ASSERT_EQ(app.blocking.size(), 1u);
    std::thread([&] { app.blocking.front()(); }).join();
    EXPECT_EQ(read.count, 1);
    EXPECT_EQ(read.value, nlohmann::ordered_json(nullptr));
}

TEST(DispatchSecretCommands, WriteReadRemoveAsThePageCallsThem) {
    FakeSecretService service({});
    ASSERT_TRUE(service.start());
    fw::testing::FakeApp app(shell_context());
    const std::string login = R"({"access":"a","refresh":"r"})";

    EXPECT_EQ(dispatch(app, "login_secret_write", {{"text", login}}).value, nlohmann::ordered_json(nullptr));
    ASSERT_EQ(service.items().size(), 1u);
    EXPECT_EQ(service.items()[0].label, "Vesko login");
    EXPECT_EQ(service.items()[0].attributes.at("application"), "app.vesko.test");
    EXPECT_EQ(dispatch(app, "login_secret_read").value, nlohmann::ordered_json(login));
    EXPECT_EQ(dispatch(app, "login_secret_remove").value, nlohmann::ordered_json(nullptr));
    EXPECT_EQ(dispatch(app, "login_secret_read").value, nlohmann::ordered_json(nullptr));

    const Answer missing = dispatch(app, "login_secret_write", {{"login", login}});
    EXPECT_EQ(missing.error, "invalid args `text` for command `login_secret_write`: command login_secret_write missing "
                             "required key text");
    EXPECT_TRUE(service.items().empty());
}

TEST(DispatchSecretCommands, RejectWhenNoSecretStoreAnswers) {
    fw::testing::FakeApp app(shell_context());
    for (const char* command : {"login_secret_read", "login_secret_write", "login_secret_remove"}) {
        const Answer answer = dispatch(app, command, {{"text", "x"}});
        EXPECT_EQ(answer.count, 1) << command;
        ASSERT_TRUE(answer.error.has_value()) << command;
        EXPECT_TRUE(answer.error->starts_with("no secret store answers: ")) << *answer.error;
    }
}

}  // namespace
}  // namespace vesko
