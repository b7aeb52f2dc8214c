// The plug-ins' pure decisions: the link-argument rule, the opener scope and its programs, the
// notification escaping, the clipboard's pixel packing and the small argument readers.
#include <gtest/gtest.h>

#include "framework/plugins/clipboard.hpp"
#include "framework/plugins/deep_link.hpp"
#include "framework/plugins/notification.hpp"
#include "framework/plugins/opener.hpp"
#include "framework/plugins/process.hpp"
#include "framework/plugins/single_instance.hpp"

namespace vesko::fw {
namespace {

using Args = std::vector<std::string>;

TEST(DeepLinkRule, OnlyOneLinkOfAConfiguredSchemeCounts) {
    const Args schemes{"vesko"};
    struct Case {
        Args argv;
        std::optional<std::string> link;
    };
    // A link counts only as the sole argument after the program's name, so a second link or a flag
    // in front rules it out. The scheme must match as a whole: "veskox" begins with "vesko" and is
    // still refused. The link comes back as it was written, upper case included.
    const Case cases[] = {
        {{"/usr/bin/vesko", "vesko://billing?status=Paid"}, "vesko://billing?status=Paid"},
        {{"/usr/bin/vesko", "VESKO://mcp?status=ok"}, "vesko://mcp?status=ok"},  // schemes compare without case
        {{"/usr/bin/vesko", "vesko:integrations/link?code=ab-12"}, "vesko:integrations/link?code=ab-12"},
        {{"/usr/bin/vesko"}, std::nullopt},
        {{}, std::nullopt},
        {{"/usr/bin/vesko", "https://example.com/"}, std::nullopt},
        {{"/usr/bin/vesko", "vesko://a", "vesko://b"}, std::nullopt},
        {{"/usr/bin/vesko", "--flag", "vesko://a"}, std::nullopt},
        {{"/usr/bin/vesko", "not a url"}, std::nullopt},
        {{"/usr/bin/vesko", "veskox://billing"}, std::nullopt},
        {{"/usr/bin/vesko", ""}, std::nullopt},
    };
    for (const auto& c : cases) {
        // The first two cases without a link have no second element, so the message must check the
        // size before reading it.
        EXPECT_EQ(link_from_arguments(c.argv, schemes), c.link) << (c.argv.size() > 1 ? c.argv[1] : "(no argument)");
    }
    // With no scheme configured, nothing counts as a link.
    EXPECT_EQ(link_from_arguments(Args{"/usr/bin/vesko", "vesko://billing"}, Args{}), std::nullopt);
}

TEST(DeepLinkRule, SchemesComeFromThePluginSettings) {
    using J = nlohmann::ordered_json;
    // Schemes are stored in lower case, so "Other" becomes "other". The setting may also be a
    // single string, which stands for a list of one.
    EXPECT_EQ(deep_link_schemes(J::parse(R"({"deep-link":{"desktop":{"schemes":["vesko","Other"]}}})")),
              (Args{"vesko", "other"}));
    EXPECT_EQ(deep_link_schemes(J::parse(R"({"deep-link":{"desktop":{"schemes":"vesko"}}})")), (Args{"vesko"}));
    // A missing level or a wrong type at any depth gives an empty list and no exception.
    for (const char* malformed : {R"({})", R"({"deep-link":{}})", R"({"deep-link":{"desktop":[]}})",
                                  R"({"deep-link":{"desktop":{"schemes":7}}})", R"([])"})
        EXPECT_TRUE(deep_link_schemes(J::parse(malformed)).empty()) << malformed;
    // Entries that are not strings are skipped one by one; the good ones beside them survive.
    EXPECT_EQ(deep_link_schemes(J::parse(R"({"deep-link":{"desktop":{"schemes":["vesko", 3, null]}}})")),
              (Args{"vesko"}));
}

TEST(OpenerScope, AdmitsOnlyTheConfiguredSchemes) {
    const Args scope{"mailto:*", "tel:*", "http://*", "https://*"};
    struct Case {
        const char* url;
        const char* opened;  // nullptr: refused
    };
    // What gets opened is the normalised address, not the text that came in: scheme and host in
    // lower case, and "/" for an empty path. The attachment fields are recognised without regard
    // to case, and the remaining field moves up behind the question mark.
    const Case cases[] = {
        {"https://example.com/a?b=1", "https://example.com/a?b=1"},
        {"HTTP://Example.COM", "http://example.com/"},
        {"mailto:someone@example.com", "mailto:someone@example.com"},
        // Mail programs would attach the named files: those fields are dropped.
        {"mailto:someone@example.com?Attach=/etc/passwd&subject=x&ATTACHMENT=/y", "mailto:someone@example.com?subject=x"},
        {"tel:+15551234", "tel:+15551234"},
        {"ftp://x", nullptr},
        {"file:///etc/passwd", nullptr},
        {"javascript:alert(1)", nullptr},
        {"vesko://billing", nullptr},
        {"not a url", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        auto checked = opener_scope_check(scope, c.url);
        if (c.opened == nullptr) {
            ASSERT_FALSE(checked) << c.url;
            // The refusal quotes the address exactly as given, even when it could not be parsed.
            EXPECT_EQ(checked.error(), std::string("url not allowed on the configured scope: ") + c.url);
        } else {
            ASSERT_TRUE(checked) << c.url << ": " << checked.error();
            EXPECT_EQ(*checked, c.opened);
        }
    }
    // An empty scope admits nothing.
    EXPECT_FALSE(opener_scope_check(Args{}, "https://example.com/"));
}

TEST(OpenerScope, TheLinkIsOneArgumentOfEachProgram) {
    // A link full of shell syntax stays one argument: no shell ever reads it.
    const std::string url = "https://example.com/a;b$(c)'d";
    // The order is the order of trying: `gio open` is the fallback when `xdg-open` fails.
    EXPECT_EQ(opener_commands(url), (std::vector<Args>{{"xdg-open", url}, {"gio", "open", url}}));
}

TEST(NotificationText, MarkupCharactersBecomeEntities) {
    // An ampersand is escaped even where it already begins an entity, so "&amp;" becomes
    // "&amp;amp;" and the reader sees the text as it was written. Quotes and characters beyond
    // ASCII pass unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"plain text", "plain text"},
        {"<b>bold</b>", "&lt;b&gt;bold&lt;/b&gt;"},
        {"Tom & Jerry", "Tom &amp; Jerry"},
        {"&amp; already", "&amp;amp; already"},
        {"a < b > c", "a &lt; b &gt; c"},
        {"\"quotes\" and 'apostrophes' stay", "\"quotes\" and 'apostrophes' stay"},
        {"ünïcödé ✓", "ünïcödé ✓"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(escape_notification_text(in), out) << in;
}

// The last argument tells whether the server renders markup. Escaping for a server that does not
// would show the entities to the user.
TEST(NotificationText, EscapedOnlyForServersThatRenderMarkup) {
    auto markup = notification_text("<b>Tom</b> & co", "1 < 2", true);
    EXPECT_EQ(markup.summary, "&lt;b&gt;Tom&lt;/b&gt; &amp; co");
    EXPECT_EQ(markup.body, "1 &lt; 2");
    auto plain = notification_text("<b>Tom</b> & co", "1 < 2", false);
    EXPECT_EQ(plain.summary, "<b>Tom</b> & co");
    EXPECT_EQ(plain.body, "1 < 2");
}

TEST(SingleInstanceNames, TheBusNameAndItsObjectPath) {
    EXPECT_EQ(single_instance_bus_name("app.vesko.desktop"), "app.vesko.desktop.SingleInstance");
    // Dots become slashes. D-Bus paths allow only letters, digits and underscores between the
    // slashes and no empty element, so "-" becomes "_", and the gap in "a..b" is filled with "_".
    const std::pair<const char*, const char*> paths[] = {
        {"app.vesko.desktop.SingleInstance", "/app/vesko/desktop/SingleInstance"},
        {"org.my-app.Desktop.SingleInstance", "/org/my_app/Desktop/SingleInstance"},
        {"a..b", "/a/_/b"},
    };
    for (const auto& [name, path] : paths) EXPECT_EQ(single_instance_object_path(name), path) << name;
}

TEST(ClipboardPixels, PackedAsRgbaWhateverTheRowLayout) {
    // Two pixels per row, three channels, rows padded to 8 bytes; the last row unpadded.
    const std::vector<std::uint8_t> rgb{1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12};
    // The layout is width, height, bytes per row and channels. Two pixels take 6 of the 8 bytes in
    // a row, and the last row has no padding, so 8 + 6 = 14 bytes are enough. The missing alpha is
    // filled in as 255.
    auto image = pack_rgba({2, 2, 8, 3}, rgb);
    ASSERT_TRUE(image) << image.error();
    EXPECT_EQ(image->width, 2u);
    EXPECT_EQ(image->height, 2u);
    EXPECT_EQ(image->rgba, (Bytes{1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255}));

    const std::vector<std::uint8_t> rgba{9, 8, 7, 6, 5, 4, 3, 2};
    auto same = pack_rgba({1, 2, 4, 4}, rgba);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->rgba, Bytes(rgba.begin(), rgba.end()));

    // Ten bytes are fewer than the 14 this layout needs.
    EXPECT_FALSE(pack_rgba({2, 2, 8, 3}, std::span(rgb).first(10)));  // too short for its layout
    // Four pixels of three channels need 12 bytes, but a row has only 8.
    EXPECT_FALSE(pack_rgba({4, 1, 8, 3}, rgb));                        // rows shorter than their pixels
    EXPECT_FALSE(pack_rgba({1, 1, 4, 2}, rgba));                       // grey with alpha is not a layout
}

TEST(ProcessArguments, TheCommandLineSplitsAtNuls) {
    using namespace std::string_literals;
    // The `s` suffix keeps the NULs inside the string; a plain literal would end at the first one.
    // A NUL closes an argument, so the last one does not add an empty argument, while two in a row
    // do. A missing final NUL is tolerated.
    EXPECT_EQ(split_command_line("/usr/bin/vesko\0vesko://x\0"s), (Args{"/usr/bin/vesko", "vesko://x"}));
    EXPECT_EQ(split_command_line("/bin/a\0\0b\0"s), (Args{"/bin/a", "", "b"}));
    EXPECT_EQ(split_command_line("/bin/a"s), (Args{"/bin/a"}));
    EXPECT_TRUE(split_command_line("").empty());
    auto own = process_arguments();
    ASSERT_FALSE(own.empty());
    // Ties the test to the program's file name, so renaming the test binary means changing this
    // line.
    EXPECT_NE(own.front().find("framework_unit_tests"), std::string::npos);
}

TEST(ProcessArguments, ARestartRunsTheReplacedImageWhenThereIsOne) {
    // Only an absolute path is taken as the program to start; null, empty and relative values fall
    // back to the running image.
    EXPECT_EQ(restart_program(nullptr), "/proc/self/exe");
    EXPECT_EQ(restart_program(""), "/proc/self/exe");
    EXPECT_EQ(restart_program("relative/Vesko.AppImage"), "/proc/self/exe");
    EXPECT_EQ(restart_program("/home/u/Vesko.AppImage"), "/home/u/Vesko.AppImage");
}

TEST(ProcessArguments, TheExitCode) {
    // The reader looks only at the arguments, so the call has no responder.
    auto code_of = [](nlohmann::json args) { return exit_code_arg(Invocation{"exit", std::move(args), "main", nullptr}); };
    EXPECT_EQ(code_of(nlohmann::json::object()), 0);
    EXPECT_EQ(code_of({{"code", nullptr}}), 0);
    EXPECT_EQ(code_of({{"code", 3}}), 3);
    EXPECT_EQ(code_of({{"code", -1}}), -1);
    EXPECT_EQ(code_of({{"code", "3"}}).error(), "invalid args `code` for command `exit`: type must be number, but is string");
    // The code must be a whole number that fits the exit code's type; 1.5 and 2 to the power of 40
    // are refused, not rounded or cut off.
    EXPECT_FALSE(code_of({{"code", 1.5}}));
    EXPECT_FALSE(code_of({{"code", 1LL << 40}}));
}

}  // namespace
}  // namespace vesko::fw
