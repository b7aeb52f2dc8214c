/*
 * Finds per-user directories by trying an XDG variable first and then, for data and cache, a fixed
 * subdirectory of the home directory. The lookups go through a passed-in reader, and the overloads
 * without one supply the process environment. Only the account-home variant of the data lookup can
 * consult the user database. Absence of a usable directory is reported as an empty optional, and
 * no directory is created or checked for existence.
 */
#include "base/xdg.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace vesko::base {
namespace {

std::optional<std::string> non_empty(const Getenv& getenv, std::string_view name) {
    auto value = getenv(name);
    if (!value || value->empty()) return std::nullopt;
    return value;
}

// A relative value counts as unset, so the caller goes on to its fallback if it has one. The
// non-empty check comes first because front() needs at least one character.
std::optional<std::filesystem::path> absolute_var(const Getenv& getenv, std::string_view name) {
    auto value = non_empty(getenv, name);
    if (!value || value->front() != '/') return std::nullopt;
    return std::filesystem::path(*value);
}

// The second argument must stay relative: path's "/" operator discards the left side when the
// right side is absolute.
std::optional<std::filesystem::path> under_home(const std::optional<std::filesystem::path>& home,
                                                std::string_view relative) {
    if (!home) return std::nullopt;
    return *home / std::filesystem::path(relative);
}

std::optional<std::filesystem::path> home_dir(const Getenv& getenv) {
    auto home = non_empty(getenv, "HOME");
    if (!home) return std::nullopt;
    return std::filesystem::path(*home);
}

}  // namespace

std::optional<std::string> process_getenv(std::string_view name) {
    // A string_view need not end in a null byte, so the name is copied into a string for the C
    // call.
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

std::optional<std::filesystem::path> account_home() {
    long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when it has no suggestion, hence the fixed starting size.
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    while (true) {
        int rc = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
        // ERANGE means the buffer was too small for the entry. It doubles until it reaches 1 MiB:
        // from 16384 bytes that is six doublings, after which another ERANGE ends in none.
        if (rc == ERANGE && buffer.size() < (std::size_t{1} << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (rc != 0 || found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] == '\0') return std::nullopt;
        // pw_dir points into the local buffer, so the path must be built before returning.
        return std::filesystem::path(found->pw_dir);
    }
}

std::optional<std::filesystem::path> data_home(const Getenv& getenv) {
    if (auto dir = absolute_var(getenv, "XDG_DATA_HOME")) return dir;
    return under_home(home_dir(getenv), ".local/share");
}

std::optional<std::filesystem::path> data_home() { return data_home(process_getenv); }

std::optional<std::filesystem::path> data_home_or_account_home(
    const Getenv& getenv, const std::function<std::optional<std::filesystem::path>()>& account) {
    if (auto dir = absolute_var(getenv, "XDG_DATA_HOME")) return dir;
    auto home = home_dir(getenv);
    // The database is asked only when neither variable gave an answer.
    if (!home) home = account();
    return under_home(home, ".local/share");
}

std::optional<std::filesystem::path> data_home_or_account_home() {
    return data_home_or_account_home(process_getenv, account_home);
}

std::optional<std::filesystem::path> cache_home(const Getenv& getenv) {
    if (auto dir = absolute_var(getenv, "XDG_CACHE_HOME")) return dir;
    return under_home(home_dir(getenv), ".cache");
}

std::optional<std::filesystem::path> cache_home() { return cache_home(process_getenv); }

std::optional<std::filesystem::path> runtime_dir(const Getenv& getenv) { return absolute_var(getenv, "XDG_RUNTIME_DIR"); }

std::optional<std::filesystem::path> runtime_dir() { return runtime_dir(process_getenv); }

}  // namespace vesko::base
