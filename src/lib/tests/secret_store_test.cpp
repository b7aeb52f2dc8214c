// The login in the desktop's own secret store: a real keyring daemon on the test's private
// session bus (each test runs on a bus of its own), with a keyring of its own in a temporary
// home. A listener on the bus sees every message, so the tests also check what travels: an
// encrypted session, never the login as it is.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gio/gio.h>

#include "framework/testing/fake_app.hpp"
#include "framework/testing/recording_responder.hpp"
#include "lib/secret_store.hpp"
#include "lib/shell.hpp"

namespace vesko {
namespace {

constexpr const char* kLockedError = "no secret store answers: the default collection is locked and needs a password";
constexpr const char* kPassword = "keyring-password";

GVariant* call(GDBusConnection* bus, const char* path, const char* iface, const char* method, GVariant* parameters) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.secrets", path, iface, method, parameters,
                                                  nullptr, G_DBUS_CALL_FLAGS_NONE, 10'000, nullptr, &error);
    if (reply == nullptr) {
        ADD_FAILURE() << method << ": " << error->message;
        g_error_free(error);
    }
    return reply;
}

// The keyring daemon of this test, and a look into it from the outside.
class Keyring {
public:
    struct Item {
        std::string label;
        std::map<std::string, std::string> attributes;
        std::string secret;
    };

    // `unlocked`: a login keyring made with a password and unlocked, as a desktop sign-in does;
    // otherwise a daemon without any keyring of its own.
    explicit Keyring(bool unlocked) {
        char pattern[] = "/tmp/vesko-keyring-XXXXXX";
        home_ = mkdtemp(pattern);
        std::filesystem::create_directories(home_ / "run");
        std::filesystem::permissions(home_ / "run", std::filesystem::perms::owner_all);
        setenv("HOME", home_.c_str(), 1);
        setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (home_ / "run").c_str(), 1);
        if (unlocked) {
            const std::string unlock = "printf '%s' '" + std::string(kPassword) +
                                       "' | gnome-keyring-daemon --unlock --components=secrets >/dev/null";
            EXPECT_EQ(std::system(unlock.c_str()), 0);
        }
        EXPECT_EQ(std::system("gnome-keyring-daemon --start --components=secrets >/dev/null 2>&1"), 0);
        bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        // The daemon takes its name a moment after it started.
        for (int i = 0; i < 100 && !on_bus(); ++i) g_usleep(50'000);
    }
    ~Keyring() {
        if (bus_ != nullptr) g_object_unref(bus_);
        std::filesystem::remove_all(home_);
    }

    bool on_bus() {
        GVariant* reply = g_dbus_connection_call_sync(
            bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
            g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000,
            nullptr, nullptr);
        if (reply == nullptr) return false;
        gboolean owned = FALSE;
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
        return owned != FALSE;
    }

    void lock() {
        const gchar* objects[] = {"/org/freedesktop/secrets/collection/login", nullptr};
        if (GVariant* reply = call(bus_, "/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "Lock",
                                   g_variant_new("(^ao)", objects)))
            g_variant_unref(reply);
    }

    // The login collection's items with their secrets, read over a plain session of our own.
    std::vector<Item> items() {
        std::vector<Item> found;
        GVariant* opened = call(bus_, "/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "OpenSession",
                                g_variant_new("(sv)", "plain", g_variant_new_string("")));
        if (opened == nullptr) return found;
        const gchar* session = nullptr;
        g_variant_get(opened, "(v&o)", nullptr, &session);
        GVariant* listed = call(bus_, "/org/freedesktop/secrets/collection/login", "org.freedesktop.DBus.Properties",
                                "Get", g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Items"));
        if (listed != nullptr) {
            GVariant* paths = nullptr;
            g_variant_get(listed, "(v)", &paths);
            GVariantIter iter;
            g_variant_iter_init(&iter, paths);
            const gchar* path = nullptr;
            while (g_variant_iter_next(&iter, "&o", &path)) found.push_back(read_item(path, session));
            g_variant_unref(paths);
            g_variant_unref(listed);
        }
        if (GVariant* closed = call(bus_, session, "org.freedesktop.Secret.Session", "Close", nullptr))
            g_variant_unref(closed);
        g_variant_unref(opened);
        return found;
    }

private:
    Item read_item(const gchar* path, const gchar* session) {
        Item item;
        auto property = [&](const char* name) -> GVariant* {
            GVariant* reply = call(bus_, path, "org.freedesktop.DBus.Properties", "Get",
                                   g_variant_new("(ss)", "org.freedesktop.Secret.Item", name));
            if (reply == nullptr) return nullptr;
            GVariant* value = nullptr;
            g_variant_get(reply, "(v)", &value);
            g_variant_unref(reply);
            return value;
        };
        if (GVariant* label = property("Label")) {
            item.label = g_variant_get_string(label, nullptr);
            g_variant_unref(label);
        }
        if (GVariant* attributes = property("Attributes")) {
            GVariantIter iter;
            g_variant_iter_init(&iter, attributes);
            const gchar *key = nullptr, *value = nullptr;
            while (g_variant_iter_next(&iter, "{&s&s}", &key, &value)) item.attributes[key] = value;
            g_variant_unref(attributes);
        }
        if (GVariant* secret = call(bus_, path, "org.freedesktop.Secret.Item", "GetSecret", g_variant_new("(o)", session))) {
            GVariant* bytes = nullptr;
            g_variant_get(secret, "((o@ay@ays))", nullptr, nullptr, &bytes, nullptr);
            gsize size = 0;
            const auto* data = static_cast<const char*>(g_variant_get_fixed_array(bytes, &size, 1));
            item.secret.assign(data ? data : "", data ? size : 0);
            g_variant_unref(bytes);
            g_variant_unref(secret);
        }
        return item;
    }

    std::filesystem::path home_;
    GDBusConnection* bus_ = nullptr;
};

// Every message on the bus while it listens, as bytes, and the session algorithms asked for.
class BusListener {
public:
    BusListener() {
        bus_ = g_dbus_connection_new_for_address_sync(
            g_getenv("DBUS_SESSION_BUS_ADDRESS"),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        filter_ = g_dbus_connection_add_filter(bus_, on_message, this, nullptr);
        GVariant* reply = g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "AddMatch", g_variant_new("(s)", "eavesdrop=true"),
                                                      nullptr, G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
        if (reply != nullptr) g_variant_unref(reply);
    }
    ~BusListener() {
        g_dbus_connection_remove_filter(bus_, filter_);
        g_dbus_connection_close_sync(bus_, nullptr, nullptr);
        g_object_unref(bus_);
    }
    bool carried(std::string_view text) {
        std::lock_guard lock(mutex_);
        for (const auto& blob : blobs_)
            if (blob.find(text) != std::string::npos) return true;
        return false;
    }
    std::vector<std::string> algorithms() {
        std::lock_guard lock(mutex_);
        return algorithms_;
    }

private:
    static GDBusMessage* on_message(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data) {
        auto& self = *static_cast<BusListener*>(data);
        if (!incoming) return message;
        gsize size = 0;
        guchar* blob = g_dbus_message_to_blob(message, &size, G_DBUS_CAPABILITY_FLAGS_NONE, nullptr);
        std::lock_guard lock(self.mutex_);
        if (blob != nullptr) self.blobs_.emplace_back(reinterpret_cast<const char*>(blob), size);
        g_free(blob);
        if (g_strcmp0(g_dbus_message_get_member(message), "OpenSession") == 0 &&
            g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
            GVariant* body = g_dbus_message_get_body(message);
            const gchar* algorithm = nullptr;
            if (body != nullptr && g_variant_is_of_type(body, G_VARIANT_TYPE("(sv)"))) {
                g_variant_get(body, "(&sv)", &algorithm, nullptr);
                self.algorithms_.emplace_back(algorithm);
            }
        }
        // Only what is addressed to this connection is handled here; a copy of someone else's
        // call would otherwise be answered with an error before its real answer arrives.
        if (g_strcmp0(g_dbus_message_get_destination(message), g_dbus_connection_get_unique_name(self.bus_)) != 0) {
            g_object_unref(message);
            return nullptr;
        }
        return message;
    }

    GDBusConnection* bus_ = nullptr;
    guint filter_ = 0;
    std::mutex mutex_;
    std::vector<std::string> blobs_;
    std::vector<std::string> algorithms_;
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

std::vector<Keyring::Item> ours(Keyring& keyring) {
    auto items = keyring.items();
    std::erase_if(items, [](const Keyring::Item& item) {
        auto application = item.attributes.find("application");
        return application == item.attributes.end() || application->second != kOurs.application;
    });
    return items;
}

TEST(SecretStore, WritesReadsReplacesAndRemovesTheOneLogin) {
    Keyring keyring(true);
    ASSERT_TRUE(keyring.on_bus());
    BusListener listener;

    EXPECT_EQ(stored(kOurs), std::optional<std::string>());
    const std::string login = R"({"access_token":"one-7Hq2Zr"})";
    ASSERT_TRUE(write_login_secret(kOurs, login).has_value());
    EXPECT_EQ(stored(kOurs), std::optional<std::string>(login));

    // A second write replaces the item instead of adding one.
    const std::string again = R"({"access_token":"twö-Kx81Vn"})";
    ASSERT_TRUE(write_login_secret(kOurs, again).has_value());
    EXPECT_EQ(stored(kOurs), std::optional<std::string>(again));

    // The login went over an encrypted session: the bus never carried it as it is. (Checked
    // before the look into the keyring below, which reads over a plain session.)
    g_usleep(200'000);
    for (const auto& algorithm : listener.algorithms()) EXPECT_NE(algorithm, "plain");
    EXPECT_FALSE(listener.algorithms().empty());
    EXPECT_FALSE(listener.carried("one-7Hq2Zr"));
    EXPECT_FALSE(listener.carried("Kx81Vn"));

    auto items = ours(keyring);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].secret, again);
    EXPECT_EQ(items[0].label, "Vesko login");
    EXPECT_EQ(items[0].attributes.at("kind"), "login");

    ASSERT_TRUE(remove_login_secret(kOurs).has_value());
    EXPECT_TRUE(ours(keyring).empty());
    EXPECT_EQ(stored(kOurs), std::optional<std::string>());
    EXPECT_TRUE(remove_login_secret(kOurs).has_value()) << "nothing stored is not an error";
}

TEST(SecretStore, TheItemIsFoundByItsOwnAttributesOnly) {
    Keyring keyring(true);
    ASSERT_TRUE(keyring.on_bus());
    const LoginSecretItem other{"org.example.Other", "Other login"};
    ASSERT_TRUE(write_login_secret(other, "theirs").has_value());
    ASSERT_TRUE(write_login_secret(kOurs, "ours").has_value());
    EXPECT_EQ(keyring.items().size(), 2u);

    EXPECT_EQ(stored(kOurs), std::optional<std::string>("ours"));
    ASSERT_TRUE(remove_login_secret(kOurs).has_value());
    EXPECT_EQ(stored(other), std::optional<std::string>("theirs"));
    EXPECT_EQ(stored(kOurs), std::optional<std::string>());
}

TEST(SecretStore, ALockedCollectionFailsWithoutAPrompt) {
    Keyring keyring(true);
    ASSERT_TRUE(keyring.on_bus());
    ASSERT_TRUE(write_login_secret(kOurs, "text").has_value());
    keyring.lock();
    EXPECT_EQ(error_of(write_login_secret(kOurs, "other")), kLockedError);
    EXPECT_EQ(error_of(read_login_secret(kOurs)), kLockedError);
    EXPECT_EQ(error_of(remove_login_secret(kOurs)), kLockedError);
}

TEST(SecretStore, AStoreWithoutADefaultCollectionFailsEveryCall) {
    Keyring keyring(false);
    ASSERT_TRUE(keyring.on_bus());
    const std::string error = "no secret store answers: the secret store has no default collection";
    EXPECT_EQ(error_of(write_login_secret(kOurs, "text")), error);
    EXPECT_EQ(error_of(read_login_secret(kOurs)), error);
    EXPECT_EQ(error_of(remove_login_secret(kOurs)), error);
}

TEST(SecretStore, StoredBytesThatAreNotTextFailTheRead) {
    Keyring keyring(true);
    ASSERT_TRUE(keyring.on_bus());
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
    Keyring keyring(true);
    ASSERT_TRUE(keyring.on_bus());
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
    Keyring keyring(true);
    ASSERT_TRUE(keyring.on_bus());
    fw::testing::FakeApp app(shell_context());
    const std::string login = R"({"access":"a","refresh":"r"})";

    EXPECT_EQ(dispatch(app, "login_secret_write", {{"text", login}}).value, nlohmann::ordered_json(nullptr));
    ASSERT_EQ(ours(keyring).size(), 1u);
    EXPECT_EQ(ours(keyring)[0].label, "Vesko login");
    EXPECT_EQ(dispatch(app, "login_secret_read").value, nlohmann::ordered_json(login));
    EXPECT_EQ(dispatch(app, "login_secret_remove").value, nlohmann::ordered_json(nullptr));
    EXPECT_EQ(dispatch(app, "login_secret_read").value, nlohmann::ordered_json(nullptr));

    const Answer missing = dispatch(app, "login_secret_write", {{"login", login}});
    EXPECT_EQ(missing.error, "invalid args `text` for command `login_secret_write`: command login_secret_write missing "
                             "required key text");
    EXPECT_TRUE(ours(keyring).empty());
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
