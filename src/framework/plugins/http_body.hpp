// Response bodies of the HTTP plug-in handed to the page as bytes through the asset scheme.
// `fetch_send` answers, beside the head, the address of the body,
//   app://localhost/__vesko/http-body/<requestId>?token=<64 hex digits>
// which the page reads with its own fetch(): no base64, no JSON, no round trip per chunk. The
// address is good for one read, by the application's own page only (the token is random and is
// never shown to anyone else; a request that names another origin is refused), and the body
// streams from the transfer as the page reads it, with the same hold-back as fetch_read_body.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "framework/app.hpp"

typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace vesko::fw {

class HttpClient;

// The scheme path under which bodies are served.
inline constexpr std::string_view kHttpBodyPath = "/__vesko/http-body/";

// The addresses handed out and not yet read; safe from any thread.
class HttpBodyOffers {
public:
    // A fresh single-use address for the body of `rid` (an earlier one for it is replaced).
    std::string offer(std::uint64_t rid);
    // Redeems the address's token: true once for the right token, never for a wrong one (a
    // wrong guess leaves the right token valid, so a stranger cannot spoil the page's read).
    bool take(std::uint64_t rid, std::string_view token);
    // The body went another way (read by commands, dropped, cancelled).
    void withdraw(std::uint64_t rid);
    [[nodiscard]] std::size_t size() const;

private:
    mutable std::mutex mutex_;
    std::map<std::uint64_t, std::string> tokens_;
};

struct HttpBodyAddress {
    std::uint64_t rid = 0;
    std::string token;
};

// Reads an address of the body path ("app://localhost/__vesko/http-body/7?token=…"); none when
// it is not one.
[[nodiscard]] std::optional<HttpBodyAddress> parse_http_body_uri(std::string_view uri);

// A responder for `fetch_send` that adds `bodyUrl` to the head it passes on.
[[nodiscard]] std::shared_ptr<Responder> offering_body_url(std::shared_ptr<Responder> inner, std::uint64_t rid,
                                                           std::shared_ptr<HttpBodyOffers> offers);

// Answers one request of the body path, on the main thread: 404 for an unknown, reused or
// wrong address, 403 for a request from another origin, else a stream of the body.
void serve_http_body(WebKitURISchemeRequest* request, const std::weak_ptr<HttpClient>& client, HttpBodyOffers& offers);

}  // namespace vesko::fw
