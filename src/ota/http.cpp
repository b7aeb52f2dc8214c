// Downloads into memory with libcurl, capped at MAX_DOWNLOAD_BYTES.
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

#include "base/ca_roots.hpp"
#include "base/proxy.hpp"
#include "base/transfer_watch.hpp"
#include "ota/internal.hpp"
#include "ota/ota.hpp"

namespace vesko::ota {

namespace {

// Lets a unique_ptr own the easy handle, so each early return in download() frees it.
struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

// What the callbacks collect during one transfer. It lives on the stack of download(), which reads
// it once curl_easy_perform has returned.
struct Sink {
    std::vector<std::uint8_t> body;
    bool too_big = false;
    std::string location;  // the last answer's Location header: where a refused redirect led
};

// Called by libcurl for each header line, over all the answers of a redirect chain; a later
// Location overwrites an earlier one. The line isn't NUL-terminated, hence the view with an
// explicit length.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const std::size_t n = size * count;
    std::string_view line(data, n);
    constexpr std::string_view name = "location:";
    // The size check comes first, so the comparison never reads past the line. Header names are
    // case-insensitive: "LOCATION: /next\r\n" matches and leaves "/next" in the sink.
    if (line.size() > name.size() && std::equal(name.begin(), name.end(), line.begin(), [](char a, char b) {
            return a == std::tolower(static_cast<unsigned char>(b));
        })) {
        line.remove_prefix(name.size());
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ')) line.remove_suffix(1);
        sink->location = std::string(line);
    }
    // Any count other than the one received would make libcurl fail the transfer, so lines of no
    // interest return it too.
    return n;
}

// A nonzero return aborts the transfer. download() then asks the watch for the reason instead of
// reporting libcurl's own abort error.
int on_progress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
    auto* watch = static_cast<base::TransferWatch*>(user);
    return watch->keep_going(static_cast<std::uint64_t>(received)) ? 0 : 1;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const std::size_t n = size * count;
    // Comparing with the room left avoids an overflowing sum, and the subtraction can't wrap
    // because the body never grows past the cap. With a cap of 100 and 90 bytes held, a chunk of
    // 10 still fits and one of 11 is refused whole.
    if (n > MAX_DOWNLOAD_BYTES - sink->body.size()) {
        sink->too_big = true;
        return 0;  // makes libcurl stop with a write error
    }
    sink->body.insert(sink->body.end(), data, data + n);
    return n;
}

// Text for the error message only. An unlisted code gives an empty string, and the caller then
// shows the bare number.
std::string_view reason_phrase(long code) {
    switch (code) {
        case 100: return "Continue";
        case 101: return "Switching Protocols";
        case 300: return "Multiple Choices";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 304: return "Not Modified";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 402: return "Payment Required";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 406: return "Not Acceptable";
        case 407: return "Proxy Authentication Required";
        case 408: return "Request Timeout";
        case 409: return "Conflict";
        case 410: return "Gone";
        case 411: return "Length Required";
        case 412: return "Precondition Failed";
        case 413: return "Payload Too Large";
        case 414: return "URI Too Long";
        case 415: return "Unsupported Media Type";
        case 416: return "Range Not Satisfiable";
        case 418: return "I'm a teapot";
        case 421: return "Misdirected Request";
        case 425: return "Too Early";
        case 426: return "Upgrade Required";
        case 428: return "Precondition Required";
        case 429: return "Too Many Requests";
        case 431: return "Request Header Fields Too Large";
        case 451: return "Unavailable For Legal Reasons";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        case 505: return "HTTP Version Not Supported";
        case 511: return "Network Authentication Required";
        default: return "";
    }
}

// A long because curl_easy_setopt is variadic and reads this option as a long; an int there would
// be undefined behaviour.
constexpr long MAX_REDIRECTS = 10;

// Must run before any other libcurl call. Both download() and the DownloadPool constructor call
// it, as either may come first, and call_once makes the repeats harmless.
void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

namespace {

// Runs one blocking GET and returns the whole body, or a message for the user. The checks after
// the transfer go from the most specific cause to the most general, so their order decides which
// message appears. A null share means the transfer keeps its connections to itself.
Result<std::vector<std::uint8_t>> download(const std::string& url, const HttpOptions& options, CURLSH* share) {
    global_init();
    std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
    if (!handle) return std::unexpected(std::string("could not start an HTTP client"));
    CURL* curl = handle.get();

    // The trusted roots: the embedded set, plus what a test adds. Nothing from the machine.
    std::string roots;
    auto embedded = base::builtin_ca_roots();
    const std::string_view test_ca = detail::build_test_ca();
    roots.reserve(embedded.size() + options.extra_ca_pem.size() + test_ca.size() + 2);
    roots.assign(reinterpret_cast<const char*>(embedded.data()), embedded.size());
    for (std::string_view extra : {std::string_view(options.extra_ca_pem), test_ca}) {
        if (extra.empty()) continue;
        // Keeps the next certificate's BEGIN line on a line of its own, even if the text before it
        // doesn't end with a newline.
        roots.push_back('\n');
        roots += extra;
    }
    // NOCOPY makes libcurl read straight from this string, so it must stay alive and unchanged
    // until the transfer is over.
    curl_blob blob{roots.data(), roots.size(), CURL_BLOB_NOCOPY};

    Sink sink;
    // Zeroed so that an empty text later means libcurl wrote no detail.
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, MAX_REDIRECTS);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Keeps libcurl from using signals for its timeouts, which isn't safe in a program with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &blob);
    curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &sink);
    // The environment's proxy, read as the page's HTTP client reads it (HTTP_PROXY included,
    // which libcurl alone would ignore).
    const base::ProxyEnvironment proxy = base::proxy_environment(url);
    // An empty string is meaningful here: it turns the proxy off and keeps libcurl from looking up
    // the environment variables itself.
    curl_easy_setopt(curl, CURLOPT_PROXY, proxy.proxy.c_str());
    curl_easy_setopt(curl, CURLOPT_NOPROXY, proxy.no_proxy.c_str());
    // No byte for the stall limit, or the program ending, ends the download.
    base::TransferWatch watch(options.stall_limit, options.stop);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &watch);
    // Progress reporting is off by default, and without this line the watch would never be called.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    // A declared length over the cap fails before any of the body is read.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(MAX_DOWNLOAD_BYTES));
    if (share != nullptr) curl_easy_setopt(curl, CURLOPT_SHARE, share);

    CURLcode result = curl_easy_perform(curl);
    // Comes first because an aborted transfer may already have a status such as 200.
    if (watch.ended() != base::TransferWatch::Ended::No) return std::unexpected(watch.reason());
    // Stays 0 when no answer arrived, for instance when the host name didn't resolve; such
    // failures fall through to libcurl's error text below.
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // A redirect that was not followed says why, rather than passing for the server's answer.
    if (result == CURLE_TOO_MANY_REDIRECTS)
        return std::unexpected(url + " redirected more than " + std::to_string(MAX_REDIRECTS) + " times");
    // The status tells a refused redirect from a first address with an unsupported scheme, which
    // has no status and gets the general error.
    if (result == CURLE_UNSUPPORTED_PROTOCOL && status >= 300 && status <= 399)
        return std::unexpected(url + " redirected to " + (sink.location.empty() ? std::string("an address") : sink.location) +
                               ", which is not an http or https address");
    // The status line decides before the body: a refusal is reported as such, whatever follows.
    if (status != 0 && (status < 200 || status > 299)) {
        std::string answer = std::to_string(status);
        if (auto phrase = reason_phrase(status); !phrase.empty()) {
            answer += ' ';
            answer += phrase;
        }
        return std::unexpected(url + " answered " + answer);
    }
    // The flag covers bodies that declared no length and outgrew the cap on the way. libcurl
    // reports those as a plain write error, so this must precede the general check.
    if (sink.too_big || result == CURLE_FILESIZE_EXCEEDED) return std::unexpected(std::string("the bundle is too big"));
    if (result != CURLE_OK) {
        // The buffer usually names the host or detail; the fixed text for the code is the
        // fallback.
        std::string text = error[0] != '\0' ? std::string(error) : std::string(curl_easy_strerror(result));
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        return std::unexpected(text);
    }
    // The body is a member, not a local variable, so without the move it would be copied.
    return std::move(sink.body);
}

}  // namespace

Result<std::vector<std::uint8_t>> download_capped(const std::string& url, const HttpOptions& options) {
    return download(url, options, nullptr);
}

namespace detail {

// If the share can't be created, it stays null and downloads still work, just without reuse.
DownloadPool::DownloadPool() : share_(nullptr) {
    global_init();
    share_ = curl_share_init();
    // The downloads of one fetch run one after the other on one thread: no locks needed.
    if (share_ != nullptr) {
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    }
}

// libcurl refuses to free a share that a handle still uses. download() frees its handle before it
// returns, so none is attached here.
DownloadPool::~DownloadPool() {
    if (share_ != nullptr) curl_share_cleanup(share_);
}

// ota_fetch passes the same pool for the feed document and the archive, so the second download can
// reuse the connection when both come from one host.
Result<std::vector<std::uint8_t>> download_capped(const std::string& url, const HttpOptions& options,
                                                  DownloadPool& pool) {
    return download(url, options, pool.share());
}

}  // namespace detail

}  // namespace vesko::ota
