#pragma once

#include <concepts>
#include <string>
#include <string_view>
#include <vector>

namespace vesko::base {

// ASCII-only helpers: bytes outside A-Z are left as they are.
char ascii_lower(char c);
std::string ascii_lower(std::string_view text);
bool equals_ci(std::string_view a, std::string_view b);
bool starts_with_ci(std::string_view text, std::string_view prefix);

// Splits at every occurrence of `separator`; empty parts are kept ("a,,b" gives three).
std::vector<std::string_view> split(std::string_view text, char separator);

// Removes ASCII white space (space, tab, line feed, form feed, carriage return) at both ends.
std::string_view trim(std::string_view text);

// Joins text and numbers into one string (the standard library of this compiler has no
// std::format): str_cat("port ", 8080, " is ", name).
namespace detail {
inline void append_part(std::string& out, std::string_view part) { out += part; }
inline void append_part(std::string& out, char part) { out.push_back(part); }
template <std::integral T>
    requires(!std::same_as<T, char> && !std::same_as<T, bool>)
void append_part(std::string& out, T part) {
    out += std::to_string(part);
}
}  // namespace detail

template <class... Parts>
std::string str_cat(const Parts&... parts) {
    std::string out;
    (detail::append_part(out, parts), ...);
    return out;
}

}  // namespace vesko::base
