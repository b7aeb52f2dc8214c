// `fill("Command {} not found", name)`: puts each argument in place of the next "{}". Our
// compiler's standard library has no std::format; the framework's texts need nothing more.
#pragma once

#include <concepts>
#include <initializer_list>
#include <string>
#include <string_view>

namespace vesko::fw {

namespace text_detail {
inline std::string to_text(std::string_view text) { return std::string(text); }
inline std::string to_text(const std::string& text) { return text; }
inline std::string to_text(const char* text) { return text; }
template <std::integral T>
std::string to_text(T number) {
    return std::to_string(number);
}

inline std::string fill_args(std::string_view pattern, std::initializer_list<std::string> args) {
    std::string out;
    out.reserve(pattern.size() + 32);
    auto next = args.begin();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}' && next != args.end()) {
            out += *next++;
            ++i;
        } else {
            out.push_back(pattern[i]);
        }
    }
    return out;
}
}  // namespace text_detail

template <class... Args>
std::string fill(std::string_view pattern, const Args&... args) {
    return text_detail::fill_args(pattern, {text_detail::to_text(args)...});
}

}  // namespace vesko::fw
