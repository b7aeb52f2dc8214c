// The application object and its builder: the GTK main loop on the main thread, windows by
// label, managed state by type, plug-ins, the command bridge's handler hooks and the task
// runtime. This is the surface the shell (src/lib) programs against.
#pragma once

#include <any>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "context.hpp"
#include "window.hpp"

namespace vesko::fw {

class App;
class Window;
class Plugin;

// Answers one invocation exactly once. Safe to call from any thread: the reply is always
// delivered to the page on the main thread. A second answer is ignored.
class Responder {
public:
    virtual ~Responder() = default;
    // Ordered, so an answer object keeps the order its keys were written in.
    virtual void resolve(nlohmann::ordered_json value) = 0;
    virtual void resolve_bytes(Bytes bytes) = 0;  // reaches the page as a Uint8Array
    // The JSON object `value` with `bytes` as a Uint8Array under `key` (the clipboard image's
    // `{width, height, rgba}`). Responders that do not talk to a page get the bytes as an array.
    virtual void resolve_with_bytes(nlohmann::json value, std::string key, Bytes bytes);
    virtual void reject(std::string message) = 0;
};

// One call of the page: `__VESKO_SHELL__.invoke(command, args)`.
struct Invocation {
    std::string command;
    nlohmann::json args = nlohmann::json::object();
    std::string window_label;
    std::shared_ptr<Responder> responder;
};

// Reads a required string argument; the error is the bridge's argument text
// "invalid args `{key}` for command `{command}`: {reason}".
std::expected<std::string, std::string> string_arg(const Invocation& call, std::string_view key);

// One question a web view's permission request is turned into. OtherMediaCapture: a media
// capture for neither an audio nor a video device.
enum class PermissionKind { Microphone, Camera, Location, Notifications, OtherMediaCapture, PointerLock, Other };
// Default: not handled here; the web engine's own default handling decides.
enum class PermissionAnswer { Allow, Deny, Default };

// The shell's own commands; false when the name is not one of them ("Command {} not found").
using CommandHandler = std::function<bool(App&, Invocation&)>;
using PermissionHandler = std::function<PermissionAnswer(Window&, PermissionKind)>;
using SetupHook = std::function<std::expected<void, std::string>(App&)>;
// A link the user followed in a page that leads out of the app (a click on a link to another
// address, or one that asks for a new window): the window itself never navigates there; the
// handler decides whether and how the link is opened outside. Main thread.
using ExternalLinkHandler = std::function<void(App&, const std::string& url)>;
// Run events, on the main thread: "ready" (after the setup hook), "exit-requested" (the first
// `App::exit`, also when the last window has closed) and "exit" (the main loop has ended).
using RunEventHandler = std::function<void(App&, std::string_view event)>;

class Builder {
public:
    explicit Builder(Context context);
    Builder(Builder&&) noexcept;
    ~Builder();

    template <class T>
    Builder& manage(std::shared_ptr<T> state) {
        manage_any(std::type_index(typeid(T)), std::move(state));
        return *this;
    }
    Builder& plugin(std::unique_ptr<Plugin> plugin);  // registered in call order
    Builder& on_permission_request(PermissionHandler handler);
    Builder& invoke_handler(CommandHandler handler);
    Builder& setup(SetupHook hook);
    Builder& on_external_link(ExternalLinkHandler handler);

    // Builds the application, creates the manifest's windows, calls the setup hook once on the
    // main thread, then runs the GTK main loop until the program ends. Returns the exit code.
    // A failure to build or run is fatal: one line on standard error, then abort.
    int run(RunEventHandler on_event = {});

private:
    void manage_any(std::type_index type, std::shared_ptr<void> state);
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

class App {
public:
    virtual ~App() = default;

    // Runs `work` on the main thread. From the main thread itself it runs at once.
    virtual void run_on_main(std::function<void()> work) = 0;
    // Runs `work` on the main thread and waits for it; safe from the main thread itself.
    template <class F>
    auto run_on_main_wait(F&& work) -> decltype(work());

    // True on the thread that runs the GTK main loop.
    [[nodiscard]] virtual bool on_main_thread() const = 0;

    // Asks the main loop to end; `Builder::run` then returns `code`. Any thread.
    virtual void exit(int code) = 0;
    virtual Window* window(std::string_view label) = 0;  // main thread only
    virtual std::vector<std::string> window_labels() const = 0;  // main thread only
    virtual const Context& context() const = 0;

    // Sends an event to every listener of the page (and to native listeners).
    virtual void emit(std::string_view event, const nlohmann::json& payload) = 0;
    // Sends an event to the page listeners of one window only (and to native listeners).
    virtual void emit_to(std::string_view label, std::string_view event, const nlohmann::json& payload) = 0;
    using Listener = std::function<void(const nlohmann::json& payload)>;
    // Native listeners run on the thread that emits the event.
    virtual std::uint64_t listen(std::string_view event, Listener listener) = 0;
    virtual void unlisten(std::uint64_t id) = 0;

    // Evaluates script in the window's page (fire and forget).
    virtual void eval(std::string_view label, std::string script) = 0;

    // Registers a plug-in after start (the application updater is added by the setup hook).
    virtual void add_plugin(std::unique_ptr<Plugin> plugin) = 0;

    // Task runtime: asynchronous work (downloads among it) and a separate pool for blocking
    // work (the opener, the secret store), so neither waits behind the other.
    virtual void spawn(std::function<void()> task) = 0;
    virtual void spawn_blocking(std::function<void()> task) = 0;
    // A long-lived thread of the application's own (the updater's watchdog). Its token is
    // stopped once the main loop has ended, and the thread is joined before the application
    // object goes away.
    virtual void spawn_thread(std::string_view name, std::function<void(std::stop_token)> body) = 0;
    // Stopped once the main loop has ended: long tasks (downloads) check it and end early, so
    // quitting never waits for them.
    [[nodiscard]] virtual std::stop_token stop_token() const = 0;

    // Managed state by type. A missing state is a broken invariant: one line, then abort.
    template <class T>
    std::shared_ptr<T> state() {
        return std::static_pointer_cast<T>(state_any(std::type_index(typeid(T)), typeid(T).name()));
    }

protected:
    virtual std::shared_ptr<void> state_any(std::type_index type, const char* name) = 0;
};

// A named group of commands reached as "plugin:{name}|{command}".
class Plugin {
public:
    virtual ~Plugin() = default;
    [[nodiscard]] virtual std::string_view name() const = 0;
    virtual void setup(App& app) { (void)app; }
    // Script injected at document start into app pages, after the bridge runtime.
    [[nodiscard]] virtual std::string init_script() const { return {}; }
    // `call.command` is the bare command name. Returns false when the plug-in has no such command.
    virtual bool handle(App& app, Invocation& call) = 0;
};

// The waiting form hands `work` to the main loop and blocks until it has run. `work` is taken by
// reference: the caller waits, so it outlives the call.
template <class F>
auto App::run_on_main_wait(F&& work) -> decltype(work()) {
    using R = decltype(work());
    if (on_main_thread()) return work();
    struct Slot {
        std::mutex mutex;
        std::condition_variable done_cv;
        bool done = false;
        std::conditional_t<std::is_void_v<R>, bool, std::optional<R>> value{};
    };
    auto slot = std::make_shared<Slot>();
    run_on_main([slot, &work] {
        if constexpr (std::is_void_v<R>) {
            work();
        } else {
            slot->value.emplace(work());
        }
        std::lock_guard lock(slot->mutex);
        slot->done = true;
        slot->done_cv.notify_all();
    });
    std::unique_lock lock(slot->mutex);
    slot->done_cv.wait(lock, [&] { return slot->done; });
    if constexpr (!std::is_void_v<R>) return std::move(*slot->value);
}

}  // namespace vesko::fw
