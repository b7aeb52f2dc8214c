// The desktop plug-ins in a real window under a virtual display and a private session bus: the
// page drives them through the bridge, a stand-in notification server on the test's bus records
// what arrives, a stand-in `xdg-open` records what it was asked to open, and a second start of
// this test program hands its arguments to the first.
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "framework/app.hpp"
#include "framework/plugins/clipboard.hpp"
#include "framework/plugins/deep_link.hpp"
#include "framework/plugins/notification.hpp"
#include "framework/plugins/opener.hpp"
#include "framework/plugins/process.hpp"
#include "framework/plugins/single_instance.hpp"
#include "framework/testing/notification_server.hpp"
#include "framework/testing/shell_run.hpp"

namespace vesko::fw {
namespace {

namespace fs = std::filesystem;

constexpr const char* kChildEnv = "VESKO_PLUGIN_TEST_CHILD";  // the arguments a second start hands over
// Shared by all the starts in these tests. The single-instance bus name is built from it, which is
// how a later start finds the first one.
constexpr const char* kIdentifier = "org.example.PluginTest";

// The three links cover the cases of the click handler: an admitted scheme in a new window, a
// refused scheme in a new window, and an ordinary link in the same window.
constexpr const char* kPage = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>plug-ins</title></head>
<body><a id="web" href="https://example.com/clicked" target="_blank">web</a>
<a id="ftp" href="ftp://example.com/file" target="_blank">ftp</a>
<a id="same" href="https://example.com/same-window">same</a>
<script type="module" src="/app.js"></script></body></html>
)HTML";

// Each call's result or error is wrapped as "ok" or "err", so a refusal is recorded and does not
// end the script. The order counts: the image is read before text replaces it, the listener is in
// place before a later start can send a link, and the report comes last because it ends the
// program.
constexpr const char* kScript = R"JS(
const shell = window.__VESKO_SHELL__;
const results = {};
const outcome = (promise) => promise.then((value) => ({ ok: value }), (error) => ({ err: error }));

results.current = await outcome(shell.invoke('plugin:deep-link|get_current'));

results.granted = await outcome(shell.invoke('plugin:notification|is_permission_granted'));
results.request = await outcome(shell.invoke('plugin:notification|request_permission'));
results.notify = await outcome(shell.invoke('plugin:notification|notify', { title: '<b>Tom & Jerry</b>', body: 'a < b > c' }));
results.badNotify = await outcome(shell.invoke('plugin:notification|notify', { body: 'no title' }));
results.batch = await outcome(shell.invoke('plugin:notification|batch', {}));
results.permission = Notification.permission;
results.requested = await Notification.requestPermission();
results.pageNotification = await new Promise((resolve) => {
  const shown = new Notification('From the page', { body: 'through the interface' });
  shown.onshow = () => resolve('show');
  shown.onerror = () => resolve('error');
});

results.ftp = await outcome(shell.invoke('plugin:opener|open_url', { url: 'ftp://x' }));
results.open = await outcome(shell.invoke('plugin:opener|open_url', { url: 'https://example.com/asked' }));
// The plug-in's click handler runs first; this one sees what it did and keeps the window here.
const clicks = {};
window.addEventListener('click', (event) => {
  clicks[event.target.id] = event.defaultPrevented;
  event.preventDefault();
});
for (const id of ['web', 'ftp', 'same']) document.getElementById(id).click();
results.clicks = clicks;

const image = await outcome(shell.invoke('plugin:clipboard-manager|read_image'));
results.image = image.ok
  ? { width: image.ok.width, height: image.ok.height, isBytes: image.ok.rgba instanceof Uint8Array, rgba: Array.from(image.ok.rgba) }
  : image;

await shell.invoke('clipboard', { text: 'only words' });
results.textClipboard = await outcome(shell.invoke('plugin:clipboard-manager|read_image'));
await shell.invoke('clipboard', {});
results.emptyClipboard = await outcome(shell.invoke('plugin:clipboard-manager|read_image'));

const shownFile = await shell.invoke('file_to_show');
results.reveal = await outcome(shell.invoke('plugin:opener|reveal_item_in_dir', { path: shownFile }));
results.revealRelative = await outcome(shell.invoke('plugin:opener|reveal_item_in_dir', { path: 'relative/file' }));

let gotLink;
const link = new Promise((resolve) => { gotLink = resolve; });
await shell.listen('deep-link://new-url', (event) => gotLink(event.payload));
results.plainSecond = await outcome(shell.invoke('start_second', { argv: ['/usr/bin/vesko'] }));
results.linkSecond = await outcome(shell.invoke('start_second', { argv: ['/usr/bin/vesko', 'vesko://billing?status=Paid'] }));
results.link = await link;
results.currentAfter = await outcome(shell.invoke('plugin:deep-link|get_current'));
await shell.invoke('report', { results });
)JS";

// The page of a start that restarts itself.
constexpr const char* kRestartScript = R"JS(
await window.__VESKO_SHELL__.invoke('plugin:process|restart');
)JS";

// Both the first start and the later ones use this context, so they agree on identifier, schemes
// and permissions. The page is served from memory; only the script differs between the tests.
Context test_context(const char* script = kScript) {
    Context context;
    context.identifier = kIdentifier;
    context.product_name = "Plugin Test";
    context.version = "1.0.0";
    WindowConfig window;
    window.label = "main";
    window.width = 400;
    window.height = 300;
    context.windows.push_back(window);
    context.assets =
        std::make_unique<testing::MemoryAssets>(testing::MemoryAssets::Files{{"/index.html", kPage}, {"/app.js", script}});
    context.plugins["deep-link"] = {{"desktop", {{"schemes", {"vesko"}}}}};
    // Grants the plug-ins' commands to the window "main". The commands the test answers itself,
    // such as "report" and "start_second", are not listed here.
    for (const char* command :
         {"plugin:deep-link|get_current", "plugin:notification|is_permission_granted",
          "plugin:notification|request_permission", "plugin:notification|notify", "plugin:notification|batch",
          "plugin:opener|open_url", "plugin:opener|reveal_item_in_dir", "plugin:clipboard-manager|read_image", "plugin:event|listen",
          "plugin:event|unlisten", "plugin:process|restart"})
        context.permissions.commands[command] = Grant{true, {"main"}, {}, {}};
    // ftp is left out on purpose of the check: both the direct call and the click on the ftp link
    // depend on its absence.
    context.permissions.plugin_scopes["opener"] = {"mailto:*", "tel:*", "http://*", "https://*"};
    return context;
}

// org.freedesktop.FileManager1 on the test's bus: records the addresses it was asked to show.
class FakeFileManager {
public:
    // The object is registered before the name is requested, so whoever finds the name on the bus
    // also finds the object behind it. Returns false if the bus, the registration or the name
    // request fails.
    bool start() {
        connection_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (connection_ == nullptr) return false;
        static constexpr const char* kXml = R"XML(<node><interface name="org.freedesktop.FileManager1">
  <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
  </interface></node>)XML";
        node_ = g_dbus_node_info_new_for_xml(kXml, nullptr);
        static const GDBusInterfaceVTable vtable{&FakeFileManager::on_method, nullptr, nullptr, {}};
        // The calls are delivered through the main loop of the thread that registers the object,
        // so they are answered only while the application runs.
        if (g_dbus_connection_register_object(connection_, "/org/freedesktop/FileManager1", node_->interfaces[0],
                                              &vtable, this, nullptr, nullptr) == 0)
            return false;
        GVariant* reply = g_dbus_connection_call_sync(
            connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", "org.freedesktop.FileManager1", 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
            -1, nullptr, nullptr);
        if (reply == nullptr) return false;
        g_variant_unref(reply);
        return true;
    }
    // Hands out a copy made under the lock, so the caller can go through it without holding the
    // mutex.
    std::vector<std::string> shown() {
        std::lock_guard lock(mutex_);
        return uris_;
    }

private:
    static void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                          GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        auto& self = *static_cast<FakeFileManager*>(data);
        GVariantIter* list = nullptr;
        // The list iterator is allocated here and has to be freed below. The second string is not
        // needed, so null is passed in its place.
        g_variant_get(parameters, "(as&s)", &list, nullptr);
        const gchar* uri = nullptr;
        {
            // The strings belong to the message and are only borrowed; adding them to the vector
            // makes the copies that outlive this call. The lock covers just that step.
            std::lock_guard lock(self.mutex_);
            while (g_variant_iter_next(list, "&s", &uri)) self.uris_.emplace_back(uri);
        }
        g_variant_iter_free(list);
        // ShowItems returns nothing, but the caller may be waiting for the reply, so an empty one
        // must be sent.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    GDBusConnection* connection_ = nullptr;
    GDBusNodeInfo* node_ = nullptr;
    std::mutex mutex_;
    std::vector<std::string> uris_;
};

// A file that does not exist reads as an empty string, so a program that was never started shows
// up as missing text in the checks.
std::string read_text(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Starts this test program again as a later start; the answer is its exit status.
void start_second(App& app, const nlohmann::json& argv, std::shared_ptr<Responder> responder) {
    // Works on a copy of the environment. Setting the variable in this process would make the
    // first start look like a later one.
    gchar** env = g_get_environ();
    env = g_environ_setenv(env, kChildEnv, argv.dump().c_str(), TRUE);
    // Limits the new process to the one test that plays the later start. The string must stay
    // alive until the spawn, because the argument list points into it.
    std::string filter = "--gtest_filter=PluginShell.LaterStart";
    gchar* args[] = {const_cast<gchar*>("/proc/self/exe"), filter.data(), nullptr};
    GPid pid = 0;
    GError* error = nullptr;
    // Starting without waiting keeps this window's loop and its page running while the other
    // process hands over. The child must not be reaped by GLib, or the watch below could not
    // collect its exit status.
    gboolean started = g_spawn_async(nullptr, args, env, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid, &error);
    g_strfreev(env);
    if (started == FALSE) {
        // The message is passed on before the error that owns it is freed.
        responder->reject(error->message);
        g_error_free(error);
        return;
    }
    (void)app;
    // The C callback takes only a plain pointer, so the shared pointer moves to the heap. It keeps
    // the responder alive until the child ends.
    auto* held = new std::shared_ptr<Responder>(std::move(responder));
    g_child_watch_add(
        pid,
        [](GPid child, gint status, gpointer data) {
            // Takes ownership back, so the heap copy is freed when the callback returns. The page
            // receives the exit status, or -1 if a signal ended the child: 0 means handed over, 7
            // and 8 mean it ran on too far.
            std::unique_ptr<std::shared_ptr<Responder>> r(static_cast<std::shared_ptr<Responder>*>(data));
            g_spawn_close_pid(child);
            (*r)->resolve(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        },
        held);
}

// Filled by the single-instance callback, which runs on another thread than the test, and read
// after the loop has ended; both sides take the mutex.
struct SecondStart {
    std::mutex mutex;
    std::vector<std::vector<std::string>> argvs;
    std::vector<std::string> cwds;
    bool on_main_thread = false;
};

TEST(PluginShell, ThePagesPluginsReachTheDesktop) {
    if (std::getenv(kChildEnv) != nullptr) GTEST_SKIP() << "a later start runs only its own test";
    // The process id in the name keeps runs at the same time apart; leftovers of an earlier run
    // with the same id are removed first.
    auto home = fs::temp_directory_path() / ("vesko-plugins-" + std::to_string(::getpid()));
    fs::remove_all(home);
    fs::create_directories(home / "bin");
    // Set before the application is built, so the web view's data and cache land in the temporary
    // directory and not in the user's own.
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
    fs::path record = home / "opened";
    {
        // The stream is a temporary that closes at the end of the statement. That matters, as
        // Linux refuses to run a script file that is still open for writing. Each start writes one
        // line with every argument in brackets.
        std::ofstream(home / "bin" / "xdg-open") << "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\" >> '"
                                                   << record.string() << "'; done\necho >> '" << record.string()
                                                   << "'\n";
        fs::permissions(home / "bin" / "xdg-open", fs::perms::owner_all);
    }
    std::string saved_path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    setenv("PATH", ((home / "bin").string() + ":" + saved_path).c_str(), 1);

    testing::NotificationServer server;
    ASSERT_TRUE(server.start()) << "no session bus for the stand-in notification server";
    FakeFileManager files;
    ASSERT_TRUE(files.start());
    // The space in the name makes the check at the end cover the escaping in file addresses.
    fs::path file_to_show = home / "report one.txt";
    std::ofstream(file_to_show) << "x";

    nlohmann::json results;
    SecondStart second;
    // Filled in during set-up and read by the command handler, which a page can reach only after
    // that.
    App* running = nullptr;
    Builder builder(test_context());
    builder
        .plugin(single_instance_plugin(
            [&](App& app, std::vector<std::string> argv, std::string cwd) {
                // Both later starts arrive here one after the other, each with its arguments and
                // working directory.
                std::lock_guard lock(second.mutex);
                // Once true it stays true, so a single call on the main thread is enough to fail
                // the check.
                second.on_main_thread = second.on_main_thread || app.on_main_thread();
                second.argvs.push_back(std::move(argv));
                second.cwds.push_back(std::move(cwd));
            },
            {"/usr/bin/vesko", "vesko://mcp?status=connected"}))
        .plugin(deep_link_plugin({"/usr/bin/vesko", "vesko://mcp?status=connected"}))
        .plugin(opener_plugin())
        .plugin(clipboard_plugin())
        .plugin(notification_plugin())
        .plugin(process_plugin())
        .invoke_handler([&](App&, Invocation& call) {
            if (call.command == "start_second") {
                // Not answered here: the responder goes along and is resolved when the child ends.
                start_second(*running, call.args["argv"], call.responder);
            } else if (call.command == "clipboard") {
                GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
                if (call.args.contains("text")) {
                    gtk_clipboard_set_text(clipboard, call.args["text"].get<std::string>().c_str(), -1);
                } else {
                    gtk_clipboard_clear(clipboard);
                }
                call.responder->resolve(nullptr);
            } else if (call.command == "file_to_show") {
                call.responder->resolve(file_to_show.string());
            } else if (call.command == "report") {
                // The results are stored before the exit is requested, since the checks read them
                // as soon as the loop returns.
                results = call.args["results"];
                call.responder->resolve(nullptr);
                running->exit(0);
            } else {
                // Tells the framework that the command is not one of the test's own.
                return false;
            }
            return true;
        })
        .setup([&](App& app) -> std::expected<void, std::string> {
            running = &app;
            // Two pixels, red then half-transparent blue.
            GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 2, 1);
            guint8* pixels = gdk_pixbuf_get_pixels(pixbuf);
            // Two pixels of four bytes in a single row make 8 bytes, so the row's padding does not
            // matter and one plain copy fills the image.
            const guint8 values[] = {255, 0, 0, 255, 0, 0, 255, 128};
            std::copy(std::begin(values), std::end(values), pixels);
            gtk_clipboard_set_image(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), pixbuf);
            g_object_unref(pixbuf);
            // Ends the run with 3 where a page that reports ends it with 0, so the two can be told
            // apart by the exit code.
            testing::exit_after(app, 60, 3);  // a page that hangs
            return {};
        });
    int code = builder.run();
    // Restored before the checks, so later tests do not look for programs in the removed
    // directory.
    setenv("PATH", saved_path.c_str(), 1);

    EXPECT_EQ(code, 0);
    // The value stays null unless the page reported. Stopping here avoids a long list of follow-up
    // failures.
    ASSERT_TRUE(results.is_object()) << "the page did not report";
    using J = nlohmann::json;

    // Incoming links: the start link, then the one a later start handed over.
    EXPECT_EQ(results["current"], (J{{"ok", {"vesko://mcp?status=connected"}}}));
    // The event carries the bare list of links. The promise keeps the first event it gets, so this
    // also shows that the later start without a link sent none.
    EXPECT_EQ(results["link"], (J{"vesko://billing?status=Paid"}));
    EXPECT_EQ(results["currentAfter"], (J{{"ok", {"vesko://billing?status=Paid"}}}));

    // Both later starts ended with 0 after handing over their arguments.
    EXPECT_EQ(results["plainSecond"], (J{{"ok", 0}}));
    EXPECT_EQ(results["linkSecond"], (J{{"ok", 0}}));
    {
        std::lock_guard lock(second.mutex);
        // The later start without a link is still handed to the callback; whether there is a link
        // concerns only the deep-link plug-in.
        EXPECT_EQ(second.argvs, (std::vector<std::vector<std::string>>{
                                    {"/usr/bin/vesko"}, {"/usr/bin/vesko", "vesko://billing?status=Paid"}}));
        ASSERT_EQ(second.cwds.size(), 2u);
        // The child was spawned without a directory of its own, so it inherits this one and
        // reports it.
        EXPECT_EQ(second.cwds[0], fs::current_path().string());
        EXPECT_FALSE(second.on_main_thread) << "the callback runs on the session-bus thread";
    }

    // Notifications: escaped on the way to the server; the page's own interface works too.
    EXPECT_EQ(results["granted"], (J{{"ok", true}}));
    EXPECT_EQ(results["request"], (J{{"ok", "granted"}}));
    EXPECT_EQ(results["notify"], (J{{"ok", nullptr}}));
    EXPECT_EQ(results["badNotify"]["err"],
              "invalid args `title` for command `notify`: command notify missing required key title");
    EXPECT_EQ(results["batch"], (J{{"err", "batch is not supported on this platform"}}));
    EXPECT_EQ(results["permission"], "granted");
    EXPECT_EQ(results["requested"], "granted");
    EXPECT_EQ(results["pageNotification"], "show");
    auto shown = server.shown();
    // Exactly two: the call without a title and the batch call never reached the server.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].app, "Plugin Test");
    EXPECT_EQ(shown[0].summary, "&lt;b&gt;Tom &amp; Jerry&lt;/b&gt;");
    EXPECT_EQ(shown[0].body, "a &lt; b &gt; c");
    EXPECT_EQ(shown[1].summary, "From the page");
    EXPECT_EQ(shown[1].body, "through the interface");

    // The opener: its scope, and the clicks its script takes over.
    EXPECT_EQ(results["ftp"], (J{{"err", "url not allowed on the configured scope: ftp://x"}}));
    EXPECT_EQ(results["open"], (J{{"ok", nullptr}}));
    // True means that the plug-in's handler took the click. The ftp link is left alone because of
    // its scheme, the last one because it stays in the same window.
    EXPECT_EQ(results["clicks"], (J{{"web", true}, {"ftp", false}, {"same", false}}));
    std::string opened = read_text(record);
    // Each opening is a process of its own, so the lines are looked for one by one and their order
    // is not assumed.
    EXPECT_NE(opened.find("[https://example.com/asked]\n"), std::string::npos) << opened;
    EXPECT_NE(opened.find("[https://example.com/clicked]\n"), std::string::npos) << opened;
    EXPECT_EQ(opened.find("ftp"), std::string::npos) << opened;
    EXPECT_EQ(opened.find("same-window"), std::string::npos) << opened;

    // The clipboard image, as bytes inside the answer.
    EXPECT_EQ(results["image"], (J{{"width", 2}, {"height", 1}, {"isBytes", true}, {"rgba", {255, 0, 0, 255, 0, 0, 255, 128}}}));
    EXPECT_EQ(results["textClipboard"], (J{{"err", "the clipboard holds no image"}}));
    EXPECT_EQ(results["emptyClipboard"], (J{{"err", "the clipboard is empty"}}));

    // Showing a file: the file manager gets its address.
    EXPECT_EQ(results["reveal"], (J{{"ok", nullptr}}));
    EXPECT_EQ(results["revealRelative"], (J{{"err", "the path is not absolute: relative/file"}}));
    // The space in the file name arrives as %20, and the relative path never reaches the file
    // manager.
    EXPECT_EQ(files.shown(), (std::vector<std::string>{"file://" + (home / "report%20one.txt").string()}));
    // The later start and the web view's own processes may still be writing their last files here.
    for (int tries = 0; tries < 50; ++tries) {
        // This overload reports an error and does not throw. Up to 50 tries 100 ms apart give the
        // other processes about five seconds; files that still remain do not fail the test.
        std::error_code left;
        fs::remove_all(home, left);
        if (!left) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// A later start: it must hand over and exit with 0 during its set-up, before any window exists.
TEST(PluginShell, LaterStart) {
    const char* handed = std::getenv(kChildEnv);
    if (handed == nullptr) GTEST_SKIP() << "run by the test above as a later start";
    // Takes the arguments from the variable, because this process's real ones are those of the
    // test runner.
    auto argv = nlohmann::json::parse(handed).get<std::vector<std::string>>();
    // The same context gives the same identifier, so this start meets the name that the first one
    // already owns.
    Builder builder(test_context());
    builder.plugin(single_instance_plugin([](App&, std::vector<std::string>, std::string) {}, argv))
        .setup([](App&) -> std::expected<void, std::string> { std::_Exit(7); });  // windows exist: wrong
    // The hand-over should end the process with 0 before this returns. Set-up ends it with 7 and
    // getting past the loop with 8, so the first start can tell from the status how far it went.
    builder.run();
    std::_Exit(8);
}

constexpr const char* kRestartEnv = "VESKO_PLUGIN_TEST_RESTART";

// The page asks for a restart: the program ends its loop and starts again with the same
// arguments (so the same test runs again, now seeing that it was restarted) and owning the
// single-instance name again rather than handing over to its former self.
TEST(PluginShell, RestartStartsTheProgramAgain) {
    // Both variables mark a child process of these tests; without the check it could start
    // children of its own.
    if (std::getenv(kChildEnv) != nullptr || std::getenv(kRestartEnv) != nullptr) GTEST_SKIP();
    // The first stage. The child itself changes the value to "restarted" before it asks for the
    // restart.
    gchar** env = g_environ_setenv(g_get_environ(), kRestartEnv, "first", TRUE);
    std::string filter = "--gtest_filter=PluginShell.RestartingStart";
    gchar* args[] = {const_cast<gchar*>("/proc/self/exe"), filter.data(), nullptr};
    gint status = 0;
    GError* error = nullptr;
    gchar* out = nullptr;
    // Waits for the child and collects what it printed, which the checks below show when the
    // status is wrong.
    gboolean ran = g_spawn_sync(nullptr, args, env, G_SPAWN_DEFAULT, nullptr, nullptr, &out, nullptr, &status, &error);
    g_strfreev(env);
    ASSERT_TRUE(ran) << error->message;
    std::string output = out != nullptr ? out : "";
    g_free(out);
    ASSERT_TRUE(WIFEXITED(status)) << output;
    // Status 9 is given only in the set-up of the restarted stage, so it proves that the second
    // run got that far.
    EXPECT_EQ(WEXITSTATUS(status), 9) << output;
}

TEST(PluginShell, RestartingStart) {
    const char* stage = std::getenv(kRestartEnv);
    if (stage == nullptr) GTEST_SKIP() << "run by the test above";
    bool restarted = std::string_view(stage) == "restarted";
    // Must happen before the loop runs. Otherwise the new image would take itself for the first
    // stage and restart again and again.
    setenv(kRestartEnv, "restarted", 1);  // the new image inherits the environment
    Builder builder(test_context(kRestartScript));
    // If the restarted program found its former self still owning the name, it would hand over
    // instead of reaching its set-up. A start that hands over to this one ends it with 10.
    builder.plugin(single_instance_plugin([](App&, std::vector<std::string>, std::string) { std::_Exit(10); }))
        .plugin(process_plugin())
        .setup([restarted](App& app) -> std::expected<void, std::string> {
            if (restarted) std::_Exit(9);  // the restarted program owns the name and got this far
            // Ends the loop with 3 if the page never asks for the restart.
            testing::exit_after(app, 30, 3);
            return {};
        });
    // 3 means the time ran out and 11 that the loop ended some other way; both differ from the 9
    // the parent expects.
    std::_Exit(builder.run() == 3 ? 3 : 11);  // the loop ended without a restart
}

// Without a session bus every start runs as a lone instance.
TEST(PluginShellDeathTest, WithoutASessionBusTheStartRunsAlone) {
    if (std::getenv(kChildEnv) != nullptr) GTEST_SKIP();
    // The block runs in a process of its own, so the broken bus address does not reach the other
    // tests. The 5 passed to the exit in set-up comes back from the loop and becomes the process's
    // status, which shows that the start was neither refused nor ended early.
    EXPECT_EXIT(
        {
            setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
            Builder builder(test_context());
            builder.plugin(single_instance_plugin([](App&, std::vector<std::string>, std::string) {}, {"/x"}))
                .setup([](App& app) -> std::expected<void, std::string> {
                    app.exit(5);
                    return {};
                });
            std::_Exit(builder.run());
        },
        ::testing::ExitedWithCode(5), "");
}

}  // namespace
}  // namespace vesko::fw
