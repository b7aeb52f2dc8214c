/*
 * Checks the decision `authorize` makes for a page's command, with one table of calls run against
 * one fixed set of permissions. Each row gives the origin of the call, the command and its
 * arguments, and either the exact refusal text or null for an allowed call. The refusals come in
 * two kinds: the command is not granted to that page or window, or it is granted but its address
 * lies outside the scope. The exact texts are compared, so rewording a message in the framework
 * breaks these rows.
 */
#include "framework/acl.hpp"

#include <gtest/gtest.h>

namespace vesko::fw {
namespace {

// Three kinds of grant: one for the window "main" only, one for any window through "*", and one
// that also carries lists of allowed and denied addresses.
PermissionSet sample_permissions() {
    PermissionSet set;
    set.commands["plugin:window|minimize"] = Grant{true, {"main"}, {}, {}};
    set.commands["plugin:any|thing"] = Grant{true, {"*"}, {}, {}};
    Grant http{true, {"main"}, {"http://localhost:*", "https://api.example.com"}, {"http://localhost:9999"}};
    // The fetch commands share one grant, yet only a call that carries an address can be scoped:
    // `fetch_send` with just a request id is allowed.
    for (const char* command : {"plugin:http|fetch", "plugin:http|fetch_send", "plugin:http|fetch_read_body",
                                "plugin:http|fetch_cancel", "plugin:http|fetch_cancel_body"})
        set.commands[command] = http;
    return set;
}

// `local` and `label` become the `CallOrigin`. Rows that write `{}` for `args` pass a JSON null,
// not an empty object.
struct Case {
    const char* name;
    bool local;
    const char* label;
    const char* command;
    nlohmann::json args;
    const char* error;  // nullptr: allowed
};

// "greet" is missing from the permissions and still passes on a local page, while an ungranted
// `plugin:` command is refused there. On a remote page both are refused.
TEST(Authorize, DecidesByPageWindowGrantAndScope) {
    const PermissionSet permissions = sample_permissions();
    const Case cases[] = {
        {"granted", true, "main", "plugin:window|minimize", {}, nullptr},
        {"refused key", true, "main", "plugin:window|maximize", {}, "Command plugin:window|maximize not allowed by ACL"},
        {"remote page", false, "main", "plugin:window|minimize", {}, "Command plugin:window|minimize not allowed by ACL"},
        {"wrong window", true, "other", "plugin:window|minimize", {}, "Command plugin:window|minimize not allowed by ACL"},
        {"any window pattern", true, "other", "plugin:any|thing", {}, nullptr},
        {"app command on local page", true, "main", "greet", {}, nullptr},
        {"app command on remote page", false, "main", "greet", {}, "Command greet not allowed by ACL"},
        {"letter case differs", true, "main", "plugin:window|Minimize", {}, "Command plugin:window|Minimize not allowed by ACL"},
        {"http in scope", true, "main", "plugin:http|fetch", {{"url", "http://localhost:8080/api/v1/x"}}, nullptr},
        {"http https origin any path", true, "main", "plugin:http|fetch", {{"url", "https://api.example.com/api/v1/me"}}, nullptr},
        {"http other host", true, "main", "plugin:http|fetch", {{"url", "https://evil.example/"}},
         "url not allowed on the configured scope: https://evil.example/"},
        {"http https to localhost", true, "main", "plugin:http|fetch", {{"url", "https://localhost/"}},
         "url not allowed on the configured scope: https://localhost/"},
        {"http denied port", true, "main", "plugin:http|fetch", {{"url", "http://localhost:9999/"}},
         "url not allowed on the configured scope: http://localhost:9999/"},
        {"http not a url", true, "main", "plugin:http|fetch", {{"url", "not a url"}},
         "url not allowed on the configured scope: not a url"},
        {"http by request id", true, "main", "plugin:http|fetch_send", {{"requestId", 3}}, nullptr},
        // Without an address there is nothing to scope: the plug-in answers the argument error.
        {"http url missing", true, "main", "plugin:http|fetch", {{"method", "GET"}}, nullptr},
        {"http url not a string", true, "main", "plugin:http|fetch", {{"url", 5}}, nullptr},
        {"http remote page", false, "main", "plugin:http|fetch", {{"url", "http://localhost:8080/"}},
         "Command plugin:http|fetch not allowed by ACL"},
    };
    for (const auto& c : cases) {
        auto result = authorize(permissions, CallOrigin{c.local, c.label}, c.command, c.args);
        if (c.error == nullptr) {
            EXPECT_TRUE(result.has_value()) << c.name << ": " << (result ? "" : result.error());
        } else {
            // Stops the test here if the call was allowed, because reading `error()` from a result
            // that holds a value is undefined.
            ASSERT_FALSE(result.has_value()) << c.name;
            EXPECT_EQ(result.error(), c.error) << c.name;
        }
    }
}

}  // namespace
}  // namespace vesko::fw
