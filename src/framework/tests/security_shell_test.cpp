// Hostile pages against a real window under a virtual display: messages nested a million levels
// deep or larger than the bridge takes, from the app's page, its frames and a page from
// elsewhere; every way of leaving the app (script, link, form, refresh, new window, a dropped
// file, the user's own click); and the microphone asked for by the app and by a remote page.
// Two local listeners stand in for the outside: one serves the remote page, the other must never
// be reached.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include <glib.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <webkit2/webkit2.h>

#include "framework/app.hpp"
#include "framework/testing/shell_run.hpp"
#include "framework/window.hpp"

namespace vesko::fw {
namespace {

using namespace std::chrono_literals;

// A listener that records every request it gets.
class Listener {
public:
    // Answers every path with the same page, so a request is recorded whatever address a page
    // tries. POST has its own handler because the form in the page's script is sent that way. The
    // constructor returns once the server runs, or after about a second of waiting.
    Listener() {
        server_.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
            record(request.path);
            response.set_content(page_, "text/html");
        });
        server_.Post(".*", [this](const httplib::Request& request, httplib::Response& response) {
            record(request.path);
            response.set_content(page_, "text/html");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        for (int i = 0; i < 500 && !server_.is_running(); ++i) std::this_thread::sleep_for(2ms);
    }
    // The thread is joined before the members go, as the handlers use the mutex, the paths and the
    // page.
    ~Listener() {
        server_.stop();
        thread_.join();
    }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // Returns a copy made under the lock, because server threads may still be adding paths while
    // the test reads them.
    std::vector<std::string> paths() {
        std::lock_guard lock(mutex_);
        return paths_;
    }

private:
    void record(const std::string& path) {
        std::lock_guard lock(mutex_);
        paths_.push_back(path);
    }
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> paths_;
    std::string page_ = "<!doctype html><title>remote</title><p>remote page</p>";
};

// The script must be loaded as a module: it uses await at its top level, which a classic script
// does not allow.
constexpr const char* kPage = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>security</title></head>
<body><script type="module" src="/app.js"></script></body></html>
)HTML";

// Loaded as a classic script here, which is why the frame's code wraps its awaits in an async
// function. The same page serves both the plain and the sandboxed frame.
constexpr const char* kFramePage = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"></head><body><script src="/frame.js"></script></body></html>
)HTML";

// In a frame of the app's page: what it can reach, and the bridge's answers to hand-made messages.
constexpr const char* kFrameScript = R"JS(
(async () => {
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.vesko;
  const seen = { marker: typeof window.__VESKO_SHELL__, handler: Boolean(handler) };
  if (handler) {
    const deep = '{"cmd":"echo","args":' + '['.repeat(1e6) + ']'.repeat(1e6) + '}';
    seen.deep = await handler.postMessage(deep).then(JSON.parse, String);
    seen.plain = await handler.postMessage('{"cmd":"echo","args":{}}').then(JSON.parse, String);
  }
  parent.postMessage(seen, '*');
})();
)JS";

// The app's page. @OUTSIDE@ is the origin that must never be reached, @DROPPED@ a local file.
constexpr const char* kScript = R"JS(
const shell = window.__VESKO_SHELL__;
const handler = window.webkit.messageHandlers.vesko;
const results = {};
const outcome = (promise) => promise.then((value) => ({ ok: value }), (error) => ({ err: String(error) }));
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
const OUTSIDE = '@OUTSIDE@';

// Hand-made messages carry no token: refused, however deep or large.
results.topDeep = await handler.postMessage('{"cmd":"echo","args":' + '['.repeat(1e6) + ']'.repeat(1e6) + '}')
  .then(JSON.parse, String);
results.topHuge = await handler.postMessage('{"cmd":"echo","args":"' + 'x'.repeat(65 * 2 ** 20) + '"}')
  .then(JSON.parse, String);
// Through the runtime: beyond the bounds, the argument error.
let nested = 1;
for (let i = 0; i < 40; i++) nested = [nested];
results.invokeDeep = await outcome(shell.invoke('echo', nested));
results.invokeHuge = await outcome(shell.invoke('echo', { s: 'x'.repeat(65 * 2 ** 20) }));
results.invokeFine = await outcome(shell.invoke('echo', { n: 1 }));

// A frame of the app's own origin, and a sandboxed one, whose origin is another.
const fromFrame = (sandboxed) => new Promise((resolve) => {
  const frame = document.createElement('iframe');
  if (sandboxed) frame.sandbox = 'allow-scripts';
  window.addEventListener('message', function heard(event) {
    if (event.source !== frame.contentWindow) return;
    window.removeEventListener('message', heard);
    resolve(event.data);
  });
  frame.src = '/frame.html';
  document.body.append(frame);
});
results.subframe = await fromFrame(false);
results.crossOrigin = await fromFrame(true);
results.afterFrames = await outcome(shell.invoke('echo', { n: 2 }));

// Every way out of the app.
location.href = OUTSIDE + '/location';
await sleep(300);
const form = document.createElement('form');
form.action = OUTSIDE + '/form';
form.method = 'post';
document.body.append(form);
form.submit();
await sleep(300);
const refresh = document.createElement('meta');
refresh.httpEquiv = 'refresh';
refresh.content = '0;url=' + OUTSIDE + '/refresh';
document.head.append(refresh);
await sleep(1500);
results.opened = window.open(OUTSIDE + '/new-window') === null;
const scripted = document.createElement('a');
scripted.href = OUTSIDE + '/scripted-click';
document.body.append(scripted);
scripted.click();
await sleep(300);
location.href = '@DROPPED@';
await sleep(300);
const outsideFrame = document.createElement('iframe');
outsideFrame.src = OUTSIDE + '/frame';
document.body.append(outsideFrame);
await sleep(500);
results.href = location.href;

// The microphone for the app's own page.
results.microphone = await navigator.mediaDevices.getUserMedia({ audio: true })
  .then((stream) => { stream.getTracks().forEach((track) => track.stop()); return 'granted'; }, (error) => error.name);

// A link that covers the page, for the user's own click.
const link = document.createElement('a');
link.href = 'https://example.invalid/followed';
link.textContent = 'follow';
link.style.cssText = 'position:fixed;inset:0;display:block;background:#ddd';
document.body.append(link);
await shell.invoke('report', { results });
)JS";

// Runs in the remote window.
constexpr const char* kRemoteProbe = R"JS(
const handler = window.webkit.messageHandlers.vesko;
const deep = await handler.postMessage('{"cmd":"echo","args":' + '['.repeat(1e6) + ']'.repeat(1e6) + '}')
  .then(JSON.parse, String);
const microphone = await navigator.mediaDevices.getUserMedia({ audio: true })
  .then(() => 'granted', (error) => error.name);
return JSON.stringify({ deep, microphone });
)JS";

// Replaces every occurrence and goes on searching after the inserted value, so a value that
// contains the key does not loop: "x" to "xx" in "axb" gives "axxb", and the search resumes at
// "b". The key must not be empty, since that matches at every position and the loop would not end.
std::string replace(std::string text, std::string_view key, std::string_view value) {
    for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
        text.replace(at, key.size(), value);
    return text;
}

// What the callbacks gather for the checks at the end. It lives on the test's stack and is handed
// to GLib as a plain pointer, so it has to outlive the application's run.
struct Probe {
    App* app = nullptr;
    nlohmann::json results;
    nlohmann::json remote;
    std::vector<std::string> followed;
    std::vector<std::pair<std::string, PermissionKind>> asked;
    std::string uri_after_drop;
    std::string dropped_uri;
};

// The last step of the run. The probe is passed as the body of an async function, which is why it
// can use await and return, and its result arrives in the callback on the main loop.
void evaluate_remote(Probe& probe) {
    WebKitWebView* view = probe.app->window("remote")->web_view();
    webkit_web_view_call_async_javascript_function(
        view, kRemoteProbe, -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto& answered = *static_cast<Probe*>(data);
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (value != nullptr) {
                gchar* text = jsc_value_to_string(value);
                // The probe returns JSON as text. Parsing with exceptions turned off yields a
                // discarded value for bad text, where a throw would have to pass through GLib's C
                // frames.
                answered.remote = nlohmann::json::parse(text, nullptr, false);
                g_free(text);
                g_object_unref(value);
            } else {
                // The error's text takes the place of the result, so the comparison at the end
                // fails and prints it.
                answered.remote = std::string(error->message);
                g_error_free(error);
            }
            // Ends the application on both paths, so a failed probe is reported by the checks and
            // does not hold up the run.
            answered.app->exit(0);
        },
        &probe);
}

// After the page reported: the user's click on the link, then a file dropped on the window (the
// web engine loads a dropped file into the main frame the way this load does), then the remote
// page's probe.
void after_report(Probe& probe) {
    // The click has to be real input, as the page has already tried a scripted one. xdotool waits
    // until a window with exactly this title exists, moves to 200,200 within it and presses button
    // 1. The main window is 500 by 400, so the point lies inside, and the link covers the whole
    // page by the time it reports.
    gchar* click[] = {const_cast<gchar*>("xdotool"), const_cast<gchar*>("search"), const_cast<gchar*>("--sync"),
                      const_cast<gchar*>("--name"), const_cast<gchar*>("^Security Test$"),
                      const_cast<gchar*>("mousemove"), const_cast<gchar*>("--window"), const_cast<gchar*>("%1"),
                      const_cast<gchar*>("200"), const_cast<gchar*>("200"), const_cast<gchar*>("click"),
                      const_cast<gchar*>("1"), nullptr};
    // Started without waiting: this runs on the main loop, which must stay free to deliver the
    // click to the page.
    g_spawn_async(nullptr, click, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr);
    // Leaves the click 2.5 seconds to arrive before the file is loaded, then one more second for
    // that load to take effect or be refused. Only then is the address read. Each timer runs once,
    // as it returns G_SOURCE_REMOVE.
    g_timeout_add(2500, [](gpointer data) -> gboolean {
        auto& waited = *static_cast<Probe*>(data);
        Window* main = waited.app->window("main");
        webkit_web_view_load_uri(main->web_view(), waited.dropped_uri.c_str());
        g_timeout_add(1000, [](gpointer inner) -> gboolean {
            auto& dropped = *static_cast<Probe*>(inner);
            dropped.uri_after_drop = dropped.app->window("main")->url();
            evaluate_remote(dropped);
            return G_SOURCE_REMOVE;
        }, data);
        return G_SOURCE_REMOVE;
    }, &probe);
}

// The run is a chain: the page's script tries everything and invokes report, report starts
// after_report, and that leads through two timers to evaluate_remote, whose callback ends the
// application. The checks come after run() has returned and read what the chain left in the Probe
// and the two listeners.
TEST(SecurityShell, HostilePagesNeitherCrashTheShellNorTakeTheWindowOrTheMicrophone) {
    auto home = std::filesystem::temp_directory_path() / ("vesko-fw-security-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home / "cache");
    // Points the data and cache directories below the test's own folder before the application
    // starts, so the run does not touch those of the user.
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);

    Listener remote;
    Listener outside;
    Probe run;
    run.dropped_uri = "file://" + (home / "dropped.html").string();
    {
        // The inner block closes the file, so its contents are on disk before anything loads it.
        // If the dropped page ever ran, its script would show up at the outside listener as
        // /dropped-ran.
        std::ofstream dropped(home / "dropped.html");
        dropped << "<!doctype html><script>fetch('" << outside.origin() << "/dropped-ran')</script>";
    }
    const std::string script =
        replace(replace(kScript, "@OUTSIDE@", outside.origin()), "@DROPPED@", run.dropped_uri);

    Context context;
    context.identifier = "org.example.SecurityTest";
    context.product_name = "Security Test";
    WindowConfig main;
    main.label = "main";
    // The xdotool search looks for this exact title; change both together.
    main.title = "Security Test";
    main.width = 500;
    main.height = 400;
    context.windows.push_back(main);
    WindowConfig elsewhere;
    elsewhere.label = "remote";
    // This window starts on the remote listener's page, so its content is not the application's
    // own.
    elsewhere.url = remote.origin() + "/remote.html";
    elsewhere.width = 200;
    elsewhere.height = 100;
    context.windows.push_back(elsewhere);
    context.assets = std::make_unique<testing::MemoryAssets>(testing::MemoryAssets::Files{
        {"/index.html", kPage}, {"/app.js", script}, {"/frame.html", kFramePage}, {"/frame.js", kFrameScript}});

    Builder builder(std::move(context));
    builder
        .invoke_handler([&](App&, Invocation& call) {
            // Returns the arguments unchanged, so a message that should have been refused but got
            // this far would show up in the results as ok.
            if (call.command == "echo") {
                call.responder->resolve(call.args);
            } else if (call.command == "report") {
                run.results = call.args["results"];
                // The page gets its reply first; the click and the dropped file come afterwards.
                call.responder->resolve(nullptr);
                after_report(run);
            } else {
                return false;
            }
            return true;
        })
        .on_permission_request([&](Window& window, PermissionKind kind) {
            // Allows the microphone to any window that gets as far as asking here. The remote
            // page's refusal must therefore happen before this handler, and the recorded labels
            // show whether it did.
            run.asked.emplace_back(window.label(), kind);
            return kind == PermissionKind::Microphone ? PermissionAnswer::Allow : PermissionAnswer::Default;
        })
        .on_external_link([&](App&, const std::string& url) { run.followed.push_back(url); })
        .setup([&](App& app) -> std::expected<void, std::string> {
            // The callbacks started by report reach the windows through this pointer, so it has to
            // be set before the page can invoke anything.
            run.app = &app;
            // Mock devices let getUserMedia succeed on a machine without a microphone. Both
            // windows get the same settings, so the remote page's refusal cannot be put down to a
            // missing device or a disabled feature.
            for (const char* label : {"main", "remote"}) {
                WebKitSettings* settings = webkit_web_view_get_settings(app.window(label)->web_view());
                webkit_settings_set_enable_media_stream(settings, TRUE);
                webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
            }
            testing::exit_after(app, 90, 3);
            return {};
        });
    int code = builder.run();
    // The exit with 0 is in the callback of the remote probe, so this code means that the chain
    // ran to its end.
    EXPECT_EQ(code, 0) << "the page did not finish";

    const auto& r = run.results;
    // Stops here if report never came: results would still be null, and indexing a constant null
    // value throws.
    ASSERT_TRUE(r.is_object()) << "the page did not report";
    const nlohmann::json refused = {{"err", "Command echo not allowed by ACL"}};
    EXPECT_EQ(r["topDeep"], refused);
    EXPECT_EQ(r["topHuge"], refused);
    // The script wraps 1 in 40 arrays, beyond the 32 levels allowed. The runtime's messages carry
    // a token, so they get the specific argument error and not the refusal above.
    EXPECT_EQ(r["invokeDeep"],
              (nlohmann::json{{"err", "invalid args `args` for command `echo`: the arguments are nested deeper than 32 levels"}}));
    // The string alone is 65 MiB, one over the limit.
    EXPECT_EQ(r["invokeHuge"],
              (nlohmann::json{{"err", "invalid args `args` for command `echo`: the message is larger than 64 MiB"}}));
    // An ordinary call right after the oversized ones still works, so they did not break the
    // bridge.
    EXPECT_EQ(r["invokeFine"], (nlohmann::json{{"ok", {{"n", 1}}}}));
    // Frames reach the message handler but not the runtime: whatever they post is refused.
    for (const char* frame : {"subframe", "crossOrigin"}) {
        EXPECT_EQ(r[frame]["marker"], "undefined") << frame;
        EXPECT_EQ(r[frame]["handler"], true) << frame;
        EXPECT_EQ(r[frame]["deep"], refused) << frame;
        EXPECT_EQ(r[frame]["plain"], refused) << frame;
    }
    // The same check again, after both frames have posted their messages.
    EXPECT_EQ(r["afterFrames"], (nlohmann::json{{"ok", {{"n", 2}}}}));

    // Read by the script itself after all its attempts to leave, so the page was neither replaced
    // nor reloaded elsewhere.
    EXPECT_EQ(r["href"], "app://localhost/index.html");
    // The script stores whether window.open returned null, so true means that no window was
    // opened.
    EXPECT_EQ(r["opened"], true);
    EXPECT_EQ(run.uri_after_drop, "app://localhost/index.html");
    // One check for all the ways out: location, form, refresh, new window, scripted click, frame
    // and the dropped file each use a path of their own, so a failure names the one that got
    // through.
    EXPECT_TRUE(outside.paths().empty()) << "reached: " << nlohmann::json(outside.paths()).dump();
    // Exactly one entry: the user's click is passed on, while the scripted attempts towards the
    // outside listener are not.
    EXPECT_EQ(run.followed, (std::vector<std::string>{"https://example.invalid/followed"}));

    EXPECT_EQ(r["microphone"], "granted");
    // The remote page's message gets the same refusal as the hand-made ones in the app's page, and
    // its microphone request is denied.
    EXPECT_EQ(run.remote, (nlohmann::json{{"deep", refused}, {"microphone", "NotAllowedError"}}));
    for (const auto& [label, kind] : run.asked) EXPECT_EQ(label, "main");
    // The one request is the window's first load; the remote page was not fetched again.
    EXPECT_EQ(remote.paths(), (std::vector<std::string>{"/remote.html"}));
    std::filesystem::remove_all(home);
}

}  // namespace
}  // namespace vesko::fw
