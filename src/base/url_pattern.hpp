#pragma once

// Address patterns of the permission scopes and the opener scope.
//
//   "mailto:*"                 every URL of that scheme
//   "https://*"                every URL of that scheme that has a host
//   "http://localhost:*"       that scheme and host, any port (or none)
//   "https://api.example.com"  that exact origin: scheme, host and the default port; any path,
//                              query and fragment ("/" or "/*" after the host mean the same)
//   "http://host:8080"         that origin with that port
//
// Matching compares the parsed URL (scheme, serialised host, port), never the text, so
// "http://localhost.evil.example/" and "http://localhost:80@evil.example/" do not match
// "http://localhost:*". A URL carrying a user name or password never matches a pattern that
// names a host.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/url.hpp"

namespace vesko::base {

class UrlPattern {
public:
    static Result<UrlPattern> parse(std::string_view pattern);

    bool matches(const Url& url) const;
    bool matches(std::string_view url) const;  // false when the text does not parse as a URL
    const std::string& text() const { return text_; }

private:
    enum class Kind { any_of_scheme, any_host_of_scheme, origin };
    UrlPattern() = default;

    std::string text_;
    Kind kind_ = Kind::origin;
    std::string scheme_;
    std::string host_;
    bool any_port_ = false;
    std::optional<std::uint16_t> port_;  // for origins without a port wildcard; none = default port
};

}  // namespace vesko::base
