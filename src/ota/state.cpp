// The persisted record and the start-up reconciliation.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include "base/json.hpp"
#include "base/xdg.hpp"
#include "ota/internal.hpp"
#include "ota/ota.hpp"

namespace vesko::ota {

namespace fs = std::filesystem;
using nlohmann::json;

// Loads the updater's persisted record, brings it up to date at start-up, and writes it and tidies
// the bundles directory on request. restore_state_in reads state.json, falls back to a fresh
// record when that cannot be used, and lets reconcile settle which bundle is served. Restoring
// changes only memory; the result reaches the disk when save_state is called. save_state and
// prune_bundles lock the state mutex themselves, so a caller must not already hold it. UpdaterLock
// tells a process whether another one has claimed the directory.
Saved fresh_record() {
    Saved saved;
    saved.fingerprint = std::string(build_fingerprint());
    return saved;
}

namespace {

// A version field: a string, or null / missing for none. False when the type is wrong.
bool read_version(const json& value, std::optional<std::string>& out) {
    if (value.is_null()) {
        out.reset();
        return true;
    }
    if (!value.is_string()) return false;
    out = value.get<std::string>();
    return true;
}

// A wrong item leaves `out` partly filled; parse_saved then discards the whole record.
bool read_bad(const json& value, std::vector<std::string>& out) {
    if (!value.is_array()) return false;
    out.clear();
    for (const auto& item : value) {
        if (!item.is_string()) return false;
        out.push_back(item.get<std::string>());
    }
    return true;
}

}  // namespace

std::optional<Saved> parse_saved(std::string_view text) {
    // One of the record's own keys given twice is an error; any other key may repeat.
    static constexpr std::string_view fields[] = {"fingerprint", "active", "staged", "pending", "bad"};
    auto parsed = base::parse_json_unique_keys(text, fields);
    if (!parsed) return std::nullopt;
    const json& value = *parsed;
    Saved saved;
    // The record may also be an array with the fields by position, such as
    // ["<fingerprint>","1.2.0",null,false,[]]. All five must be there, so an absent version has to
    // be written as null.
    if (value.is_array()) {
        if (value.size() != 5 || !value[0].is_string() || !value[3].is_boolean()) return std::nullopt;
        saved.fingerprint = value[0].get<std::string>();
        if (!read_version(value[1], saved.active) || !read_version(value[2], saved.staged) ||
            !read_bad(value[4], saved.bad))
            return std::nullopt;
        saved.pending = value[3].get<bool>();
        return saved;
    }
    if (!value.is_object()) return std::nullopt;
    auto fingerprint = value.find("fingerprint");
    auto pending = value.find("pending");
    auto bad = value.find("bad");
    // Only these three keys are required; a missing "active" or "staged" leaves that version at
    // none.
    if (fingerprint == value.end() || pending == value.end() || bad == value.end()) return std::nullopt;
    if (!fingerprint->is_string() || !pending->is_boolean() || !read_bad(*bad, saved.bad))
        return std::nullopt;
    saved.fingerprint = fingerprint->get<std::string>();
    saved.pending = pending->get<bool>();
    if (auto active = value.find("active"); active != value.end() && !read_version(*active, saved.active))
        return std::nullopt;
    if (auto staged = value.find("staged"); staged != value.end() && !read_version(*staged, saved.staged))
        return std::nullopt;
    return saved;
}

std::string serialize_saved(const Saved& saved) {
    // The ordered type keeps keys as inserted; plain json would sort them by name.
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["fingerprint"] = saved.fingerprint;
    out["active"] = saved.active ? nlohmann::ordered_json(*saved.active) : nullptr;
    out["staged"] = saved.staged ? nlohmann::ordered_json(*saved.staged) : nullptr;
    out["pending"] = saved.pending;
    out["bad"] = saved.bad;
    // Invalid UTF-8 cannot come from a parsed record; replace rather than throw all the same.
    return out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

fs::path updater_dir(std::string_view identifier) {
    fs::path relative = fs::path(std::string(identifier)) / "ota";
    if (auto home = base::data_home_or_account_home()) return *home / relative;
    return relative;
}

fs::path unpacking_dir(const fs::path& final_dir) {
    return final_dir.parent_path() / (".unpacking-" + final_dir.filename().string());
}

namespace {

// A missing or wrongly typed step on the way to the key gives none, which turns the updater off
// rather than failing the start.
std::optional<std::string> pubkey_of(const fw::Context& context) {
    const auto& plugins = context.plugins;
    if (!plugins.is_object()) return std::nullopt;
    auto updater = plugins.find("updater");
    if (updater == plugins.end() || !updater->is_object()) return std::nullopt;
    auto key = updater->find("pubkey");
    if (key == updater->end() || !key->is_string()) return std::nullopt;
    return key->get<std::string>();
}

// Applies the start-up rules to a record read from disk (or a fresh one).
void reconcile(Saved& saved, const Ota& ota, std::optional<fs::path>& served) {
    // Still pending at start-up means the last run never confirmed its bundle, so it is marked
    // bad. This must come before the staged step: with active and staged both "1.3.0", the version
    // is already in `bad` and is not promoted again. With "1.4.0" staged, that becomes active and
    // pending instead.
    if (saved.pending) {
        if (saved.active) saved.bad.push_back(*std::exchange(saved.active, std::nullopt));
        saved.pending = false;
    }
    // The staged slot is emptied either way; when its version is bad, the current active bundle
    // stays.
    if (auto staged = std::exchange(saved.staged, std::nullopt)) {
        bool is_bad = std::find(saved.bad.begin(), saved.bad.end(), *staged) != saved.bad.end();
        if (!is_bad) {
            saved.active = std::move(*staged);
            saved.pending = true;
        }
    }
    served.reset();
    if (saved.active) {
        std::error_code ec;
        fs::path candidate = ota.bundle_dir(*saved.active);
        // A bundle must be newer than the shell, so after a shell upgrade to the same or a later
        // version the embedded files win. A version that does not parse counts as not newer.
        bool usable = detail::version_greater(*saved.active, ota.version) &&
                      fs::is_regular_file(candidate / "index.html", ec);
        if (usable) {
            served = std::move(candidate);
        } else {
            saved.active.reset();
        }
    }
    // A bundle promoted above may have just been found unusable; then nothing is left to confirm.
    if (!saved.active) saved.pending = false;
}

}  // namespace

std::shared_ptr<Ota> restore_state_in(const fw::Context& context, fs::path dir) {
    auto ota = std::make_shared<Ota>();
    ota->pubkey = pubkey_of(context);
    ota->version = !context.version.empty() ? context.version : context.package.version;
    ota->dir = std::move(dir);

    std::optional<Saved> saved;
    if (auto text = detail::read_file(ota->dir / "state.json")) saved = parse_saved(*text);
    // A record from another shell build is dropped whole, its bad list included. Without a key the
    // fresh record has no active version, so the embedded files are served.
    if (!saved || !ota->pubkey || saved->fingerprint != build_fingerprint()) saved = fresh_record();

    std::optional<fs::path> served;
    reconcile(*saved, *ota, served);
    ota->state = std::move(*saved);
    // Set without taking the locks, since no other thread can have the object yet.
    ota->root->dir = std::move(served);
    return ota;
}

std::shared_ptr<Ota> restore_state(const fw::Context& context) {
    return restore_state_in(context, updater_dir(context.identifier));
}

namespace {

bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        // write may accept only part of the data, so the loop continues with the rest; an
        // interruption by a signal is retried.
        ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

void save_state(const Ota& ota) {
    // Held until after the rename, because all saves share one temporary name and two threads
    // would otherwise mix their output.
    std::lock_guard guard(ota.state_mutex);
    std::error_code ec;
    fs::create_directories(ota.dir, ec);
    if (ec) return;
    const std::string text = serialize_saved(ota.state);
    const fs::path temporary = ota.dir / "state.json.tmp";
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return;
    bool ok = write_all(fd, text);
    // close can report a write error of its own, so its result counts too. It stands first in the
    // expression so that the descriptor is closed even after a failed write.
    ok = (::close(fd) == 0) && ok;
    // The previous state.json stays untouched; the next save truncates the temporary file.
    if (!ok) return;
    fs::rename(temporary, ota.dir / "state.json", ec);
}

void prune_bundles(const Ota& ota) {
    // Waits for a fetch that is unpacking: its directories are neither active nor staged yet.
    std::lock_guard bundles(ota.bundles_mutex);
    std::optional<std::string> active;
    std::optional<std::string> staged;
    {
        // The names are copied so that the state mutex is not held during slow deletions.
        std::lock_guard guard(ota.state_mutex);
        active = ota.state.active;
        staged = ota.state.staged;
    }
    // Listed with the system calls themselves: an entry that cannot be read is skipped and the
    // listing goes on (std::filesystem's iterator ends at the first error).
    const fs::path bundles_path = ota.bundles_dir();
    DIR* listing = ::opendir(bundles_path.c_str());
    if (listing == nullptr) return;
    int failures_in_a_row = 0;
    for (;;) {
        // readdir returns null both at the end and on an error; only errno tells them apart, so it
        // must be cleared before each call.
        errno = 0;
        const dirent* entry = ::readdir(listing);
        if (entry == nullptr) {
            // A read error skips what could not be read; only repeated errors end the listing.
            if (errno != 0 && ++failures_in_a_row < 8) continue;
            break;
        }
        failures_in_a_row = 0;
        const std::string name = entry->d_name;
        // Leftover ".unpacking-" directories match neither version, so they are removed as well.
        if (name == "." || name == ".." || (active && name == *active) || (staged && name == *staged)) continue;
        struct stat info {};
        // Without AT_SYMLINK_NOFOLLOW a link would be reported as its target and the link branch
        // below would not be reached.
        if (::fstatat(::dirfd(listing), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        std::error_code remove_ec;
        if (S_ISLNK(info.st_mode)) {
            fs::remove(bundles_path / name, remove_ec);  // the link itself, never its target
        } else if (S_ISDIR(info.st_mode)) {
            fs::remove_all(bundles_path / name, remove_ec);
        }
        // Anything else (a plain file) is left alone: only bundle directories are pruned.
    }
    ::closedir(listing);
}

UpdaterLock UpdaterLock::acquire(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    const int fd = ::open((dir / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return UpdaterLock(-1, false);
    int taken;
    do {
        // LOCK_NB makes a taken lock fail at once with EWOULDBLOCK instead of waiting for the
        // other process to end.
        taken = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (taken != 0 && errno == EINTR);
    if (taken == 0) return UpdaterLock(fd, false);
    // Read before close, which may overwrite errno. Any other failure counts as not busy, as does
    // a file that cannot be opened.
    const bool busy = errno == EWOULDBLOCK;
    ::close(fd);
    return UpdaterLock(-1, busy);
}

// The source gives up its descriptor; otherwise its destructor would close it and release the lock
// the new object relies on.
UpdaterLock::UpdaterLock(UpdaterLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)), busy_(other.busy_) {}

UpdaterLock::~UpdaterLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace vesko::ota
