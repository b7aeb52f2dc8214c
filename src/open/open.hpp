// Opening links outside the program: the link rule of `open_external`, the start of the
// desktop's link opener, and the environment a started opener gets.
#pragma once

#include <array>
#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesko::fw {
class App;
struct Invocation;
}  // namespace vesko::fw

namespace vesko::open {

// An ordered list of environment variables, as the process holds them.
using EnvList = std::vector<std::pair<std::string, std::string>>;

// One way of handing a link to the desktop: the program, an optional fixed argument placed
// before the link ("" for none).
struct LinkOpener {
    std::string_view program;
    std::string_view fixed_argument;
};

// Tried in this order; the first one that opens the link ends the search.
inline constexpr std::array<LinkOpener, 2> LINK_OPENERS{{
    {"xdg-open", ""},
    {"gio", "open"},
}};

// The longest time a started opener is watched; one still running then counts as a success.
inline constexpr std::chrono::milliseconds OPENER_WAIT{3000};
// The pause between two checks of a started opener.
inline constexpr std::chrono::milliseconds OPENER_POLL{50};

// Variables that the portable image and its runtime set for the program itself. They must not
// leak into a program the shell starts, or that program would load the image's libraries.
inline constexpr std::array<std::string_view, 29> IMAGE_ENV_NAMES{
    "APPDIR",
    "APPIMAGE",
    "ARGV0",
    "OWD",
    "LD_PRELOAD",
    "GDK_PIXBUF_MODULE_FILE",
    "GDK_PIXBUF_MODULEDIR",
    "GIO_MODULE_DIR",
    "GIO_EXTRA_MODULES",
    "GSETTINGS_SCHEMA_DIR",
    "GTK_PATH",
    "GTK_EXE_PREFIX",
    "GTK_DATA_PREFIX",
    "GTK_IM_MODULE_FILE",
    "GST_PLUGIN_PATH",
    "GST_PLUGIN_PATH_1_0",
    "GST_PLUGIN_SYSTEM_PATH",
    "GST_PLUGIN_SYSTEM_PATH_1_0",
    "GST_PLUGIN_SCANNER",
    "GST_PLUGIN_SCANNER_1_0",
    "GST_REGISTRY",
    "GST_REGISTRY_1_0",
    "PYTHONHOME",
    "PYTHONPATH",
    "PERLLIB",
    "PERL5LIB",
    "QT_PLUGIN_PATH",
    "WEBKIT_EXEC_PATH",
    "WEBKIT_INJECTED_BUNDLE_PATH",
};

// The link rule: white space at both ends is dropped, the rest must parse as a URL; http and
// https links need a non-empty host, mailto links are always allowed, every other scheme is
// refused. The result is the parser's normalised form of the link (a mail link without the
// fields that would attach files), or the text for the page.
std::expected<std::string, std::string> checked_link(std::string_view url);

// The page's command: checks the link, then runs `launch_opener` in the application's pool for
// blocking work and reports its outcome through `done` (called once, from that pool's thread,
// or at once when the link is refused).
using OpenDone = std::function<void(std::expected<void, std::string>)>;
void open_external(fw::App& app, std::string_view url, OpenDone done);
// The same for one page call: reads its `url` argument and answers null or the error text.
void open_external(fw::App& app, fw::Invocation& call);

// What a start of an opener depends on besides the link. `from_process` reads it all from the
// running process.
struct LaunchSetup {
    EnvList env;                              // exactly the opener's environment
    std::optional<std::string> working_dir;   // none: the shell's own
    std::chrono::milliseconds wait = OPENER_WAIT;
    std::chrono::milliseconds poll = OPENER_POLL;

    static LaunchSetup from_process();
};

// Starts the openers of LINK_OPENERS in turn with the link until one succeeds. The program is
// looked up on the PATH of `setup.env`, started without a shell, its standard streams on the
// null device. The error is the last opener's "{program}: {reason}".
std::expected<void, std::string> launch_opener(std::string_view link);
std::expected<void, std::string> launch_opener(std::string_view link, const LaunchSetup& setup);

// The process environment in its own order.
EnvList process_environment();

// The environment for a started program. Outside a portable image (no APPDIR, or one that is
// only slashes) it is `env` unchanged; inside one, the image's variables are dropped or given
// back their saved "_ORIG" values, and path lists lose their entries inside the image.
EnvList clean_child_environment();
EnvList clean_child_environment(const EnvList& env);

}  // namespace vesko::open
