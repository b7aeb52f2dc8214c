// The application object behind `App`: the framework's internal view of it, shared by the
// window, bridge, scheme and core plug-in code. Not for the shell.
#pragma once

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "framework/app.hpp"
#include "framework/task_runtime.hpp"
#include "framework/window.hpp"

typedef struct _GMainLoop GMainLoop;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace vesko::fw {

struct Handlers {
    PermissionHandler permission;
    CommandHandler command;
    SetupHook setup;
    RunEventHandler run_event;
    ExternalLinkHandler external_link;
};

class AppImpl final : public App {
public:
    // How long quitting waits for running tasks and the application's threads to end.
    static constexpr std::chrono::milliseconds QUIT_GRACE{1500};

    AppImpl(Context context, std::unordered_map<std::type_index, std::shared_ptr<void>> states, Handlers handlers);
    ~AppImpl() override;

    // Builds everything, runs the loop and returns the exit code (see `Builder::run`).
    int run(std::vector<std::unique_ptr<Plugin>> plugins);

    void run_on_main(std::function<void()> work) override;
    [[nodiscard]] bool on_main_thread() const override;
    void exit(int code) override;
    Window* window(std::string_view label) override;
    std::vector<std::string> window_labels() const override;
    const Context& context() const override { return context_; }
    void emit(std::string_view event, const nlohmann::json& payload) override;
    void emit_to(std::string_view label, std::string_view event, const nlohmann::json& payload) override;
    std::uint64_t listen(std::string_view event, Listener listener) override;
    void unlisten(std::uint64_t id) override;
    void eval(std::string_view label, std::string script) override;
    void add_plugin(std::unique_ptr<Plugin> plugin) override;
    void spawn(std::function<void()> task) override;
    void spawn_blocking(std::function<void()> task) override;
    void spawn_thread(std::string_view name, std::function<void(std::stop_token)> body) override;
    [[nodiscard]] std::stop_token stop_token() const override { return stop_.get_token(); }
    void spawn_asset(std::function<void()> task) { asset_pool_.post(std::move(task)); }

    // Framework internals (main thread unless said otherwise).
    [[nodiscard]] const AssetProvider& assets() const { return *context_.assets; }  // any thread
    void dispatch(Window& window, Invocation call, bool local);
    PermissionAnswer ask_permission(Window& window, PermissionKind kind);
    void open_external_link(const std::string& url);
    [[nodiscard]] std::string plugin_scripts() const;
    void page_listen(const std::string& label, std::string event, std::uint64_t handler);
    void page_unlisten(const std::string& label, std::string_view event, std::uint64_t handler);
    void forget_page_listeners(const std::string& label);
    void window_destroyed(const std::string& label);
    // Paths of the asset scheme that native code answers instead of the asset provider; the
    // scheme hands such a request on only when it comes from a window on the app's own page.
    using SchemeRoute = std::function<void(WebKitURISchemeRequest*)>;
    void add_scheme_route(std::string prefix, SchemeRoute route);
    [[nodiscard]] const SchemeRoute* scheme_route(std::string_view key) const;
    [[nodiscard]] Window* window_of_view(WebKitWebView* view);

protected:
    std::shared_ptr<void> state_any(std::type_index type, const char* name) override;

private:
    void post_main(std::function<void()> work);  // always queued, also on the main thread
    // At the end of the run: stops and joins every thread of the application within QUIT_GRACE.
    void stop_threads();
    void drain_main_queue();
    void send_run_event(std::string_view event);
    void deliver_to_pages(const std::string* only_label, std::string_view event, const nlohmann::json& payload);
    void notify_native(std::string_view event, const nlohmann::json& payload);
    WebKitWebContext* web_context(bool incognito);
    void create_windows();

    Context context_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
    Handlers handlers_;
    std::vector<std::unique_ptr<Plugin>> plugins_;
    std::map<std::string, std::unique_ptr<Window>, std::less<>> windows_;
    std::vector<std::pair<std::string, SchemeRoute>> scheme_routes_;
    WebKitWebContext* persistent_context_ = nullptr;
    WebKitWebContext* ephemeral_context_ = nullptr;

    std::thread::id main_thread_;
    GMainLoop* loop_ = nullptr;
    std::atomic<int> exit_code_{0};
    std::atomic<bool> exit_requested_{false};

    std::mutex main_mutex_;
    std::deque<std::function<void()>> main_queue_;
    bool drain_scheduled_ = false;

    std::mutex listeners_mutex_;
    std::uint64_t next_listener_ = 1;
    std::map<std::uint64_t, std::pair<std::string, std::shared_ptr<Listener>>> native_listeners_;
    struct PageListener {
        std::string label;
        std::string event;
        std::uint64_t handler;
    };
    std::vector<PageListener> page_listeners_;  // main thread only

    // Threads start when a task finds the others busy, up to these numbers.
    TaskPool async_pool_{"vesko-async", 16};
    TaskPool blocking_pool_{"vesko-blocking", 16};
    // Files of the page have their own threads, so blocking work never holds up a page load.
    TaskPool asset_pool_{"vesko-assets", 2};
    std::stop_source stop_;
    OwnedThreads owned_threads_;
};

}  // namespace vesko::fw
