# Turns a PEM bundle into a C++ source defining vesko::base::builtin_ca_roots().
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
if(hex_length EQUAL 0)
  message(FATAL_ERROR "the certificate bundle ${INPUT} is empty")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}"
"// Generated from ${INPUT}; do not edit.
#include \"base/ca_roots.hpp\"
namespace vesko::base {
namespace {
const std::uint8_t roots[] = {
${bytes}
};
}
std::span<const std::uint8_t> builtin_ca_roots() { return roots; }
}
")
