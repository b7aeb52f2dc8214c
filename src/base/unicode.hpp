#pragma once

// UTF-8 conversion used by the URL parser. Decoding replaces every ill-formed sequence (bad
// lead or continuation bytes, overlong forms, surrogates, values above U+10FFFF) with U+FFFD,
// the way the URL Standard's "UTF-8 decode without BOM" does.

#include <string>
#include <string_view>

namespace vesko::base {

std::u32string decode_utf8(std::string_view bytes);
void append_utf8(char32_t code_point, std::string& out);
std::string encode_utf8(std::u32string_view code_points);

}  // namespace vesko::base
