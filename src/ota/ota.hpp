// The web-bundle updater: the persisted record, start-up reconciliation, fetching a newer
// signed bundle from the feed, applying it, confirming it and rolling it back.
//
// Locking: `Ota::state_mutex` guards `Ota::state`; `ServedRoot::lock` guards the served
// directory. No code path holds both at once, so the asset provider can always read the root
// while the record is locked.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "base/transfer_watch.hpp"
#include "framework/context.hpp"

namespace vesko::fw {
class App;
}

namespace vesko::ota {

template <class T>
using Result = base::Result<T>;

// Any single download (the feed document or an archive) may be at most this long.
inline constexpr std::size_t MAX_DOWNLOAD_BYTES = 104'857'600;
// How long a freshly applied bundle has to confirm that its page started.
inline constexpr std::chrono::seconds CONFIRM_TIMEOUT{60};

// 16 lower-case hexadecimal digits naming this shell build; fixed when the shell is built.
std::string_view build_fingerprint();
// The bundle feed's base address (HTTPS, path "/desktop/ota", no trailing slash).
std::string_view bundle_feed_url();

// The persisted record, fields in the order of state.json.
struct Saved {
    std::string fingerprint;
    std::optional<std::string> active;  // none: the embedded files are served
    std::optional<std::string> staged;  // downloaded, verified, unpacked, waiting to be applied
    bool pending = false;               // applied and not yet confirmed
    std::vector<std::string> bad;       // applied and never confirmed; only grows

    bool operator==(const Saved&) const = default;
};

Saved fresh_record();
// Reads state.json's text; none for anything that is not a valid record.
std::optional<Saved> parse_saved(std::string_view text);
// Compact JSON, keys in field order, null for absent versions.
std::string serialize_saved(const Saved& saved);

// The directory of the bundle being served, or none for the embedded files. Shared by the
// updater (which writes it) and the asset provider (which only reads it).
struct ServedRoot {
    std::shared_mutex lock;
    std::optional<std::filesystem::path> dir;
};

// The updater's managed state, created once by restore_state and shared for the whole run.
struct Ota : std::enable_shared_from_this<Ota> {
    std::filesystem::path dir;          // <data dir>/<identifier>/ota
    std::optional<std::string> pubkey;  // base64 text of the update key; none: updater off
    std::string version;                // the shell's own version (a valid semantic version)
    std::shared_ptr<ServedRoot> root = std::make_shared<ServedRoot>();

    mutable std::mutex state_mutex;     // guards `state`
    Saved state;

    // Guards the bundles directory while a fetch unpacks, renames and records a bundle, so that
    // two fetches cannot share a temporary directory and a prune cannot delete a bundle between
    // its rename and its record. Taken before `state_mutex`, never while waiting for the network.
    mutable std::mutex bundles_mutex;

    // How long a watchdog waits for the confirmation; tests shorten it.
    std::chrono::steady_clock::duration confirm_timeout = CONFIRM_TIMEOUT;

    std::filesystem::path bundles_dir() const { return dir / "bundles"; }
    std::filesystem::path bundle_dir(std::string_view version_name) const {
        return bundles_dir() / std::filesystem::path(std::string(version_name));
    }
};

// The updater directory for an application identifier: the data directory (XDG_DATA_HOME, else
// the home directory's .local/share), then the identifier, then "ota"; relative
// "<identifier>/ota" when no data directory can be found.
std::filesystem::path updater_dir(std::string_view identifier);

// The directory a version is unpacked into before it is renamed into place: a sibling of the
// final directory named ".unpacking-<version>". A version begins with a digit, so this is never
// any version's final directory, and each version has its own.
std::filesystem::path unpacking_dir(const std::filesystem::path& final_dir);

// Start-up reconciliation: reads "pubkey" from context.plugins["updater"], the identifier and
// version from the context, and state.json from the updater directory.
std::shared_ptr<Ota> restore_state(const fw::Context& context);
// The same with the updater directory given (tests; a start that must keep off another's files).
std::shared_ptr<Ota> restore_state_in(const fw::Context& context, std::filesystem::path dir);

// Writes state.json atomically (temporary file, then rename). Best effort: never reports.
void save_state(const Ota& ota);
// Deletes bundle directories that are neither active nor staged. Best effort.
void prune_bundles(const Ota& ota);

// The running instance's claim on the updater's directory: an advisory lock held for the life of
// the process. Every start reads and reconciles the updater's state, but only the holder writes
// it back and prunes; a later start that finds the lock taken hands over to the running instance
// and ends, so it must leave that instance's files alone. A lock that cannot be made at all (no
// directory, no permission) keeps nobody out.
class UpdaterLock {
public:
    static UpdaterLock acquire(const std::filesystem::path& dir);
    UpdaterLock(UpdaterLock&& other) noexcept;
    UpdaterLock& operator=(UpdaterLock&&) = delete;
    UpdaterLock(const UpdaterLock&) = delete;
    ~UpdaterLock();
    // Another process holds the lock.
    [[nodiscard]] bool busy() const { return busy_; }

private:
    UpdaterLock(int fd, bool busy) : fd_(fd), busy_(busy) {}
    int fd_ = -1;
    bool busy_ = false;
};

// ---- fetch ----

// How a download is made. The shipped program uses the defaults (the embedded Mozilla root set,
// a minute without a byte ends it); tests pass their own CA and shorter limits.
struct HttpOptions {
    std::string extra_ca_pem;  // PEM certificates trusted in addition to the embedded set
    // A download that receives no byte for this long (the connection included) fails.
    std::chrono::milliseconds stall_limit = base::DOWNLOAD_STALL_LIMIT;
    // Stops the download early: the program is ending.
    std::stop_token stop;
};

// Options of one ota_fetch call. The defaults are what the shipped program uses.
struct FetchOptions {
    std::optional<std::string> feed_url;  // replaces bundle_feed_url() (tests)
    HttpOptions http;                     // its stop token also stops the unpacking
    // Tests only: runs after the offer was judged wanted and before the archive is downloaded,
    // so a test can make other work happen in between.
    std::function<void()> after_version_check;
};

// HTTP GET into memory, at most MAX_DOWNLOAD_BYTES. A fresh client per call; the environment's
// proxy variables are honoured as the page's HTTP client reads them (base/proxy).
Result<std::vector<std::uint8_t>> download_capped(const std::string& url,
                                                  const HttpOptions& options = {});

// Trims white space, decodes standard base64 and checks that the result is UTF-8 text.
Result<std::string> decode_base64_text(std::string_view text);

struct Manifest {
    std::string version;
    std::string url;
    std::string signature;  // base64 of the signature file's text
};
Result<Manifest> parse_manifest(std::string_view text);

// Checks a minisign signature file's text over `data` with the update key as the package
// carries it (the base64 of the public-key file). The application updater's downloads are
// checked with it too.
Result<void> verify_update_signature(std::span<const std::uint8_t> data, std::string_view pubkey_base64,
                                     std::string_view signature_text);

// Checks a minisign signature (file text) of `data` against a public key (file text), then the
// trusted comment's "version:" field against `version`.
Result<void> verify_bundle(std::span<const std::uint8_t> data, std::string_view pubkey_text,
                           std::string_view signature_text, std::string_view version);
// The trusted-comment rule alone: the first TAB-separated field beginning with "version:",
// leading "v"s removed, must equal `version`.
Result<void> check_signed_version(std::string_view trusted_comment, std::string_view version);

// Unpacks a gzip-compressed tar archive into `into` (which must exist): regular files and
// directories only, every path relative without "..". On error the caller removes `into`. A
// stop request ends it between entries.
Result<void> unpack_bundle(std::span<const std::uint8_t> archive,
                           const std::filesystem::path& into, const std::stop_token& stop = {});

// The ota_fetch command: none when the updater is off or nothing newer is offered, else the
// staged version.
Result<std::optional<std::string>> ota_fetch(Ota& ota, const FetchOptions& options = {});

// ---- apply, confirm, status, rollback ----

struct OtaStatus {
    bool enabled = false;
    std::optional<std::string> active;
    std::optional<std::string> staged;
};
OtaStatus ota_status(const Ota& ota);
// {"enabled":…,"active":…,"staged":…} in that order.
nlohmann::ordered_json to_json(const OtaStatus& status);

// Serves the staged bundle; true when one was staged. Starts a watchdog for it. `ota` must be
// owned by a shared_ptr (restore_state's result is).
bool ota_apply(fw::App& app, Ota& ota);
// The page's confirmation that the served bundle started. Runs on the main thread: it saves the
// record at once and leaves the prune to the application's blocking pool.
void ota_confirm(fw::App& app, Ota& ota);
// The watchdog body: waits ota.confirm_timeout, then rolls `version` back when it is still the
// active, unconfirmed bundle (the window "main" reloads onto the embedded page). A stop request
// ends the wait without a rollback.
void watch_pending(fw::App& app, std::shared_ptr<Ota> ota, std::string version, std::stop_token stop = {});
// Starts watch_pending for `version` on a thread the application owns (stopped and joined when
// the program ends).
void spawn_watch_pending(fw::App& app, std::shared_ptr<Ota> ota, std::string version);
// For the setup hook: starts a watchdog when start-up promoted a bundle that must confirm.
void watch_pending_at_start(fw::App& app, Ota& ota);

}  // namespace vesko::ota
