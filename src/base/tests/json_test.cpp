/*
 * Checks how JSON text becomes a document and how members are read out of it, with the exact
 * wording of failures. Text goes through parse_json or the stricter parse_json_unique_keys, and
 * the typed getters then look up one key in the result. Failures come back as values whose error()
 * names the key or position, so callers may show the text unchanged.
 */
#include <gtest/gtest.h>

#include "base/json.hpp"

namespace vesko::base {
namespace {

TEST(Json, ParsesOneValueAndReportsTheReadersMessage) {
    auto ok = parse_json(" {\"a\": [1, 2]}\n");
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ((*ok)["a"][1], 2);

    for (const char* bad : {"", "{", "{\"a\":1} x", "[1,]", "nul", "{'a':1}", "\"\\ud800\""}) {
        auto parsed = parse_json(bad);
        ASSERT_FALSE(parsed) << bad;
        EXPECT_FALSE(parsed.error().empty());
        // The library starts its exception texts with a bracketed id such as
        // [json.exception.parse_error.101]; the reader has to cut that off.
        EXPECT_EQ(parsed.error().find("[json.exception"), std::string::npos) << parsed.error();
    }
    EXPECT_EQ(parse_json("[1,]").error(),
              "parse error at line 1, column 4: syntax error while parsing value - unexpected ']'; expected '[', '{', or "
              "a literal");
}

TEST(Json, UniqueKeysRejectsRepeatsAtAnyDepth) {
    EXPECT_TRUE(parse_json_unique_keys(R"({"a":1,"b":{"a":2},"c":[{"a":3},{"a":4}]})"));
    EXPECT_EQ(parse_json_unique_keys(R"({"version":"1","version":"2"})").error(), "duplicate key `version`");
    EXPECT_EQ(parse_json_unique_keys(R"({"x":[{"k":1,"k":2}]})").error(), "duplicate key `k`");
    EXPECT_TRUE(parse_json(R"({"a":1,"a":2})"));  // the lenient reader keeps the last value
}

TEST(Json, TypedMembersNameTheKey) {
    // The value of big is 2^64 - 1, valid JSON but above the signed 64-bit range, so get_int must
    // refuse it rather than wrap to -1.
    auto doc = *parse_json(R"({"s":"text","b":true,"n":5,"o":{},"a":[],"z":null,"big":18446744073709551615})");
    EXPECT_EQ(get_string(doc, "s").value(), "text");
    EXPECT_EQ(get_bool(doc, "b").value(), true);
    EXPECT_EQ(get_int(doc, "n").value(), 5);
    EXPECT_TRUE(get_object(doc, "o"));
    EXPECT_TRUE(get_array(doc, "a"));

    EXPECT_EQ(get_string(doc, "missing").error(), "missing key `missing`");
    EXPECT_EQ(get_string(doc, "b").error(), "key `b` is not a string");
    EXPECT_EQ(get_bool(doc, "s").error(), "key `s` is not a boolean");
    EXPECT_EQ(get_int(doc, "big").error(), "key `big` is not an integer");
    EXPECT_EQ(get_object(doc, "a").error(), "key `a` is not an object");
    EXPECT_EQ(get_array(doc, "o").error(), "key `o` is not an array");
    EXPECT_EQ(get_string(nlohmann::json::array(), "s").error(), "expected an object");

    EXPECT_EQ(get_optional_string(doc, "s").value(), "text");
    // Null and absent both count as success holding nullopt; a present value of the wrong type is
    // still an error.
    EXPECT_EQ(get_optional_string(doc, "z").value(), std::nullopt);
    EXPECT_EQ(get_optional_string(doc, "missing").value(), std::nullopt);
    EXPECT_EQ(get_optional_string(doc, "n").error(), "key `n` is not a string");
    EXPECT_EQ(find_member(doc, "nope"), nullptr);
}

}  // namespace
}  // namespace vesko::base
