// Cases the conformance table does not hold: file, mailto, tel and javascript URLs, ill-formed
// UTF-8, the reduced IDNA mapping and Punycode itself.

#include <gtest/gtest.h>

#include <string>

#include "base/url.hpp"

namespace vesko::base {
namespace {

struct Resolved {
    const char* input;
    const char* base;  // nullptr: no base
    const char* href;  // nullptr: must fail
};

class UrlResolution : public testing::TestWithParam<Resolved> {};

TEST_P(UrlResolution, GivesTheExpectedHref) {
    const Resolved& row = GetParam();
    std::optional<Url> base;
    if (row.base != nullptr) {
        auto parsed = parse_url(row.base);
        ASSERT_TRUE(parsed) << parsed.error();
        base = *parsed;
    }
    auto url = parse_url(row.input, base ? &*base : nullptr);
    if (row.href == nullptr) {
        EXPECT_FALSE(url) << "parsed as " << url->href();
    } else {
        ASSERT_TRUE(url) << url.error();
        EXPECT_EQ(url->href(), row.href);
    }
}

INSTANTIATE_TEST_SUITE_P(FileUrls, UrlResolution, testing::Values(
    Resolved{"file:///tmp/a b", nullptr, "file:///tmp/a%20b"},
    Resolved{"file://localhost/etc/hosts", nullptr, "file:///etc/hosts"},
    Resolved{"file://LOCALHOST/x", nullptr, "file:///x"},
    Resolved{"file://server/share/x", nullptr, "file://server/share/x"},
    Resolved{"file:", nullptr, "file:///"},
    Resolved{"file:///foo/../../bar", nullptr, "file:///bar"},
    Resolved{"file:///C:/a/../../b", nullptr, "file:///C:/b"},
    Resolved{"file:/C|/a", nullptr, "file:///C:/a"},
    Resolved{"file://C|/foo", nullptr, "file:///C:/foo"},
    Resolved{"file:c:\\foo\\bar.html", "file:///tmp/mock/path", "file:///c:/foo/bar.html"},
    Resolved{"/", "file:///C:/a/b", "file:///C:/"},
    Resolved{"..", "file:///C:/", "file:///C:/"},
    Resolved{"x?q", "file:///dir/f", "file:///dir/x?q"},
    Resolved{"file://[1::8]/", nullptr, "file://[1::8]/"},
    Resolved{"file://a:1/", nullptr, nullptr},
    Resolved{"file://a b/", nullptr, nullptr}));

INSTANTIATE_TEST_SUITE_P(OpaquePaths, UrlResolution, testing::Values(
    Resolved{"mailto:someone@example.com?subject=Hi there", nullptr, "mailto:someone@example.com?subject=Hi%20there"},
    Resolved{"MAILTO:x@y", nullptr, "mailto:x@y"},
    Resolved{"tel:+1 555 0100", nullptr, "tel:+1 555 0100"},
    Resolved{"javascript:alert(1)", nullptr, "javascript:alert(1)"},
    Resolved{"#frag", "mailto:x@y", "mailto:x@y#frag"},
    Resolved{"other", "mailto:x@y", nullptr}));

INSTANTIATE_TEST_SUITE_P(Idna, UrlResolution, testing::Values(
    Resolved{"http://BÜCHER.example/", nullptr, "http://xn--bcher-kva.example/"},
    Resolved{"http://ΑΒΓ.gr/", nullptr, "http://xn--mxacd.gr/"},
    Resolved{"http://МОСКВА.рф/", nullptr, "http://xn--80adxhks.xn--p1ai/"},
    Resolved{"http://a\u00ADb.com/", nullptr, "http://ab.com/"},
    Resolved{"http://x.xn--bcher-kva/", nullptr, "http://x.xn--bcher-kva/"},
    Resolved{"http://x.XN--BCHER-KVA/", nullptr, "http://x.xn--bcher-kva/"},
    Resolved{"http://xn--/", nullptr, nullptr},             // empty after the prefix
    Resolved{"http://xn--abc-/", nullptr, nullptr},         // decodes to ASCII only
    Resolved{"http://xn--a/", nullptr, nullptr},            // decodes to a C1 control
    Resolved{"http://xn--zzzzzzzzzzzzzz/", nullptr, nullptr},  // overflows
    Resolved{"http://xn--bcher-kva\u200D/", nullptr, nullptr},
    Resolved{"http://a\u200Cb/", nullptr, nullptr},         // joiners need context rules
    Resolved{"http://\u0301a.com/", nullptr, nullptr},      // label begins with a mark
    Resolved{"http://\u2460.com/", nullptr, nullptr},       // would need the full table
    Resolved{"http://\uE000.com/", nullptr, nullptr}));     // private use

TEST(UrlParse, IllFormedUtf8BecomesReplacementCharacters) {
    auto url = parse_url("http://x/\xFF\xC3?\xE2\x82#\xED\xA0\x80");
    ASSERT_TRUE(url) << url.error();
    EXPECT_EQ(url->pathname(), "/%EF%BF%BD%EF%BF%BD");
    EXPECT_EQ(url->search(), "?%EF%BF%BD");
    EXPECT_EQ(url->hash(), "#%EF%BF%BD%EF%BF%BD%EF%BF%BD");  // an encoded surrogate is three errors
    EXPECT_FALSE(parse_url("http://\xFF/"));
}

TEST(UrlParse, RecordAndAttributes) {
    auto url = parse_url("HTTPS://User:Pa%20ss@[::1]:8443/a/./b/../c?x=1#top");
    ASSERT_TRUE(url) << url.error();
    EXPECT_EQ(url->scheme(), "https");
    EXPECT_EQ(url->record.host_kind, HostKind::ipv6);
    EXPECT_EQ(url->record.port, 8443);
    EXPECT_EQ(url->href(), "https://User:Pa%20ss@[::1]:8443/a/c?x=1#top");
    EXPECT_EQ(url->protocol(), "https:");
    EXPECT_EQ(url->username(), "User");
    EXPECT_EQ(url->password(), "Pa%20ss");
    EXPECT_EQ(url->host(), "[::1]:8443");
    EXPECT_EQ(url->hostname(), "[::1]");
    EXPECT_EQ(url->port(), "8443");
    EXPECT_EQ(url->pathname(), "/a/c");
    EXPECT_EQ(url->search(), "?x=1");
    EXPECT_EQ(url->hash(), "#top");
    EXPECT_EQ(url->origin(), "https://[::1]:8443");

    auto mail = parse_url("mailto:x@y");
    ASSERT_TRUE(mail);
    EXPECT_TRUE(mail->has_opaque_path());
    EXPECT_FALSE(mail->has_host());
    EXPECT_EQ(mail->origin(), "null");
    EXPECT_EQ(mail->host(), "");
    EXPECT_EQ(mail->port(), "");

    auto file = parse_url("file:///tmp/x");
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->has_host());
    EXPECT_EQ(file->hostname(), "");
    EXPECT_EQ(file->origin(), "null");
}

TEST(UrlParse, HostKinds) {
    struct Row {
        const char* input;
        HostKind kind;
        const char* text;
    };
    for (const Row& row : {Row{"example.COM", HostKind::domain, "example.com"},
                           Row{"0x7f.1", HostKind::ipv4, "127.0.0.1"},
                           Row{"4294967295", HostKind::ipv4, "255.255.255.255"},
                           Row{"[0:0:0:0:0:ffff:1.2.3.4]", HostKind::ipv6, "[::ffff:102:304]"}}) {
        auto host = parse_host(row.input, false);
        ASSERT_TRUE(host) << row.input << ": " << host.error();
        EXPECT_EQ(host->kind, row.kind) << row.input;
        EXPECT_EQ(host->text, row.text) << row.input;
    }
    EXPECT_FALSE(parse_host("4294967296", false));
    auto opaque = parse_host("Ex%41mple", true);
    ASSERT_TRUE(opaque);
    EXPECT_EQ(opaque->kind, HostKind::opaque);
    EXPECT_EQ(opaque->text, "Ex%41mple");
}

TEST(Punycode, KnownLabelsRoundTrip) {
    struct Row {
        std::u32string unicode;
        const char* ascii;
    };
    for (const Row& row : {Row{U"bücher", "bcher-kva"}, Row{U"münchen", "mnchen-3ya"}, Row{U"你好你好", "6qqa088eba"},
                           Row{U"☃", "n3h"}, Row{U"faß", "fa-hia"},
                           // RFC 3492 sample (L): 3<nen>B<gumi><kinpachi><sensei>
                           Row{U"3年B組金八先生", "3B-ww4c5e180e575a65lsy2b"}}) {
        auto encoded = punycode_encode(row.unicode);
        ASSERT_TRUE(encoded) << row.ascii;
        EXPECT_EQ(*encoded, row.ascii);
        auto decoded = punycode_decode(row.ascii);
        ASSERT_TRUE(decoded) << row.ascii;
        EXPECT_EQ(*decoded, row.unicode) << row.ascii;
    }
    EXPECT_FALSE(punycode_decode("abc-\xC3\xA9"));  // non-ASCII input
    EXPECT_FALSE(punycode_decode("a-!"));           // not a digit
    EXPECT_FALSE(punycode_decode("99999999999"));   // overflow
}

}  // namespace
}  // namespace vesko::base
