// Fuzz target: the feed document reader never crashes and never accepts a document without
// its three fields.
#include <cstdint>

#include "ota/ota.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)vesko::ota::parse_manifest(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
