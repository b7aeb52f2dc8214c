/*
 * Checks which proxy settings proxy_environment chooses for a URL. The function asks for variables
 * through a callback, so each row supplies its own small environment as a map and the process
 * environment is never touched. The proxy and the no_proxy list are looked up independently, and
 * either may come back empty.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "base/proxy.hpp"

namespace vesko::base {
namespace {

TEST(ProxyEnvironment, PicksTheSchemesVariableInEitherCase) {
    using Env = std::map<std::string, std::string, std::less<>>;
    // One environment and URL with the expected answers; an empty string means that no setting was
    // found.
    struct Row {
        const char* name;
        Env env;
        const char* url;
        const char* proxy;
        const char* no_proxy;
    };
    const Row rows[] = {
        {"nothing set", {}, "https://api.example/x", "", ""},
        {"lower case http", {{"http_proxy", "http://p:1"}}, "http://api.example/", "http://p:1", ""},
        {"upper case HTTP_PROXY too", {{"HTTP_PROXY", "http://p:2"}}, "http://api.example/", "http://p:2", ""},
        {"lower case wins", {{"https_proxy", "http://low"}, {"HTTPS_PROXY", "http://up"}}, "https://a/", "http://low", ""},
        {"empty lower case is unset", {{"https_proxy", ""}, {"HTTPS_PROXY", "http://up"}}, "https://a/", "http://up", ""},
        {"the other scheme's proxy is not used", {{"http_proxy", "http://p"}}, "https://a/", "", ""},
        {"all_proxy as the fall-back", {{"ALL_PROXY", "socks5://s:1080"}}, "https://a/", "socks5://s:1080", ""},
        {"scheme's own before all_proxy", {{"all_proxy", "http://all"}, {"HTTPS_PROXY", "http://own"}}, "HTTPS://a/",
         "http://own", ""},
        {"no_proxy in upper case", {{"https_proxy", "http://p"}, {"NO_PROXY", "localhost,.corp"}}, "https://a/",
         "http://p", "localhost,.corp"},
        {"no_proxy in lower case", {{"no_proxy", "*"}}, "http://a/", "", "*"},
        {"no scheme at all", {{"all_proxy", "http://all"}}, "not a url", "http://all", ""},
    };
    for (const Row& row : rows) {
        auto found = proxy_environment(row.url, [&](std::string_view name) -> std::optional<std::string> {
            // The map's std::less<> comparator lets find take a string_view without building a
            // std::string.
            auto it = row.env.find(name);
            // Unset is reported as nullopt and set-but-empty as an empty string. The row with an
            // empty https_proxy needs that difference to show that the upper-case name is still
            // tried.
            if (it == row.env.end()) return std::nullopt;
            return it->second;
        });
        EXPECT_EQ(found.proxy, row.proxy) << row.name;
        EXPECT_EQ(found.no_proxy, row.no_proxy) << row.name;
    }
}

}  // namespace
}  // namespace vesko::base
