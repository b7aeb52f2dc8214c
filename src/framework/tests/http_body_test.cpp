// The single-use addresses of response bodies, without a display.
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "framework/plugins/http_body.hpp"

namespace vesko::fw {
namespace {

// Walks one offer for request 7 through its life: a wrong token, a wrong request, the right pair,
// a second use, replacement and withdrawal. The order matters, because the failed takes must come
// before the good one to show that they leave it usable.
TEST(HttpBodyOffers, AnAddressIsRandomAndGoodOnceForItsOwnTokenOnly) {
    HttpBodyOffers offers;
    auto first = parse_http_body_uri(offers.offer(7));
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->rid, 7u);
    std::set<std::string> tokens{first->token};
    // The ids 100 to 119 differ from 7 and from each other, so no offer replaces another; 1 token
    // plus 20 makes the 21 expected below.
    for (int i = 0; i < 20; ++i) tokens.insert(parse_http_body_uri(offers.offer(100 + i))->token);
    EXPECT_EQ(tokens.size(), 21u) << "every address gets a fresh token";

    // Only the first character changes, and to another valid one, so the refusal comes from
    // comparing tokens and not from their shape.
    std::string wrong = first->token;
    wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
    EXPECT_FALSE(offers.take(7, wrong));
    EXPECT_FALSE(offers.take(8, first->token)) << "a token belongs to its own request";
    EXPECT_TRUE(offers.take(7, first->token)) << "a wrong guess leaves the right token good";
    EXPECT_FALSE(offers.take(7, first->token)) << "used once";

    auto again = parse_http_body_uri(offers.offer(7));
    auto replaced = parse_http_body_uri(offers.offer(7));
    EXPECT_FALSE(offers.take(7, again->token)) << "a new offer replaces the old address";
    offers.withdraw(7);
    EXPECT_FALSE(offers.take(7, replaced->token));
}

TEST(HttpBodyOffers, ReadsOnlyWellFormedAddresses) {
    const std::string token(64, 'a');
    struct Case {
        std::string uri;
        bool valid;
    };
    // The refused tokens are 63 characters long or in upper case, and the 21-digit id exceeds what
    // 64 bits can hold. Extra query fields ahead of the token are refused, while a fragment after
    // it is ignored.
    for (const auto& [uri, valid] : {
             Case{"app://localhost/__vesko/http-body/12?token=" + token, true},
             Case{"app://localhost/__vesko/http-body/12?token=" + token + "#x", true},
             Case{"app://localhost/__vesko/http-body/12", false},
             Case{"app://localhost/__vesko/http-body/?token=" + token, false},
             Case{"app://localhost/__vesko/http-body/1x?token=" + token, false},
             Case{"app://localhost/__vesko/http-body/12?token=" + token.substr(1), false},
             Case{"app://localhost/__vesko/http-body/12?token=" + std::string(64, 'A'), false},
             Case{"app://localhost/__vesko/http-body/12?other=1&token=" + token, false},
             Case{"app://localhost/__vesko/http-body/123456789012345678901?token=" + token, false},
             Case{"app://elsewhere/__vesko/http-body/12?token=" + token, false},
             Case{"https://localhost/__vesko/http-body/12?token=" + token, false},
         }) {
        EXPECT_EQ(parse_http_body_uri(uri).has_value(), valid) << uri;
    }
}

}  // namespace
}  // namespace vesko::fw
