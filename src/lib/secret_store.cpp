#include "lib/secret_store.hpp"

#include <memory>
#include <vector>

#include <libsecret/secret.h>

namespace vesko {
namespace {

// Long enough for a keyring daemon started on demand, short enough that staying signed in
// falls back to local storage without a long wait.
constexpr int CALL_TIMEOUT_MS = 10'000;

std::string failure(std::string_view reason) { return "no secret store answers: " + std::string(reason); }

template <class T>
struct ObjectUnref {
    void operator()(T* object) const { g_object_unref(object); }
};
template <class T>
using Object = std::unique_ptr<T, ObjectUnref<T>>;

struct ValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using Value = std::unique_ptr<SecretValue, ValueUnref>;

struct TableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using Table = std::unique_ptr<GHashTable, TableUnref>;

std::string describe(GError* error) {
    const std::unique_ptr<GError, decltype(&g_error_free)> held(error, g_error_free);
    if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER))
        return failure("no secret service is on the session bus");
    if (g_dbus_error_is_remote_error(error)) {
        gchar* name = g_dbus_error_get_remote_error(error);
        const std::string remote = name ? name : "";
        g_free(name);
        if (remote == "org.freedesktop.DBus.Error.ServiceUnknown" || remote == "org.freedesktop.DBus.Error.NameHasNoOwner")
            return failure("no secret service is on the session bus");
        g_dbus_error_strip_remote_error(error);
    }
    return failure(error->message);
}

// Our items are told by their attributes alone, so that items written before, without the
// schema's name among their attributes, are found too.
const SecretSchema* login_schema() {
    static const SecretSchema schema = {
        "org.freedesktop.Secret.Generic",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {{"application", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"kind", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &schema;
}

Table attributes(const LoginSecretItem& item) {
    GHashTable* table = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    g_hash_table_insert(table, g_strdup("application"), g_strdup(item.application.c_str()));
    g_hash_table_insert(table, g_strdup("kind"), g_strdup(LOGIN_SECRET_KIND.data()));
    return Table(table);
}

// The desktop's secret store through its own client library, which negotiates an encrypted
// session for the secret's way over the bus, and its default collection. A locked collection is
// used only when it unlocks without a password: a prompt would wait on the user, so it fails
// instead.
struct Store {
    Object<SecretService> service;
    Object<SecretCollection> collection;

    static std::expected<Store, std::string> open() {
        GError* error = nullptr;
        SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
        if (service == nullptr) return std::unexpected(describe(error));
        Store store{Object<SecretService>(service), nullptr};
        SecretCollection* collection =
            secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
        if (collection == nullptr) {
            if (error != nullptr) return std::unexpected(describe(error));
            return std::unexpected(failure("the secret store has no default collection"));
        }
        store.collection.reset(collection);
        if (!secret_collection_get_locked(collection)) return store;

        // Asked directly rather than through the library, which would show the prompt and wait.
        const gchar* path = g_dbus_proxy_get_object_path(G_DBUS_PROXY(collection));
        const gchar* objects[] = {path, nullptr};
        GVariant* reply = g_dbus_proxy_call_sync(G_DBUS_PROXY(service), "Unlock", g_variant_new("(^ao)", objects),
                                                 G_DBUS_CALL_FLAGS_NONE, CALL_TIMEOUT_MS, nullptr, &error);
        if (reply == nullptr) return std::unexpected(describe(error));
        gchar** unlocked = nullptr;
        g_variant_get(reply, "(^ao&o)", &unlocked, nullptr);
        const bool done = unlocked != nullptr && g_strv_contains(unlocked, path);
        g_strfreev(unlocked);
        g_variant_unref(reply);
        if (!done) return std::unexpected(failure("the default collection is locked and needs a password"));
        return store;
    }

    // Our items in the default collection, their secrets loaded: normally one, more only if
    // another program wrote alike.
    std::expected<std::vector<Object<SecretItem>>, std::string> find(const LoginSecretItem& item) const {
        GError* error = nullptr;
        const Table wanted = attributes(item);
        GList* found = secret_collection_search_sync(
            collection.get(), login_schema(), wanted.get(),
            static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), nullptr, &error);
        if (error != nullptr) return std::unexpected(describe(error));
        std::vector<Object<SecretItem>> items;
        for (GList* each = found; each != nullptr; each = each->next)
            items.emplace_back(static_cast<SecretItem*>(each->data));
        g_list_free(found);
        return items;
    }
};

}  // namespace

std::expected<std::optional<std::string>, std::string> read_login_secret(const LoginSecretItem& item) {
    auto store = Store::open();
    if (!store) return std::unexpected(store.error());
    auto items = store->find(item);
    if (!items) return std::unexpected(items.error());
    if (items->empty()) return std::nullopt;
    const Value value(secret_item_get_secret(items->front().get()));
    if (!value) return std::unexpected(failure("the secret store did not hand out the login"));
    gsize size = 0;
    const gchar* data = secret_value_get(value.get(), &size);
    std::string text(data ? data : "", data ? size : 0);
    // The page gets the text as a JSON string, which must be valid UTF-8.
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
        return std::unexpected(failure("the stored login is not text"));
    return text;
}

std::expected<void, std::string> write_login_secret(const LoginSecretItem& item, std::string_view text) {
    auto store = Store::open();
    if (!store) return std::unexpected(store.error());
    const Value value(secret_value_new(text.data(), static_cast<gssize>(text.size()), "text/plain"));
    const Table wanted = attributes(item);
    GError* error = nullptr;
    // Into the collection that was checked above, replacing our item when there is one.
    const gchar* collection = g_dbus_proxy_get_object_path(G_DBUS_PROXY(store->collection.get()));
    const gboolean stored = secret_service_store_sync(store->service.get(), login_schema(), wanted.get(), collection,
                                                      item.label.c_str(), value.get(), nullptr, &error);
    if (!stored) {
        if (error != nullptr) return std::unexpected(describe(error));
        return std::unexpected(failure("the secret store did not store the login"));
    }
    return {};
}

std::expected<void, std::string> remove_login_secret(const LoginSecretItem& item) {
    auto store = Store::open();
    if (!store) return std::unexpected(store.error());
    auto items = store->find(item);
    if (!items) return std::unexpected(items.error());
    for (const auto& found : *items) {
        GError* error = nullptr;
        if (!secret_item_delete_sync(found.get(), nullptr, &error))
            return std::unexpected(error != nullptr ? describe(error) : failure("the secret store kept the login"));
    }
    return {};
}

}  // namespace vesko
