/*
 * Tests the text format that carries calls from the page to native code and answers back. A
 * message is read in two steps: `read_page_envelope` finds the command, the token and the depth of
 * the arguments, and `read_page_args` then builds the arguments from the same text, or refuses
 * them. The split lets a refusal name the command even when the arguments are too deep or too
 * large to build. The other tests cover the reading of a single string argument, the reply texts
 * and the script that is given the token.
 */
#include "framework/bridge.hpp"

#include <gtest/gtest.h>

#include "framework/app.hpp"
#include "framework/channel.hpp"

namespace vesko::fw {
namespace {

Invocation call_with(nlohmann::json args) {
    Invocation call;
    call.command = "greet";
    call.args = std::move(args);
    return call;
}

// An empty string is a valid value. A missing key and a value of the wrong type get different
// messages, and arguments that are not an object, such as an array, are reported as a missing key.
TEST(StringArg, ReadsStringsAndNamesWhatIsWrong) {
    EXPECT_EQ(string_arg(call_with({{"name", "Ada"}}), "name"), "Ada");
    EXPECT_EQ(string_arg(call_with({{"name", ""}}), "name"), "");

    const std::pair<nlohmann::json, const char*> bad[] = {
        {nlohmann::json::object(), "invalid args `name` for command `greet`: command greet missing required key name"},
        {{{"other", "x"}}, "invalid args `name` for command `greet`: command greet missing required key name"},
        {{{"name", 5}}, "invalid args `name` for command `greet`: type must be string, but is number"},
        {{{"name", nullptr}}, "invalid args `name` for command `greet`: type must be string, but is null"},
        {nlohmann::json::array(), "invalid args `name` for command `greet`: command greet missing required key name"},
    };
    for (const auto& [args, message] : bad) {
        auto result = string_arg(call_with(args), "name");
        ASSERT_FALSE(result.has_value()) << args.dump();
        EXPECT_EQ(result.error(), message);
    }
}

TEST(PageMessage, ReadsCommandArgsAndToken) {
    const std::string text = R"({"cmd":"greet","args":{"name":"x"},"token":"t"})";
    auto envelope = read_page_envelope(text);
    ASSERT_TRUE(envelope.has_value()) << envelope.error();
    EXPECT_EQ(envelope->command, "greet");
    EXPECT_EQ(envelope->token, "t");
    // The object that holds the arguments is itself level 1, so flat arguments have depth 1.
    EXPECT_EQ(envelope->args_depth, 1u);
    EXPECT_EQ(read_page_args(text, *envelope), (nlohmann::json{{"name", "x"}}));

    // Absent and null arguments both read as an empty object, and a missing token reads as an
    // empty string rather than an error.
    for (const char* bare : {R"({"cmd":"greet"})", R"({"cmd":"greet","args":null})"}) {
        auto read = read_page_envelope(bare);
        ASSERT_TRUE(read.has_value()) << bare;
        EXPECT_TRUE(read->token.empty());
        EXPECT_EQ(read_page_args(bare, *read), nlohmann::json::object()) << bare;
    }
    // Strings inside the arguments are not the envelope's members.
    auto nested = read_page_envelope(R"({"args":{"cmd":"other","token":"x"},"cmd":"greet"})");
    ASSERT_TRUE(nested.has_value());
    EXPECT_EQ(nested->command, "greet");
    EXPECT_EQ(nested->token, "");

    // `cmd` must be present and a string, and the text must be exactly one JSON object: even a
    // valid message followed by other text is refused.
    for (const char* bad : {"", "[]", "{", "\"cmd\"", R"({"cmd":5})", R"({"args":{}})", R"({"cmd":"x"} trailing)"})
        EXPECT_FALSE(read_page_envelope(bad).has_value()) << bad;
}

// Text nested `levels` deep inside `args`: arrays, objects, or both in turn.
std::string nested_args(std::size_t levels, const char* open, const char* close) {
    // Two levels of "[" and "]" give `{"token":"t","cmd":"greet","args":[[1]]}`. The innermost 1
    // adds no depth, so the depth equals the number of brackets opened.
    std::string text = R"({"token":"t","cmd":"greet","args":)";
    for (std::size_t i = 0; i < levels; ++i) text += open;
    text += "1";
    for (std::size_t i = 0; i < levels; ++i) text += close;
    return text + "}";
}

// The limit is inclusive: 32 levels pass and 33 are refused. The envelope must still be readable
// in the refused cases, with the right token and the true depth.
TEST(PageMessage, RefusesDeepAndHugeArgumentsWithTheArgumentError) {
    const std::string deep_error =
        "invalid args `args` for command `greet`: the arguments are nested deeper than 32 levels";
    struct Case {
        std::string text;
        std::size_t depth;
        bool accepted;
    };
    const Case cases[] = {
        {nested_args(MAX_ARGUMENT_DEPTH, "[", "]"), MAX_ARGUMENT_DEPTH, true},
        {nested_args(MAX_ARGUMENT_DEPTH + 1, "[", "]"), MAX_ARGUMENT_DEPTH + 1, false},
        {nested_args(MAX_ARGUMENT_DEPTH, "{\"a\":", "}"), MAX_ARGUMENT_DEPTH, true},
        {nested_args(MAX_ARGUMENT_DEPTH + 1, "{\"a\":[", "]}"), 2 * (MAX_ARGUMENT_DEPTH + 1), false},
        // A million levels: read without recursion, refused without building the tree.
        {nested_args(1'000'000, "[", "]"), 1'000'000, false},
        {nested_args(1'000'000, "{\"a\":", "}"), 1'000'000, false},
    };
    for (const auto& c : cases) {
        auto envelope = read_page_envelope(c.text);
        ASSERT_TRUE(envelope.has_value()) << c.depth;
        EXPECT_EQ(envelope->token, "t");
        EXPECT_EQ(envelope->args_depth, c.depth);
        auto args = read_page_args(c.text, *envelope);
        EXPECT_EQ(args.has_value(), c.accepted) << c.depth;
        if (!c.accepted) {
            EXPECT_EQ(args.error(), deep_error);
        }
    }
    // Another member nested as deep counts the same: the whole message becomes one tree.
    std::string beside = R"({"cmd":"greet","args":{},"x":)" + std::string(1'000'000, '[') + std::string(1'000'000, ']') + "}";
    auto besides = read_page_envelope(beside);
    ASSERT_TRUE(besides.has_value());
    // The arguments here are just `{}`; it is the member `x` that causes the refusal.
    EXPECT_EQ(read_page_args(beside, *besides).error(), deep_error);
    // An unclosed deep message is not a message at all.
    EXPECT_FALSE(read_page_envelope(std::string(R"({"cmd":"greet","args":)") + std::string(1'000'000, '[')).has_value());

    // The string value alone is as long as the whole message may be, so the few characters around
    // it push the message over the limit.
    std::string huge = R"({"cmd":"greet","args":{"name":")" + std::string(MAX_MESSAGE_BYTES, 'x') + "\"}}";
    auto envelope = read_page_envelope(huge);
    ASSERT_TRUE(envelope.has_value());
    auto args = read_page_args(huge, *envelope);
    ASSERT_FALSE(args.has_value());
    EXPECT_EQ(args.error(), "invalid args `args` for command `greet`: the message is larger than 64 MiB");
}

// The three bytes 00 ff 10 become the four characters `AP8Q`. When a value has bytes inside it,
// the member stays null in `ok`, `at` names that member and `bytes` holds its content, so the
// receiver can put them together.
TEST(ReplyEnvelope, BytesTravelAsBase64NotNumberArrays) {
    EXPECT_EQ(reply_bytes({0x00, 0xff, 0x10}), R"({"bytes":"AP8Q"})");
    EXPECT_EQ(reply_value({{"a", 1}}), R"({"ok":{"a":1}})");
    // Parsed before comparing, so this check does not depend on the order of the members or on
    // spacing.
    auto with_bytes = nlohmann::json::parse(reply_value_with_bytes({{"width", 1}, {"rgba", nullptr}}, "rgba", {1, 2, 3, 4}));
    EXPECT_EQ(with_bytes, (nlohmann::json{{"ok", {{"width", 1}, {"rgba", nullptr}}}, {"at", "rgba"}, {"bytes", "AQIDBA=="}}));
    EXPECT_EQ(reply_error("Command x not found"), R"({"err":"Command x not found"})");
}

// The quote in the token must come out escaped, or it would end the JavaScript string early and
// break the script. The second check makes sure no placeholder is left unreplaced.
TEST(Runtime, CarriesTheTokenAsAStringLiteral) {
    auto script = bridge_runtime_script("a\"b");
    EXPECT_NE(script.find(R"(var TOKEN = "a\"b";)"), std::string::npos);
    EXPECT_EQ(script.find("@TOKEN@"), std::string::npos);
}

}  // namespace
}  // namespace vesko::fw
