// One real window under a virtual display: a small in-memory page drives the bridge from
// JavaScript and reports what it saw; the native side checks answers and refusals.
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <thread>

#include <glib.h>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include "framework/app.hpp"
#include "framework/channel.hpp"
#include "framework/engine_settings.hpp"
#include "framework/testing/shell_run.hpp"
#include "framework/window.hpp"

namespace vesko::fw {
namespace {

// Served as /index.html. The script is a module, which permits the top-level await the test
// scripts rely on. The `data-drag-region` text also serves as the mark by which the script
// recognises this page in an answer to another address.
constexpr const char* kPage = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>test</title><link rel="stylesheet" href="/style.css"></head>
<body><div data-drag-region style="height:40px"><button id="b">x</button></div>
<script type="module" src="/assets/app.js"></script></body></html>
)HTML";

// Each check records its outcome under a name; the native side compares them.
constexpr const char* kScript = R"JS(
const shell = window.__VESKO_SHELL__;
const results = {};
const outcome = (promise) => promise.then((value) => ({ ok: value }), (error) => ({ err: error }));

results.marker = typeof shell;
results.pluginScripts = window.__pluginOrder;
results.secure = window.isSecureContext;
results.echo = await outcome(shell.invoke('echo', { name: 'Ada' }));
const bytes = await shell.invoke('bytes');
results.bytes = { isUint8Array: bytes instanceof Uint8Array, values: Array.from(bytes) };
results.later = await outcome(shell.invoke('later'));
results.setTitle = await outcome(shell.invoke('plugin:window|set_title', { value: 'changed' }));
results.maximize = await outcome(shell.invoke('plugin:window|maximize'));
results.unknown = await outcome(shell.invoke('no_such_command'));
results.unknownPlugin = await outcome(shell.invoke('plugin:window|granted_but_missing'));
results.unsupported = await outcome(shell.invoke('plugin:tray|new', { id: 'x' }));
results.title = await outcome(shell.invoke('plugin:window|title'));
results.size = await outcome(shell.invoke('plugin:window|inner_size'));
results.name = await outcome(shell.invoke('plugin:app|name'));
results.scope = await outcome(shell.invoke('plugin:http|fetch', { url: 'https://evil.example/x' }));
results.badArgs = await outcome(shell.invoke('echo_name', { name: 7 }));

let gotEvent;
const heard = new Promise((resolve) => { gotEvent = resolve; });
await shell.listen('ping', gotEvent);
await shell.emit('ping', { n: 5 });
results.event = await heard;

const received = [];
const done = new Promise((resolve) => {
  const channel = new shell.Channel((message) => { received.push(message); if (received.length === 3) resolve(); });
  shell.invoke('channel', { onEvent: channel });
});
await done;
results.channel = received;

const missing = await fetch('/assets/missing.js');
const route = await fetch('/settings/billing');
const css = await fetch('/style.css');
results.fetches = {
  missing: missing.status,
  route: route.status, routeType: route.headers.get('content-type'), routeBody: (await route.text()).includes('data-drag-region'),
  css: css.headers.get('content-type'),
};

let resized;
const gotSize = new Promise((resolve) => { resized = resolve; });
await shell.listen('window://resized', (event) => { if (event.payload.width === 700) resized(event.payload); });
await shell.invoke('resize_me');
results.resized = await gotSize;
await shell.invoke('report', { results });
)JS";

// Two runs of the program, one after the other: the second must find what the first stored.
constexpr const char* kStoreScript = R"JS(
const shell = window.__VESKO_SHELL__;
const before = localStorage.getItem('kept');
localStorage.setItem('kept', 'from the first run');
await shell.invoke('report', { results: { before } });
)JS";

// How often the framework set the page's assets up.
std::atomic<int> asset_inits{0};

// A type to store as managed state. The first test registers one; the last test asks for it
// without registering it and must die.
struct Counter {
    int value = 0;
};

// Records the order in which plug-ins are set up and their scripts run.
class OrderPlugin final : public Plugin {
public:
    // The list is held by reference, so it has to outlive the plug-in. The test declares it before
    // the builder for that reason.
    OrderPlugin(std::string name, std::vector<std::string>& order) : name_(std::move(name)), order_(order) {}
    std::string_view name() const override { return name_; }
    void setup(App&) override { order_.push_back(name_); }
    // Whichever script runs first creates the array and the next one appends, so the page sees the
    // true order.
    std::string init_script() const override {
        return "(window.__pluginOrder = window.__pluginOrder || []).push('" + name_ + "');";
    }
    bool handle(App&, Invocation&) override { return false; }

private:
    std::string name_;
    std::vector<std::string>& order_;
};

// Runs in the remote window: the marker is absent and a hand-made message is refused.
constexpr const char* kRemoteProbe = R"JS(
const marker = typeof window.__VESKO_SHELL__;
const handler = window.webkit.messageHandlers.vesko;
const reply = await handler.postMessage(JSON.stringify({ cmd: 'plugin:app|identifier', args: {}, token: '' }));
return JSON.stringify({ marker, reply: JSON.parse(reply) });
)JS";

// Both pages are done: closing the windows must end the program on its own.
struct Finish {
    // Joins two independent endings, the main page's report and the remote page's probe. Each sets
    // its own flag and then calls `maybe_close`, so they may finish in either order.
    App* app = nullptr;
    bool main_done = false;
    bool remote_done = false;
    nlohmann::json remote;
    // Does nothing until both flags are set, so the first to finish cannot close the other's
    // window before its result is in.
    void maybe_close() {
        if (!main_done || !remote_done) return;
        for (const char* label : {"remote", "main"})
            if (Window* window = app->window(label)) window->close();
    }
};

void probe_remote(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    // The signal fires at several stages of one load. Without this test the probe would run more
    // than once.
    if (event != WEBKIT_LOAD_FINISHED) return;
    // The probe uses await and a bare return, which work because this call runs the text as the
    // body of an async function. The -1 says that the script ends at its null character.
    webkit_web_view_call_async_javascript_function(
        view, kRemoteProbe, -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer finish_data) {
            auto& finish = *static_cast<Finish*>(finish_data);
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (value != nullptr) {
                gchar* text = jsc_value_to_string(value);
                // With exceptions turned off, bad text gives a discarded value that fails the
                // later comparison. An exception must not travel through the C code that called
                // this function.
                finish.remote = nlohmann::json::parse(text, nullptr, false);
                g_free(text);
                g_object_unref(value);
            } else {
                // The message takes the place of the expected object, so the comparison at the end
                // fails and prints the reason.
                finish.remote = std::string(error->message);
                g_error_free(error);
            }
            // Set on failure too, otherwise the windows would stay open and the program would not
            // end.
            finish.remote_done = true;
            finish.maybe_close();
        },
        data);
}

// The common set-up for the runs in this file. Only the page's script varies; it is served as
// /assets/app.js, the address the page loads it from.
Context test_context(const char* script = kScript) {
    Context context = testing::page_context("org.example.FrameworkTest", "Framework Test", "1.2.3", "Test Window", 640, 480);
    context.windows.back().decorations = false;
    context.windows.back().drag_drop_enabled = false;
    // A page from elsewhere in a second window: it gets no runtime and no command.
    WindowConfig remote;
    // Grants name windows by label, so this one is outside those given to "main".
    remote.label = "remote";
    remote.url = "data:text/html,<p>remote</p>";
    remote.width = 200;
    remote.height = 100;
    context.windows.push_back(remote);
    context.assets = std::make_unique<testing::MemoryAssets>(
        testing::MemoryAssets::Files{
            {"/index.html", kPage}, {"/assets/app.js", script}, {"/style.css", "body{margin:0}"}},
        &asset_inits);
    // Granted to the main window only. `set_title` and `maximize` are left out and must be
    // refused, while `granted_but_missing` passes the permission check and must fail later,
    // because nothing handles it.
    for (const char* command : {"plugin:window|title", "plugin:window|inner_size", "plugin:window|granted_but_missing",
                                "plugin:app|name", "plugin:event|listen", "plugin:event|unlisten",
                                "plugin:event|emit", "plugin:tray|new"})
        context.permissions.commands[command] = Grant{true, {"main"}, {}, {}};
    // Granted to every window label, so when the remote page is refused this command, its label
    // cannot be the reason.
    context.permissions.commands["plugin:app|identifier"] = Grant{true, {"*"}, {}, {}};
    // The command itself is granted, but for localhost addresses only. The script's request to
    // another host must therefore fail on the scope and not on the permission.
    context.permissions.commands["plugin:http|fetch"] = Grant{true, {"main"}, {"http://localhost:*"}, {}};
    return context;
}

TEST(Shell, PageInvokesCommandsThroughTheBridge) {
    auto home = std::filesystem::temp_directory_path() / ("vesko-fw-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home / "cache");
    // Set before the builder exists, so the run stores its files in the scratch directory and not
    // in the user's own.
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);

    nlohmann::json results;
    int setups = 0;
    bool setup_on_main = false;
    bool window_at_setup = false;
    // This and the drawing policy start with values other than the expected ones, so a check
    // cannot pass merely because nothing was read.
    WebKitCacheModel cache_model = WEBKIT_CACHE_MODEL_WEB_BROWSER;
    WebKitHardwareAccelerationPolicy drawing = WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS;
    std::thread::id main_id = std::this_thread::get_id();

    // Stays null until the setup hook fills it in. The command handler uses it, so the hook must
    // have run before the page's first command.
    App* running = nullptr;
    Finish finish;
    std::vector<std::string> setup_order;
    Builder builder(test_context());
    builder.plugin(std::make_unique<OrderPlugin>("first", setup_order))
        .plugin(std::make_unique<OrderPlugin>("second", setup_order))
        .manage(std::make_shared<Counter>())
        .invoke_handler([&](App&, Invocation& call) {
            auto& r = *call.responder;
            if (call.command == "echo") {
                r.resolve(call.args);
            } else if (call.command == "echo_name") {
                auto name = string_arg(call, "name");
                // The failure already carries the full text for the page. The script sends the
                // number 7 to bring it about.
                name ? r.resolve(*name) : r.reject(name.error());
            } else if (call.command == "bytes") {
                r.resolve_bytes({1, 2, 255});
            } else if (call.command == "later") {
                // From a worker, the waiting form gets its answer from the main thread.
                running->spawn([app = running, responder = call.responder] {
                    // The task holds copies of the application pointer and the responder, because
                    // `call` is only a reference and the handler returns before the task is done.
                    // The title is read on the main thread, where GTK has to be used.
                    std::string title = app->run_on_main_wait([app] { return app->window("main")->title(); });
                    responder->resolve("from a task: " + title);
                });
            } else if (call.command == "channel") {
                auto channel = Channel::from_arg(*running, call, "onEvent");
                if (!channel) {
                    r.reject(channel.error());
                    // True although the argument was bad: the command is known and has been
                    // answered. False would mean that nobody handles it.
                    return true;
                }
                // The page waits for three messages and not for this command's answer, and it must
                // receive 0, 1, 2 in that order.
                running->spawn([channel = *channel, responder = call.responder]() mutable {
                    for (int i = 0; i < 3; ++i) channel.send(i);
                    responder->resolve(nullptr);
                });
            } else if (call.command == "resize_me") {
                // The page starts listening before it invokes this, so the resize event cannot
                // slip past. The window opens 640 wide, so 700 is a real change.
                gtk_window_resize(running->window("main")->gtk_window(), 700, 500);
                r.resolve(nullptr);
            } else if (call.command == "report") {
                results = call.args["results"];
                r.resolve(nullptr);
                // The results are stored first, since the next call may close the windows and end
                // the run.
                finish.main_done = true;
                finish.maybe_close();
            } else {
                // Passes the command on as unhandled, which gives the page "not found" for
                // `no_such_command`.
                return false;
            }
            return true;
        })
        .setup([&](App& app) -> std::expected<void, std::string> {
            running = &app;
            finish.app = &app;
            // The windows exist by the time of the hook, but their loads finish later in the main
            // loop, so the probe does not miss the event. `finish` is a local of the test and
            // outlives the run.
            g_signal_connect(app.window("remote")->web_view(), "load-changed", G_CALLBACK(probe_remote), &finish);
            ++setups;
            setup_on_main = std::this_thread::get_id() == main_id;
            window_at_setup = app.window("main") != nullptr;
            if (window_at_setup) {
                WebKitWebView* view = app.window("main")->web_view();
                cache_model = webkit_web_context_get_cache_model(webkit_web_view_get_context(view));
                drawing = webkit_settings_get_hardware_acceleration_policy(webkit_web_view_get_settings(view));
            }
            app.state<Counter>()->value = 1;
            // On the main thread the waiting form runs at once.
            EXPECT_EQ(app.run_on_main_wait([] { return 7; }), 7);
            // Stop on a hung page rather than waiting for the test runner.
            testing::exit_after(app, 60, 3);
            return {};
        });
    int code = builder.run();

    EXPECT_EQ(code, 0);
    EXPECT_EQ(setups, 1);
    EXPECT_TRUE(setup_on_main);
    EXPECT_TRUE(window_at_setup);
    // One page from memory keeps the smallest caches; without a GPU it draws without compositing.
    EXPECT_EQ(cache_model, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    if (!has_gpu_render_node()) {
        EXPECT_EQ(drawing, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    // The counter belongs to the whole process, so 1 holds only while no earlier test has set up
    // assets in it. The death tests do so in child processes, whose counts do not show here.
    EXPECT_EQ(asset_inits.load(), 1);
    // Stops here because, without a report, each comparison below would fail and bury the cause.
    ASSERT_TRUE(results.is_object()) << "the page did not report";

    EXPECT_EQ(results["marker"], "object");
    EXPECT_EQ(results["secure"], true);
    EXPECT_EQ(results["echo"], (nlohmann::json{{"ok", {{"name", "Ada"}}}}));
    EXPECT_EQ(results["bytes"], (nlohmann::json{{"isUint8Array", true}, {"values", {1, 2, 255}}}));
    EXPECT_EQ(results["later"], (nlohmann::json{{"ok", "from a task: Test Window"}}));
    EXPECT_EQ(setup_order, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(results["pluginScripts"], (nlohmann::json{"first", "second"}));
    // The ACL is asked before any handler, so a command that is not granted gets this answer and
    // not "not found".
    EXPECT_EQ(results["setTitle"], (nlohmann::json{{"err", "Command plugin:window|set_title not allowed by ACL"}}));
    EXPECT_EQ(results["maximize"], (nlohmann::json{{"err", "Command plugin:window|maximize not allowed by ACL"}}));
    EXPECT_EQ(results["unknown"], (nlohmann::json{{"err", "Command no_such_command not found"}}));
    EXPECT_EQ(results["unknownPlugin"],
              (nlohmann::json{{"err", "Command plugin:window|granted_but_missing not found"}}));
    // Granted, so it gets past the ACL. The message names the command without its plug-in.
    EXPECT_EQ(results["unsupported"], (nlohmann::json{{"err", "new is not supported on this platform"}}));
    EXPECT_EQ(results["title"], (nlohmann::json{{"ok", "Test Window"}}));
    EXPECT_EQ(results["size"]["ok"]["width"], 640);
    EXPECT_EQ(results["name"], (nlohmann::json{{"ok", "Framework Test"}}));
    EXPECT_EQ(results["scope"], (nlohmann::json{{"err", "url not allowed on the configured scope: https://evil.example/x"}}));
    EXPECT_EQ(results["badArgs"],
              (nlohmann::json{{"err", "invalid args `name` for command `echo_name`: type must be string, but is number"}}));
    EXPECT_EQ(results["event"]["event"], "ping");
    EXPECT_EQ(results["event"]["payload"], (nlohmann::json{{"n", 5}}));
    EXPECT_EQ(results["channel"], (nlohmann::json{0, 1, 2}));
    // A missing file under /assets is a 404, while /settings/billing, which has no file either, is
    // answered with the page itself and 200. That lets the page's own routes be loaded directly
    // without hiding a missing script.
    EXPECT_EQ(results["fetches"]["missing"], 404);
    EXPECT_EQ(results["fetches"]["route"], 200);
    EXPECT_EQ(results["fetches"]["routeBody"], true);
    EXPECT_EQ(results["fetches"]["css"], "text/css");
    // The script ignores sizes whose width is not 700, so an earlier event from the window's
    // opening does not count.
    EXPECT_EQ(results["resized"], (nlohmann::json{{"width", 700}, {"height", 500}}));
    // The remote page can reach the message handler but has neither the runtime nor a valid token,
    // and it is refused even a command granted to every label.
    EXPECT_EQ(finish.remote, (nlohmann::json{{"marker", "undefined"},
                                             {"reply", {{"err", "Command plugin:app|identifier not allowed by ACL"}}}}));
    // The data directory is named after the application's identifier and lies under the XDG
    // directory set above.
    EXPECT_TRUE(std::filesystem::exists(home / "data" / "org.example.FrameworkTest"));
    std::filesystem::remove_all(home);
}

// Runs the storage page in a fresh process (the death-test machinery gives one) and exits with
// 0 when the stored value was already there, 1 when not.
[[noreturn]] void run_storage_page(const std::filesystem::path& home) {
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
    Context context = test_context(kStoreScript);
    // Drops the remote window and keeps the main one, whose page is all this run needs.
    context.windows.resize(1);
    nlohmann::json before;
    App* running = nullptr;
    Builder builder(std::move(context));
    builder
        .invoke_handler([&](App&, Invocation& call) {
            if (call.command != "report") return false;
            // The script reads the stored value before it writes its own, so this is what an
            // earlier run left: null the first time.
            before = call.args["results"]["before"];
            call.responder->resolve(nullptr);
            running->exit(0);
            return true;
        })
        .setup([&](App& app) -> std::expected<void, std::string> {
            running = &app;
            return {};
        });
    builder.run();
    // Ends the child at once, without static destructors. A null `before` does not equal the text
    // and gives 1.
    std::_Exit(before == "from the first run" ? 0 : 1);
}

TEST(ShellDeathTest, LocalStorageSurvivesARestart) {
    auto home = std::filesystem::temp_directory_path() / ("vesko-fw-store-" + std::to_string(::getpid()));
    // Clears anything left under the same process id, so that the first run really finds an empty
    // store.
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home / "cache");
    EXPECT_EXIT(run_storage_page(home), ::testing::ExitedWithCode(1), "");  // first run: nothing stored yet
    // The runs are separate processes and share only this directory, so 0 means that the value was
    // written to disk. The first run's 1 rules out that it was there from the start.
    EXPECT_EXIT(run_storage_page(home), ::testing::ExitedWithCode(0), "");
    std::filesystem::remove_all(home);
}

// Quits while a long task (a download) and an application thread (a watchdog) are running; both
// see the stop, and `run` returns only once every thread has been joined. Exits with 0 when that
// held within the grace: had the grace run out, the process would have ended inside `run` with
// the loop's code, 4.
[[noreturn]] void quit_while_working() {
    // Atomic, because a task, a thread and the main thread set these flags. Each of them holds a
    // shared pointer to the struct, so no flag vanishes while someone may still write it.
    struct Seen {
        std::atomic<bool> task_started{false};
        std::atomic<bool> task_ended{false};
        std::atomic<bool> thread_ended{false};
        std::atomic<bool> handed_back{false};
    };
    auto seen = std::make_shared<Seen>();
    Builder builder(test_context());
    builder.setup([&](App& app) -> std::expected<void, std::string> {
        app.spawn([&app, seen] {
            seen->task_started = true;
            std::mutex mutex;
            std::condition_variable_any wake;
            std::unique_lock lock(mutex);
            // The predicate is always false, so only the stop ends this wait. The mutex guards no
            // data; the condition variable needs one.
            wake.wait(lock, app.stop_token(), [] { return false; });
            // What a download's answer does as it ends: hand work to the main thread.
            app.run_on_main([seen] { seen->handed_back = true; });
            // Set after the work was handed over, so it also shows that handing work to a program
            // that is ending does not hang the task.
            seen->task_ended = true;
        });
        // Receives its stop token as an argument, where the task above asks the application for
        // one. The quit has to reach both.
        app.spawn_thread("test-watch", [seen](std::stop_token stop) {
            std::mutex mutex;
            std::condition_variable_any wake;
            std::unique_lock lock(mutex);
            wake.wait(lock, stop, [] { return false; });
            seen->thread_ended = true;
        });
        while (!seen->task_started) std::this_thread::yield();  // running, not just queued
        // Quits from within the setup hook, once the task is known to be running.
        app.exit(4);
        return {};
    });
    const int code = builder.run();
    // A process cut off by the grace would end with 4, so 0 can only come from this line.
    // `handed_back` is true only if the main thread still ran the work handed to it during the
    // quit.
    std::_Exit(code == 4 && seen->task_ended && seen->thread_ended && seen->handed_back ? 0 : 1);
}

TEST(ShellDeathTest, QuitStopsRunningWorkAndJoinsEveryThreadWithinTheGrace) {
    EXPECT_EXIT(quit_while_working(), ::testing::ExitedWithCode(0), "");
}

TEST(ShellDeathTest, AQuitThatATaskIgnoresEndsTheProcessAtTheGrace) {
    // The task never looks at the stop: the process ends with the loop's code, without running
    // static destructors under the still running thread. Had the quit waited for the task, `run`
    // would return once its half minute is over, and the process would end with 9.
    EXPECT_EXIT(
        {
            Builder builder(test_context());
            builder.setup([](App& app) -> std::expected<void, std::string> {
                // Running, not just queued: a queued task is dropped at quit.
                auto running = std::make_shared<std::atomic<bool>>(false);
                // The task shares ownership of the flag, because it goes on running after the hook
                // has returned.
                app.spawn([running] {
                    *running = true;
                    std::this_thread::sleep_for(std::chrono::seconds(30));
                });
                while (!*running) std::this_thread::yield();
                // Differs from the 9 below, so the exit code tells which way the process ended.
                app.exit(3);
                return {};
            });
            builder.run();
            std::_Exit(9);  // not reached: run does not return while the task runs
        },
        ::testing::ExitedWithCode(3), "");
}

// The page's confirm, prompt and alert, as the computer's "New folder" and "Delete" ask them.
constexpr const char* kDialogScript = R"JS(
const shell = window.__VESKO_SHELL__;
const results = {};
results.confirmed = confirm('Delete notes.txt?');
results.refused = confirm('Delete it after all?');
results.named = prompt('Folder name', 'New folder');
results.cancelled = prompt('Another name', 'x');
alert('Done');
results.afterAlert = true;
await shell.invoke('report', { results });
)JS";

TEST(Shell, PageDialogsAreTheProgramsOwnBoxesInTheDarkVariant) {
    // What one box looked like when it was found, copied out because the box is gone by the time
    // of the checks.
    struct Seen {
        std::string title;
        std::string message;
        bool transient = false;
        bool modal = false;
    };
    // The timer's callback is a plain C function and can capture nothing, so all it needs travels
    // through a pointer to this struct.
    struct Answers {
        std::vector<Seen> seen;
        App* app = nullptr;
    } answers;
    nlohmann::json results;
    Context context = test_context(kDialogScript);
    context.windows.front().theme = "dark";
    Builder builder(std::move(context));
    builder
        .invoke_handler([&](App& app, Invocation& call) {
            if (call.command != "report") return false;
            results = call.args["results"];
            call.responder->resolve(nullptr);
            // With both windows closed the program ends on its own, with the code 0 checked below.
            for (const char* label : {"remote", "main"})
                if (Window* window = app.window(label)) window->close();
            return true;
        })
        .setup([&](App& app) -> std::expected<void, std::string> {
            answers.app = &app;
            // Plays the person in front of the boxes: OK, Cancel, a typed name with OK, Cancel, OK.
            g_timeout_add(
                100,
                [](gpointer data) -> gboolean {
                    auto& a = *static_cast<Answers*>(data);
                    // The list holds every top-level window of the program, so ordinary windows
                    // and hidden dialogs are passed over. Only the list is freed afterwards; the
                    // windows in it are not ours.
                    GList* windows = gtk_window_list_toplevels();
                    for (GList* item = windows; item != nullptr; item = item->next) {
                        if (!GTK_IS_DIALOG(item->data) || !gtk_widget_get_visible(GTK_WIDGET(item->data))) continue;
                        GtkDialog* box = GTK_DIALOG(item->data);
                        Seen seen;
                        const gchar* title = gtk_window_get_title(GTK_WINDOW(box));
                        seen.title = title != nullptr ? title : "";
                        // A box tied to the main window stays with it, and being modal it blocks
                        // input to it, as a page's own dialog would.
                        seen.transient = gtk_window_get_transient_for(GTK_WINDOW(box)) == a.app->window("main")->gtk_window();
                        seen.modal = gtk_window_get_modal(GTK_WINDOW(box)) != FALSE;
                        GtkEntry* entry = nullptr;
                        GList* children = gtk_container_get_children(GTK_CONTAINER(gtk_dialog_get_content_area(box)));
                        for (GList* child = children; child != nullptr; child = child->next) {
                            // Each box has a label with the message; only a prompt has an entry as
                            // well, so `entry` stays null for confirm and alert.
                            if (GTK_IS_LABEL(child->data)) seen.message = gtk_label_get_text(GTK_LABEL(child->data));
                            if (GTK_IS_ENTRY(child->data)) entry = GTK_ENTRY(child->data);
                        }
                        g_list_free(children);
                        // Taken before the box is added, so it counts from 0: confirm, confirm,
                        // prompt, prompt, alert. Boxes 1 and 3 are cancelled and the others get
                        // OK.
                        const std::size_t index = a.seen.size();
                        a.seen.push_back(seen);
                        // The text has to be in the entry before the response, which is the moment
                        // the prompt's value is taken.
                        if (entry != nullptr && index == 2) gtk_entry_set_text(entry, "Plans");
                        gtk_dialog_response(box, index == 1 || index == 3 ? GTK_RESPONSE_CANCEL : GTK_RESPONSE_OK);
                        // One box per tick. The response may destroy the dialog, so the rest of
                        // the list is not looked at; the next tick fetches a new one.
                        break;
                    }
                    g_list_free(windows);
                    // Keeps the timer going, since the page's script is held up in each dialog and
                    // opens the next one only after the answer.
                    return G_SOURCE_CONTINUE;
                },
                &answers);
            testing::exit_after(app, 60, 3);
            return {};
        });
    int code = builder.run();

    EXPECT_EQ(code, 0);
    ASSERT_TRUE(results.is_object()) << "the page did not report";
    EXPECT_EQ(results["confirmed"], true);
    EXPECT_EQ(results["refused"], false);
    EXPECT_EQ(results["named"], "Plans");
    // A cancelled prompt gives null, which a page can tell from an empty text that was confirmed.
    EXPECT_TRUE(results["cancelled"].is_null());
    EXPECT_EQ(results["afterAlert"], true);
    // An exact count, and fatal: an extra box would make the loop below read past the end of
    // `messages`.
    ASSERT_EQ(answers.seen.size(), 5u);
    const std::vector<std::string> messages{"Delete notes.txt?", "Delete it after all?", "Folder name", "Another name", "Done"};
    for (std::size_t i = 0; i < answers.seen.size(); ++i) {
        // The boxes carry the application's name and not the main window's title, which is "Test
        // Window".
        EXPECT_EQ(answers.seen[i].title, "Framework Test") << i;
        EXPECT_EQ(answers.seen[i].message, messages[i]) << i;
        EXPECT_TRUE(answers.seen[i].transient) << i;
        EXPECT_TRUE(answers.seen[i].modal) << i;
    }
    // The theme was asked for on one window, but GTK keeps this setting for the whole program,
    // which is how the boxes get it too.
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    EXPECT_TRUE(dark);
}

TEST(ShellDeathTest, AFailedSetupHookIsFatal) {
    // The statement runs in a child process, so its death does not end the test program. The text
    // is matched against the child's error output and must include the hook's own reason.
    EXPECT_DEATH(
        {
            Builder builder(test_context());
            builder.setup([](App&) -> std::expected<void, std::string> { return std::unexpected("broken"); });
            builder.run();
        },
        "failed to setup app: broken");
}

TEST(ShellDeathTest, AMissingManagedStateIsFatal) {
    EXPECT_DEATH(
        {
            Builder builder(test_context());
            builder.setup([](App& app) -> std::expected<void, std::string> {
                (void)app.state<Counter>();
                // Reached only if the missing state were not fatal. The builder here has no
                // `manage` call, unlike the one in the first test.
                return {};
            });
            builder.run();
        },
        "state not managed for the type");
}

}  // namespace
}  // namespace vesko::fw
