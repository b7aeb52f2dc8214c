# Turns a PEM bundle into a C++ source defining vesko::ota::detail::embedded_roots().
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
if(hex_length EQUAL 0)
  message(FATAL_ERROR "the certificate bundle ${INPUT} is empty")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}"
"// Generated from ${INPUT}; do not edit.
#include <span>
#include <cstdint>
namespace vesko::ota::detail {
namespace {
const std::uint8_t roots[] = {
${bytes}
};
}
std::span<const std::uint8_t> embedded_roots() { return roots; }
}
")
