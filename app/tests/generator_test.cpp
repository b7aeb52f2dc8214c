// The generator over app/tests/fixtures/dist plus one extra page.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/builtin_assets.hpp"

namespace fs = std::filesystem;

namespace vesko::app {
namespace {

// The marker keeps a missing file apart from an empty one, which would otherwise both read as "".
std::string text_of(const std::optional<fw::Bytes>& bytes) {
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<none>");
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The order is by byte value, so "_" (0x5f) comes before "a" (0x61) and the extra page leads the
// list. Spaces and plus signs stay in the key unescaped.
TEST(Generator, KeysAreSlashPathsInSortedOrder) {
    const BuiltinAssets assets;
    std::vector<std::string> keys;
    for (const auto& entry : assets.iter()) keys.emplace_back(entry.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"/__extra/page.html", "/assets/app.js", "/assets/deep/a b+c.txt",
                                              "/assets/empty.txt", "/index.html", "/page.html"}));
}

TEST(Generator, FilesRoundTripThroughBrotli) {
    const BuiltinAssets assets;
    const fs::path dist = APP_FIXTURE_DIST;
    // The extra page is read from the same fixture file as "/page.html", so one content is stored
    // under two keys.
    const std::vector<std::pair<std::string, fs::path>> cases = {
        {"/index.html", dist / "index.html"},
        {"/assets/app.js", dist / "assets/app.js"},
        {"/assets/deep/a b+c.txt", dist / "assets/deep/a b+c.txt"},
        {"/assets/empty.txt", dist / "assets/empty.txt"},
        {"/__extra/page.html", dist / "page.html"},
    };
    for (const auto& [key, path] : cases) EXPECT_EQ(text_of(assets.get(key)), read_text(path)) << key;
    // A stored file of zero bytes must come back as present and empty; this is the case the spare
    // byte in unpack serves.
    EXPECT_EQ(text_of(assets.get("/assets/empty.txt")), "");
    // Keys are not percent-decoded, and on the next line a directory has no entry of its own.
    EXPECT_FALSE(assets.get("/assets/deep/a%20b+c.txt").has_value());
    EXPECT_FALSE(assets.get("/assets").has_value());
}

TEST(Generator, RecordsTheHashOfEveryDistinctInlineScript) {
    // sha256 of the exact text between the tags; scripts with a src attribute have none, a
    // "data-src" attribute is not one, and a repeated script is listed once.
    const std::vector<std::string> expected = {
        "'sha256-hr/6JgPnbpUD8UZAEtls6jZeLDvIo4GHuPhxNoij3JQ='",
        "'sha256-zNRG+3FNcAc3J2NLImWFqTeU7m72PetsptJqkxWCv0A='",
        "'sha256-ze6gL620O1dxltvwr5WPq9X3zGIEmzDR3V7T9e72whY='",
    };
    const BuiltinAssets assets;
    auto hashes = assets.csp_hashes("/index.html");
    auto sorted = hashes;
    // The generator lists hashes in order of first appearance across the sorted pages, so both
    // sides are sorted before comparing content.
    std::ranges::sort(sorted);
    auto wanted = expected;
    std::ranges::sort(wanted);
    EXPECT_EQ(sorted, wanted);
    // This compares the unsorted lists, so the order must also be the same for each page.
    EXPECT_EQ(assets.csp_hashes("/page.html"), hashes);
}

}  // namespace
}  // namespace vesko::app
