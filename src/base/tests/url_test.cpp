// Cases the conformance table does not hold: file, mailto, tel and javascript URLs, ill-formed
// UTF-8, and hosts that pass through the full IDNA processing.

#include <gtest/gtest.h>

#include <string>

#include "base/url.hpp"

namespace vesko::base {
namespace {

// Pointers are used rather than strings so that nullptr stays distinct from an empty text, which
// would be handed to the parser.
struct Resolved {
    const char* input;
    const char* base;  // nullptr: no base
    const char* href;  // nullptr: must fail
};

// The fixture holds no state; it only gives the file, opaque-path and host tables below one shared
// test body. Cases are numbered by their position, so a row inserted in the middle renumbers those
// after it.
class UrlResolution : public testing::TestWithParam<Resolved> {};

// Parses the base first, if there is one, then the input against it, and compares the serialized
// result or expects a failure.
TEST_P(UrlResolution, GivesTheExpectedHref) {
    const Resolved& row = GetParam();
    // Declared outside the block because parse_url is given a pointer to it below; the parsed
    // result inside the block is gone by then.
    std::optional<Url> base;
    if (row.base != nullptr) {
        auto parsed = parse_url(row.base);
        ASSERT_TRUE(parsed) << parsed.error();
        base = *parsed;
    }
    auto url = parse_url(row.input, base ? &*base : nullptr);
    if (row.href == nullptr) {
        // The streamed text is evaluated only when the expectation fails, which is when url holds
        // a value, so the dereference is valid.
        EXPECT_FALSE(url) << "parsed as " << url->href();
    } else {
        ASSERT_TRUE(url) << url.error();
        EXPECT_EQ(url->href(), row.href);
    }
}

// File URLs have their own rules for hosts and drive letters. In /foo/../../bar the first ..
// removes foo and the second finds nothing left, giving /bar; in /C:/a/../../b the second stops at
// the drive letter, giving /C:/b. A bar after the letter becomes a colon, localhost becomes the
// empty host, and a port makes the URL invalid.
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

// After mailto:, tel: or javascript: the path is one opaque string and is not split into segments.
// A space inside it stays, as in the tel row, while a space in the query becomes %20. Such a base
// can take a new fragment, but a relative path has nothing to resolve against and fails.
INSTANTIATE_TEST_SUITE_P(OpaquePaths, UrlResolution, testing::Values(
    Resolved{"mailto:someone@example.com?subject=Hi there", nullptr, "mailto:someone@example.com?subject=Hi%20there"},
    Resolved{"MAILTO:x@y", nullptr, "mailto:x@y"},
    Resolved{"tel:+1 555 0100", nullptr, "tel:+1 555 0100"},
    Resolved{"javascript:alert(1)", nullptr, "javascript:alert(1)"},
    Resolved{"#frag", "mailto:x@y", "mailto:x@y#frag"},
    Resolved{"other", "mailto:x@y", nullptr}));

// Hosts through UTS #46 with the URL Standard's settings: the full mapping table, NFC, the bidi
// and joiner rules, non-transitional processing; hyphen positions are not checked.
INSTANTIATE_TEST_SUITE_P(Idna, UrlResolution, testing::Values(
    Resolved{"http://BÜCHER.example/", nullptr, "http://xn--bcher-kva.example/"},
    Resolved{"http://ΑΒΓ.gr/", nullptr, "http://xn--mxacd.gr/"},
    Resolved{"http://МОСКВА.рф/", nullptr, "http://xn--80adxhks.xn--p1ai/"},
    Resolved{"http://你好你好.cn/", nullptr, "http://xn--6qqa088eba.cn/"},
    Resolved{"http://☃.net/", nullptr, "http://xn--n3h.net/"},
    Resolved{"http://💩.la/", nullptr, "http://xn--ls8h.la/"},
    Resolved{"http://3年B組金八先生.jp/", nullptr, "http://xn--3b-ww4c5e180e575a65lsy2b.jp/"},  // RFC 3492 sample
    Resolved{"http://a\u00ADb.com/", nullptr, "http://ab.com/"},  // soft hyphen is ignored
    Resolved{"http://x.xn--bcher-kva/", nullptr, "http://x.xn--bcher-kva/"},
    Resolved{"http://x.XN--BCHER-KVA/", nullptr, "http://x.xn--bcher-kva/"},
    Resolved{"http://xn--mnchen-3ya.de/", nullptr, "http://xn--mnchen-3ya.de/"},
    Resolved{"http://xn--/", nullptr, nullptr},             // empty after the prefix
    Resolved{"http://xn--a/", nullptr, nullptr},            // decodes to a C1 control
    Resolved{"http://xn--zzzzzzzzzzzzzz/", nullptr, nullptr},  // overflows
    Resolved{"http://xn--bcher-kva\u200D/", nullptr, nullptr},
    Resolved{"http://xn--ls8h\u00FC/", nullptr, nullptr},   // non-ASCII in a Punycode label
    // NFC: a letter and its combining mark become the composed letter.
    Resolved{"http://e\u0301.com/", nullptr, "http://xn--9ca.com/"},
    Resolved{"http://cafe\u0301.fr/", nullptr, "http://xn--caf-dma.fr/"},
    Resolved{"http://A\u030A.se/", nullptr, "http://xn--5ca.se/"},
    Resolved{"http://\u0301a.com/", nullptr, nullptr},      // label begins with a mark
    // Full-width forms and the ideographic full stops.
    Resolved{"http://ｅｘａｍｐｌｅ．ｃｏｍ/", nullptr, "http://example.com/"},
    Resolved{"http://ＢÜＣＨＥＲ。de/", nullptr, "http://xn--bcher-kva.de/"},
    Resolved{"http://example｡com/", nullptr, "http://example.com/"},
    // Compatibility mappings of the full table.
    Resolved{"http://\u2460.com/", nullptr, "http://1.com/"},
    Resolved{"http://ﬁ.com/", nullptr, "http://fi.com/"},
    Resolved{"http://㍿.jp/", nullptr, "http://xn--6oqv20b1zgzxr.jp/"},
    Resolved{"http://İ.com/", nullptr, "http://xn--i-9bb.com/"},
    // Non-transitional: sharp s and Greek final sigma are kept, capital sigma becomes σ.
    Resolved{"http://faß.de/", nullptr, "http://xn--fa-hia.de/"},
    Resolved{"http://ς.gr/", nullptr, "http://xn--3xa.gr/"},
    Resolved{"http://σίσυφος.gr/", nullptr, "http://xn--kxa6ajbbmh.gr/"},
    Resolved{"http://ΣΊΣΥΦΟΣ.gr/", nullptr, "http://xn--kxa6akbbkh.gr/"},
    // Joiners: allowed after a virama, refused anywhere else.
    Resolved{"http://क्\u200Dष.in/", nullptr, "http://xn--11b2ezcw70k.in/"},
    Resolved{"http://क्\u200Cष.in/", nullptr, "http://xn--11b2ezcs70k.in/"},
    Resolved{"http://a\u200Cb/", nullptr, nullptr},
    Resolved{"http://a\u200Db/", nullptr, nullptr},
    Resolved{"http://\u200C.com/", nullptr, nullptr},
    // The bidi rule: right-to-left labels keep to one direction.
    Resolved{"http://مثال.إختبار/", nullptr, "http://xn--mgbh0fb.xn--kgbechtv/"},
    Resolved{"http://a.مثال/", nullptr, "http://a.xn--mgbh0fb/"},
    Resolved{"http://مثال1a.com/", nullptr, nullptr},
    // Hyphen positions, empty labels and lengths are not checked.
    Resolved{"http://ａ-.com/", nullptr, "http://a-.com/"},
    Resolved{"http://-a.com/", nullptr, "http://-a.com/"},
    Resolved{"http://ab--c.com/", nullptr, "http://ab--c.com/"},
    Resolved{"http://-ü.com/", nullptr, "http://xn----eha.com/"},
    Resolved{"http://ü-.com/", nullptr, "http://xn----dha.com/"},
    Resolved{"http://ab--ü.com/", nullptr, "http://xn--ab---3ra.com/"},
    Resolved{"http://ü..com/", nullptr, "http://xn--tda..com/"},  // an empty label
    Resolved{"http://üaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.com/", nullptr,
             "http://xn--aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa-tgh.com/"},  // over 63
    Resolved{"http://\uE000.com/", nullptr, nullptr}));     // private use

TEST(UrlParse, IllFormedUtf8BecomesReplacementCharacters) {
    // In the path, FF can never start a character and C3 lacks its second byte, so there are two
    // errors. In the query, E2 82 is the start of a three-byte character cut short, which counts
    // as one. In the fragment, ED may not be followed by A0, so the three bytes fail one by one.
    auto url = parse_url("http://x/\xFF\xC3?\xE2\x82#\xED\xA0\x80");
    ASSERT_TRUE(url) << url.error();
    EXPECT_EQ(url->pathname(), "/%EF%BF%BD%EF%BF%BD");
    EXPECT_EQ(url->search(), "?%EF%BF%BD");
    EXPECT_EQ(url->hash(), "#%EF%BF%BD%EF%BF%BD%EF%BF%BD");  // an encoded surrogate is three errors
    // Hosts are stricter than paths: the replacement character is not allowed in a domain, so the
    // URL is refused instead of repaired.
    EXPECT_FALSE(parse_url("http://\xFF/"));
}

TEST(UrlParse, RecordAndAttributes) {
    // The path reduces in steps: the single dot is dropped, and the double dot removes b, leaving
    // /a/c. The scheme is lowered, but the user name keeps its case and the password keeps its %20
    // undecoded.
    auto url = parse_url("HTTPS://User:Pa%20ss@[::1]:8443/a/./b/../c?x=1#top");
    ASSERT_TRUE(url) << url.error();
    EXPECT_EQ(url->scheme(), "https");
    EXPECT_EQ(url->record.host_kind, HostKind::ipv6);
    // The record holds the port as a number, while port() below returns it as text.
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
    // The origin leaves out the user name and password but keeps the port, since 8443 is not the
    // default for https.
    EXPECT_EQ(url->origin(), "https://[::1]:8443");

    auto mail = parse_url("mailto:x@y");
    ASSERT_TRUE(mail);
    EXPECT_TRUE(mail->has_opaque_path());
    EXPECT_FALSE(mail->has_host());
    EXPECT_EQ(mail->origin(), "null");
    // Without a host, these accessors return empty text rather than failing.
    EXPECT_EQ(mail->host(), "");
    EXPECT_EQ(mail->port(), "");

    auto file = parse_url("file:///tmp/x");
    ASSERT_TRUE(file);
    // A file URL has a host that happens to be empty, whereas the mailto URL above has none.
    // hostname() is empty for both, so has_host() is what tells them apart.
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
    // In 0x7f.1 the first part is 127 and the last one fills the remaining three bytes, giving
    // 127.0.0.1. The number 4294967295 is 2^32 - 1, which sets all four bytes to 255. In the IPv6
    // row 1.2 becomes 0x0102 and 3.4 becomes 0x0304, printed without leading zeros, and the five
    // zero groups shrink to a double colon.
    for (const Row& row : {Row{"example.COM", HostKind::domain, "example.com"},
                           Row{"0x7f.1", HostKind::ipv4, "127.0.0.1"},
                           Row{"4294967295", HostKind::ipv4, "255.255.255.255"},
                           Row{"[0:0:0:0:0:ffff:1.2.3.4]", HostKind::ipv6, "[::ffff:102:304]"}}) {
        auto host = parse_host(row.input, false);
        ASSERT_TRUE(host) << row.input << ": " << host.error();
        EXPECT_EQ(host->kind, row.kind) << row.input;
        EXPECT_EQ(host->text, row.text) << row.input;
    }
    // One more than the largest IPv4 number is an error; it neither wraps round nor falls back to
    // a domain name.
    EXPECT_FALSE(parse_host("4294967296", false));
    // Passing true asks for an opaque host, which is neither lowered nor percent-decoded: %41
    // stays as written instead of becoming a letter.
    auto opaque = parse_host("Ex%41mple", true);
    ASSERT_TRUE(opaque);
    EXPECT_EQ(opaque->kind, HostKind::opaque);
    EXPECT_EQ(opaque->text, "Ex%41mple");
}

}  // namespace
}  // namespace vesko::base
