#include "framework/asset_scheme.hpp"

#include <map>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

namespace vesko::fw {
namespace {

// Holds a few files and records every key it is asked for.
class RecordingProvider final : public AssetProvider {
public:
    explicit RecordingProvider(std::map<std::string, std::string> files) : files_(std::move(files)) {}
    void init(App&) override {}
    std::optional<Bytes> get(std::string_view key) const override {
        // Logged before the lookup, so misses are recorded too and the order of `asked` is the
        // order of the lookups.
        asked.emplace_back(key);
        auto found = files_.find(std::string(key));
        if (found == files_.end()) return std::nullopt;
        return Bytes(found->second.begin(), found->second.end());
    }
    std::vector<AssetEntry> iter() const override { return {}; }
    std::vector<std::string> csp_hashes(std::string_view) const override { return {}; }

    // Mutable because `get` is const in the provider interface but has to log the key.
    mutable std::vector<std::string> asked;

private:
    std::map<std::string, std::string> files_;
};

using Files = std::map<std::string, std::string>;

std::string text(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

// The type follows the last extension of the last path segment, in any letter case: `/a.JPEG` is a
// JPEG, `/assets/index.js.map` counts as `.map` and gives JSON, and `/dir.js/file` has no
// extension because its dot belongs to a directory. Unknown and absent extensions give
// `application/octet-stream`.
TEST(AssetScheme, ContentTypesByExtension) {
    const std::pair<const char*, const char*> cases[] = {
        {"/index.html", "text/html"},
        {"/assets/index-Dp0Ifs0V.js", "text/javascript"},
        {"/assets/worker.mjs", "text/javascript"},
        {"/assets/index.css", "text/css"},
        {"/data.json", "application/json"},
        {"/favicon.svg", "image/svg+xml"},
        {"/a.png", "image/png"},
        {"/a.jpg", "image/jpeg"},
        {"/a.JPEG", "image/jpeg"},
        {"/a.gif", "image/gif"},
        {"/a.webp", "image/webp"},
        {"/favicon.ico", "image/x-icon"},
        {"/m.wasm", "application/wasm"},
        {"/f.woff", "font/woff"},
        {"/f.woff2", "font/woff2"},
        {"/f.ttf", "font/ttf"},
        {"/f.otf", "font/otf"},
        {"/notes.txt", "text/plain"},
        {"/assets/index.js.map", "application/json"},
        {"/archive.unknown", "application/octet-stream"},
        {"/no-extension", "application/octet-stream"},
        {"/dir.js/file", "application/octet-stream"},
    };
    for (const auto& [key, type] : cases) EXPECT_EQ(content_type_for(key), type) << key;
}

// For `/assets/a%20b.js?v=1#top` the query and fragment go and `%20` becomes a space, giving
// `/assets/a b.js`. An invalid escape such as `%zz` stays as written, and an address without a
// path gives "/".
TEST(AssetScheme, KeyIsThePercentDecodedPathWithoutQueryOrFragment) {
    EXPECT_EQ(asset_key_from_uri("app://localhost/index.html"), "/index.html");
    EXPECT_EQ(asset_key_from_uri("app://localhost/assets/a%20b.js?v=1#top"), "/assets/a b.js");
    EXPECT_EQ(asset_key_from_uri("app://localhost"), "/");
    EXPECT_EQ(asset_key_from_uri("app://localhost/bad%zz"), "/bad%zz");
    // An encoded slash is decoded like any other character and `..` is not resolved, so a provider
    // must expect keys that contain `..`.
    EXPECT_EQ(asset_key_from_uri("app://localhost/x%2F..%2Fy"), "/x/../y");
    // The host has to match in full; a longer host that merely begins with "localhost" gives no
    // key.
    EXPECT_EQ(asset_key_from_uri("app://localhost.evil.example/index.html"), std::nullopt);
    EXPECT_EQ(asset_key_from_uri("https://localhost/index.html"), std::nullopt);
    EXPECT_TRUE(is_asset_uri("app://localhost/settings"));
    EXPECT_FALSE(is_asset_uri("app://localhostx/"));
}

TEST(AssetScheme, PageRoutesFallBackToIndexButMissingFilesAreNotFound) {
    RecordingProvider provider(Files{{"/index.html", "<html>"}, {"/assets/app.js", "js"}});

    auto file = serve_asset(provider, "GET", "/assets/app.js");
    EXPECT_EQ(file.status, 200);
    EXPECT_EQ(file.content_type, "text/javascript");
    EXPECT_EQ(text(file.body), "js");

    // None of these keys is in the provider. They get the index page with status 200, so a reload
    // on one of the page's own routes still loads the program.
    for (const char* route : {"/settings/billing", "/", "/crew"}) {
        auto page = serve_asset(provider, "GET", route);
        EXPECT_EQ(page.status, 200) << route;
        EXPECT_EQ(page.content_type, "text/html") << route;
        EXPECT_EQ(text(page.body), "<html>") << route;
    }

    // A missing script must not fall back to the index, or the page would receive HTML where it
    // asked for JavaScript.
    auto missing = serve_asset(provider, "GET", "/assets/x.js");
    EXPECT_EQ(missing.status, 404);
    EXPECT_TRUE(missing.body.empty());
}

TEST(AssetScheme, OnlyGetIsServed) {
    RecordingProvider provider(Files{{"/index.html", "<html>"}});
    EXPECT_EQ(serve_asset(provider, "POST", "/index.html").status, 405);
    // The method is checked before any lookup, so a refused request never reaches the provider.
    EXPECT_TRUE(provider.asked.empty());
}

TEST(AssetScheme, KeysGoToTheProviderUnchanged) {
    RecordingProvider provider(Files{{"/index.html", "<html>"}});
    auto reply = serve_asset(provider, "GET", "/assets/../../state.json");
    EXPECT_EQ(reply.status, 404);
    ASSERT_FALSE(provider.asked.empty());
    // The first lookup uses the key exactly as it came in, with its `..` segments kept.
    EXPECT_EQ(provider.asked.front(), "/assets/../../state.json");
}

// The fallback is itself a lookup that can miss: with no `/index.html` in the provider, a route
// ends in 404.
TEST(AssetScheme, MissingIndexIsNotFoundForRoutesToo) {
    RecordingProvider provider(Files{});
    EXPECT_EQ(serve_asset(provider, "GET", "/settings").status, 404);
}

}  // namespace
}  // namespace vesko::fw
