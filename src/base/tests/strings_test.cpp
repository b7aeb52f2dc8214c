/*
 * Checks the small text helpers for case folding, splitting, trimming and joining.
 */
#include <gtest/gtest.h>

#include "base/strings.hpp"

namespace vesko::base {
namespace {

TEST(Strings, AsciiCaseHelpersLeaveOtherBytesAlone) {
    // The last two bytes are a UTF-8 capital letter, which must survive because only A to Z are
    // folded.
    EXPECT_EQ(ascii_lower("HeLLo-\xC3\x84"), "hello-\xC3\x84");
    EXPECT_TRUE(equals_ci("Content-Type", "content-type"));
    EXPECT_FALSE(equals_ci("abc", "abcd"));
    EXPECT_TRUE(starts_with_ci("HTTPS://x", "https:"));
    EXPECT_FALSE(starts_with_ci("http", "https"));
}

TEST(Strings, SplitKeepsEmptyPartsAndTrimRemovesAsciiSpace) {
    EXPECT_EQ(split("a,,b,", ','), (std::vector<std::string_view>{"a", "", "b", ""}));
    // Empty input still yields one part, an empty one, never an empty list.
    EXPECT_EQ(split("", ','), (std::vector<std::string_view>{""}));
    EXPECT_EQ(trim(" \t\r\n x y \f"), "x y");
    EXPECT_EQ(trim("   "), "");
    EXPECT_EQ(str_cat("port ", 8080, ' ', std::string("ok"), std::size_t{3}), "port 8080 ok3");
}

}  // namespace
}  // namespace vesko::base
