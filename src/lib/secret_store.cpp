#include "lib/secret_store.hpp"

#include <memory>
#include <vector>

#include <gio/gio.h>

namespace vesko {
namespace {

constexpr const char* SERVICE_IFACE = "org.freedesktop.Secret.Service";
constexpr const char* COLLECTION_IFACE = "org.freedesktop.Secret.Collection";
constexpr const char* ITEM_IFACE = "org.freedesktop.Secret.Item";
constexpr const char* SESSION_IFACE = "org.freedesktop.Secret.Session";
constexpr const char* PROPERTIES_IFACE = "org.freedesktop.DBus.Properties";
// The object path the service answers where there is no object (no prompt, no collection).
constexpr std::string_view NO_OBJECT = "/";
// Long enough for a keyring daemon started on demand, short enough that staying signed in
// falls back to local storage without a long wait.
constexpr int CALL_TIMEOUT_MS = 10'000;

std::string failure(std::string_view reason) { return "no secret store answers: " + std::string(reason); }

struct VariantUnref {
    void operator()(GVariant* value) const { g_variant_unref(value); }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using Error = std::unique_ptr<GError, ErrorFree>;

std::string describe(GError* raw) {
    Error error(raw);
    if (g_dbus_error_is_remote_error(error.get())) {
        gchar* name = g_dbus_error_get_remote_error(error.get());
        const std::string remote = name ? name : "";
        g_free(name);
        if (remote == "org.freedesktop.DBus.Error.ServiceUnknown" || remote == "org.freedesktop.DBus.Error.NameHasNoOwner")
            return failure("no secret service is on the session bus");
        g_dbus_error_strip_remote_error(error.get());
    }
    return failure(error->message);
}

// One session with the service: the bus connection and the "plain" transfer session, closed
// when done so the service can forget it.
class Session {
public:
    static std::expected<Session, std::string> open() {
        GError* error = nullptr;
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (bus == nullptr) return std::unexpected(describe(error));
        Session session(bus);
        // The secret travels unencrypted over the private session bus; the store keeps it encrypted.
        auto opened = session.call(SERVICE_IFACE, std::string(SECRET_SERVICE_PATH), "OpenSession",
                                   g_variant_new("(sv)", "plain", g_variant_new_string("")), "(vo)");
        if (!opened) return std::unexpected(opened.error());
        const gchar* path = nullptr;
        g_variant_get(opened->get(), "(v&o)", nullptr, &path);
        session.path_ = path;
        return session;
    }

    Session(Session&& other) noexcept : bus_(other.bus_), path_(std::move(other.path_)) {
        other.bus_ = nullptr;
        other.path_.clear();
    }
    Session& operator=(Session&&) = delete;
    ~Session() {
        if (bus_ == nullptr) return;
        if (!path_.empty()) (void)call(SESSION_IFACE, path_, "Close", nullptr, "()");
        g_object_unref(bus_);
    }

    const std::string& path() const { return path_; }

    // Calls one method of the service; the answer has type `reply_type`. Takes `parameters`
    // when it is floating.
    std::expected<Variant, std::string> call(const char* iface, const std::string& object, const char* method,
                                             GVariant* parameters, const char* reply_type) const {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(
            bus_, SECRET_SERVICE_NAME.data(), object.c_str(), iface, method, parameters,
            G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NONE, CALL_TIMEOUT_MS, nullptr, &error);
        if (reply == nullptr) return std::unexpected(describe(error));
        return Variant(reply);
    }

    // The default collection, unlocked. A locked collection is unlocked only when that needs
    // no password; a prompt would wait on the user, so it fails instead.
    std::expected<std::string, std::string> default_collection() const {
        auto alias = call(SERVICE_IFACE, std::string(SECRET_SERVICE_PATH), "ReadAlias", g_variant_new("(s)", "default"),
                          "(o)");
        if (!alias) return std::unexpected(alias.error());
        const gchar* found = nullptr;
        g_variant_get(alias->get(), "(&o)", &found);
        std::string collection = found;
        if (collection == NO_OBJECT) return std::unexpected(failure("the secret store has no default collection"));

        auto locked = call(PROPERTIES_IFACE, collection, "Get", g_variant_new("(ss)", COLLECTION_IFACE, "Locked"), "(v)");
        if (!locked) return std::unexpected(locked.error());
        GVariant* value = nullptr;
        g_variant_get(locked->get(), "(v)", &value);
        const Variant held(value);
        if (!g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN))
            return std::unexpected(failure("the default collection's lock state is not a yes or no"));
        if (!g_variant_get_boolean(value)) return collection;

        const gchar* objects[] = {collection.c_str(), nullptr};
        auto unlocked = call(SERVICE_IFACE, std::string(SECRET_SERVICE_PATH), "Unlock",
                             g_variant_new("(^ao)", objects), "(aoo)");
        if (!unlocked) return std::unexpected(unlocked.error());
        const gchar* prompt = nullptr;
        g_variant_get(unlocked->get(), "(@ao&o)", nullptr, &prompt);
        if (prompt != NO_OBJECT) return std::unexpected(failure("the default collection is locked and needs a password"));
        return collection;
    }

    // Our items in the default collection: normally one, more only if another program wrote alike.
    std::expected<std::vector<std::string>, std::string> find(const LoginSecretItem& item) const {
        auto collection = default_collection();
        if (!collection) return std::unexpected(collection.error());
        auto found =
            call(COLLECTION_IFACE, *collection, "SearchItems", g_variant_new("(@a{ss})", attributes(item)), "(ao)");
        if (!found) return std::unexpected(found.error());
        std::vector<std::string> paths;
        GVariantIter* iter = nullptr;
        g_variant_get(found->get(), "(ao)", &iter);
        const gchar* path = nullptr;
        while (g_variant_iter_next(iter, "&o", &path)) paths.emplace_back(path);
        g_variant_iter_free(iter);
        return paths;
    }

    static GVariant* attributes(const LoginSecretItem& item) {
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("a{ss}"));
        g_variant_builder_add(&builder, "{ss}", "application", item.application.c_str());
        g_variant_builder_add(&builder, "{ss}", "kind", LOGIN_SECRET_KIND.data());
        return g_variant_builder_end(&builder);
    }

private:
    explicit Session(GDBusConnection* bus) : bus_(bus) {}

    GDBusConnection* bus_;
    std::string path_;
};

GVariant* bytes(std::string_view text) {
    return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, text.data(), text.size(), 1);
}

}  // namespace

std::expected<std::optional<std::string>, std::string> read_login_secret(const LoginSecretItem& item) {
    auto session = Session::open();
    if (!session) return std::unexpected(session.error());
    auto paths = session->find(item);
    if (!paths) return std::unexpected(paths.error());
    if (paths->empty()) return std::nullopt;

    auto secret = session->call(ITEM_IFACE, paths->front(), "GetSecret", g_variant_new("(o)", session->path().c_str()),
                                "((oayays))");
    if (!secret) return std::unexpected(secret.error());
    GVariant* value = nullptr;
    g_variant_get(secret->get(), "((o@ay@ays))", nullptr, nullptr, &value, nullptr);
    const Variant held(value);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_variant_get_fixed_array(value, &size, 1));
    std::string text(data ? data : "", data ? size : 0);
    // The page gets the text as a JSON string, which must be valid UTF-8.
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
        return std::unexpected(failure("the stored login is not text"));
    return text;
}

std::expected<void, std::string> write_login_secret(const LoginSecretItem& item, std::string_view text) {
    auto session = Session::open();
    if (!session) return std::unexpected(session.error());
    auto collection = session->default_collection();
    if (!collection) return std::unexpected(collection.error());

    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Item.Label",
                          g_variant_new_string(item.label.c_str()));
    g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Item.Attributes", Session::attributes(item));
    GVariant* secret = g_variant_new("(o@ay@ays)", session->path().c_str(), bytes(""), bytes(text), "text/plain");
    auto created = session->call(COLLECTION_IFACE, *collection, "CreateItem",
                                 g_variant_new("(a{sv}@(oayays)b)", &properties, secret, TRUE), "(oo)");
    if (!created) return std::unexpected(created.error());
    const gchar* path = nullptr;
    const gchar* prompt = nullptr;
    g_variant_get(created->get(), "(&o&o)", &path, &prompt);
    if (path == NO_OBJECT)
        return std::unexpected(failure(prompt != NO_OBJECT ? "the secret store asks for a confirmation to store the login"
                                                           : "the secret store did not store the login"));
    return {};
}

std::expected<void, std::string> remove_login_secret(const LoginSecretItem& item) {
    auto session = Session::open();
    if (!session) return std::unexpected(session.error());
    auto paths = session->find(item);
    if (!paths) return std::unexpected(paths.error());
    for (const std::string& path : *paths) {
        auto deleted = session->call(ITEM_IFACE, path, "Delete", nullptr, "(o)");
        if (!deleted) return std::unexpected(deleted.error());
        const gchar* prompt = nullptr;
        g_variant_get(deleted->get(), "(&o)", &prompt);
        if (prompt != NO_OBJECT)
            return std::unexpected(failure("the secret store asks for a confirmation to remove the login"));
    }
    return {};
}

}  // namespace vesko
