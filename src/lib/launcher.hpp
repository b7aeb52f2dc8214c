// The desktop launcher of the portable image: at every start from the image, an entry for the
// desktop's application menu and its icon are written into the user's data directory, so the
// menu offers the program and matches its window to the entry.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

namespace vesko {

// The variables the registration reads. An empty value is present; unset is none.
struct LauncherEnv {
    std::optional<std::string> appimage;       // APPIMAGE: the image's path; unset outside an image
    std::optional<std::string> xdg_data_home;  // XDG_DATA_HOME
    std::optional<std::string> home;           // HOME

    static LauncherEnv from_process();
};

// Writes the icon and the entry when the program runs from a portable image; prints at most
// the one warning line "{stem}: could not register the desktop launcher: {reason}" and never
// stops the start.
void register_desktop_launcher();
void register_desktop_launcher(const LauncherEnv& env, std::string_view stem, std::ostream& warnings);

// The user's data directory for the launcher files: XDG_DATA_HOME when it is absolute, else
// HOME joined with ".local/share" (an empty HOME gives the relative ".local/share"), else none.
std::optional<std::filesystem::path> launcher_data_base(const LauncherEnv& env);

// "Vesko Dev" for a stem ending in "-dev", else "Vesko".
std::string_view launcher_display_name(std::string_view stem);

// The nine lines of the desktop entry. Bytes that are not UTF-8 in the image's path and the
// icon's path become U+FFFD.
std::string launcher_entry(std::string_view stem, std::string_view appimage, std::string_view icon_path);

// The short program name that names the launcher files and begins every warning line: the file
// stem of the running executable, "vesko" when it cannot be told.
std::string executable_stem();
// The same rule for a given executable path (none: the path could not be obtained).
std::string executable_stem_of(std::optional<std::string_view> executable_path);

// Writes `bytes` to `path` unless the file already holds exactly them, creating missing parent
// folders. Leaves an unchanged file and its modification time alone. The error is the system's
// words with the error number.
std::expected<void, std::string> write_if_changed(const std::filesystem::path& path,
                                                  std::span<const std::uint8_t> bytes);

}  // namespace vesko
