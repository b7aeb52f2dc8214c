// Robustness: random inputs through every parser must give a value or an error, never a crash,
// a sanitizer report or a hang. The seed is fixed so that a failure reproduces.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "base/base64.hpp"
#include "base/json.hpp"
#include "base/semver.hpp"
#include "base/url.hpp"
#include "base/url_pattern.hpp"

namespace vesko::base {
namespace {

// Mostly characters that mean something to the parsers, some arbitrary bytes.
std::string random_input(std::mt19937& rng) {
    static const std::string kAlphabet =
        "abcxnAZ019.-+:/\\?#@[]%*=&|^ \t\n\r\x7F\"<>{}`'"
        "\xC3\xA9\xE2\x98\x83\xEF\xBC\x8E\xF0\x9F\x92\xA9\xFF\x80";
    static const std::vector<std::string> kChunks = {"http://", "https://", "file:", "//", "xn--", "0x", "::",
                                                     "localhost", "127.0.0.1", "%2e", "..", "C|", "mailto:", "1.2.3"};
    std::uniform_int_distribution<int> length(0, 48);
    std::uniform_int_distribution<int> choice(0, 9);
    std::uniform_int_distribution<std::size_t> letter(0, kAlphabet.size() - 1);
    std::uniform_int_distribution<std::size_t> chunk(0, kChunks.size() - 1);
    std::uniform_int_distribution<int> byte(0, 255);
    std::string out;
    for (int i = length(rng); i > 0; --i) {
        int kind = choice(rng);
        if (kind < 6)
            out.push_back(kAlphabet[letter(rng)]);
        else if (kind < 8)
            out += kChunks[chunk(rng)];
        else
            out.push_back(static_cast<char>(byte(rng)));
    }
    return out;
}

TEST(Robustness, RandomInputsNeverCrashTheParsers) {
    std::mt19937 rng(20261221);
    auto base = parse_url("https://user:pw@example.com:8080/a/b/c?q#f");
    auto file_base = parse_url("file:///C:/dir/file");
    ASSERT_TRUE(base && file_base);
    auto pattern = UrlPattern::parse("http://localhost:*");
    ASSERT_TRUE(pattern);
    int parsed_urls = 0;
    for (int i = 0; i < 4000; ++i) {
        const std::string input = random_input(rng);
        SCOPED_TRACE(testing::Message() << "input #" << i << ": " << testing::PrintToString(input));
        for (const Url* b : {static_cast<const Url*>(nullptr), static_cast<const Url*>(&*base), static_cast<const Url*>(&*file_base)}) {
            auto url = parse_url(input, b);
            if (!url) continue;
            ++parsed_urls;
            // Serialising and parsing again must give the same URL.
            std::string href = url->href();
            auto again = parse_url(href);
            ASSERT_TRUE(again) << href << ": " << again.error();
            EXPECT_EQ(again->href(), href);
            (void)url->origin();
            (void)pattern->matches(*url);
        }
        (void)parse_version(input);
        (void)base64_decode(input);
        (void)parse_json(input);
        (void)parse_json_unique_keys(input);
        if (auto p = UrlPattern::parse(input)) (void)p->matches("http://localhost:1/");
        (void)domain_to_ascii(std::u32string(input.begin(), input.end()));
    }
    EXPECT_GT(parsed_urls, 1000);  // the generator does reach the parser's success paths
}

}  // namespace
}  // namespace vesko::base
