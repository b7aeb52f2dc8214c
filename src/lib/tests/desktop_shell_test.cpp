// Runs under a virtual display and its own session bus: the real GTK settings and the real
// tray indicator library.
#include <gtk/gtk.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "framework/app.hpp"
#include "lib/setup_shell_parts.hpp"
#include "framework/testing/fake_app.hpp"
#include "lib/tray.hpp"
#include "lib/tray_images.hpp"

namespace vesko {
namespace {

namespace fs = std::filesystem;

// Everything runs on the test's thread, which owns GTK here.
struct MainOnlyApp : fw::testing::FakeApp {
    // `trays` is declared below, yet its initializer runs before this body, so a real list is
    // handed over and not an empty pointer.
    MainOnlyApp() { manage(trays); }
    std::shared_ptr<TrayList> trays = std::make_shared<TrayList>();
};

// Runs a program while the main loop keeps serving this process's bus objects; its output.
std::string run_pumping(const std::vector<std::string>& argv) {
    // The pointers borrow the text of `argv`, which outlives the spawn call; the closing null
    // marks the end of the list.
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    GPid pid = 0;
    gint out_fd = -1;
    GError* error = nullptr;
    // The child must not be reaped by GLib itself, since the child watch below depends on
    // collecting its exit.
    if (!g_spawn_async_with_pipes(nullptr, args.data(), nullptr,
                                  static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr,
                                  nullptr, &pid, nullptr, &out_fd, nullptr, &error)) {
        std::string message = error->message;
        g_error_free(error);
        return "spawn failed: " + message;
    }
    bool ended = false;
    // The watch fires from the main context, which the loop below turns until the child has ended.
    // Waiting without turning it would hang: the child calls objects that this same process serves
    // from that context.
    g_child_watch_add(pid, [](GPid, gint, gpointer done) { *static_cast<bool*>(done) = true; }, &ended);
    while (!ended) g_main_context_iteration(nullptr, TRUE);
    g_spawn_close_pid(pid);
    std::string output;
    char buffer[4096];
    for (ssize_t got; (got = ::read(out_fd, buffer, sizeof buffer)) > 0;) output.append(buffer, static_cast<std::size_t>(got));
    ::close(out_fd);
    return output;
}

std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Follows the tray from before it exists to a quit chosen in its menu. The picture files are
// checked on disk, while the icon name and menu are read back over the session bus by a separate
// gdbus process, as a desktop would see them.
TEST(DesktopShell, TheTrayIsBuiltWithItsPictureFilesAndFollowsTheStatus) {
    MainOnlyApp app;
    ASSERT_TRUE(set_tray_status(app, "working")) << "no tray yet: no effect";

    auto built = build_tray(app, shell_tray_menu());
    ASSERT_TRUE(built) << built.error();
    ASSERT_NE(app.trays->find(TRAY_ID), nullptr);

    const fs::path dir = fs::path(std::getenv("XDG_RUNTIME_DIR")) / "vesko_desktop_shell_tests-tray";
    EXPECT_EQ(read(dir / "vesko-tray-idle.png"), std::string(TRAY_ICON_IDLE.begin(), TRAY_ICON_IDLE.end()));
    // Building the tray writes the idle picture alone; the others appear when a status first asks
    // for them.
    EXPECT_FALSE(fs::exists(dir / "vesko-tray-working.png"));

    ASSERT_TRUE(set_tray_status(app, "working"));
    EXPECT_EQ(read(dir / "vesko-tray-working.png"), std::string(TRAY_ICON_WORKING.begin(), TRAY_ICON_WORKING.end()));
    ASSERT_TRUE(set_tray_status(app, "needs-you"));
    EXPECT_TRUE(fs::exists(dir / "vesko-tray-needs-you.png"));
    ASSERT_TRUE(set_tray_status(app, "whatever"));
    while (gtk_events_pending()) gtk_main_iteration();

    // GLib shares one session connection per process, so its unique name is also the address at
    // which the tray's objects answer.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_NE(bus, nullptr);
    const std::string me = g_dbus_connection_get_unique_name(bus);
    const std::string item = "/org/ayatana/NotificationItem/vesko_tray";
    const auto call = [&](const std::string& path, const std::string& method, std::vector<std::string> args) {
        std::vector<std::string> argv{"gdbus", "call", "--session", "--dest", me, "--object-path", path, "--method", method};
        argv.emplace_back("--");  // a "-1" among the arguments is not an option
        argv.insert(argv.end(), args.begin(), args.end());
        return run_pumping(argv);
    };

    // The unknown status before this put the idle picture back, so the name read from the bus can
    // only come from this change.
    ASSERT_TRUE(set_tray_status(app, "working"));
    EXPECT_NE(call(item, "org.freedesktop.DBus.Properties.Get", {"org.kde.StatusNotifierItem", "IconName"})
                  .find("'vesko-tray-working'"),
              std::string::npos);

    // The desktop's view of the menu: "Open Vesko" above "Quit Vesko"; choosing quit ends with 0.
    const std::string layout = call(item + "/Menu", "com.canonical.dbusmenu.GetLayout", {"0", "-1", "[]"});
    const std::size_t open = layout.find("'Open Vesko'");
    const std::size_t quit = layout.find("'Quit Vesko'");
    ASSERT_NE(open, std::string::npos) << layout;
    ASSERT_NE(quit, std::string::npos) << layout;
    EXPECT_LT(open, quit);
    // In the printed reply each item opens with "<(" and its number, so the last such mark before
    // the label belongs to the quit item. From "<(3, {" stoi would read 3 and stop at the comma.
    const std::size_t item_start = layout.rfind("<(", quit);
    ASSERT_NE(item_start, std::string::npos) << layout;
    const std::string quit_id = std::to_string(std::stoi(layout.substr(item_start + 2)));
    EXPECT_TRUE(app.exit_codes.empty());
    // The event carries the item's number, its type, a data value that is a dummy here, and a
    // timestamp.
    call(item + "/Menu", "com.canonical.dbusmenu.Event", {quit_id, "clicked", "<0>", "0"});
    // The click may be acted on after its reply has been sent, so the loop gets up to 100 more
    // turns. They do not block, so a click that has no effect fails the check below instead of
    // hanging.
    for (int i = 0; i < 100 && app.exit_codes.empty(); ++i) g_main_context_iteration(nullptr, FALSE);
    EXPECT_EQ(app.exit_codes, std::vector<int>{0});
    g_object_unref(bus);
}

TEST(DesktopShell, PicturesThatCannotBeWrittenStartWithoutATrayAndSayItInOneLine) {
    // A plain file where the tray's picture folder would be: nothing can be written there.
    char pattern[] = "/tmp/vesko-desktop-blocked-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path blocked = fs::path(pattern) / "vesko_desktop_shell_tests-tray";
    std::ofstream(blocked) << "not a folder";
    // Copied into a string because the pointer from getenv may stop being valid once setenv
    // changes the variable.
    const std::string runtime = std::getenv("XDG_RUNTIME_DIR");
    ::setenv("XDG_RUNTIME_DIR", pattern, 1);

    MainOnlyApp app;
    std::ostringstream warnings;
    auto built = build_tray(app, shell_tray_menu(), warnings);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    // The variable is restored and the folder removed before the first assertion, because a
    // failing ASSERT returns at once and would leave later tests with a blocked runtime directory.
    fs::remove_all(pattern);

    // A tray that cannot be shown counts as success for the caller: the reason goes to the
    // warnings and no icon is put in the list.
    ASSERT_TRUE(built) << built.error();
    EXPECT_EQ(app.trays->find(TRAY_ID), nullptr);
    const std::string line = warnings.str();
    EXPECT_TRUE(line.starts_with("vesko_desktop_shell_tests: could not show the tray icon: ")) << line;
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
    EXPECT_TRUE(line.ends_with("\n")) << line;
    // The page's status changes then succeed without effect.
    EXPECT_TRUE(set_tray_status(app, "working"));
}

TEST(DesktopShell, TheTitleBarLayoutGainsTheMissingButtonsInThisProcessOnly) {
    GtkSettings* settings = gtk_settings_get_default();
    ASSERT_NE(settings, nullptr);
    const auto layout = [&] {
        gchar* value = nullptr;
        g_object_get(settings, "gtk-decoration-layout", &value, nullptr);
        std::string text = value ? value : "";
        g_free(value);
        return text;
    };
    // Lacks two buttons, so it is rewritten; the second layout below names all three and must come
    // back with its odd spacing untouched.
    g_object_set(settings, "gtk-decoration-layout", "menu:close", nullptr);
    fix_decoration_layout();
    EXPECT_EQ(layout(), "menu:minimize,maximize,close");

    g_object_set(settings, "gtk-decoration-layout", "close , minimize, maximize:", nullptr);
    fix_decoration_layout();
    EXPECT_EQ(layout(), "close , minimize, maximize:");
}

}  // namespace
}  // namespace vesko

int main(int argc, char** argv) {
    // A runtime directory of this test's own, set before any thread exists.
    char pattern[] = "/tmp/vesko-desktop-run-XXXXXX";
    // mkdtemp writes the final name over the X's, so from here on `pattern` is the path of the new
    // directory.
    if (!::mkdtemp(pattern)) return 1;
    ::setenv("XDG_RUNTIME_DIR", pattern, 1);
    // Unlike gtk_init, this returns false without a display, which leaves room for a message and
    // an exit code.
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    ::testing::InitGoogleTest(&argc, argv);
    // The result is held back so that the directory can be removed after the last test.
    const int result = RUN_ALL_TESTS();
    std::filesystem::remove_all(pattern);
    return result;
}
