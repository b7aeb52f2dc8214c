#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace vesko::base {

// Standard alphabet (RFC 4648 section 4) with '=' padding.
std::string base64_encode(std::span<const std::uint8_t> bytes);
std::string base64_encode(std::string_view bytes);
// Appends the encoding of `bytes` to `out`.
void base64_append(std::string& out, std::span<const std::uint8_t> bytes);

// Strict: the length must be a multiple of four, padding only at the end, no white space or
// other characters, and the unused bits of the last group must be zero.
Result<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace vesko::base
