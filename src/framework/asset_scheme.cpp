/*
 * Answers page requests for app addresses, from the raw address to the finished WebKit response.
 * WebKit calls on_scheme_request, which turns the address into a key and hands the request either
 * to a scheme route or to an asset thread. There serve_asset asks the provider and picks status
 * and content type; its AssetReply then travels back to the main thread, where finish_request
 * turns it into GLib objects. The helpers for addresses and types keep no state. The AppImpl given
 * at registration is shared by the callbacks and has to outlive them.
 */
#include "framework/asset_scheme.hpp"

#include <array>
#include <cctype>
#include <utility>

#include <webkit2/webkit2.h>

#include "framework/app_impl.hpp"

namespace vesko::fw {
namespace {

// Extensions are written in lower case and without the dot, because content_type_for lowers just
// the key's side before comparing.
struct TypeByExtension {
    std::string_view extension;
    std::string_view type;
};

// Bare MIME types: WebKit compares the type of module scripts exactly.
constexpr std::array kTypes{
    TypeByExtension{"html", "text/html"},
    TypeByExtension{"htm", "text/html"},
    TypeByExtension{"js", "text/javascript"},
    TypeByExtension{"mjs", "text/javascript"},
    TypeByExtension{"cjs", "text/javascript"},
    TypeByExtension{"css", "text/css"},
    TypeByExtension{"json", "application/json"},
    TypeByExtension{"map", "application/json"},
    TypeByExtension{"webmanifest", "application/manifest+json"},
    TypeByExtension{"svg", "image/svg+xml"},
    TypeByExtension{"png", "image/png"},
    TypeByExtension{"jpg", "image/jpeg"},
    TypeByExtension{"jpeg", "image/jpeg"},
    TypeByExtension{"gif", "image/gif"},
    TypeByExtension{"webp", "image/webp"},
    TypeByExtension{"avif", "image/avif"},
    TypeByExtension{"ico", "image/x-icon"},
    TypeByExtension{"bmp", "image/bmp"},
    TypeByExtension{"wasm", "application/wasm"},
    TypeByExtension{"woff", "font/woff"},
    TypeByExtension{"woff2", "font/woff2"},
    TypeByExtension{"ttf", "font/ttf"},
    TypeByExtension{"otf", "font/otf"},
    TypeByExtension{"txt", "text/plain"},
    TypeByExtension{"xml", "application/xml"},
    TypeByExtension{"pdf", "application/pdf"},
    TypeByExtension{"mp3", "audio/mpeg"},
    TypeByExtension{"wav", "audio/wav"},
    TypeByExtension{"ogg", "audio/ogg"},
    TypeByExtension{"mp4", "video/mp4"},
    TypeByExtension{"webm", "video/webm"},
};

constexpr std::string_view kOctetStream = "application/octet-stream";

// Looks after the last slash, so a dot in a directory name is not taken for an extension:
// "/v1.2/readme" gives "readme". A key that ends in a slash gives an empty segment.
std::string_view last_segment(std::string_view key) {
    auto slash = key.rfind('/');
    return slash == std::string_view::npos ? key : key.substr(slash + 1);
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes in a single pass, so "%2541" becomes "%41" and not "A". A percent sign without two hex
// digits after it stays as it is, as in "50%" or "%zz", and a plus sign is not turned into a
// space.
std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            int high = hex_value(text[i + 1]);
            int low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

}  // namespace

bool is_asset_uri(std::string_view uri) {
    if (!uri.starts_with(kAssetOrigin)) return false;
    auto rest = uri.substr(kAssetOrigin.size());
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

std::optional<std::string> asset_key_from_uri(std::string_view uri) {
    if (!is_asset_uri(uri)) return std::nullopt;
    auto path = uri.substr(kAssetOrigin.size());
    // The cut comes before the decoding, so an encoded question mark stays in the name: "/a%3Fb?x"
    // gives "/a?b".
    if (auto end = path.find_first_of("?#"); end != std::string_view::npos) path = path.substr(0, end);
    std::string key = percent_decode(path);
    if (key.empty() || key.front() != '/') key.insert(key.begin(), '/');
    return key;
}

std::string_view content_type_for(std::string_view key) {
    auto segment = last_segment(key);
    auto dot = segment.rfind('.');
    if (dot == std::string_view::npos) return kOctetStream;
    // "/app.min.JS" gives "JS", which matches "js". A trailing dot leaves an empty extension,
    // which matches no entry.
    auto extension = segment.substr(dot + 1);
    for (const auto& entry : kTypes) {
        // Equal lengths keep the index into entry.extension within range below.
        if (entry.extension.size() != extension.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < extension.size() && same; ++i)
            same = std::tolower(static_cast<unsigned char>(extension[i])) == entry.extension[i];
        if (same) return entry.type;
    }
    return kOctetStream;
}

AssetReply serve_asset(const AssetProvider& provider, std::string_view method, std::string_view key) {
    if (method != "GET") return {405, "Method Not Allowed", "text/plain", {}};
    if (auto bytes = provider.get(key)) return {200, "OK", std::string(content_type_for(key)), std::move(*bytes)};
    // "/" and "/settings/billing" have no dot in their last segment and can fall back to the start
    // page. "/logo.png" stays a 404, so a missing image is not answered with HTML.
    bool page_route = last_segment(key).find('.') == std::string_view::npos;
    if (page_route && key != "/index.html") {
        if (auto index = provider.get("/index.html")) return {200, "OK", "text/html", std::move(*index)};
    }
    return {404, "Not Found", "text/plain", {}};
}

namespace {

void finish_request(WebKitURISchemeRequest* request, AssetReply reply) {
    // The size is read before the move below takes the body away.
    auto size = static_cast<gssize>(reply.body.size());
    // The GBytes borrows this object's buffer without copying it, and its free function deletes
    // the object once the last reference is gone.
    auto* heap = new Bytes(std::move(reply.body));
    GBytes* bytes = g_bytes_new_with_free_func(heap->data(), heap->size(),
                                               [](gpointer data) { delete static_cast<Bytes*>(data); }, heap);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
    g_object_unref(stream);
    // A string_view need not end in a NUL, so a copy supplies the C string.
    std::string reason(reply.reason);
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(reply.status), reason.c_str());
    webkit_uri_scheme_response_set_content_type(response, reply.content_type.c_str());
    // The type is also a header, so the page's fetch() sees it.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_replace(headers, "Content-Type", reply.content_type.c_str());
    soup_message_headers_replace(headers, "Content-Length", std::to_string(size).c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer user_data) {
    auto& app = *static_cast<AppImpl*>(user_data);
    const char* method_text = webkit_uri_scheme_request_get_http_method(request);
    std::string method = method_text != nullptr ? method_text : "GET";
    auto key = asset_key_from_uri(webkit_uri_scheme_request_get_uri(request));
    if (!key) {
        finish_request(request, {404, "Not Found", "text/plain", {}});
        return;
    }
    // Routes come before the provider, so a route hides an asset with the same key. It gets the
    // request whatever the method is and has to finish it itself.
    if (const auto* route = app.scheme_route(*key)) {
        Window* window = app.window_of_view(webkit_uri_scheme_request_get_web_view(request));
        if (window == nullptr || !window->is_local_page()) {
            finish_request(request, {403, "Forbidden", "text/plain", {}});
            return;
        }
        (*route)(request);
        return;
    }
    // The callback returns before the answer exists, so this reference keeps the request alive
    // until the main-thread task releases it.
    g_object_ref(request);
    // A slow provider never holds up the main loop: it runs on the asset threads.
    app.spawn_asset([&app, request, method = std::move(method), key = std::move(*key)] {
        // Through the shared pointer the inner lambda can move the body out without being mutable,
        // and copying the lambda does not copy the body.
        auto reply = std::make_shared<AssetReply>(serve_asset(app.assets(), method, key));
        app.run_on_main([request, reply] {
            finish_request(request, std::move(*reply));
            g_object_unref(request);
        });
    });
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context, AppImpl& app) {
    std::string scheme(kAssetScheme);
    // No destroy function is passed: the context does not own `app`.
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_scheme_request, &app, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace vesko::fw
