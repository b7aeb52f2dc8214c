#pragma once

// Per-user directories of the XDG Base Directory convention.
//
// Each function has a form that reads the environment through `Getenv`, so callers and tests
// can supply the variables without touching the process environment. A variable that is unset
// and one that is set to the empty string are treated alike.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vesko::base {

using Getenv = std::function<std::optional<std::string>(std::string_view name)>;

// Reads the real process environment.
std::optional<std::string> process_getenv(std::string_view name);

// The account's home directory from the user database (getpwuid_r for the real user id);
// none when there is no entry or its directory is empty.
std::optional<std::filesystem::path> account_home();

// XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share; none without HOME.
std::optional<std::filesystem::path> data_home();
std::optional<std::filesystem::path> data_home(const Getenv& getenv);

// As data_home, but without HOME the account's home directory from the user database is used.
std::optional<std::filesystem::path> data_home_or_account_home();
std::optional<std::filesystem::path> data_home_or_account_home(
    const Getenv& getenv, const std::function<std::optional<std::filesystem::path>()>& account = account_home);

// XDG_CACHE_HOME when it is an absolute path, else $HOME/.cache; none without HOME.
std::optional<std::filesystem::path> cache_home();
std::optional<std::filesystem::path> cache_home(const Getenv& getenv);

// XDG_RUNTIME_DIR when it is an absolute path; there is no fallback.
std::optional<std::filesystem::path> runtime_dir();
std::optional<std::filesystem::path> runtime_dir(const Getenv& getenv);

}  // namespace vesko::base
