/*
 * Checks a link and hands it to the desktop through the first opener program that takes it.
 * `open_external` refuses bad links on the calling thread and queues the rest for the blocking
 * pool, because watching an opener sleeps between checks. There `launch_opener` builds one cleaned
 * environment and tries the openers in order: each is looked up on that environment's PATH,
 * spawned and polled until it exits or the watch ends. A started child has to be collected with
 * `waitpid`, either here or in the detached reaper thread.
 */
#include "open/open.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>

#include "base/file_mask.hpp"
#include "base/mail_link.hpp"
#include "base/strings.hpp"
#include "base/url.hpp"
#include "framework/app.hpp"
#include "framework/task_runtime.hpp"

extern char** environ;

namespace vesko::open {
namespace {

using base::str_cat;

constexpr std::string_view ORIG_SUFFIX = "_ORIG";

// The operating system's words for an error number, with the number.
std::string os_error(int error) {
    char buffer[256];
    // This form of `strerror_r` returns the text, which need not be in `buffer`, so only the
    // returned pointer is used.
    const char* text = strerror_r(error, buffer, sizeof buffer);
    return str_cat(text, " (os error ", error, ")");
}

bool is_image_name(std::string_view name) {
    return std::find(IMAGE_ENV_NAMES.begin(), IMAGE_ENV_NAMES.end(), name) != IMAGE_ENV_NAMES.end();
}

const std::string* find_value(const EnvList& env, std::string_view name) {
    for (const auto& [key, value] : env)
        if (key == name) return &value;
    return nullptr;
}

// A path list without the entries that lie inside the image; none when nothing is left.
std::optional<std::string> outside_entries(std::string_view list, std::string_view appdir) {
    std::string kept;
    bool any = false;
    for (std::string_view entry : base::split(list, ':')) {
        // An empty entry in a search path stands for the current directory; it goes too.
        if (entry.empty() || entry == appdir) continue;
        // The slash after the prefix keeps neighbours: with `/tmp/img`, `/tmp/img/bin` is dropped
        // but `/tmp/img-other/bin` stays.
        if (entry.size() > appdir.size() && entry.starts_with(appdir) && entry[appdir.size()] == '/') continue;
        if (any) kept += ':';
        kept += entry;
        any = true;
    }
    if (!any) return std::nullopt;
    return kept;
}

// How a child ended, in the words the page sees after "exited with ".
std::string describe_status(int status) {
    if (WIFEXITED(status)) return str_cat("exit status: ", WEXITSTATUS(status));
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        std::string text = str_cat("signal: ", signal);
        // The name is null for a number without one; signal 9 gives `signal: 9 (SIGKILL)`.
        if (const char* name = sigabbrev_np(signal)) text += str_cat(" (SIG", std::string_view(name), ")");
        if (WCOREDUMP(status)) text += " (core dumped)";
        return text;
    }
    return str_cat("wait status: ", status);
}

// The executable file for `program` on the list of directories `path`, the way the shell's
// own command search finds it. The error is an error number.
std::expected<std::string, int> find_program(std::string_view program, std::string_view path) {
    if (program.find('/') != std::string_view::npos) return std::string(program);
    int error = ENOENT;
    for (std::string_view dir : base::split(path, ':')) {
        std::string candidate = str_cat(dir.empty() ? std::string_view(".") : dir, "/", program);
        struct stat info {};
        if (::stat(candidate.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        // A file that can't be run doesn't end the search; it only changes the final error, should
        // no later directory have a usable one.
        error = EACCES;
    }
    return std::unexpected(error);
}

// Owns what posix_spawn needs and releases them on every path.
class SpawnPlan {
public:
    SpawnPlan() {
        posix_spawn_file_actions_init(&actions_);
        posix_spawnattr_init(&attributes_);
    }
    SpawnPlan(const SpawnPlan&) = delete;
    SpawnPlan& operator=(const SpawnPlan&) = delete;
    ~SpawnPlan() {
        posix_spawn_file_actions_destroy(&actions_);
        posix_spawnattr_destroy(&attributes_);
    }

    // Standard streams on the null device, the working directory, default signal handling.
    int prepare(const std::optional<std::string>& working_dir) {
        for (int fd : {0, 1, 2}) {
            const int flags = fd == 0 ? O_RDONLY : O_WRONLY;
            if (int e = posix_spawn_file_actions_addopen(&actions_, fd, "/dev/null", flags, 0)) return e;
        }
        if (working_dir) {
            if (int e = posix_spawn_file_actions_addchdir_np(&actions_, working_dir->c_str())) return e;
        }
        // Ignored signals and the blocked mask survive an exec, so without a reset the opener
        // would start with the shell's.
        sigset_t all;
        sigfillset(&all);
        sigset_t none;
        sigemptyset(&none);
        if (int e = posix_spawnattr_setsigdefault(&attributes_, &all)) return e;
        if (int e = posix_spawnattr_setsigmask(&attributes_, &none)) return e;
        // The two sets above take effect only with these flags.
        return posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    }

    int spawn(pid_t& pid, const std::string& file, const std::vector<std::string>& argv, const EnvList& env) {
        std::vector<char*> args;
        for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        std::vector<std::string> entries;
        entries.reserve(env.size());
        for (const auto& [name, value] : env) entries.push_back(str_cat(name, "=", value));
        std::vector<char*> envp;
        // Taken only after `entries` is full, since a growing vector moves its strings and could
        // leave earlier pointers dangling.
        for (std::string& entry : entries) envp.push_back(entry.data());
        envp.push_back(nullptr);
        int failed = 0;
        // The user's program gets the user's file-mode mask, not the shell's private one.
        base::with_started_file_mask(
            [&] { failed = posix_spawn(&pid, file.c_str(), &actions_, &attributes_, args.data(), envp.data()); });
        return failed;
    }

private:
    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attributes_;
};

// A child still running after the watch is waited for elsewhere, so that it leaves no zombie
// behind and is not killed either.
void reap_later(pid_t pid) {
    // The detached thread holds only a copied pid and no state of the caller, so it may outlive
    // the launch.
    fw::start_thread("vesko-reaper", [pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

// Starts one opener and watches it. The error is the reason alone, without the opener's name.
std::expected<void, std::string> run_opener(const LinkOpener& opener, std::string_view link,
                                            const LaunchSetup& setup) {
    const std::string* path = find_value(setup.env, "PATH");
    // The search uses the opener's own PATH, not the shell's, so directories that the cleaning
    // removed are not searched.
    auto file = find_program(opener.program, path ? std::string_view(*path) : std::string_view("/bin:/usr/bin"));
    if (!file) return std::unexpected(os_error(file.error()));

    std::vector<std::string> argv{std::string(opener.program)};
    if (!opener.fixed_argument.empty()) argv.emplace_back(opener.fixed_argument);
    // The link is one argument with no shell in between, so spaces or `;` in it need no quoting.
    // For the second opener the list is `gio`, `open`, link.
    argv.emplace_back(link);

    SpawnPlan plan;
    if (int e = plan.prepare(setup.working_dir)) return std::unexpected(os_error(e));
    pid_t pid = 0;
    if (int e = plan.spawn(pid, *file, argv, setup.env)) return std::unexpected(os_error(e));

    const auto started = std::chrono::steady_clock::now();
    for (;;) {
        // The time is checked before the child, so one that ends during the last pause counts as
        // opened whatever its status. With 3000 ms and pauses of 50 ms there are at most about 60
        // checks.
        if (std::chrono::steady_clock::now() - started >= setup.wait) {
            reap_later(pid);
            return {};
        }
        int status = 0;
        const pid_t ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == pid) {
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
            return std::unexpected(str_cat("exited with ", describe_status(status)));
        }
        if (ended < 0) {
            if (errno == EINTR) continue;
            // Copied first, because starting the reaper may change `errno`.
            const int error = errno;
            reap_later(pid);
            return std::unexpected(os_error(error));
        }
        std::this_thread::sleep_for(setup.poll);
    }
}

}  // namespace

std::expected<std::string, std::string> checked_link(std::string_view url) {
    auto parsed = base::parse_url(base::trim(url));
    if (!parsed) return std::unexpected(str_cat("Not a link: ", url));
    const std::string& scheme = parsed->scheme();
    const bool web = scheme == "http" || scheme == "https";
    if (web && parsed->has_host() && !parsed->hostname().empty()) return parsed->href();
    if (scheme == "mailto") return base::without_mail_attachments(std::move(*parsed)).href();
    return std::unexpected(str_cat("Links starting with ", scheme, ": can't be opened"));
}

void open_external(fw::App& app, std::string_view url, OpenDone done) {
    auto link = checked_link(url);
    if (!link) return done(std::unexpected(std::move(link.error())));
    // The task owns its link, since `url` is only a view and its text may be gone when the pool
    // gets to it.
    app.spawn_blocking([link = std::move(*link), done = std::move(done)] { done(launch_opener(link)); });
}

void open_external(fw::App& app, fw::Invocation& call) {
    auto url = fw::string_arg(call, "url");
    if (!url) return call.responder->reject(url.error());
    // Keeps the responder and not `call`, because the answer can come from the pool after this
    // function has returned.
    open_external(app, *url, [responder = call.responder](std::expected<void, std::string> outcome) {
        if (outcome) {
            responder->resolve(nullptr);
        } else {
            responder->reject(std::move(outcome.error()));
        }
    });
}

LaunchSetup LaunchSetup::from_process() {
    LaunchSetup setup;
    setup.env = clean_child_environment();
    if (const char* home = std::getenv("HOME")) setup.working_dir = home;
    return setup;
}

std::expected<void, std::string> launch_opener(std::string_view link) {
    return launch_opener(link, LaunchSetup::from_process());
}

std::expected<void, std::string> launch_opener(std::string_view link, const LaunchSetup& setup) {
    std::string message;
    for (const LinkOpener& opener : LINK_OPENERS) {
        auto outcome = run_opener(opener, link, setup);
        if (outcome) return {};
        std::string name(opener.program);
        if (!opener.fixed_argument.empty()) name += str_cat(" ", opener.fixed_argument);
        // Overwritten on each failure, so only the last opener's reason is left at the end.
        message = str_cat(name, ": ", outcome.error());
    }
    return std::unexpected(std::move(message));
}

EnvList process_environment() {
    EnvList env;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        // Only the first `=` splits: `ODD=a b=c` gives the value `a b=c`. Entries without one are
        // left out.
        const std::size_t equals = text.find('=');
        if (equals == std::string_view::npos) continue;
        env.emplace_back(text.substr(0, equals), text.substr(equals + 1));
    }
    return env;
}

EnvList clean_child_environment() { return clean_child_environment(process_environment()); }

EnvList clean_child_environment(const EnvList& env) {
    const std::string* appdir_value = find_value(env, "APPDIR");
    if (!appdir_value) return env;
    // Trailing slashes must go, or `/tmp/img//` would not match an entry like `/tmp/img/usr/bin`.
    std::string_view appdir(*appdir_value);
    while (!appdir.empty() && appdir.back() == '/') appdir.remove_suffix(1);
    if (appdir.empty()) return env;

    EnvList cleaned;
    for (const auto& [name, value] : env) {
        if (name.ends_with(ORIG_SUFFIX)) continue;
        // A saved value outranks the rules below, even for a variable that has no tie to the
        // image. An empty one means the variable is dropped.
        if (const std::string* saved = find_value(env, str_cat(name, ORIG_SUFFIX))) {
            if (!saved->empty()) cleaned.emplace_back(name, *saved);
        } else if (is_image_name(name)) {
            // These four describe the image itself and go in any case. The other names are kept or
            // dropped whole, not entry by entry: `/opt/gtk` in GTK_PATH stays.
            const bool own = name == "APPDIR" || name == "APPIMAGE" || name == "ARGV0" || name == "OWD";
            if (!own && !value.empty() && value.find(appdir) == std::string::npos) cleaned.emplace_back(name, value);
        } else if (value.find(appdir) != std::string::npos) {
            // The substring test only selects candidates; the exact comparison is in
            // `outside_entries`. A list with nothing left removes the variable, since an empty one
            // could mean the current directory.
            if (auto kept = outside_entries(value, appdir)) cleaned.emplace_back(name, std::move(*kept));
        } else {
            cleaned.emplace_back(name, value);
        }
    }
    // A saved value whose variable the image's start script removed is given back.
    for (const auto& [name, value] : env) {
        if (!name.ends_with(ORIG_SUFFIX) || value.empty()) continue;
        std::string_view base_name = std::string_view(name).substr(0, name.size() - ORIG_SUFFIX.size());
        // Variables still present were settled in the first pass; adding them here would make
        // duplicates. Restored ones land at the end of the list.
        if (base_name.empty() || find_value(env, base_name)) continue;
        cleaned.emplace_back(base_name, value);
    }
    return cleaned;
}

}  // namespace vesko::open
