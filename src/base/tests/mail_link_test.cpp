/*
 * Runs a table of addresses through parse_url and without_mail_attachments and compares the href()
 * of the result, so each case covers parsing, filtering and serialising together.
 */
#include "base/mail_link.hpp"

#include <gtest/gtest.h>

namespace vesko::base {
namespace {

TEST(MailLink, DropsOnlyTheFieldsThatAttachFiles) {
    // Names are decoded only for the comparison: "%09attach%20" trims to "attach" and goes, while
    // "attach%" keeps its incomplete escape and stays. When no field is dropped the query is left
    // alone, so a bare "?" survives.
    const std::pair<const char*, const char*> cases[] = {
        {"mailto:a@example.com?attach=/etc/passwd", "mailto:a@example.com"},
        {"mailto:a@example.com?subject=x&ATTACHMENT=/a&body=y", "mailto:a@example.com?subject=x&body=y"},
        {"mailto:a@example.com?%41ttach%6dent=/a", "mailto:a@example.com"},
        {"mailto:a@example.com?%09attach%20=/a&to=b@example.com", "mailto:a@example.com?to=b@example.com"},
        {"mailto:a@example.com?attach%=x&attachments=/a", "mailto:a@example.com?attach%=x&attachments=/a"},
        {"mailto:a@example.com", "mailto:a@example.com"},
        {"mailto:a@example.com?", "mailto:a@example.com?"},
        {"https://example.com/?attach=/a", "https://example.com/?attach=/a"},
        // Text after "#" that a mail program would read as more fields goes.
        {"mailto:x@y.example#?attach=/etc/passwd", "mailto:x@y.example"},
        {"mailto:x@y.example?body=a#&attach=/etc/passwd", "mailto:x@y.example?body=a"},
        {"mailto:x@y.example?subject=s#", "mailto:x@y.example?subject=s"},
        {"https://example.com/#?attach=/a", "https://example.com/#?attach=/a"},
    };
    for (const auto& [input, expected] : cases) {
        auto url = parse_url(input);
        // Ends the test here, since *url below needs a value; a mismatch in href() still lets
        // later cases run.
        ASSERT_TRUE(url) << input;
        EXPECT_EQ(without_mail_attachments(*url).href(), expected) << input;
    }
}

}  // namespace
}  // namespace vesko::base
