/*
 * Picks the proxy settings for one URL out of environment variables. The URL's scheme chooses the
 * variable, a general one fills in when that gives nothing, and the bypass list is looked up
 * independently of both.
 */
#include "base/proxy.hpp"

#include <cctype>
#include <optional>

namespace vesko::base {
namespace {

std::string upper(std::string_view text) {
    std::string out(text);
    // std::toupper is undefined for negative values, so a char goes through unsigned char first.
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// The first non-empty value of `name` in lower case, then in upper case.
std::string either_case(std::string_view name, const Getenv& getenv) {
    for (const std::string& spelled : {std::string(name), upper(name)}) {
        // An empty lower-case value does not end the search: with http_proxy="" and HTTP_PROXY="p"
        // the result is "p".
        if (auto value = getenv(spelled); value && !value->empty()) return *value;
    }
    return {};
}

}  // namespace

ProxyEnvironment proxy_environment(std::string_view url, const Getenv& getenv) {
    std::string scheme;
    // Without a colon the scheme stays empty, and all_proxy alone decides.
    if (auto colon = url.find(':'); colon != std::string_view::npos) {
        for (char c : url.substr(0, colon)) scheme.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    ProxyEnvironment found;
    if (scheme == "http" || scheme == "https") found.proxy = either_case(scheme + "_proxy", getenv);
    if (found.proxy.empty()) found.proxy = either_case("all_proxy", getenv);
    found.no_proxy = either_case("no_proxy", getenv);
    return found;
}

}  // namespace vesko::base
