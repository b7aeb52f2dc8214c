#pragma once

// Semantic Versioning 2.0.0.

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace vesko::base {

struct Version {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre;    // pre-release identifiers, in order
    std::vector<std::string> build;  // build metadata identifiers, in order

    std::string to_string() const;

    // Precedence of the standard (major, minor, patch, then pre-release: a version without one
    // is greater; numeric identifiers compare as numbers and below alphanumeric ones; a shorter
    // list that is a prefix is smaller), then the build metadata identifiers compared
    // lexically as a final tie-break, so the order is total and agrees with ==.
    friend std::strong_ordering operator<=>(const Version& a, const Version& b);
    friend bool operator==(const Version& a, const Version& b) { return (a <=> b) == 0; }
};

// Parses "MAJOR.MINOR.PATCH[-PRE][+BUILD]" exactly: no "v" prefix, no white space, no leading
// zeros in numeric parts, no empty identifiers.
Result<Version> parse_version(std::string_view text);

}  // namespace vesko::base
