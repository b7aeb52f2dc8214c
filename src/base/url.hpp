#pragma once

// A URL parser following the WHATWG URL Standard's basic URL parser (without state override)
// and its serialisers.
//
// Internationalised domain names: the ASCII path is complete (lower-casing, forbidden code
// points, "xn--" labels decoded and checked). Non-ASCII labels get a small built-in mapping
// (full-width ASCII, ideographic full stops, ignored format characters, Unicode spaces, simple
// case folding of Latin, Greek and Cyrillic) and are then Punycode-encoded. There is no full
// UTS 46 mapping table, no NFC normalisation and no bidi rule; code points from blocks that the
// full table would remap (enclosed and compatibility characters) are refused rather than
// guessed, so a host this parser accepts is never a different host than intended.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.hpp"

namespace vesko::base {

enum class HostKind { domain, ipv4, ipv6, opaque, empty };

// The URL record of the standard. The URL API's attributes are the member functions of `Url`.
struct UrlRecord {
    std::string scheme;  // lower case, without the ':'
    std::string username;
    std::string password;
    std::optional<std::string> host;  // serialised host (IPv6 in brackets); none for hostless URLs
    HostKind host_kind = HostKind::empty;
    std::optional<std::uint16_t> port;  // none when absent or equal to the scheme's default
    std::variant<std::vector<std::string>, std::string> path;  // segments, or an opaque path
    std::optional<std::string> query;
    std::optional<std::string> fragment;
};

struct Url {
    UrlRecord record;

    const std::string& scheme() const { return record.scheme; }
    bool is_special() const;
    bool has_opaque_path() const { return std::holds_alternative<std::string>(record.path); }
    bool has_host() const { return record.host.has_value(); }
    bool has_credentials() const { return !record.username.empty() || !record.password.empty(); }

    std::string href() const;
    std::string protocol() const;  // scheme followed by ':'
    const std::string& username() const { return record.username; }
    const std::string& password() const { return record.password; }
    std::string host() const;      // host and ":port" when there is a port; "" when none
    std::string hostname() const;  // host without port; "" when none
    std::string port() const;      // "" when none
    std::string pathname() const;
    std::string search() const;  // "" or "?query"
    std::string hash() const;    // "" or "#fragment"
    std::string origin() const;  // "scheme://host[:port]", or "null" for opaque origins

    friend bool operator==(const Url& a, const Url& b) { return a.href() == b.href(); }
};

// The standard's special schemes and their default ports (none for "file").
bool is_special_scheme(std::string_view scheme);
std::optional<std::uint16_t> default_port(std::string_view scheme);

// Parses `input` (UTF-8; invalid sequences count as U+FFFD) against an optional base URL.
Result<Url> parse_url(std::string_view input, const Url* base = nullptr);

// Host parsing on its own: `opaque` for hosts of non-special schemes.
struct ParsedHost {
    HostKind kind;
    std::string text;  // serialised form
};
Result<ParsedHost> parse_host(std::string_view input, bool opaque);

// The URL Standard's domain-to-ASCII (UTS #46 through ICU, not strict): the host's ASCII form,
// or why it has none.
Result<std::string> domain_to_ascii(std::u32string_view domain);

}  // namespace vesko::base
