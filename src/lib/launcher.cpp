/*
 * Adds the program to the desktop's application menu when it was started from a portable image.
 * The entry point takes a snapshot of three environment variables, derives a stem from the running
 * executable and hands both to the overload that does the work. That one picks the data directory,
 * then writes the icon and after it the desktop entry naming that icon. Both writes go through
 * write_if_changed, so a start with nothing new only reads. Errors travel up as text in
 * std::expected and end as one warning line.
 */
#include "lib/launcher.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <system_error>
#include <vector>

#include "base/strings.hpp"
#include "base/unicode.hpp"
#include "lib/tray_images.hpp"

namespace vesko {
namespace {

using base::str_cat;

// The GNU strerror_r returns the text and may leave the buffer untouched, so only the returned
// pointer is used.
std::string os_error(int error) {
    char buffer[256];
    const char* text = strerror_r(error, buffer, sizeof buffer);
    return str_cat(text, " (os error ", error, ")");
}

// Text with every ill-formed UTF-8 sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes) { return base::encode_utf8(base::decode_utf8(bytes)); }

std::optional<std::string> getenv_opt(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

// Failing to open or read gives none, which write_if_changed treats like differing content, so a
// missing file and an unreadable one both lead to a write attempt.
std::optional<std::string> read_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string content;
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0) break;
        content.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return content;
}

// The process umask narrows mode 0666; run() registers the launcher before it makes new files
// private, so these get the ordinary permissions.
std::expected<void, std::string> write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return std::unexpected(os_error(errno));
    std::size_t done = 0;
    while (done < bytes.size()) {
        // write may take fewer bytes than offered, so each pass continues from done: after 4096 of
        // 10000 bytes the next call offers the remaining 5904.
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote < 0) {
            // Saved first, because close may overwrite errno.
            const int error = errno;
            ::close(fd);
            return std::unexpected(os_error(error));
        }
        done += static_cast<std::size_t>(wrote);
    }
    // A write error may first surface at close; EINTR is let pass because Linux has released the
    // descriptor by then.
    if (::close(fd) != 0 && errno != EINTR) return std::unexpected(os_error(errno));
    return {};
}

std::span<const std::uint8_t> as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

LauncherEnv LauncherEnv::from_process() {
    return {getenv_opt("APPIMAGE"), getenv_opt("XDG_DATA_HOME"), getenv_opt("HOME")};
}

std::optional<std::filesystem::path> launcher_data_base(const LauncherEnv& env) {
    if (env.xdg_data_home && env.xdg_data_home->starts_with('/')) return std::filesystem::path(*env.xdg_data_home);
    if (env.home) return std::filesystem::path(*env.home) / ".local/share";
    return std::nullopt;
}

std::string_view launcher_display_name(std::string_view stem) {
    return stem.ends_with("-dev") ? "Vesko Dev" : "Vesko";
}

// The stem goes in unconverted: executable_stem_of has already replaced ill-formed bytes in it.
std::string launcher_entry(std::string_view stem, std::string_view appimage, std::string_view icon_path) {
    return str_cat("[Desktop Entry]\n",
                   "Type=Application\n",
                   "Name=", launcher_display_name(stem), "\n",
                   "Comment=AI teammates with their own computer\n",
                   "Exec=\"", lossy_utf8(appimage), "\"\n",
                   "Icon=", lossy_utf8(icon_path), "\n",
                   "StartupWMClass=", stem, "\n",
                   "Categories=Office;\n",
                   "Terminal=false\n");
}

std::string executable_stem_of(std::optional<std::string_view> executable_path) {
    constexpr std::string_view fallback = "vesko";
    if (!executable_path) return std::string(fallback);
    std::string_view path = *executable_path;
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return std::string(fallback);
    const std::size_t dot = name.rfind('.');
    // Only the last extension is cut and a leading dot does not count as one: "app.tar.gz" gives
    // "app.tar", while ".vesko" stays whole.
    const std::string_view stem = (dot == std::string_view::npos || dot == 0) ? name : name.substr(0, dot);
    if (stem.empty()) return std::string(fallback);
    return lossy_utf8(stem);
}

std::string executable_stem() {
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return executable_stem_of(std::nullopt);
    return executable_stem_of(exe.native());
}

std::expected<void, std::string> write_if_changed(const std::filesystem::path& path,
                                                  std::span<const std::uint8_t> bytes) {
    if (auto current = read_file(path)) {
        // Comparing sizes first keeps memcmp within both buffers.
        if (current->size() == bytes.size() && std::memcmp(current->data(), bytes.data(), bytes.size()) == 0) return {};
    }
    if (path.has_parent_path()) {
        std::error_code error;
        std::filesystem::create_directories(path.parent_path(), error);
        if (error) return std::unexpected(os_error(error.value()));
    }
    return write_file(path, bytes);
}

void register_desktop_launcher() {
    const LauncherEnv env = LauncherEnv::from_process();
    if (!env.appimage) return;  // not started from an image: nothing to do, and no stem needed
    register_desktop_launcher(env, executable_stem(), std::cerr);
}

void register_desktop_launcher(const LauncherEnv& env, std::string_view stem, std::ostream& warnings) {
    if (!env.appimage) return;
    const auto base = launcher_data_base(env);
    if (!base) return;

    const std::filesystem::path icon_path = *base / str_cat("icons/hicolor/256x256/apps/", stem, ".png");
    // The icon goes first; if it fails, the entry that would point to it is skipped and this error
    // is the one reported.
    auto written = write_if_changed(icon_path, LAUNCHER_ICON);
    if (written) {
        const std::string entry = launcher_entry(stem, *env.appimage, icon_path.native());
        written = write_if_changed(*base / str_cat("applications/", stem, ".desktop"), as_bytes(entry));
    }
    if (!written) warnings << stem << ": could not register the desktop launcher: " << written.error() << '\n' << std::flush;
}

}  // namespace vesko
