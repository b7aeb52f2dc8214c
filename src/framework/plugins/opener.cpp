/*
 * Hands links to the desktop's own programs and asks the file manager to show files, at the page's
 * request. A clicked link travels from the injected page script to the plug-in's handler, is
 * matched against the scope there, and goes to the launcher in its re-serialised form. Paths to
 * reveal are checked first, then sent over the session bus to the file manager, with the desktop
 * portal as the fallback. Launching and bus calls can block for seconds, so they run as blocking
 * tasks that answer through a responder copied out of the call.
 */
#include "framework/plugins/opener.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

#include <gio/gio.h>
#include <gio/gunixfdlist.h>

#include "base/file_mask.hpp"
#include "base/mail_link.hpp"
#include "base/strings.hpp"
#include "base/url.hpp"
#include "base/url_pattern.hpp"
#include "framework/plugins/session_bus.hpp"
#include "framework/task_runtime.hpp"
#include "framework/text.hpp"

extern char** environ;

namespace vesko::fw {

// An empty pattern list refuses every URL, because success is returned only from inside the loop.
std::expected<std::string, std::string> opener_scope_check(std::span<const std::string> patterns,
                                                          std::string_view url) {
    auto refused = [&] { return std::unexpected(fill("url not allowed on the configured scope: {}", url)); };
    auto parsed = base::parse_url(url);
    if (!parsed) return refused();
    for (const auto& text : patterns) {
        auto pattern = base::UrlPattern::parse(text);
        // A pattern that does not parse is skipped and admits nothing. The result is written out
        // from the parsed URL, not copied from the input, so the text that gets opened is the one
        // that was matched, after it went through without_mail_attachments. Moving out of parsed
        // is fine here because the function returns at once.
        if (pattern && pattern->matches(*parsed)) return base::without_mail_attachments(std::move(*parsed)).href();
    }
    return refused();
}

// The URL is one whole element of each list, so its spaces or shell characters are never split or
// interpreted. launch_first tries the lists in this order.
std::vector<std::vector<std::string>> opener_commands(std::string_view url) {
    return {{"xdg-open", std::string(url)}, {"gio", "open", std::string(url)}};
}

namespace {

// Keeps the URL out of error texts: {"xdg-open", url} has two elements and gives "xdg-open", while
// {"gio", "open", url} has three and gives "gio open".
std::string command_label(const std::vector<std::string>& argv) {
    // "gio open" names the program and its sub-command, as a user would type it.
    if (argv.size() > 2) return argv[0] + " " + argv[1];
    return argv.empty() ? std::string("(nothing)") : argv[0];
}

// Starts one program and polls it until it ends or patience runs out. Exit code 0 and still
// running at the deadline both count as success; a failed start, another exit code or a signal
// gives the reason as text.
std::expected<void, std::string> launch_one(const std::vector<std::string>& command,
                                            std::chrono::milliseconds patience) {
    std::vector<char*> argv;
    // posix_spawnp wants mutable char pointers, so they point into this copy. It must stay
    // unchanged and alive until the spawn call has returned.
    std::vector<std::string> copy = command;
    for (auto& argument : copy) argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child reads end-of-file instead of sharing the application's standard input; its output
    // and error streams are inherited.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    int failed = 0;
    // The user's program gets the user's file-mode mask, not the shell's private one.
    base::with_started_file_mask([&] { failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ); });
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number instead of setting errno, so failed is what gets
    // compared and translated.
    if (failed == ENOENT) return std::unexpected("not found");
    if (failed != 0) return std::unexpected(std::strerror(failed));

    auto deadline = std::chrono::steady_clock::now() + patience;
    while (true) {
        int status = 0;
        // With WNOHANG the call returns 0 while the child is still running, which falls through to
        // the deadline check below.
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
            if (WIFEXITED(status)) return std::unexpected(fill("exited with {}", WEXITSTATUS(status)));
            return std::unexpected(fill("ended by signal {}", WTERMSIG(status)));
        }
        // An interrupted wait is no failure: it goes on to the deadline check and is tried again
        // after the pause.
        if (done < 0 && errno != EINTR) return std::unexpected(std::strerror(errno));
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Still busy (a browser that was not running yet): it has the link; reap it when it ends.
    start_thread("vesko-reaper", [pid] {
        int status = 0;
        // Blocks until the child ends, so that it does not stay behind as a zombie. Only an
        // interrupted wait is repeated; any other error ends the thread.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return {};
}

}  // namespace

// Stops at the first success, so later commands are not started. With no commands at all the error
// is an empty text.
std::expected<void, std::string> launch_first(const std::vector<std::vector<std::string>>& commands,
                                              std::chrono::milliseconds patience) {
    std::string reasons;
    for (const auto& command : commands) {
        auto launched = launch_one(command, patience);
        if (launched) return {};
        if (!reasons.empty()) reasons += "; ";
        reasons += command_label(command) + ": " + launched.error();
    }
    return std::unexpected(reasons);
}

// The listener sits on the window in the bubbling phase, so page handlers on inner elements run
// first and a click they cancelled is left alone. The first entry of composedPath finds the real
// start inside an open shadow tree, where event.target would only name the host. preventDefault
// comes after the last check, so links that are not taken over keep their normal behaviour. The
// protocol list is only a first filter; open_url still applies the scope.
std::string opener_click_script() {
    return R"JS((function () {
  var shell = window.__VESKO_SHELL__;
  if (!shell) return;
  var opened = ['http:', 'https:', 'mailto:', 'tel:'];
  window.addEventListener('click', function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    var start = event.composedPath ? event.composedPath()[0] : event.target;
    if (!(start instanceof Element)) start = event.target instanceof Element ? event.target : null;
    if (!start) return;
    var link = start.closest('a[href], area[href]');
    if (!link || !link.href) return;
    var newContext = link.target === '_blank' || event.ctrlKey || event.shiftKey;
    if (!newContext) return;
    var url;
    try { url = new URL(link.href, document.baseURI); } catch (error) { return; }
    if (opened.indexOf(url.protocol) < 0) return;
    event.preventDefault();
    shell.invoke('plugin:opener|open_url', { url: url.href }).catch(function (error) { console.error(error); });
  });
})();
)JS";
}

namespace {

// Applies to each command separately: if xdg-open fails just before 3 seconds, gio gets its own 3,
// so the page may wait about 6 seconds for an answer.
constexpr auto kOpenerPatience = std::chrono::seconds(3);
// Limit for one bus call. reveal makes up to two of them, so these calls can take about 10 seconds
// together.
constexpr int kBusTimeoutMs = 5000;

// The paths of reveal_item_in_dir: `path` (one) or `paths` (a list), each absolute and present.
std::expected<std::vector<std::string>, std::string> reveal_paths(const Invocation& call) {
    auto bad = [&](const std::string& key, const std::string& reason) {
        return std::unexpected(fill("invalid args `{}` for command `{}`: {}", key, call.command, reason));
    };
    std::vector<std::string> paths;
    if (!call.args.is_object()) return bad("path", "command reveal_item_in_dir missing required key path");
    // A path that is present and not null wins, and paths is then not looked at. A null path
    // counts as absent.
    if (auto one = call.args.find("path"); one != call.args.end() && !one->is_null()) {
        if (!one->is_string()) return bad("path", fill("type must be string, but is {}", one->type_name()));
        paths.push_back(one->get<std::string>());
    } else if (auto many = call.args.find("paths"); many != call.args.end() && many->is_array()) {
        for (const auto& item : *many) {
            if (!item.is_string()) return bad("paths", "every path must be a string");
            paths.push_back(item.get<std::string>());
        }
    }
    // Also reached when paths is an empty list or not a list at all.
    if (paths.empty()) return bad("path", "command reveal_item_in_dir missing required key path");
    // The whole list is checked before it is returned, so one bad entry refuses the request and
    // nothing is shown.
    for (const auto& path : paths) {
        if (!std::filesystem::path(path).is_absolute()) return std::unexpected(fill("the path is not absolute: {}", path));
        std::error_code error;
        // The overload with an error code does not throw. A lookup that fails, for example in a
        // directory that may not be searched, is reported as a missing path.
        if (!std::filesystem::exists(path, error)) return std::unexpected(fill("the path does not exist: {}", path));
    }
    return paths;
}

std::expected<void, std::string> show_with_file_manager(GDBusConnection* bus, const std::vector<std::string>& paths) {
    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
    for (const auto& path : paths) {
        gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
        if (uri == nullptr) {
            // On this early return g_variant_new never takes over the builder, so its contents
            // have to be released here.
            g_variant_builder_clear(&uris);
            return std::unexpected(fill("the path cannot be given as an address: {}", path));
        }
        // The builder copies the string, which is why uri can be freed right after.
        g_variant_builder_add(&uris, "s", uri);
        g_free(uri);
    }
    GError* error = nullptr;
    // g_variant_new empties the builder into the message, and the call takes over the floating
    // parameters, so neither needs freeing. The empty last string is the startup id.
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                  "org.freedesktop.FileManager1", "ShowItems",
                                                  g_variant_new("(ass)", &uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE,
                                                  kBusTimeoutMs, nullptr, &error);
    if (reply == nullptr) return std::unexpected(take_message(error));
    g_variant_unref(reply);
    return {};
}

// The portal opens the folder that holds the file and, where it can, selects the file.
std::expected<void, std::string> show_with_portal(GDBusConnection* bus, const std::string& path) {
    // O_PATH gives a handle to the file without needing read permission on it, and O_CLOEXEC keeps
    // it out of programs started meanwhile.
    int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) return std::unexpected(std::strerror(errno));
    GUnixFDList* fds = g_unix_fd_list_new_from_array(&fd, 1);  // takes the descriptor
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
    GError* error = nullptr;
    // The "h" value 0 is not a descriptor but an index into fds, whose only entry is the file. The
    // empty string stands for no parent window.
    GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
        bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", "org.freedesktop.portal.OpenURI",
        "OpenDirectory", g_variant_new("(sha{sv})", "", 0, &options), nullptr, G_DBUS_CALL_FLAGS_NONE, kBusTimeoutMs,
        fds, nullptr, nullptr, &error);
    // Closes the descriptor too, whether or not the call succeeded.
    g_object_unref(fds);
    if (reply == nullptr) return std::unexpected(take_message(error));
    g_variant_unref(reply);
    return {};
}

// The portal is tried only after the file manager call failed, and it gets just the first path,
// since its call takes one file. paths must therefore not be empty, which reveal_paths ensures. If
// both fail, the error holds both reasons.
std::expected<void, std::string> reveal(const std::vector<std::string>& paths) {
    auto reached = session_bus();
    if (!reached) return std::unexpected(reached.error());
    GDBusConnection* bus = *reached;
    auto shown = show_with_file_manager(bus, paths);
    if (!shown) {
        auto portal = show_with_portal(bus, paths.front());
        if (!portal) shown = std::unexpected(fill("file manager: {}; desktop portal: {}", shown.error(), portal.error()));
        else shown = {};
    }
    // session_bus handed over a reference, and both outcomes above pass through here to drop it.
    g_object_unref(bus);
    return shown;
}

// handle returns true for a command it has answered or will answer, refusals included, and false
// for an unknown one. Arguments are checked before a task is queued, so bad input is refused
// straight away.
class OpenerPlugin final : public Plugin {
public:
    std::string_view name() const override { return "opener"; }
    std::string init_script() const override { return opener_click_script(); }

    bool handle(App& app, Invocation& call) override {
        // The tasks below may run after handle has returned, so they capture this copy and their
        // own strings, never a reference to call.
        auto responder = call.responder;
        if (call.command == "open_url") {
            auto url = string_arg(call, "url");
            if (!url) return responder->reject(url.error()), true;
            if (auto with = call.args.find("with"); with != call.args.end() && !with->is_null())
                return responder->reject("opening with a chosen program is not supported on this platform"), true;
            // Stands in when the permission set has no opener entry; opener_scope_check then
            // refuses every URL.
            static const std::vector<std::string> kNoScope;
            const auto& scopes = app.context().permissions.plugin_scopes;
            auto scope = scopes.find("opener");
            auto allowed = opener_scope_check(scope == scopes.end() ? kNoScope : scope->second, *url);
            if (!allowed) return responder->reject(allowed.error()), true;
            // target is the text returned by the scope check, not the page's original string.
            app.spawn_blocking([responder, target = *allowed] {
                auto launched = launch_first(opener_commands(target), kOpenerPatience);
                if (launched) {
                    responder->resolve(nullptr);
                } else {
                    responder->reject(fill("failed to open {}: {}", target, launched.error()));
                }
            });
            return true;
        }
        if (call.command == "reveal_item_in_dir") {
            auto paths = reveal_paths(call);
            if (!paths) return responder->reject(paths.error()), true;
            app.spawn_blocking([responder, paths = std::move(*paths)] {
                auto shown = reveal(paths);
                shown ? responder->resolve(nullptr) : responder->reject(fill("failed to reveal the file: {}", shown.error()));
            });
            return true;
        }
        return false;
    }
};

}  // namespace

std::unique_ptr<Plugin> opener_plugin() { return std::make_unique<OpenerPlugin>(); }

}  // namespace vesko::fw
