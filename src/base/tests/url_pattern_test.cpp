/*
 * Checks which URLs a list of allow patterns admits. Patterns are parsed by UrlPattern::parse and
 * matched against URL text, and a URL is within a scope when at least one of its patterns matches.
 * The main table runs each URL against three scopes at once, so that a look-alike refused by one
 * can be seen admitted by a wider one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/url_pattern.hpp"

namespace vesko::base {
namespace {

// The scopes as the application package configures them.
const std::vector<std::string> kLocalPatterns = {"http://localhost:*", "http://127.0.0.1:*"};
// The two HTTPS entries name no port, which means the default one: port 443 is admitted and 8443
// is not. The local entries accept any port through the star.
const std::vector<std::string> kHttpScope = {"http://localhost:*", "http://127.0.0.1:*", "https://api.example.com",
                                             "https://api.dev.example.com"};
// With a star in place of the host, the web patterns admit any host, and also URLs with a user
// name, which the scopes naming a host refuse.
const std::vector<std::string> kOpenerScope = {"mailto:*", "tel:*", "http://*", "https://*"};

// Stops at the first match, so patterns after it are not parsed in that call. A pattern that does
// not parse fails the test and is then skipped rather than dereferenced.
bool any_matches(const std::vector<std::string>& patterns, std::string_view url) {
    for (const auto& text : patterns) {
        auto pattern = UrlPattern::parse(text);
        EXPECT_TRUE(pattern) << text << ": " << pattern.error();
        if (pattern && pattern->matches(url)) return true;
    }
    return false;
}

struct Case {
    const char* url;
    bool local;   // matches one of the local patterns
    bool http;    // within the HTTP scope
    bool opener;  // within the opener scope
};

class ScopeMatching : public testing::TestWithParam<Case> {};

// These are separate EXPECTs, so one wrong scope does not hide the result of the others.
TEST_P(ScopeMatching, DecidesOnTheParsedUrl) {
    const Case& c = GetParam();
    EXPECT_EQ(any_matches(kLocalPatterns, c.url), c.local) << "local patterns";
    EXPECT_EQ(any_matches(kHttpScope, c.url), c.http) << "HTTP scope";
    EXPECT_EQ(any_matches(kOpenerScope, c.url), c.opener) << "opener scope";
}

INSTANTIATE_TEST_SUITE_P(Scopes, ScopeMatching, testing::Values(
    // Local development servers: any port, or none.
    Case{"http://localhost:8080/api/v1/x", true, true, true},
    Case{"http://localhost/", true, true, true},
    Case{"http://LOCALHOST:3000", true, true, true},
    Case{"http://127.0.0.1:5173/?q#f", true, true, true},
    Case{"http://0x7f.0.0.1:80/", true, true, true},  // the same address, written otherwise
    // Look-alikes and other addresses.
    Case{"http://localhost.evil.example/", false, false, true},
    Case{"http://localhost:80@evil.example/", false, false, true},
    Case{"http://user@localhost:8080/", false, false, true},
    Case{"https://localhost:8080/", false, false, true},
    Case{"https://localhost/", false, false, true},
    Case{"http://127.0.0.2:1/", false, false, true},
    Case{"http://127.0.0.1.evil.example/", false, false, true},
    Case{"ws://localhost:8080/", false, false, false},
    // HTTPS origins: every path, query and fragment, nothing else.
    Case{"https://api.example.com", false, true, true},
    Case{"https://api.example.com/api/v1/users?page=2#top", false, true, true},
    Case{"https://API.Example.COM:443/x", false, true, true},
    Case{"https://api.example.com:8443/", false, false, true},
    Case{"https://evil.example/?https://api.example.com", false, false, true},
    Case{"https://evil.example/https://api.example.com/", false, false, true},
    Case{"https://sub.api.example.com/", false, false, true},
    Case{"https://api.example.com.evil.example/", false, false, true},
    Case{"https://user:pw@api.example.com/", false, false, true},
    Case{"http://api.example.com/", false, false, true},
    // Schemes only the opener admits, and ones nobody does.
    Case{"mailto:someone@example.com", false, false, true},
    Case{"tel:+15550100", false, false, true},
    Case{"ftp://x", false, false, false},
    Case{"ftp://example.com/file", false, false, false},
    Case{"file:///etc/passwd", false, false, false},
    Case{"javascript:alert(1)", false, false, false},
    Case{"not a url", false, false, false}));

TEST(UrlPattern, ExplicitPortAndTrailingSlash) {
    auto pattern = UrlPattern::parse("http://example.com:8080/");
    ASSERT_TRUE(pattern) << pattern.error();
    // The text comes back as written, with the slash, although the slash does not narrow the match
    // to the root path.
    EXPECT_EQ(pattern->text(), "http://example.com:8080/");
    EXPECT_TRUE(pattern->matches("http://example.com:8080/a"));
    EXPECT_FALSE(pattern->matches("http://example.com/a"));

    // A default port written in the pattern is the same as none, so a URL without a port still
    // matches.
    auto default_port = UrlPattern::parse("https://example.com:443/*");
    ASSERT_TRUE(default_port) << default_port.error();
    EXPECT_TRUE(default_port->matches("https://example.com/x"));
}

TEST(UrlPattern, RejectsMalformedPatterns) {
    // A star must stand for a whole host or a whole port, hence the refusal of *.example.com and
    // 8*. Paths, queries and user names are refused too, as is a port above 65535.
    for (const char* text : {"", "*", "localhost:*x", "http:", "http:/x", "http://", "http://user@host",
                             "http://*.example.com", "http://host:8*", "http://host/path", "http://host?q",
                             "http://a b", "1http://x", "http://host:99999"}) {
        auto pattern = UrlPattern::parse(text);
        EXPECT_FALSE(pattern) << "\"" << text << "\" parsed";
        if (!pattern) {
            EXPECT_NE(pattern.error().find("invalid URL pattern"), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace vesko::base
