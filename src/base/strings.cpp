/*
 * Small text helpers that work on bytes and ignore the locale. The case-insensitive comparisons
 * build on the single-character ascii_lower, while split and trim return views into the caller's
 * text, which must outlive them.
 */
#include "base/strings.hpp"

#include <algorithm>

namespace vesko::base {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

bool equals_ci(std::string_view a, std::string_view b) {
    // The size test comes first because std::equal reads as many bytes from `b` as `a` has.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

bool starts_with_ci(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equals_ci(text.substr(0, prefix.size()), prefix);
}

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t at = text.find(separator, start);
        if (at == std::string_view::npos) {
            // The rest after the last separator is always added, so "" gives one empty part and
            // "a," gives "a" and "".
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

std::string_view trim(std::string_view text) {
    constexpr std::string_view kSpace = " \t\n\f\r";
    std::size_t first = text.find_first_not_of(kSpace);
    // Text that is all white space has no first character to keep; past this point `last` is sure
    // to be found.
    if (first == std::string_view::npos) return {};
    std::size_t last = text.find_last_not_of(kSpace);
    // For " ab " first is 1 and last is 2, which gives a length of 2.
    return text.substr(first, last - first + 1);
}

}  // namespace vesko::base
