// The page's HTTP client ("plugin:http|…"): the page's requests to the service go through native
// code, so they are limited to the permission set's scope and not to the page's origin rules.
// Commands:
//   fetch {url, method?, headers?: [[name, value]…], body?: bytes | string, connectTimeout?: ms,
//          maxRedirects?}                       → requestId
//   fetch_send {requestId}                      → {status, statusText, url, headers, requestId,
//                                                  bodyUrl} (bodyUrl: see http_body.hpp)
//   fetch_read_body {requestId}                 → the next body chunk as bytes; empty at the end
//   fetch_cancel {requestId}, fetch_cancel_body {requestId}
// What is checked is what is fetched: the address is parsed by the URL standard, the scope judges
// that parse, and libcurl is handed its serialisation (an address that libcurl would read as
// another scheme, host, port or user is refused). Redirects are followed here, hop by hop, each
// target resolved, checked and handed over the same way. A body the page does not read is held
// back: past a few MiB waiting, the transfer pauses until the page reads again.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/app.hpp"

namespace vesko::fw {

struct HttpRequest {
    std::string url;
    std::string method = "GET";
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::string> body;
    long connect_timeout_ms = 0;  // 0: libcurl's default
    long max_redirections = 20;
};

// Reads the fetch command's arguments; the error is the bridge's argument text.
std::expected<HttpRequest, std::string> http_request_from_args(const Invocation& call);

// The transfers behind the commands: one thread drives every transfer (libcurl's multi
// interface); answers go to the responders as they become known.
class HttpClient {
public:
    using ScopeCheck = std::function<std::expected<void, std::string>(const std::string& url)>;
    explicit HttpClient(ScopeCheck scope);
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;
    ~HttpClient();

    std::uint64_t create(HttpRequest request);
    void send(std::uint64_t rid, std::shared_ptr<Responder> responder);
    void read_body(std::uint64_t rid, std::shared_ptr<Responder> responder);
    void cancel(std::uint64_t rid);
    void cancel_body(std::uint64_t rid);

    struct Engine;

private:
    std::shared_ptr<Engine> engine_;
};

[[nodiscard]] std::unique_ptr<Plugin> http_plugin();

}  // namespace vesko::fw
