/*
 * Runs the page's HTTP requests on one libcurl thread and answers the plug-in's commands.
 * http_request_from_args turns a call into an HttpRequest, create stores it under an id, send
 * queues it for the loop, and read_body is then called until it gives an empty answer. Each hop's
 * address, first or redirected, passes admit before libcurl gets it. The engine's mutex guards the
 * transfers and the order queues; other threads fill the queues and wake the loop, which alone
 * touches the easy handles while it runs.
 */
#include "framework/plugins/http.hpp"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include <curl/curl.h>

#include "base/ca_roots.hpp"
#include "base/proxy.hpp"
#include "base/url.hpp"
#include "framework/acl.hpp"
#include "framework/app_impl.hpp"
#include "framework/plugins/http_body.hpp"
#include "framework/task_runtime.hpp"
#include "framework/text.hpp"

namespace vesko::fw {

namespace {
// The most body bytes one fetch_read_body answer carries when several chunks wait.
constexpr std::size_t MAX_BODY_ANSWER_BYTES = 1024 * 1024;
// How much of a body waits for the page before the transfer pauses: a page that stops reading
// must not make the shell hold a whole download in memory.
constexpr std::size_t MAX_QUEUED_BODY_BYTES = 4 * MAX_BODY_ANSWER_BYTES;

using json = nlohmann::json;

std::string invalid(const Invocation& call, std::string_view key, const std::string& reason) {
    return fill("invalid args `{}` for command `{}`: {}", key, call.command, reason);
}

std::string missing(const Invocation& call, std::string_view key) {
    return invalid(call, key, fill("command {} missing required key {}", call.command, key));
}

std::string trim(std::string_view text) {
    auto begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string_view::npos) return {};
    auto end = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(begin, end - begin + 1));
}

bool same_letters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

struct CurlUrlFree {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlFree>;

// A part the URL lacks gives an empty string, so an absent user name matches an empty one in
// curl_reading. The text is libcurl's allocation, hence the copy and curl_free.
std::string curl_part(CURLU* url, CURLUPart part, unsigned flags = 0) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, flags) != CURLUE_OK || text == nullptr) return {};
    std::string out = text;
    curl_free(text);
    return out;
}

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// libcurl's own reading of `href`, when it names the same scheme, host, port and user info as
// the standard's parse that the scope judged; none when the two could reach different places.
CurlUrl curl_reading(const base::Url& parsed, const std::string& href) {
    CurlUrl url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, href.c_str(), 0) != CURLUE_OK) return nullptr;
    // An address without a port is compared by its scheme's default: for https both sides read
    // 443, as CURLU_DEFAULT_PORT makes libcurl fill in the same number.
    const auto port = parsed.record.port ? parsed.record.port : base::default_port(parsed.scheme());
    const bool same = lower(curl_part(url.get(), CURLUPART_SCHEME)) == parsed.scheme() &&
                      lower(curl_part(url.get(), CURLUPART_HOST)) == parsed.hostname() &&
                      curl_part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT) == (port ? std::to_string(*port) : "") &&
                      curl_part(url.get(), CURLUPART_USER) == parsed.username() &&
                      curl_part(url.get(), CURLUPART_PASSWORD) == parsed.password();
    return same ? std::move(url) : nullptr;
}

bool is_redirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Headers that describe a request's body, dropped with the body when a redirect turns the
// request into a GET.
bool is_body_header(std::string_view name) {
    for (std::string_view body : {"content-type", "content-length", "content-encoding", "content-language",
                                  "content-location"})
        if (same_letters(name, body)) return true;
    return false;
}

// The environment's proxy, set explicitly: libcurl alone would not read HTTP_PROXY in upper case.
void set_proxy(CURL* easy, const std::string& url) {
    auto proxy = base::proxy_environment(url);
    curl_easy_setopt(easy, CURLOPT_PROXY, proxy.proxy.c_str());
    curl_easy_setopt(easy, CURLOPT_NOPROXY, proxy.no_proxy.c_str());
}

// Integers of 2^63 and above turn negative when read as int64_t, so the sign test refuses them
// along with real negatives; ids from 0 to 2^63 - 1 pass. A number such as 1.0 is not an integer
// here and gives none.
std::optional<std::uint64_t> rid_of(const Invocation& call) {
    if (!call.args.is_object()) return std::nullopt;
    auto it = call.args.find("requestId");
    if (it == call.args.end() || !it->is_number_integer() || it->get<std::int64_t>() < 0) return std::nullopt;
    return it->get<std::uint64_t>();
}

}  // namespace

// The scope is not consulted here; the first malformed argument ends the parse with a message for
// the page. Null counts as absent for method, headers and body, which leaves the defaults of
// HttpRequest.
std::expected<HttpRequest, std::string> http_request_from_args(const Invocation& call) {
    HttpRequest request;
    auto url = string_arg(call, "url");
    if (!url) return std::unexpected(url.error());
    request.url = *url;
    const json& args = call.args;
    if (auto it = args.find("method"); it != args.end() && !it->is_null()) {
        if (!it->is_string()) return std::unexpected(invalid(call, "method", fill("type must be string, but is {}", it->type_name())));
        request.method = it->get<std::string>();
        if (request.method.empty() || request.method.find_first_of(" \r\n\t") != std::string::npos)
            return std::unexpected(invalid(call, "method", "not a valid method"));
    }
    if (auto it = args.find("headers"); it != args.end() && !it->is_null()) {
        auto bad = [&] { return std::unexpected(invalid(call, "headers", "expected a list of [name, value] pairs")); };
        if (!it->is_array()) return bad();
        for (const auto& pair : *it) {
            if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) return bad();
            auto name = pair[0].get<std::string>();
            auto value = pair[1].get<std::string>();
            // A line break would start a header of the page's choosing.
            if (name.empty() || name.find_first_of(":\r\n") != std::string::npos ||
                value.find_first_of("\r\n") != std::string::npos)
                return bad();
            request.headers.emplace_back(std::move(name), std::move(value));
        }
    }
    if (auto it = args.find("body"); it != args.end() && !it->is_null()) {
        if (it->is_string()) {
            request.body = it->get<std::string>();
        } else if (it->is_array()) {
            std::string bytes;
            bytes.reserve(it->size());
            for (const auto& value : *it) {
                if (!value.is_number_integer() || value.get<std::int64_t>() < 0 || value.get<std::int64_t>() > 255)
                    return std::unexpected(invalid(call, "body", "expected bytes"));
                bytes.push_back(static_cast<char>(value.get<std::uint8_t>()));
            }
            request.body = std::move(bytes);
        } else {
            return std::unexpected(invalid(call, "body", fill("type must be bytes or string, but is {}", it->type_name())));
        }
    }
    // Unlike the arguments above, a negative, fractional or non-numeric value is passed over
    // instead of refused, and the default stays.
    if (auto it = args.find("connectTimeout"); it != args.end() && it->is_number_unsigned())
        request.connect_timeout_ms = it->get<long>();
    if (auto it = args.find("maxRedirects"); it != args.end() && it->is_number_unsigned())
        request.max_redirections = it->get<long>();
    return request;
}

// ---------------------------------------------------------------------------------------------

struct HttpClient::Engine {
    // One request from create until it is erased, across all its redirect hops. libcurl holds raw
    // pointers to it as callback data, so it lives behind a unique_ptr and must not move while a
    // handle is active. The engine's mutex guards what the callbacks and the callers share.
    struct Transfer {
        std::uint64_t rid = 0;
        HttpRequest request;
        CURL* easy = nullptr;
        CurlUrl target;  // the checked address of the current hop, as libcurl reads it
        curl_slist* header_list = nullptr;
        bool started = false;
        long redirects = 0;
        std::optional<std::string> next_url;  // a checked redirect target, taken once this hop ends

        // The response as it arrives (one per redirect hop until the last).
        long status = 0;
        std::string status_text;
        std::vector<std::pair<std::string, std::string>> headers;
        // Set once the final response's header block is complete; until then read_body refuses,
        // and afterwards a repeated send gets the stored head again.
        bool head_ready = false;
        json head;
        std::deque<Bytes> chunks;
        // Kept equal to the sum of the sizes in chunks; on_body compares it with the queue limit.
        std::size_t queued_bytes = 0;
        bool paused = false;  // the write callback asked libcurl to hold the body
        bool done = false;
        std::optional<std::string> error;
        bool body_dropped = false;

        // There is at most one waiter of each kind: send and read_body refuse a second. Taking it
        // out with std::exchange clears the slot, so a responder is not answered twice.
        std::shared_ptr<Responder> head_waiter;
        std::shared_ptr<Responder> read_waiter;
        Engine* engine = nullptr;
    };

    // The thread starts last, because loop uses multi at once. The scope check runs on that thread
    // with the mutex held, so it must not call back into this client.
    explicit Engine(ScopeCheck check) : scope(std::move(check)) {
        multi = curl_multi_init();
        thread = start_thread("vesko-http", [this] { loop(); });
    }

    ~Engine() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        curl_multi_wakeup(multi);
        thread.join();
        // No lock is needed after the join, as the loop thread is gone. Started easy handles must
        // leave the multi handle before that is cleaned up.
        for (auto& [rid, transfer] : transfers) {
            release(*transfer);
            reject_waiters(*transfer, "the HTTP client has stopped");
        }
        curl_multi_cleanup(multi);
    }

    // Called with the lock held.
    void reject_waiters(Transfer& t, const std::string& message) {
        if (t.head_waiter) std::exchange(t.head_waiter, nullptr)->reject(message);
        if (t.read_waiter) std::exchange(t.read_waiter, nullptr)->reject(message);
    }

    // Called with the lock held: the loop lets the transfer's body flow again.
    void resume(std::uint64_t rid) {
        to_resume.push_back(rid);
        curl_multi_wakeup(multi);
    }

    // Frees one hop's libcurl objects; a second call does nothing, since each pointer is cleared.
    // The easy handle goes first because it still refers to the header list and the parsed
    // address.
    void release(Transfer& t) {
        if (t.easy != nullptr) {
            if (t.started) curl_multi_remove_handle(multi, t.easy);
            curl_easy_cleanup(t.easy);
            t.easy = nullptr;
        }
        if (t.header_list != nullptr) {
            curl_slist_free_all(t.header_list);
            t.header_list = nullptr;
        }
        t.target.reset();
    }

    // What is checked is what is fetched: the scope judges the address as the standard parses
    // it, libcurl is handed that parse's serialisation, and an address that libcurl would read
    // as another scheme, host, port or user is refused.
    struct Admitted {
        std::string href;
        CurlUrl reading;
    };
    // Called with the lock held, by start for the address of each hop and by on_header for a
    // redirect target before the old hop ends, so a redirect target is judged twice.
    std::expected<Admitted, std::string> admit(const std::string& url) {
        auto refused = [&] { return std::unexpected(fill("url not allowed on the configured scope: {}", url)); };
        auto parsed = base::parse_url(url);
        if (!parsed) return refused();
        const std::string href = parsed->href();
        if (auto allowed = scope(href); !allowed) return std::unexpected(allowed.error());
        CurlUrl reading = curl_reading(*parsed, href);
        if (!reading) return refused();
        return Admitted{href, std::move(reading)};
    }

    // libcurl calls this once for each header line. A status line resets what was gathered, a
    // blank line ends the block and decides between interim answer, redirect and final head, and
    // any other line with a colon adds a header. Returning anything but length makes libcurl abort
    // the transfer.
    static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
        auto& t = *static_cast<Transfer*>(user);
        std::size_t length = size * count;
        std::string_view line(data, length);
        Engine& e = *t.engine;
        std::lock_guard lock(e.mutex);
        if (line.starts_with("HTTP/")) {
            t.status = 0;
            t.status_text.clear();
            t.headers.clear();
            auto first = line.find(' ');
            if (first != std::string_view::npos) {
                // For "HTTP/1.1 404 Not Found", rest is "404 Not Found" and the status text
                // becomes "Not Found"; HTTP/2 has no reason text, which leaves it empty.
                auto rest = line.substr(first + 1);
                auto second = rest.find(' ');
                t.status_text = second == std::string_view::npos ? std::string() : trim(rest.substr(second + 1));
            }
            long code = 0;
            curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &code);
            t.status = code;
            return length;
        }
        if (trim(line).empty()) {
            long code = 0;
            curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &code);
            t.status = code;
            if (code >= 100 && code < 200) return length;  // an interim answer
            // With a limit of 0, or without a Location header, a redirect falls through and
            // reaches the page as an ordinary response.
            if (is_redirect(code) && t.request.max_redirections > 0) {
                for (const auto& [name, value] : t.headers) {
                    if (!same_letters(name, "location")) continue;
                    // With a limit of 5, the counter stands at 5 once five redirects have been
                    // followed, so the sixth fails.
                    if (t.redirects >= t.request.max_redirections) {
                        t.error = curl_easy_strerror(CURLE_TOO_MANY_REDIRECTS);
                        return 0;
                    }
                    // The target is resolved by the same standard parse that the scope judges.
                    auto current = base::parse_url(t.request.url);
                    // A relative Location is resolved against the address of this hop, not the
                    // first one, because follow rewrites t.request.url.
                    auto next = current ? base::parse_url(value, &*current) : current;
                    auto admitted = next ? e.admit(next->href())
                                         : std::unexpected(fill("url not allowed on the configured scope: {}", value));
                    if (!admitted) {
                        t.error = admitted.error();
                        return 0;  // stops the transfer before anything goes there
                    }
                    // This hop's body is dropped; the next hop starts once it has ended.
                    t.next_url = std::move(admitted->href);
                    return length;
                }
            }
            json headers = json::array();
            for (const auto& [name, value] : t.headers) headers.push_back({name, value});
            t.head = {{"status", t.status},
                      {"statusText", t.status_text},
                      {"url", t.request.url},
                      {"headers", headers},
                      {"requestId", t.rid}};
            t.head_ready = true;
            if (t.head_waiter) std::exchange(t.head_waiter, nullptr)->resolve(t.head);
            return length;
        }
        auto colon = line.find(':');
        if (colon != std::string_view::npos)
            t.headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
        return length;
    }

    // Hands the data straight to a waiting read, or queues it. Order is kept because read_body
    // leaves a waiter only when no chunks are queued.
    static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
        auto& t = *static_cast<Transfer*>(user);
        std::size_t length = size * count;
        Engine& e = *t.engine;
        std::lock_guard lock(e.mutex);
        // The error return makes libcurl end the transfer; finish then records no error for it, as
        // the page gave the body up itself.
        if (t.body_dropped) return CURL_WRITEFUNC_ERROR;
        // Reporting the data as taken lets the redirect's hop run to its end, where finish goes on
        // to the next address.
        if (t.next_url) return length;
        Bytes chunk(reinterpret_cast<const std::uint8_t*>(data), reinterpret_cast<const std::uint8_t*>(data) + length);
        if (t.read_waiter) {
            std::exchange(t.read_waiter, nullptr)->resolve_bytes(std::move(chunk));
            return length;
        }
        // Tested before adding, so the queue can pass 4 MiB by one chunk: with 4,194,303 bytes
        // queued, the next chunk is still taken.
        if (t.queued_bytes >= MAX_QUEUED_BODY_BYTES) {
            // libcurl keeps this data and hands it over again once resumed.
            t.paused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        t.queued_bytes += length;
        t.chunks.push_back(std::move(chunk));
        return length;
    }

    // Runs on the loop thread with the lock held, for the first address and again from follow for
    // later hops. A refused address ends the request before any handle is made.
    void start(Transfer& t) {
        auto target = admit(t.request.url);
        if (!target) {
            t.error = target.error();
            t.done = true;
            reject_waiters(t, *t.error);
            return;
        }
        t.request.url = std::move(target->href);
        t.target = std::move(target->reading);
        t.easy = curl_easy_init();
        CURL* easy = t.easy;
        curl_easy_setopt(easy, CURLOPT_CURLU, t.target.get());
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        set_proxy(easy, t.request.url);
        // A proxy's answer to the tunnel request is not the server's answer.
        curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        // Trust exactly the built-in root set, not what the machine happens to have.
        const auto roots = base::builtin_ca_roots();
        // CURL_BLOB_NOCOPY leaves the root bytes where they are, so they must stay valid until the
        // handle is cleaned up.
        curl_blob blob{const_cast<std::uint8_t*>(roots.data()), roots.size(), CURL_BLOB_NOCOPY};
        curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
        curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
        // Redirects are followed here, hop by hop, each target checked like the first address.
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        if (t.request.connect_timeout_ms > 0) curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, t.request.connect_timeout_ms);
        // HEAD needs NOBODY: given only as a custom method name, it would leave libcurl waiting
        // for a body that never comes.
        if (t.request.method == "HEAD") {
            curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        } else if (t.request.method != "GET") {
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, t.request.method.c_str());
        }
        if (t.request.body) {
            // The size must be set before COPYPOSTFIELDS, which copies that many bytes; without it
            // the copy would stop at the first zero byte of a binary body.
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.request.body->size()));
            curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, t.request.body->data());
            // Setting post fields turns the request into a POST, so the method name has to be put
            // back for a GET that carries a body.
            if (t.request.method == "GET") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "GET");
        }
        for (const auto& [name, value] : t.request.headers)
            t.header_list = curl_slist_append(t.header_list, (name + ": " + value).c_str());
        // libcurl would otherwise wait for "100 Continue" before sending a body.
        t.header_list = curl_slist_append(t.header_list, "Expect:");
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t.header_list);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
        curl_easy_setopt(easy, CURLOPT_PRIVATE, &t);
        // release takes the handle out of multi only when this is set, and send and loop read it
        // to avoid a second start.
        t.started = true;
        curl_multi_add_handle(multi, easy);
    }

    // With the lock held: the transfer has ended, well or not.
    void finish(Transfer& t, CURLcode result) {
        // Only t.error stops a redirect. A failure of the old hop's body, known from result alone,
        // does not matter once the target is admitted.
        if (t.next_url && !t.error) return follow(t);
        t.done = true;
        // An error set by on_header is kept because it names the real reason; libcurl would report
        // just a write error for a transfer that a callback aborted.
        if (result != CURLE_OK && !t.error && !t.body_dropped) t.error = curl_easy_strerror(result);
        release(t);
        if (!t.head_ready) {
            reject_waiters(t, t.error.value_or("the response ended before its headers"));
            return;
        }
        // Without a waiter the outcome stays in t.error, and read_body reports it once the queued
        // chunks are gone. An empty answer without an error means the body is complete.
        if (t.read_waiter && t.chunks.empty()) {
            if (t.error) {
                std::exchange(t.read_waiter, nullptr)->reject(*t.error);
            } else {
                std::exchange(t.read_waiter, nullptr)->resolve_bytes({});
            }
        }
    }

    // With the lock held: the redirect's hop has ended; the request goes on to its checked target.
    void follow(Transfer& t) {
        release(t);
        // The old address is kept for the origin comparison below, and next_url is emptied so that
        // finish does not follow the same target again.
        const std::string from = std::exchange(t.request.url, *std::exchange(t.next_url, std::nullopt));
        ++t.redirects;
        // As browsers do: 303 turns everything but HEAD into GET, 301 and 302 turn POST into GET;
        // a GET carries no body.
        const bool to_get = (t.status == 303 && t.request.method != "HEAD") ||
                            ((t.status == 301 || t.status == 302) && t.request.method == "POST");
        if (to_get) {
            t.request.method = "GET";
            t.request.body.reset();
            std::erase_if(t.request.headers, [](const auto& header) { return is_body_header(header.first); });
        }
        // Credentials meant for one origin are not handed to another.
        auto before = base::parse_url(from);
        auto after = base::parse_url(t.request.url);
        // The headers leave the stored request for good, so a chain from A to B and back to A does
        // not regain them. An address that fails to parse counts as another origin.
        if (!before || !after || before->origin() != after->origin())
            std::erase_if(t.request.headers, [](const auto& header) {
                return same_letters(header.first, "authorization") || same_letters(header.first, "cookie");
            });
        t.started = false;
        start(t);
    }

    // One pass takes the queued orders under the lock, lets libcurl work without it, then settles
    // the transfers that ended. The lock must be free during curl_multi_perform, because on_header
    // and on_body take the same non-recursive mutex.
    void loop() {
        for (;;) {
            {
                std::lock_guard lock(mutex);
                if (stopping) return;
                for (auto rid : to_start)
                    if (auto it = transfers.find(rid); it != transfers.end() && !it->second->started) start(*it->second);
                to_start.clear();
                for (auto rid : to_cancel) {
                    auto it = transfers.find(rid);
                    if (it == transfers.end()) continue;
                    release(*it->second);
                    reject_waiters(*it->second, "the request was cancelled");
                    transfers.erase(it);
                }
                to_cancel.clear();
                for (auto rid : to_resume) {
                    auto it = transfers.find(rid);
                    if (it == transfers.end() || !it->second->paused || it->second->easy == nullptr) continue;
                    // Cleared before curl_easy_pause, whose write callback may pause the transfer
                    // and set this once more.
                    it->second->paused = false;
                    resuming.push_back(it->second->easy);
                }
                to_resume.clear();
            }
            // Without the lock: resuming may run the write callback at once. Only this thread
            // ends transfers, so the handles are still alive.
            for (CURL* easy : resuming) curl_easy_pause(easy, CURLPAUSE_CONT);
            resuming.clear();
            int running = 0;
            curl_multi_perform(multi, &running);
            int left = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
                if (message->msg != CURLMSG_DONE) continue;
                Transfer* t = nullptr;
                curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &t);
                // Copied out first: finish removes the handle from multi, after which message is
                // no longer valid.
                CURLcode result = message->data.result;
                std::lock_guard lock(mutex);
                if (t != nullptr) finish(*t, result);
            }
            // A wake-up sent while the loop is busy is kept by libcurl and ends the next poll at
            // once, so a queued order does not sit out the second.
            curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        }
    }

    ScopeCheck scope;
    CURLM* multi = nullptr;
    std::mutex mutex;
    bool stopping = false;
    std::uint64_t next_rid = 1;
    std::map<std::uint64_t, std::unique_ptr<Transfer>> transfers;
    // Orders for the loop, guarded by the mutex. They are ids rather than pointers, since a
    // transfer can be erased before the loop gets to its order.
    std::vector<std::uint64_t> to_start;
    std::vector<std::uint64_t> to_cancel;
    std::vector<std::uint64_t> to_resume;
    std::vector<CURL*> resuming;  // the loop thread's own
    std::thread thread;
};

HttpClient::HttpClient(ScopeCheck scope) {
    // Must come before the engine's thread starts to use libcurl.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    engine_ = std::make_shared<Engine>(std::move(scope));
}

HttpClient::~HttpClient() { engine_.reset(); }

// Only stores the request; nothing goes out until send. Ids count up from 1 and are not handed out
// again after a transfer is erased.
std::uint64_t HttpClient::create(HttpRequest request) {
    auto transfer = std::make_unique<Engine::Transfer>();
    transfer->request = std::move(request);
    transfer->engine = engine_.get();
    std::lock_guard lock(engine_->mutex);
    std::uint64_t rid = engine_->next_rid++;
    transfer->rid = rid;
    engine_->transfers.emplace(rid, std::move(transfer));
    return rid;
}

void HttpClient::send(std::uint64_t rid, std::shared_ptr<Responder> responder) {
    {
        std::lock_guard lock(engine_->mutex);
        auto it = engine_->transfers.find(rid);
        if (it == engine_->transfers.end()) return responder->reject(fill("no request with id {}", rid));
        auto& t = *it->second;
        if (t.head_ready) return responder->resolve(t.head);
        if (t.done) return responder->reject(t.error.value_or("the request failed"));
        if (t.head_waiter) return responder->reject("the request is already being sent");
        t.head_waiter = std::move(responder);
        if (!t.started) engine_->to_start.push_back(rid);
    }
    curl_multi_wakeup(engine_->multi);
}

void HttpClient::read_body(std::uint64_t rid, std::shared_ptr<Responder> responder) {
    std::lock_guard lock(engine_->mutex);
    auto it = engine_->transfers.find(rid);
    if (it == engine_->transfers.end()) return responder->reject(fill("no request with id {}", rid));
    auto& t = *it->second;
    if (!t.head_ready) return responder->reject("the response has not arrived yet");
    if (!t.chunks.empty()) {
        // Everything already received goes in one answer (up to a bound): each answer is a
        // round trip through the page, which costs far more than the copy.
        Bytes merged = std::move(t.chunks.front());
        t.chunks.pop_front();
        // The first chunk goes whatever its size; further ones join while the sum stays within 1
        // MiB (1,048,576 bytes). With 1,040,000 bytes merged, a chunk of 16,384 waits for the next
        // read.
        while (!t.chunks.empty() && merged.size() + t.chunks.front().size() <= MAX_BODY_ANSWER_BYTES) {
            merged.insert(merged.end(), t.chunks.front().begin(), t.chunks.front().end());
            t.chunks.pop_front();
        }
        t.queued_bytes -= merged.size();
        // The transfer pauses again by itself if the queue is still at its limit when the held
        // data comes back.
        if (t.paused) engine_->resume(rid);
        responder->resolve_bytes(std::move(merged));
        return;
    }
    if (t.done) {
        if (t.error) {
            responder->reject(*t.error);
        } else {
            responder->resolve_bytes({});
        }
        // The end has been told, so the id is dropped and a further read answers that there is no
        // such request. The curl handles were already released in finish.
        engine_->transfers.erase(it);
        return;
    }
    if (t.read_waiter) return responder->reject("a body read is already waiting");
    t.read_waiter = std::move(responder);
}

// Queued because a libcurl handle must not be used by two threads at once; the loop frees the
// transfer and rejects its waiters. An unknown id has no effect.
void HttpClient::cancel(std::uint64_t rid) {
    {
        std::lock_guard lock(engine_->mutex);
        engine_->to_cancel.push_back(rid);
    }
    curl_multi_wakeup(engine_->multi);
}

void HttpClient::cancel_body(std::uint64_t rid) {
    std::lock_guard lock(engine_->mutex);
    auto it = engine_->transfers.find(rid);
    if (it == engine_->transfers.end()) return;
    // Set before the transfer resumes, so that on_body refuses the data it is handed again. The
    // queue and its byte count are cleared together to stay in step.
    it->second->body_dropped = true;
    it->second->chunks.clear();
    it->second->queued_bytes = 0;
    // A held transfer resumes only to be ended by its write callback.
    if (it->second->paused) engine_->resume(rid);
    if (it->second->read_waiter) std::exchange(it->second->read_waiter, nullptr)->resolve_bytes({});
    // A transfer that is still running must stay in the map, because libcurl holds a pointer to
    // it.
    if (it->second->done) engine_->transfers.erase(it);
}

// ---------------------------------------------------------------------------------------------

namespace {

class HttpPlugin final : public Plugin {
public:
    std::string_view name() const override { return "http"; }

    void setup(App& app) override {
        // Redirects are held to the same scope as the request the page made.
        const PermissionSet* permissions = &app.context().permissions;
        // The grant is looked up at each check, and without a grant for fetch no address passes.
        // The captured pointer requires the App's context to outlive the client.
        client_ = std::make_shared<HttpClient>([permissions](const std::string& url) -> std::expected<void, std::string> {
            auto grant = permissions->commands.find("plugin:http|fetch");
            if (grant == permissions->commands.end())
                return std::unexpected(fill("url not allowed on the configured scope: {}", url));
            return check_url_scope(grant->second, url);
        });
        // Bodies reach the page through the asset scheme when the framework serves one.
        if (auto* impl = dynamic_cast<AppImpl*>(&app)) {
            offers_ = std::make_shared<HttpBodyOffers>();
            // The route holds the client weakly, so a handler kept by the App does not keep the
            // client and its thread alive once the plug-in is gone.
            impl->add_scheme_route(std::string(kHttpBodyPath),
                                   [client = std::weak_ptr<HttpClient>(client_), offers = offers_](WebKitURISchemeRequest* r) {
                                       serve_http_body(r, client, *offers);
                                   });
        }
    }

    bool handle(App&, Invocation& call) override {
        auto& responder = call.responder;
        if (call.command == "fetch") {
            auto request = http_request_from_args(call);
            if (!request) return responder->reject(request.error()), true;
            responder->resolve(client_->create(std::move(*request)));
            return true;
        }
        bool known = call.command == "fetch_send" || call.command == "fetch_read_body" ||
                     call.command == "fetch_cancel" || call.command == "fetch_cancel_body";
        if (!known) return false;
        auto rid = rid_of(call);
        if (!rid) return responder->reject(missing(call, "requestId")), true;
        if (call.command == "fetch_send") {
            client_->send(*rid, offers_ ? offering_body_url(responder, *rid, offers_) : responder);
            return true;
        }
        // Any other way the body goes ends the offer of its address.
        if (offers_) offers_->withdraw(*rid);
        if (call.command == "fetch_read_body") {
            client_->read_body(*rid, responder);
        } else if (call.command == "fetch_cancel") {
            // Answered without waiting for the loop, so an unknown or finished id gets null as
            // well; a fetch_send or body read still waiting gets the rejection.
            client_->cancel(*rid);
            responder->resolve(nullptr);
        } else {
            client_->cancel_body(*rid);
            responder->resolve(nullptr);
        }
        return true;
    }

private:
    std::shared_ptr<HttpClient> client_;
    std::shared_ptr<HttpBodyOffers> offers_;
};

}  // namespace

std::unique_ptr<Plugin> http_plugin() { return std::make_unique<HttpPlugin>(); }

}  // namespace vesko::fw
