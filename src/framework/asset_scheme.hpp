// The asset scheme "app://localhost/": how a request address becomes an asset key, which content
// type a key is served with, and the answer for a key (with the page-route fall-back). The pure
// part lives here so it can be tested without a display; `register_asset_scheme` ties it to a
// WebKit context.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "framework/context.hpp"

typedef struct _WebKitWebContext WebKitWebContext;

namespace vesko::fw {

inline constexpr std::string_view kAssetScheme = "app";
inline constexpr std::string_view kAssetOrigin = "app://localhost";

// True when `uri` is a page of the asset scheme ("app://localhost/…").
[[nodiscard]] bool is_asset_uri(std::string_view uri);

// The key for a request address: its path, percent-decoded, without query and fragment
// ("app://localhost/a%20b.js?x#y" → "/a b.js"). None for an address outside the scheme.
[[nodiscard]] std::optional<std::string> asset_key_from_uri(std::string_view uri);

// The content type for a key by its file extension (case-insensitive);
// "application/octet-stream" when the extension is unknown or missing.
[[nodiscard]] std::string_view content_type_for(std::string_view key);

struct AssetReply {
    int status = 200;
    std::string_view reason = "OK";
    std::string content_type;
    Bytes body;
};

// Answers one request. Only GET is served (405 otherwise). The key goes to the provider as it
// is: the provider decides what it holds. A miss is 404, except that a page route (a last path
// segment without a file extension, as "/settings/billing") is answered with "/index.html".
[[nodiscard]] AssetReply serve_asset(const AssetProvider& provider, std::string_view method, std::string_view key);

class AppImpl;
// Registers the scheme on `context` (secure, CORS-enabled) and serves it from the application's
// provider; the provider runs on the asset threads, the answer is given on the main thread.
void register_asset_scheme(WebKitWebContext* context, AppImpl& app);

}  // namespace vesko::fw
