// Fuzz target: the key and signature decoders and the verifier with hostile texts. The input
// is split at its first NUL into the key text and the signature text.
#include <cstdint>

#include "ota/ota.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::size_t cut = text.find('\0');
    std::string_view key = text.substr(0, cut);
    std::string_view signature = cut == std::string_view::npos ? std::string_view{} : text.substr(cut + 1);
    (void)vesko::ota::decode_base64_text(key);
    static const std::uint8_t payload[] = {1, 2, 3};
    (void)vesko::ota::verify_bundle(payload, key, signature, "0.13.0");
    return 0;
}
