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
    auto message = parse_page_message(R"({"cmd":"greet","args":{"name":"x"},"token":"t"})");
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(message->command, "greet");
    EXPECT_EQ(message->args, (nlohmann::json{{"name", "x"}}));
    EXPECT_EQ(message->token, "t");

    auto bare = parse_page_message(R"({"cmd":"greet"})");
    ASSERT_TRUE(bare.has_value());
    EXPECT_TRUE(bare->args.is_object());
    EXPECT_TRUE(bare->token.empty());

    for (const char* bad : {"", "[]", "{", R"({"cmd":5})", R"({"args":{}})"})
        EXPECT_FALSE(parse_page_message(bad).has_value()) << bad;
}

TEST(ReplyEnvelope, BytesTravelAsBase64NotNumberArrays) {
    EXPECT_EQ(reply_bytes({0x00, 0xff, 0x10}), R"({"bytes":"AP8Q"})");
    EXPECT_EQ(reply_value({{"a", 1}}), R"({"ok":{"a":1}})");
    auto with_bytes = nlohmann::json::parse(reply_value_with_bytes({{"width", 1}, {"rgba", nullptr}}, "rgba", {1, 2, 3, 4}));
    EXPECT_EQ(with_bytes, (nlohmann::json{{"ok", {{"width", 1}, {"rgba", nullptr}}}, {"at", "rgba"}, {"bytes", "AQIDBA=="}}));
    EXPECT_EQ(reply_error("Command x not found"), R"({"err":"Command x not found"})");
}

TEST(Runtime, CarriesTheTokenAsAStringLiteral) {
    auto script = bridge_runtime_script("a\"b");
    EXPECT_NE(script.find(R"(var TOKEN = "a\"b";)"), std::string::npos);
    EXPECT_EQ(script.find("@TOKEN@"), std::string::npos);
}

}  // namespace
}  // namespace vesko::fw
