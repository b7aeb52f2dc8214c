// Fuzz target: the state.json reader must never crash, and what it accepts must write back
// to a text it reads the same way.
#include <cstdint>
#include <cstdlib>

#include "ota/ota.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto saved = vesko::ota::parse_saved(text)) {
        auto again = vesko::ota::parse_saved(vesko::ota::serialize_saved(*saved));
        if (!again || !(*again == *saved)) std::abort();
    }
    return 0;
}
