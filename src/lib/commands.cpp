#include <cstdlib>
#include <expected>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "framework/plugins/deep_link.hpp"
#include "framework/plugins/updater.hpp"
#include "lib/secret_store.hpp"
#include "lib/setup_shell_parts.hpp"
#include "lib/shell.hpp"
#include "lib/tray.hpp"
#include "lib/window_ops.hpp"
#include "open/open.hpp"
#include "ota/ota.hpp"

namespace vesko {
namespace {

// A body's outcome for the page: its error text, or its value (nothing answers null).
void answer(fw::Responder& responder, const std::expected<void, std::string>& outcome) {
    if (!outcome) return responder.reject(outcome.error());
    responder.resolve(nullptr);
}

void answer(fw::Responder& responder, const std::expected<std::optional<std::string>, std::string>& outcome) {
    if (!outcome) return responder.reject(outcome.error());
    if (*outcome) return responder.resolve(**outcome);
    responder.resolve(nullptr);
}

void greet(fw::App&, fw::Invocation& call) {
    auto name = fw::string_arg(call, "name");
    if (!name) return call.responder->reject(name.error());
    call.responder->resolve("Hello, " + *name + "! You've been greeted from C++!");
}

void tray_status(fw::App& app, fw::Invocation& call) {
    auto status = fw::string_arg(call, "status");
    if (!status) return call.responder->reject(status.error());
    answer(*call.responder, set_tray_status(app, *status));
}

// Answers later, from the pool for blocking work, once the opener has started (or failed).
void external_link(fw::App& app, fw::Invocation& call) { open::open_external(app, call); }

void updater_status(fw::App& app, fw::Invocation& call) {
    call.responder->resolve(ota::to_json(ota::ota_status(*app.state<ota::Ota>())));
}

// The shipped program fetches with the defaults; the test build may name a local feed and one
// more CA certificate file to trust for it.
std::expected<ota::FetchOptions, std::string> fetch_options(const fw::App& app) {
    ota::FetchOptions options;
    options.http.stop = app.stop_token();  // quitting ends a fetch in flight
#ifdef VESKO_TEST_SHELL
    if (const char* url = std::getenv("VESKO_TEST_FEED_URL"); url && *url) options.feed_url = url;
    if (const char* path = std::getenv("VESKO_TEST_FEED_CA"); path && *path) {
        std::ifstream in(path, std::ios::binary);
        if (!in) return std::unexpected(std::string("cannot read ") + path);
        options.http.extra_ca_pem.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (options.http.extra_ca_pem.empty()) return std::unexpected(std::string("no certificate in ") + path);
    }
#endif
    return options;
}

// A task: the feed, the download and the unpacking all take time.
void updater_fetch(fw::App& app, fw::Invocation& call) {
    auto options = fetch_options(app);
    if (!options) return call.responder->reject(options.error());
    app.spawn([ota = app.state<ota::Ota>(), options = std::move(*options), responder = call.responder] {
        answer(*responder, ota::ota_fetch(*ota, options));
    });
}

void updater_apply(fw::App& app, fw::Invocation& call) {
    call.responder->resolve(ota::ota_apply(app, *app.state<ota::Ota>()));
}

void updater_confirm(fw::App& app, fw::Invocation& call) {
    ota::ota_confirm(app, *app.state<ota::Ota>());
    call.responder->resolve(nullptr);
}

// The login's item in the secret store: one per program, shown under the product's name.
LoginSecretItem login_secret_item(const fw::App& app) {
    const fw::Context& context = app.context();
    const std::string& product = context.product_name.empty() ? context.identifier : context.product_name;
    return {context.identifier, product + " login"};
}

// The three login commands talk to the secret store over D-Bus, which blocks: each answers
// later, from the pool for blocking work. A failure rejects, and the page keeps the login in
// local storage instead.
void login_secret_read(fw::App& app, fw::Invocation& call) {
    app.spawn_blocking([item = login_secret_item(app), responder = call.responder] {
        answer(*responder, read_login_secret(item));
    });
}

void login_secret_write(fw::App& app, fw::Invocation& call) {
    auto text = fw::string_arg(call, "text");
    if (!text) return call.responder->reject(text.error());
    app.spawn_blocking([item = login_secret_item(app), text = std::move(*text), responder = call.responder] {
        answer(*responder, write_login_secret(item, text));
    });
}

void login_secret_remove(fw::App& app, fw::Invocation& call) {
    app.spawn_blocking([item = login_secret_item(app), responder = call.responder] {
        answer(*responder, remove_login_secret(item));
    });
}

#ifdef VESKO_TEST_SHELL
// Test build only: the bridge test page reports each result as one line of the file named by
// VESKO_TEST_REPORT.
void test_report(fw::App&, fw::Invocation& call) {
    auto line = fw::string_arg(call, "line");
    if (!line) return call.responder->reject(line.error());
    const char* path = std::getenv("VESKO_TEST_REPORT");
    if (!path || !*path) return call.responder->reject("VESKO_TEST_REPORT is not set");
    std::ofstream out(path, std::ios::app);
    out << *line << '\n';
    out.flush();
    if (!out) return call.responder->reject(std::string("cannot write ") + path);
    call.responder->resolve(nullptr);
}
#endif

}  // namespace

bool dispatch_command(fw::App& app, fw::Invocation& call) {
    using Body = void (*)(fw::App&, fw::Invocation&);
    struct Entry {
        std::string_view name;
        Body body;
    };
    static constexpr Entry table[] = {
        {"greet", greet},
        {"set_tray_status", tray_status},
        {"open_external", external_link},
        {"ota_status", updater_status},
        {"ota_fetch", updater_fetch},
        {"ota_apply", updater_apply},
        {"ota_confirm", updater_confirm},
        {"login_secret_read", login_secret_read},
        {"login_secret_write", login_secret_write},
        {"login_secret_remove", login_secret_remove},
#ifdef VESKO_TEST_SHELL
        {"test_report", test_report},
#endif
    };
    for (const Entry& entry : table) {
        if (entry.name.size() == call.command.size() && entry.name == call.command) {
            entry.body(app, call);
            return true;
        }
    }
    return false;
}

fw::PermissionAnswer permission_answer(fw::PermissionKind kind) {
    return kind == fw::PermissionKind::Microphone ? fw::PermissionAnswer::Allow : fw::PermissionAnswer::Default;
}

fw::PermissionAnswer on_permission_request(fw::Window& window, fw::PermissionKind kind) {
    (void)window;
    return permission_answer(kind);
}

std::expected<void, std::string> setup_shell(fw::App& app) {
    enable_microphone(app);
#ifdef VESKO_TEST_SHELL
    // The end-to-end tests hear WebKit's own stand-in microphone, never a device of the machine.
    if (const char* mock = std::getenv("VESKO_TEST_MOCK_CAPTURE"); mock && std::string_view(mock) == "1") enable_mock_capture(app);
#endif
    fix_decoration_layout();
    // A bundle awaiting confirmation from the last start must confirm in time or roll back.
    ota::watch_pending_at_start(app, *app.state<ota::Ota>());
    // Application updates only when the package names a feed; they are checked with the same
    // key as the web bundles.
    if (app.context().plugins.contains("updater")) app.add_plugin(fw::updater_plugin(ota::verify_update_signature));
    fw::listen_for_links(app, [&app](const std::string& payload) { on_deep_link(app, payload); });
    return build_tray(app, shell_tray_menu());
}

}  // namespace vesko
