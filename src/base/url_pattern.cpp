/*
 * Turns a textual address pattern into a scheme, a kind and, for a named host, a host and port
 * rule, then tests URLs against them. The pattern's host goes through the same URL parser as the
 * addresses tested later, so both sides compare in one serialised form. A pattern that breaks the
 * grammar gives an error and no object.
 */
#include "base/url_pattern.hpp"


#include "base/strings.hpp"

namespace vesko::base {
namespace {

bool valid_scheme(std::string_view s) {
    if (s.empty() || !((s[0] >= 'a' && s[0] <= 'z') || (s[0] >= 'A' && s[0] <= 'Z'))) return false;
    for (char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
              c == '.'))
            return false;
    return true;
}

}  // namespace

Result<UrlPattern> UrlPattern::parse(std::string_view pattern) {
    auto invalid = [&](std::string_view why) {
        return std::unexpected(str_cat("invalid URL pattern \"", pattern, "\": ", why));
    };
    UrlPattern result;
    result.text_ = std::string(pattern);

    std::size_t colon = pattern.find(':');
    if (colon == std::string_view::npos || !valid_scheme(pattern.substr(0, colon))) return invalid("no scheme");
    result.scheme_ = ascii_lower(pattern.substr(0, colon));
    std::string_view rest = pattern.substr(colon + 1);

    if (rest == "*") {
        result.kind_ = Kind::any_of_scheme;
        return result;
    }
    if (!rest.starts_with("//")) return invalid("expected \"*\" or \"//\" after the scheme");
    rest.remove_prefix(2);

    std::size_t authority_end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authority_end);
    // substr() throws when its start is npos, so a pattern that ends with the host gets an empty
    // tail instead.
    std::string_view tail = authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);
    if (!tail.empty() && tail != "/" && tail != "/*") return invalid("only \"/\" or \"/*\" may follow the host");

    if (authority == "*") {
        result.kind_ = Kind::any_host_of_scheme;
        return result;
    }
    if (authority.empty()) return invalid("no host");
    if (authority.find('@') != std::string_view::npos) return invalid("user info is not allowed");
    // Strip the port wildcard before the check for a stray "*": "localhost:*" becomes "localhost"
    // and passes, while "*.example.com" is refused below.
    if (authority.ends_with(":*")) {
        result.any_port_ = true;
        authority.remove_suffix(2);
    }
    if (authority.find('*') != std::string_view::npos) return invalid("\"*\" is allowed only as the whole host or port");

    auto url = parse_url(str_cat(result.scheme_, "://", authority, "/"));
    if (!url) return invalid(url.error());
    if (!url->has_host() || url->hostname().empty()) return invalid("no host");
    result.kind_ = Kind::origin;
    result.host_ = url->hostname();
    result.port_ = url->record.port;
    return result;
}

bool UrlPattern::matches(const Url& url) const {
    if (url.scheme() != scheme_) return false;
    switch (kind_) {
        case Kind::any_of_scheme:
            return true;
        case Kind::any_host_of_scheme:
            return url.has_host();
        case Kind::origin:
            if (url.has_credentials() || !url.has_host() || url.hostname() != host_) return false;
            return any_port_ || url.record.port == port_;
    }
    return false;
}

bool UrlPattern::matches(std::string_view text) const {
    auto url = parse_url(text);
    return url && matches(*url);
}

}  // namespace vesko::base
