// The table built from the real web build output (VESKO_WEB_DIST).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "app/builtin_assets.hpp"

namespace fs = std::filesystem;

namespace vesko::app {
namespace {

// Binary mode keeps line endings as they are, so the comparison is byte for byte. A file that
// cannot be opened reads as empty instead of raising an error.
fw::Bytes read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<fs::path> dist_files() {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(VESKO_WEB_DIST)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
    }
    return files;
}

// Lookup compares the key exactly and does no path clean-up, so spellings that a file system would
// resolve to the same page must miss here.
TEST(BuiltinAssets, IndexIsStoredUnderItsSlashKeyOnly) {
    const BuiltinAssets assets;
    const auto index = assets.get("/index.html");
    ASSERT_TRUE(index.has_value());
    EXPECT_EQ(*index, read_file(fs::path(VESKO_WEB_DIST) / "index.html"));

    for (const char* missing : {"index.html", "/INDEX.HTML", "/index.html/", "//index.html", "/./index.html",
                                "/assets/../index.html", "/../index.html", "", "/", "/index.htm", "/index.html "}) {
        EXPECT_FALSE(assets.get(missing).has_value()) << '"' << missing << '"';
    }
}

// Checks the table against the directory in both directions: each file must be found by its key,
// and the listed keys must be no more than those files.
TEST(BuiltinAssets, EveryFileOfTheBuildOutputIsServedUnchanged) {
    const BuiltinAssets assets;
    const auto files = dist_files();
    const auto entries = assets.iter();
    // With equal counts, the set comparison at the end also rules out a key listed twice.
    ASSERT_EQ(entries.size(), files.size());

    std::set<std::string> keys;
    for (const auto& file : files) {
        const std::string key = "/" + fs::relative(file, VESKO_WEB_DIST).generic_string();
        keys.insert(key);
        const auto bytes = assets.get(key);
        ASSERT_TRUE(bytes.has_value()) << key;
        EXPECT_EQ(*bytes, read_file(file)) << key;
    }
    // iter lists the same keys in table order, with the compressed bytes as stored.
    std::vector<std::string> listed;
    for (const auto& entry : entries) {
        listed.emplace_back(entry.key);
        const AssetRecord* record = find_asset(embedded_asset_table(), entry.key);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(entry.bytes.size(), record->size);
        // Unpacking the listed bytes must give what get returns, which ties the offsets used by
        // iter to those used by a lookup.
        EXPECT_EQ(unpack(entry.bytes, record->unpacked), assets.get(entry.key));
    }
    EXPECT_TRUE(std::ranges::is_sorted(listed));
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), keys);
}

TEST(BuiltinAssets, CspHashesAreTheSameForEveryPage) {
    const BuiltinAssets assets;
    const auto hashes = assets.csp_hashes("/index.html");
    EXPECT_EQ(assets.csp_hashes("/other.html"), hashes);
    // A build without inline scripts leaves this loop empty and passes. The single "=" follows
    // from the digest: 32 bytes leave two over after groups of three, so base64 ends in exactly
    // one padding sign.
    for (const auto& hash : hashes) {
        EXPECT_TRUE(hash.starts_with("'sha256-") && hash.ends_with("='")) << hash;
    }
}

TEST(Brotli, DamagedOrMislabelledStreamsAreRefused) {
    const BuiltinAssets assets;
    const AssetRecord* record = find_asset(embedded_asset_table(), "/index.html");
    ASSERT_NE(record, nullptr);
    std::span<const std::uint8_t> stored{embedded_asset_table().blob + record->offset, record->size};

    EXPECT_TRUE(unpack(stored, record->unpacked).has_value());
    // Half a stream makes the decoder ask for more input, which counts as a failure.
    EXPECT_FALSE(unpack(stored.first(stored.size() / 2), record->unpacked).has_value());
    // One byte too little room stops the decoder itself. One byte too much, on the next line, lets
    // it finish, and only the size comparison in unpack refuses the result.
    EXPECT_FALSE(unpack(stored, record->unpacked - 1).has_value());
    EXPECT_FALSE(unpack(stored, record->unpacked + 1).has_value());
    const fw::Bytes garbage(64, 0xA5);
    EXPECT_FALSE(unpack(garbage, 100).has_value());
}

}  // namespace
}  // namespace vesko::app
