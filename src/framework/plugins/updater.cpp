/*
 * Checks a feed for a newer release, downloads the image offered for this machine, verifies its
 * signature and swaps it in for the running image. The plug-in answers commands by spawning tasks
 * that work on one shared state block. A check stores its offer under a fresh id, a download looks
 * that id up and keeps the bytes only after verification, and an install takes those bytes out
 * again. The steps therefore have to run in that order with the same id. Transfers go through
 * libcurl, whose callbacks feed the progress messages and end a stalled or stopped transfer.
 */
#include "framework/plugins/updater.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include <curl/curl.h>

#include "base/proxy.hpp"
#include "base/semver.hpp"
#include "framework/channel.hpp"
#include "framework/text.hpp"

namespace vesko::fw {

// Only the first endpoint is used; further entries are ignored. A missing or non-string key is no
// error here: it leaves `pubkey` empty, and `download` later refuses to run without it.
std::expected<UpdaterSettings, std::string> updater_settings(const nlohmann::ordered_json& plugins) {
    auto found = plugins.is_object() ? plugins.find("updater") : plugins.end();
    if (!plugins.is_object() || found == plugins.end() || !found->is_object())
        return std::unexpected("the updater has no settings");
    UpdaterSettings settings;
    auto endpoints = found->find("endpoints");
    if (endpoints == found->end() || !endpoints->is_array() || endpoints->empty() || !(*endpoints)[0].is_string())
        return std::unexpected("the updater has no feed address");
    settings.endpoint = (*endpoints)[0].get<std::string>();
    if (auto key = found->find("pubkey"); key != found->end() && key->is_string()) settings.pubkey = key->get<std::string>();
    return settings;
}

std::expected<std::optional<UpdateOffer>, std::string> read_feed(std::string_view text, std::string_view current,
                                                                 std::string_view arch) {
    // With exceptions turned off, malformed text yields a discarded value, so bad feed data comes
    // back as an ordinary error instead of throwing inside a task.
    auto feed = nlohmann::json::parse(text, nullptr, false);
    if (feed.is_discarded() || !feed.is_object()) return std::unexpected("the update feed is not a JSON object");
    auto text_of = [&](const nlohmann::json& object, const char* key) -> std::optional<std::string> {
        auto found = object.find(key);
        if (found == object.end() || !found->is_string()) return std::nullopt;
        return found->get<std::string>();
    };
    auto version_text = text_of(feed, "version");
    if (!version_text) return std::unexpected("the update feed has no version");
    auto offered = base::parse_version(*version_text);
    if (!offered) return std::unexpected(offered.error());
    auto running = base::parse_version(current);
    if (!running) return std::unexpected(running.error());
    // The comparison comes before the downloads are looked at, so a feed that offers nothing newer
    // is accepted even without that section. Running 1.4.0 against an offered 1.4.0 gives an empty
    // offer; an offered 1.5.0 goes on.
    if (!(*offered > *running)) return std::optional<UpdateOffer>{};
    auto downloads = feed.find("downloads");
    if (downloads == feed.end() || !downloads->is_object()) return std::unexpected("the update feed has no downloads");
    auto download = downloads->find(std::string(arch));
    // A newer version that was not built for this machine counts as no update, while an entry that
    // exists but is malformed is an error.
    if (download == downloads->end()) return std::optional<UpdateOffer>{};
    if (!download->is_object()) return std::unexpected("the update feed's download is malformed");
    auto url = text_of(*download, "url");
    auto signature = text_of(*download, "signature");
    if (!url || !signature) return std::unexpected("the update feed's download has no url or signature");
    return std::optional<UpdateOffer>{UpdateOffer{*version_text, text_of(feed, "date").value_or(""),
                                                  text_of(feed, "notes").value_or(""), *url, *signature}};
}

namespace {

// State of one transfer, reached by libcurl through a plain pointer. It borrows the two callbacks
// from the caller of `download_bytes`, so it must not outlive that call.
struct Transfer {
    Bytes body;
    const std::function<void(std::optional<std::uint64_t>)>* started = nullptr;
    const std::function<void(std::size_t)>* progress = nullptr;
    CURL* easy = nullptr;
    bool announced = false;
};

std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    std::size_t length = size * count;
    // The length is announced with the first chunk, because the response headers have been read by
    // then. libcurl reports -1 for an unknown length, which is passed on as none.
    if (!t.announced) {
        t.announced = true;
        curl_off_t expected = -1;
        curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected);
        if (*t.started) (*t.started)(expected > 0 ? std::optional<std::uint64_t>(expected) : std::nullopt);
    }
    t.body.insert(t.body.end(), data, data + length);
    if (*t.progress) (*t.progress)(length);
    // Returning any other number than the one received would make libcurl abort the transfer with
    // a write error.
    return length;
}

// A non-zero result makes libcurl abort. It also calls this while no data arrives, which is what
// lets the watch notice a stall or a stop request on a silent connection.
int on_progress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
    return static_cast<base::TransferWatch*>(user)->keep_going(static_cast<std::uint64_t>(received)) ? 0 : 1;
}

}  // namespace

// Blocks the calling thread until the transfer ends, and runs both callbacks on that same thread.
// Either callback may be empty. The whole body is held in memory.
std::expected<Bytes, std::string> download_bytes(const std::string& url,
                                                 const std::function<void(std::optional<std::uint64_t>)>& started,
                                                 const std::function<void(std::size_t)>& progress,
                                                 const std::stop_token& stop, std::chrono::milliseconds stall_limit) {
    CURL* easy = curl_easy_init();
    if (easy == nullptr) return std::unexpected("cannot start a download");
    Transfer t;
    t.started = &started;
    t.progress = &progress;
    t.easy = easy;
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    // The first address may be plain http, but a redirect is followed only to https, at most ten
    // times.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
    // Downloads run on worker threads, where libcurl must not use signals for its timeouts.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // Turns HTTP statuses of 400 and above into errors; otherwise the server's error page would be
    // returned as the downloaded body.
    curl_easy_setopt(easy, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_data);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
    // The environment's proxy, read as the page's HTTP client reads it.
    const base::ProxyEnvironment proxy = base::proxy_environment(url);
    // Setting both options explicitly makes libcurl use these values rather than look up the proxy
    // variables by its own rules.
    curl_easy_setopt(easy, CURLOPT_PROXY, proxy.proxy.c_str());
    curl_easy_setopt(easy, CURLOPT_NOPROXY, proxy.no_proxy.c_str());
    base::TransferWatch watch(stall_limit, stop);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &watch);
    // libcurl leaves progress reporting off by default; without this line `on_progress` would not
    // be called and neither the stall limit nor a stop would take effect.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    CURLcode code = curl_easy_perform(easy);
    curl_easy_cleanup(easy);
    // The watch is asked first because an abort from `on_progress` reaches libcurl's result only
    // as a generic code, while the watch knows the actual reason.
    if (watch.ended() != base::TransferWatch::Ended::No) return std::unexpected(watch.reason());
    if (code != CURLE_OK) return std::unexpected(fill("the download failed: {}", error[0] != '\0' ? error : curl_easy_strerror(code)));
    // An empty body never reaches `on_data`, so its length, known to be 0 by now, is announced
    // here.
    if (!t.announced && started) started(0);
    return std::move(t.body);
}

std::expected<void, std::string> replace_image(const std::filesystem::path& target, std::span<const std::uint8_t> data) {
    // Reads `errno` at the moment it is called, so the error paths below build their message
    // before `close` and `unlink`, which may overwrite it.
    auto fail = [](std::string_view what) { return std::unexpected(fill("{}: {}", what, std::strerror(errno))); };
    std::filesystem::path temporary = target;
    // The suffix is appended to the full name: "/opt/a.AppImage" gives "/opt/a.AppImage.update".
    // Staying in the same directory keeps both files on one file system, which `rename` needs.
    temporary += ".update";
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
    if (fd < 0) return fail("cannot write the new image");
    std::size_t written = 0;
    // `write` may take fewer bytes than asked, so the loop continues from `written`; an
    // interrupted call is simply repeated.
    while (written < data.size()) {
        ssize_t n = ::write(fd, data.data() + written, data.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            auto error = fail("cannot write the new image");
            ::close(fd);
            ::unlink(temporary.c_str());
            return error;
        }
        written += static_cast<std::size_t>(n);
    }
    // The mode given to `open` is reduced by the umask and ignored for a file left from an earlier
    // attempt, so it is set again. Syncing before the rename keeps a crash from leaving the final
    // name on incomplete data.
    if (::fchmod(fd, 0755) != 0 || ::fsync(fd) != 0) {
        auto error = fail("cannot write the new image");
        ::close(fd);
        ::unlink(temporary.c_str());
        return error;
    }
    ::close(fd);
    // The rename swaps the directory entry only, so a process running from the old image keeps its
    // open file, and the target is at no moment missing or half written.
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        auto error = fail("cannot replace the image");
        ::unlink(temporary.c_str());
        return error;
    }
    return {};
}

namespace {

std::string machine_name() {
    struct utsname name {};
    if (::uname(&name) != 0) return {};
    return name.machine;
}

std::expected<std::string, std::string> fetch_text(const std::string& url, const std::stop_token& stop) {
    // The empty functions switch off the length and chunk reports; the default stall limit
    // applies.
    auto body = download_bytes(url, {}, {}, stop);
    if (!body) return std::unexpected(body.error());
    return std::string(body->begin(), body->end());
}

// Messages of the download's progress channel; nothing without a channel.
struct Progress {
    std::optional<Channel> channel;
    void send(const char* event, nlohmann::json data) {
        if (channel) channel->send({{"event", event}, {"data", std::move(data)}});
    }
};

// Tasks capture the shared block rather than the plug-in, so it stays alive until the last of them
// has finished.
class UpdaterPlugin final : public Plugin {
public:
    explicit UpdaterPlugin(SignatureCheck verify) : shared_(std::make_shared<Shared>()) { shared_->verify = std::move(verify); }

    std::string_view name() const override { return "updater"; }

    void setup(App& app) override {
        // A failed read is stored as it is, and `handle` then rejects each of the plug-in's
        // commands with that error.
        shared_->settings = updater_settings(app.context().plugins);
        shared_->current = app.context().version;
        shared_->stop = app.stop_token();  // quitting ends a download in flight
    }

    bool handle(App& app, Invocation& call) override {
        auto responder = call.responder;
        const std::string& command = call.command;
        if (command != "check" && command != "download" && command != "install" && command != "download_and_install")
            return false;
        if (!shared_->settings) return responder->reject(shared_->settings.error()), true;
        if (command == "check") {
            // Downloads run with the asynchronous tasks, never in the pool of the opener and the
            // secret store, so a slow feed cannot hold those up.
            app.spawn([shared = shared_, responder] { shared->check(*responder); });
            return true;
        }
        auto rid = call.args.is_object() ? call.args.find("rid") : call.args.end();
        // Negative ids are rejected before the unsigned read below, where -1 would turn into
        // 18446744073709551615. A fractional number such as 1.5 is no integer and is rejected too.
        if (rid == call.args.end() || !rid->is_number_integer() || rid->get<std::int64_t>() < 0)
            return responder->reject(fill("invalid args `rid` for command `{}`: command {} missing required key rid",
                                          command, command)),
                   true;
        std::uint64_t id = rid->get<std::uint64_t>();
        Progress progress;
        if (command != "install") {
            if (auto on_event = call.args.find("onEvent"); on_event != call.args.end() && !on_event->is_null()) {
                auto channel = Channel::from_arg(app, call, "onEvent");
                if (!channel) return responder->reject(channel.error()), true;
                progress.channel = *channel;
            }
        }
        // Each flag excludes only the opposite single command, so "download_and_install" sets
        // both, and "download" sets just the first.
        bool download = command != "install";
        bool install = command != "download";
        app.spawn([shared = shared_, responder, id, progress, download, install]() mutable {
            if (download) {
                // Returning on the first failure skips the install and keeps to one answer per
                // command.
                if (auto done = shared->download(id, progress); !done) return responder->reject(done.error());
            }
            if (install) {
                if (auto done = shared->install(id); !done) return responder->reject(done.error());
            }
            responder->resolve(nullptr);
        });
        return true;
    }

private:
    // The mutex guards `next_rid`, `offers` and `verified`, which tasks change concurrently. The
    // other fields are filled in by the constructor and `setup` and are only read by the tasks.
    struct Shared {
        SignatureCheck verify;
        std::expected<UpdaterSettings, std::string> settings = std::unexpected("the updater is not set up");
        std::string current;
        std::stop_token stop;
        std::mutex mutex;
        std::uint64_t next_rid = 1;
        std::map<std::uint64_t, UpdateOffer> offers;
        std::map<std::uint64_t, Bytes> verified;

        void check(Responder& responder) {
            auto feed = fetch_text(settings->endpoint, stop);
            if (!feed) return responder.reject(feed.error());
            auto offer = read_feed(*feed, current, machine_name());
            if (!offer) return responder.reject(offer.error());
            // The result has two layers: the outer one holds an error, the inner one is empty when
            // there is nothing to offer.
            if (!*offer) return responder.resolve(nullptr);
            std::uint64_t rid = 0;
            {
                std::lock_guard lock(mutex);
                // Each successful offer gets a new id, even for a version offered before, so
                // earlier ids keep pointing at what they were issued for.
                rid = next_rid++;
                offers[rid] = **offer;
            }
            responder.resolve({{"available", true}, {"rid", rid}, {"version", (*offer)->version},
                               {"currentVersion", current}, {"date", (*offer)->date}, {"body", (*offer)->notes}});
        }

        std::expected<void, std::string> download(std::uint64_t rid, Progress& progress) {
            UpdateOffer offer;
            {
                std::lock_guard lock(mutex);
                auto found = offers.find(rid);
                if (found == offers.end()) return std::unexpected(fill("no update with id {}", rid));
                // The offer is copied so that the lock is not held during the transfer, which may
                // take minutes.
                offer = found->second;
            }
            // Checked before any traffic, since an image that cannot be verified would have to be
            // thrown away.
            if (!verify || settings->pubkey.empty()) return std::unexpected("updates cannot be verified: no update key");
            // Progress messages are coalesced: the page only adds up the chunk lengths.
            std::size_t pending = 0;
            auto body = download_bytes(
                offer.url,
                [&](std::optional<std::uint64_t> length) {
                    progress.send("Started", {{"contentLength", length ? nlohmann::json(*length) : nlohmann::json(nullptr)}});
                },
                [&](std::size_t chunk) {
                    pending += chunk;
                    // Chunks of 100 KiB send nothing at 100 and 200 KiB; the third brings
                    // `pending` to 300 KiB, which goes out as one message of 307200 before
                    // counting restarts at 0.
                    if (pending < 256 * 1024) return;
                    progress.send("Progress", {{"chunkLength", pending}});
                    pending = 0;
                },
                stop);
            if (!body) return std::unexpected(body.error());
            // Sends the remainder below the threshold, so the chunk lengths add up to the full
            // body size.
            if (pending > 0) progress.send("Progress", {{"chunkLength", pending}});
            if (auto checked = verify(*body, settings->pubkey, offer.signature); !checked)
                return std::unexpected(checked.error());
            progress.send("Finished", nlohmann::json::object());
            std::lock_guard lock(mutex);
            verified[rid] = std::move(*body);
            return {};
        }

        std::expected<void, std::string> install(std::uint64_t rid) {
            Bytes image;
            {
                std::lock_guard lock(mutex);
                auto found = verified.find(rid);
                if (found == verified.end()) return std::unexpected("the update has not been downloaded");
                // The bytes are moved out and the entry erased, so one download serves one install
                // attempt and the file is written without holding the lock.
                image = std::move(found->second);
                verified.erase(found);
            }
            // The AppImage runtime sets this variable to the image's absolute path; when it is
            // unset or relative there is no image to replace.
            const char* target = std::getenv("APPIMAGE");
            if (target == nullptr || target[0] != '/')
                return std::unexpected("updates are installed only into the portable image this program runs from");
            return replace_image(target, image);
        }
    };

    std::shared_ptr<Shared> shared_;
};

}  // namespace

std::unique_ptr<Plugin> updater_plugin(SignatureCheck verify) { return std::make_unique<UpdaterPlugin>(std::move(verify)); }

}  // namespace vesko::fw
