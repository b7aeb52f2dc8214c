#include <pthread.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "app/package.hpp"
#include "base/file_mask.hpp"
#include "framework/plugins/clipboard.hpp"
#include "framework/plugins/deep_link.hpp"
#include "framework/plugins/http.hpp"
#include "framework/plugins/notification.hpp"
#include "framework/plugins/opener.hpp"
#include "framework/plugins/process.hpp"
#include "framework/plugins/single_instance.hpp"
#include "lib/launcher.hpp"
#include "lib/shell.hpp"
#include "lib/tray.hpp"
#include "lib/window_ops.hpp"
#include "open/open.hpp"
#include "ota/bundle_assets.hpp"
#include "ota/ota.hpp"

namespace vesko {

void fatal(std::string_view message) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
    std::abort();
}

std::expected<void, std::string> run_on_large_stack(const std::function<void()>& work) {
    pthread_attr_t attributes;
    if (int error = pthread_attr_init(&attributes); error != 0) return std::unexpected(std::strerror(error));
    if (int error = pthread_attr_setstacksize(&attributes, CONTEXT_STACK_BYTES); error != 0) {
        pthread_attr_destroy(&attributes);
        return std::unexpected(std::strerror(error));
    }
    auto body = [](void* argument) -> void* {
        (*static_cast<const std::function<void()>*>(argument))();
        return nullptr;
    };
    pthread_t thread;
    int created = pthread_create(&thread, &attributes, body, const_cast<std::function<void()>*>(&work));
    pthread_attr_destroy(&attributes);
    if (created != 0) return std::unexpected(std::strerror(created));
    if (int error = pthread_join(thread, nullptr); error != 0) return std::unexpected(std::strerror(error));
    return {};
}

namespace {

fw::Context build_context() {
    std::optional<fw::Context> context;
    auto started = run_on_large_stack([&context] { context.emplace(app::build_app_context()); });
    if (!started) fatal("unable to create thread with 8MiB stack: " + started.error());
    if (!context || !context->assets) fatal("the application context could not be built");
#ifdef VESKO_TEST_SHELL
    // The end-to-end test opens its bridge page instead of the application.
    if (const char* page = std::getenv("VESKO_TEST_START_PAGE"); page && *page) context->windows.at(0).url = page;
    // The update test's key (base64 of a minisign public-key file) stands in for the package's.
    if (const char* key = std::getenv("VESKO_TEST_UPDATE_KEY"); key && *key)
        context->plugins["updater"]["pubkey"] = std::string(key);
#endif
    return std::move(*context);
}

}  // namespace

void run() {
    register_desktop_launcher();
    // From here on, every folder and file the program and its web engine make is the user's alone.
    base::keep_files_private();
    fw::Context context = build_context();

    std::shared_ptr<ota::Ota> updater = ota::restore_state(context);
#ifdef VESKO_TEST_SHELL
    // The update test's rollback case waits this long instead of the full minute.
    if (const char* text = std::getenv("VESKO_TEST_CONFIRM_SECONDS"); text && *text) {
        const std::string_view value(text);
        long seconds = 0;
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
        if (error != std::errc{} || end != value.data() + value.size() || seconds <= 0)
            fatal("VESKO_TEST_CONFIRM_SECONDS must be a positive whole number of seconds");
        updater->confirm_timeout = std::chrono::seconds(seconds);
    }
#endif
    // A later start finds the running instance's lock, hands over and ends: it must not rewrite
    // or prune the files that instance is serving from.
    const ota::UpdaterLock updater_lock = ota::UpdaterLock::acquire(updater->dir);
    if (!updater_lock.busy()) {
        ota::save_state(*updater);
        ota::prune_bundles(*updater);
    }

    context.assets = std::make_unique<ota::BundleAssets>(std::move(context.assets), updater->root);

    int code = 0;
    {
        fw::Builder builder(std::move(context));
        builder.manage(updater);
        builder.manage(std::make_shared<TrayList>());
        // The single-instance check comes first: a later start hands over and ends there.
        builder.plugin(fw::single_instance_plugin(on_second_instance));
        builder.plugin(fw::deep_link_plugin());
        builder.plugin(fw::opener_plugin());
        builder.plugin(fw::clipboard_plugin());
        builder.plugin(fw::notification_plugin());
        builder.plugin(fw::http_plugin());
        builder.plugin(fw::process_plugin());
        builder.on_permission_request(on_permission_request);
        builder.invoke_handler(dispatch_command);
        builder.setup(setup_shell);
        // A link the user follows out of the page opens in the desktop's browser under the same
        // rules as `open_external`; a refused or failed one simply does not open.
        builder.on_external_link([](fw::App& app, const std::string& url) {
            open::open_external(app, url, [](std::expected<void, std::string>) {});
        });
        code = builder.run({});
    }
    std::exit(code);
}

}  // namespace vesko
