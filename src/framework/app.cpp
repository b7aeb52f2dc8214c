/*
 * Turns the settings collected by a builder into one running GTK application, and carries calls
 * and events between web pages, plug-ins and native code. Builder::run moves everything into an
 * AppImpl, which installs plug-ins, creates windows, calls the setup hook, runs the main loop and
 * then stops the threads. A page's call enters through dispatch, must pass authorize, and ends in
 * one plug-in or in the application's command handler. Work from other threads reaches the main
 * thread through a mutex-guarded queue. The window map, plug-in list and page listeners have no
 * lock, so they rely on that route.
 */
#include "framework/app.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include "framework/text.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "base/file_mask.hpp"
#include "base/xdg.hpp"
#include "framework/acl.hpp"
#include "framework/app_impl.hpp"
#include "framework/asset_scheme.hpp"
#include "framework/bridge.hpp"
#include "framework/engine_settings.hpp"
#include "framework/plugins/core.hpp"
#include "framework/window_state.hpp"

namespace vesko::fw {
namespace {

// abort runs no destructors and need not flush streams, hence the explicit flush.
[[noreturn]] void fatal(const std::string& message) {
    std::fputs((message + "\n").c_str(), stderr);
    std::fflush(stderr);
    std::abort();
}

std::string not_found(std::string_view command) { return fill("Command {} not found", command); }

// Top frame only, so embedded frames do not get the script. The content manager keeps its own
// reference, which is why the local one is dropped here. A script added after a page has loaded
// takes effect from that window's next load.
void add_user_script(Window& window, const std::string& source) {
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(window.state().content_manager, script);
    webkit_user_script_unref(script);
}

// An empty script gives an empty string rather than an empty try block, so add_plugin can skip it.
// The line breaks around the script keep a trailing line comment in it from swallowing the closing
// brace.
std::string guarded_plugin_script(const Plugin& plugin) {
    std::string script = plugin.init_script();
    if (script.empty()) return {};
    // One plug-in's failing script must not stop the next one.
    return "try {\n" + script + "\n} catch (error) { console.error(error); }\n";
}

}  // namespace

// Fallback for responders without their own byte transfer. An existing entry under the key is
// overwritten and a null value becomes an object, but an array or a string as value makes the json
// library throw. Keys arrive sorted, since the plain json type does not keep insertion order.
void Responder::resolve_with_bytes(nlohmann::json value, std::string key, Bytes bytes) {
    value[key] = std::move(bytes);
    resolve(std::move(value));
}

// Arguments that are no object and a missing key give the same text; a key that is present but
// null counts as a wrong type. For key `path` with value 5 in command `open` the reason reads
// "type must be string, but is number".
std::expected<std::string, std::string> string_arg(const Invocation& call, std::string_view key) {
    auto fail = [&](const std::string& reason) {
        return std::unexpected(fill("invalid args `{}` for command `{}`: {}", key, call.command, reason));
    };
    if (!call.args.is_object()) return fail(fill("command {} missing required key {}", call.command, key));
    auto found = call.args.find(key);
    if (found == call.args.end()) return fail(fill("command {} missing required key {}", call.command, key));
    if (!found->is_string()) return fail(fill("type must be string, but is {}", found->type_name()));
    return found->get<std::string>();
}

// ---------------------------------------------------------------------------------------------
// Builder

struct Builder::Impl {
    Context context;
    // Each shared_ptr<void> keeps the deleter of the type it was made from, so erasing the type
    // does not affect destruction.
    std::unordered_map<std::type_index, std::shared_ptr<void>> states;
    std::vector<std::unique_ptr<Plugin>> plugins;
    Handlers handlers;
};

Builder::Builder(Context context) : impl_(std::make_unique<Impl>()) { impl_->context = std::move(context); }
// The move constructor and destructor are defined here because unique_ptr needs the complete Impl
// to delete it.
Builder::Builder(Builder&&) noexcept = default;
Builder::~Builder() = default;

// The key is the type named at the manage call, not the object's dynamic type: state stored as a
// derived class is not found under its base. A second state of the same type replaces the first.
void Builder::manage_any(std::type_index type, std::shared_ptr<void> state) {
    impl_->states[type] = std::move(state);
}

Builder& Builder::plugin(std::unique_ptr<Plugin> plugin) {
    impl_->plugins.push_back(std::move(plugin));
    return *this;
}

// This and the setters below keep one handler each, so a later call replaces an earlier one. A
// handler left unset stays empty and is tested before use.
Builder& Builder::on_permission_request(PermissionHandler handler) {
    impl_->handlers.permission = std::move(handler);
    return *this;
}

Builder& Builder::invoke_handler(CommandHandler handler) {
    impl_->handlers.command = std::move(handler);
    return *this;
}

Builder& Builder::setup(SetupHook hook) {
    impl_->handlers.setup = std::move(hook);
    return *this;
}

Builder& Builder::on_external_link(ExternalLinkHandler handler) {
    impl_->handlers.external_link = std::move(handler);
    return *this;
}

int Builder::run(RunEventHandler on_event) {
    if (!impl_) fatal("failed to run the application: the builder was already used");
    // Taking impl_ out makes the builder single-use: a second run finds null and aborts above.
    auto impl = std::move(impl_);
    impl->handlers.run_event = std::move(on_event);
    AppImpl app(std::move(impl->context), std::move(impl->states), std::move(impl->handlers));
    return app.run(std::move(impl->plugins));
}

// ---------------------------------------------------------------------------------------------
// AppImpl

AppImpl::AppImpl(Context context, std::unordered_map<std::type_index, std::shared_ptr<void>> states,
                 Handlers handlers)
    : context_(std::move(context)), states_(std::move(states)), handlers_(std::move(handlers)),
      main_thread_(std::this_thread::get_id()) {}

// Threads end first, because their tasks may still use windows and plug-ins. The web contexts go
// after the windows that were created with them; either may be null, as each is made on first
// need.
AppImpl::~AppImpl() {
    stop_.request_stop();
    owned_threads_.shutdown();
    async_pool_.shutdown();
    blocking_pool_.shutdown();
    asset_pool_.shutdown();
    windows_.clear();
    plugins_.clear();
    if (persistent_context_ != nullptr) g_object_unref(persistent_context_);
    if (ephemeral_context_ != nullptr) g_object_unref(ephemeral_context_);
    if (loop_ != nullptr) g_main_loop_unref(loop_);
}

int AppImpl::run(std::vector<std::unique_ptr<Plugin>> plugins) {
    // Set again here because the thread that runs the loop is the one that counts, even if the
    // object was built on another.
    main_thread_ = std::this_thread::get_id();
    if (gtk_init_check(nullptr, nullptr) == FALSE) fatal("failed to run the application: cannot open the display");
    if (!context_.assets) fatal("failed to run the application: the context has no asset provider");
    if (!context_.identifier.empty()) g_set_prgname(context_.identifier.c_str());
    if (!context_.product_name.empty()) g_set_application_name(context_.product_name.c_str());
    loop_ = g_main_loop_new(nullptr, FALSE);

    // Core plug-ins come first, so dispatch prefers them when two share a name. No window exists
    // yet, so add_plugin has nowhere to inject scripts; plugin_scripts supplies them joined.
    for (auto& plugin : core_plugins()) add_plugin(std::move(plugin));
    for (auto& plugin : plugins) add_plugin(std::move(plugin));
    context_.assets->init(*this);
    create_windows();

    if (handlers_.setup) {
        if (auto done = handlers_.setup(*this); !done) fatal(fill("failed to setup app: {}", done.error()));
    }
    send_run_event("ready");
    // The setup hook or the "ready" handler may already have called exit. Quitting a loop that is
    // not yet running has no effect, so the flag has to be checked here.
    if (!exit_requested_) g_main_loop_run(loop_);
    send_run_event("exit");

    stop_threads();
    windows_.clear();
    // Serves what is already pending, without blocking. Idle sources from post_main hold a raw
    // pointer to this object and must not outlive it.
    while (g_main_context_iteration(nullptr, FALSE) != FALSE) {
    }
    return exit_code_;
}

void AppImpl::stop_threads() {
    // Long work sees the stop and ends early; tasks may still hand work to the main thread
    // while they finish, so the queue keeps being served.
    stop_.request_stop();
    // One deadline is shared by all four shutdowns: if the owned threads use 1000 of the 1500 ms,
    // the pools have 500 ms left between them.
    const auto deadline = std::chrono::steady_clock::now() + QUIT_GRACE;
    auto drain = [this] { drain_main_queue(); };
    bool joined = owned_threads_.shutdown(deadline, drain);
    // The shutdown call stands left of the && so that it runs even when an earlier one missed the
    // deadline.
    joined = async_pool_.shutdown(deadline, drain) && joined;
    joined = blocking_pool_.shutdown(deadline, drain) && joined;
    joined = asset_pool_.shutdown(deadline, drain) && joined;
    drain_main_queue();
    if (!joined) {
        // A task that does not end (a system call that cannot be interrupted) must neither hold
        // the quit up nor run on while this object and the static objects are destroyed under
        // it: the process ends here, at once.
        std::fflush(nullptr);
        // _Exit skips static destructors and exit handlers and need not flush stdio, so the flush
        // comes before it.
        std::_Exit(exit_code_);
    }
}

void AppImpl::create_windows() {
    for (const auto& config : context_.windows) {
        if (!config.create) continue;
        // Checked before the window is built, because emplace would silently keep the old entry. A
        // config that is not created does not reserve its label.
        if (windows_.contains(config.label)) fatal(fill("failed to run the application: window label {} is used twice", config.label));
        auto window = create_window(*this, config, web_context(config.incognito), context_.default_window_icon);
        windows_.emplace(config.label, std::move(window));
    }
}

WebKitWebContext* AppImpl::web_context(bool incognito) {
    // A reference to the member, so the assignment below fills the cache. Windows of the same kind
    // therefore share one context and its website data.
    WebKitWebContext*& slot = incognito ? ephemeral_context_ : persistent_context_;
    if (slot != nullptr) return slot;
    WebKitWebsiteDataManager* manager = nullptr;
    // Without any home directory there is nowhere to keep data: the page then runs as in
    // private browsing rather than not at all.
    auto data_home = incognito ? std::nullopt : base::data_home_or_account_home();
    if (!data_home) {
        manager = webkit_website_data_manager_new_ephemeral();
    } else {
        // With identifier `demo` the data goes to `demo` under the data home. If there is no cache
        // home, the cache becomes a subdirectory of the data directory.
        std::string name = !context_.identifier.empty() ? context_.identifier : std::string("app");
        std::filesystem::path data = *data_home / name;
        auto cache_home = base::cache_home();
        std::filesystem::path cache = cache_home ? *cache_home / name : data / "cache";
        // Local storage may hold the login (when no secret store answers): nobody else may read it.
        base::make_private(data, true);
        base::make_private(cache, false);
        manager = WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory",
                                                           data.c_str(), "base-cache-directory", cache.c_str(),
                                                           nullptr));
    }
    slot = webkit_web_context_new_with_website_data_manager(manager);
    // The web context holds its own reference to the manager.
    g_object_unref(manager);
    apply_context_settings(slot);
    register_asset_scheme(slot, *this);
    return slot;
}

// --- main thread -------------------------------------------------------------------------------

bool AppImpl::on_main_thread() const { return std::this_thread::get_id() == main_thread_; }

// On the main thread the work runs at once and so overtakes tasks already queued; use post_main
// where it must wait. From other threads this returns before the work has run.
void AppImpl::run_on_main(std::function<void()> work) {
    if (on_main_thread()) {
        work();
        return;
    }
    post_main(std::move(work));
}

void AppImpl::post_main(std::function<void()> work) {
    std::lock_guard lock(main_mutex_);
    main_queue_.push_back(std::move(work));
    // At most one drain is pending from here: three posts before it runs add one idle source,
    // which then runs all three tasks.
    if (drain_scheduled_) return;
    drain_scheduled_ = true;
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            static_cast<AppImpl*>(data)->drain_main_queue();
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
}

void AppImpl::drain_main_queue() {
    std::deque<std::function<void()>> tasks;
    {
        std::lock_guard lock(main_mutex_);
        // Tasks are swapped out and run without the lock, so a task may post more work without
        // deadlock. With the flag cleared, that work schedules a new drain instead of extending
        // this one.
        tasks.swap(main_queue_);
        drain_scheduled_ = false;
    }
    for (auto& task : tasks) task();
}

// The last code wins, but only the first call sends the event: exit(0) followed by exit(3) sends
// "exit-requested" once and leaves 3 as the code.
void AppImpl::exit(int code) {
    exit_code_ = code;
    bool first = !exit_requested_.exchange(true);
    run_on_main([this, first] {
        if (first) send_run_event("exit-requested");
        if (loop_ != nullptr && g_main_loop_is_running(loop_) != FALSE) g_main_loop_quit(loop_);
    });
}

void AppImpl::send_run_event(std::string_view event) {
    if (handlers_.run_event) handlers_.run_event(*this, event);
}

void AppImpl::window_destroyed(const std::string& label) {
    // The window object is still inside its own destroy signal: drop it afterwards.
    post_main([this, label] {
        windows_.erase(label);
        // Otherwise a later window with the same label would receive events for handler ids of the
        // old page.
        forget_page_listeners(label);
        // Passes the stored code on, so closing the last window does not reset one set earlier.
        if (windows_.empty()) exit(exit_code_);
    });
}

Window* AppImpl::window(std::string_view label) {
    auto found = windows_.find(label);
    return found == windows_.end() ? nullptr : found->second.get();
}

void AppImpl::add_scheme_route(std::string prefix, SchemeRoute route) {
    scheme_routes_.emplace_back(std::move(prefix), std::move(route));
}

// The first registered prefix that matches wins, so a longer prefix must be added before a shorter
// one that covers it. The pointer is valid only until the next add_scheme_route, which may move
// the vector's elements.
const AppImpl::SchemeRoute* AppImpl::scheme_route(std::string_view key) const {
    for (const auto& [prefix, route] : scheme_routes_)
        if (key.starts_with(prefix)) return &route;
    return nullptr;
}

Window* AppImpl::window_of_view(WebKitWebView* view) {
    for (auto& [label, window] : windows_)
        if (view != nullptr && window->web_view() == view) return window.get();
    return nullptr;
}

std::vector<std::string> AppImpl::window_labels() const {
    std::vector<std::string> labels;
    for (const auto& [label, window] : windows_) labels.push_back(label);
    return labels;
}

void AppImpl::eval(std::string_view label, std::string script) {
    // The window is looked up when the work runs; if it is gone by then, the script is dropped.
    run_on_main([this, label = std::string(label), script = std::move(script)] {
        if (Window* target = window(label)) target->eval(script);
    });
}

// --- plug-ins, state, tasks -----------------------------------------------------------------

void AppImpl::add_plugin(std::unique_ptr<Plugin> plugin) {
    if (!on_main_thread()) {
        // std::function needs a copyable callable, so the unique_ptr travels inside a shared_ptr.
        // The caller returns before the plug-in is installed.
        auto shared = std::make_shared<std::unique_ptr<Plugin>>(std::move(plugin));
        run_on_main([this, shared] { add_plugin(std::move(*shared)); });
        return;
    }
    // Refers to the heap object, so it stays valid through the move and if setup adds further
    // plug-ins and the vector grows.
    Plugin& added = *plugin;
    plugins_.push_back(std::move(plugin));
    added.setup(*this);
    if (auto script = guarded_plugin_script(added); !script.empty()) {
        for (auto& [label, window] : windows_) add_user_script(*window, local_page_guard(script));
    }
}

std::string AppImpl::plugin_scripts() const {
    std::string scripts;
    for (const auto& plugin : plugins_) scripts += guarded_plugin_script(*plugin);
    return scripts;
}

std::shared_ptr<void> AppImpl::state_any(std::type_index type, const char* name) {
    auto found = states_.find(type);
    if (found == states_.end()) fatal(fill("state not managed for the type {}", name));
    return found->second;
}

void AppImpl::spawn(std::function<void()> task) { async_pool_.post(std::move(task)); }
void AppImpl::spawn_blocking(std::function<void()> task) { blocking_pool_.post(std::move(task)); }
void AppImpl::spawn_thread(std::string_view name, std::function<void(std::stop_token)> body) {
    owned_threads_.start(name, std::move(body));
}

// --- commands ---------------------------------------------------------------------------------

void AppImpl::dispatch(Window& window, Invocation call, bool local) {
    // Held separately, so a rejection is still possible after a handler has moved the responder
    // out of the call.
    auto responder = call.responder;
    // The label comes from the window object, not from the call's own window_label field.
    CallOrigin origin{local, window.label()};
    if (auto allowed = authorize(context_.permissions, origin, call.command, call.args); !allowed) {
        responder->reject(allowed.error());
        return;
    }
    // A copy, because call.command is overwritten below while rest and name still point into this
    // string. For "plugin:store|get" rest is "store|get", name is "store" and the plug-in sees
    // "get"; errors quote the full name.
    std::string full = call.command;
    if (is_plugin_command(full)) {
        std::string_view rest = std::string_view(full).substr(std::string_view("plugin:").size());
        auto bar = rest.find('|');
        if (bar == std::string_view::npos) {
            responder->reject(not_found(full));
            return;
        }
        std::string_view name = rest.substr(0, bar);
        for (auto& plugin : plugins_) {
            if (plugin->name() != name) continue;
            call.command = std::string(rest.substr(bar + 1));
            // False means the command is unknown. A plug-in that returns true is itself
            // responsible for answering.
            if (!plugin->handle(*this, call)) responder->reject(not_found(full));
            return;
        }
        responder->reject(not_found(full));
        return;
    }
    if (!handlers_.command || !handlers_.command(*this, call)) responder->reject(not_found(full));
}

PermissionAnswer AppImpl::ask_permission(Window& window, PermissionKind kind) {
    return handlers_.permission ? handlers_.permission(window, kind) : PermissionAnswer::Default;
}

void AppImpl::open_external_link(const std::string& url) {
    if (handlers_.external_link) handlers_.external_link(*this, url);
}

// --- events -----------------------------------------------------------------------------------

std::uint64_t AppImpl::listen(std::string_view event, Listener listener) {
    std::lock_guard lock(listeners_mutex_);
    std::uint64_t id = next_listener_++;
    native_listeners_.emplace(id, std::make_pair(std::string(event), std::make_shared<Listener>(std::move(listener))));
    return id;
}

void AppImpl::unlisten(std::uint64_t id) {
    std::lock_guard lock(listeners_mutex_);
    native_listeners_.erase(id);
}

// Listeners are copied under the lock and called outside it, so one may call listen or unlisten.
// One removed meanwhile can still run once; the shared_ptr keeps it alive. They run in order of
// registration, as ids only grow.
void AppImpl::notify_native(std::string_view event, const nlohmann::json& payload) {
    std::vector<std::shared_ptr<Listener>> matching;
    {
        std::lock_guard lock(listeners_mutex_);
        for (const auto& [id, entry] : native_listeners_)
            if (entry.first == event) matching.push_back(entry.second);
    }
    for (const auto& listener : matching) (*listener)(payload);
}

void AppImpl::emit(std::string_view event, const nlohmann::json& payload) {
    notify_native(event, payload);
    // Event and payload are copied into the task, since from another thread it may run after emit
    // has returned.
    run_on_main([this, event = std::string(event), payload] { deliver_to_pages(nullptr, event, payload); });
}

void AppImpl::emit_to(std::string_view label, std::string_view event, const nlohmann::json& payload) {
    // Native listeners are not filtered by label; only page delivery is.
    notify_native(event, payload);
    run_on_main([this, label = std::string(label), event = std::string(event), payload] {
        deliver_to_pages(&label, event, payload);
    });
}

void AppImpl::deliver_to_pages(const std::string* only_label, std::string_view event, const nlohmann::json& payload) {
    // Copied first: a page listener may be added or removed while scripts are queued.
    auto listeners = page_listeners_;
    for (const auto& listener : listeners) {
        if (listener.event != event || (only_label != nullptr && listener.label != *only_label)) continue;
        if (Window* target = window(listener.label)) target->eval(event_script(event, payload, listener.handler));
    }
}

void AppImpl::page_listen(const std::string& label, std::string event, std::uint64_t handler) {
    // Duplicates are kept: a handler registered twice is called twice per event, and one
    // page_unlisten removes both.
    page_listeners_.push_back({label, std::move(event), handler});
}

void AppImpl::page_unlisten(const std::string& label, std::string_view event, std::uint64_t handler) {
    std::erase_if(page_listeners_, [&](const PageListener& listener) {
        return listener.label == label && listener.event == event && listener.handler == handler;
    });
}

void AppImpl::forget_page_listeners(const std::string& label) {
    std::erase_if(page_listeners_, [&](const PageListener& listener) { return listener.label == label; });
}

}  // namespace vesko::fw
