/*
 * Checks which file a request key leads to when a provider of embedded files is wrapped by one
 * that can serve a bundle directory instead. The two are switched through a shared ServedRoot:
 * while it names a directory, lookups go to that directory alone, and while it is empty they go to
 * the embedded files. The fixture changes the root after the wrapper is built, so a switch has to
 * take effect on the next lookup. The listing and the CSP hashes come from the embedded files in
 * either case.
 */
#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "ota/bundle_assets.hpp"

namespace vesko::ota {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_text;

// The embedded files as the application package would provide them.
class EmbeddedFiles final : public fw::AssetProvider {
public:
    EmbeddedFiles() : files_{{"/index.html", "embedded index"}, {"/assets/extra.js", "embedded extra"}} {}
    void init(fw::App&) override {}
    // Looks the key up exactly as given, without normalizing it, so a key such as "/../state.json"
    // finds nothing here.
    std::optional<fw::Bytes> get(std::string_view key) const override {
        auto it = files_.find(std::string(key));
        if (it == files_.end()) return std::nullopt;
        return fw::Bytes(it->second.begin(), it->second.end());
    }
    // The map keeps its keys sorted, which is why "/assets/extra.js" comes before "/index.html" in
    // the listing.
    std::vector<fw::AssetEntry> iter() const override {
        std::vector<fw::AssetEntry> out;
        for (const auto& [key, text] : files_) out.push_back({key, testing::as_bytes(text)});
        return out;
    }
    // Builds the answer from the key, so a test can see that the wrapper passed the key through
    // unchanged.
    std::vector<std::string> csp_hashes(std::string_view key) const override {
        return {"sha256-" + std::string(key)};
    }

private:
    std::map<std::string, std::string> files_;
};

// Keeps a miss distinct from an empty file: no bytes stay no text, while zero bytes would become
// an empty string.
std::optional<std::string> text(const std::optional<fw::Bytes>& bytes) {
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

class BundleAssetsTest : public ::testing::Test {
protected:
    void SetUp() override {
        bundle_ = dir_.path() / "ota" / "bundles" / "0.13.0";
        write_text(bundle_ / "index.html", "bundle index");
        write_text(bundle_ / "assets" / "app.js", "bundle app");
        write_text(dir_.path() / "ota" / "state.json", "secret record");
        write_text(dir_.path() / "x", "outside");
        // The root starts without a directory, so the embedded files answer until a test calls
        // serve().
        root_ = std::make_shared<ServedRoot>();
        assets_ = std::make_unique<BundleAssets>(std::make_unique<EmbeddedFiles>(), root_);
    }
    // Takes the lock exclusively, as lookups may read the directory under a shared lock. Passing
    // nullopt returns to the embedded files.
    void serve(std::optional<fs::path> dir) {
        std::unique_lock write(root_->lock);
        root_->dir = std::move(dir);
    }

    TempDir dir_;
    fs::path bundle_;
    std::shared_ptr<ServedRoot> root_;
    std::unique_ptr<BundleAssets> assets_;
};

TEST_F(BundleAssetsTest, KeysWhileABundleIsServed) {
    serve(bundle_);
    // Repeated slashes, a trailing slash and an inner "." are tolerated. A ".." is refused even
    // where it would stay inside the bundle, as in "/assets/../index.html". The two keys with a
    // zero byte give their lengths, 6 and 15, because the literal would otherwise end at that
    // byte.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"/index.html", "bundle index"},
        {"//index.html", "bundle index"},
        {"/assets/./app.js", "bundle app"},
        {"/assets//app.js", "bundle app"},
        {"/assets/app.js/", "bundle app"},
        {"/assets/extra.js", std::nullopt},  // missing from the bundle: no fall-back
        {"/../state.json", std::nullopt},
        {"/assets/../../x", std::nullopt},
        {"/assets/../index.html", std::nullopt},
        {"/./index.html", std::nullopt},
        {"/", std::nullopt},
        {"", std::nullopt},
        {"/assets", std::nullopt},  // a directory
        {std::string("/..\0/x", 6), std::nullopt},
        {std::string("/index.html\0.js", 15), std::nullopt},
    };
    for (const auto& [key, expected] : cases) EXPECT_EQ(text(assets_->get(key)), expected) << key;
}

TEST_F(BundleAssetsTest, EmbeddedFilesWithoutABundleAndAfterARollback) {
    EXPECT_EQ(text(assets_->get("/index.html")), "embedded index");
    EXPECT_EQ(text(assets_->get("/../state.json")), std::nullopt);
    serve(bundle_);
    EXPECT_EQ(text(assets_->get("/index.html")), "bundle index");
    // After this switch "/assets/extra.js" is found again, although the bundle doesn't have it.
    serve(std::nullopt);
    EXPECT_EQ(text(assets_->get("/index.html")), "embedded index");
    EXPECT_EQ(text(assets_->get("/assets/extra.js")), "embedded extra");
}

TEST_F(BundleAssetsTest, ListingAndHashesAlwaysDescribeTheEmbeddedFiles) {
    serve(bundle_);
    auto listing = assets_->iter();
    ASSERT_EQ(listing.size(), 2u);
    EXPECT_EQ(listing[0].key, "/assets/extra.js");
    EXPECT_EQ(assets_->csp_hashes("/index.html"), std::vector<std::string>{"sha256-/index.html"});
}

}  // namespace
}  // namespace vesko::ota
