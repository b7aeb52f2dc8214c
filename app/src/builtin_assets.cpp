/*
 * Finds a file in the embedded table by hashing its key and turns the stored Brotli bytes back
 * into the original. get runs find_asset and then unpack, while iter walks the records directly
 * and leaves their bytes compressed. The table is only read.
 */
#include "app/builtin_assets.hpp"

#include <brotli/decode.h>

namespace vesko::app {

const AssetRecord* find_asset(const AssetTable& table, std::string_view key) noexcept {
    // The slot below is a remainder by count, so an empty table has to leave before the division.
    if (table.count == 0) return nullptr;
    const auto bucket = asset_hash(key, 0) % table.bucket_count;
    const auto slot = asset_hash(key, table.seeds[bucket]) % table.count;
    const AssetRecord& record = table.records[table.slots[slot]];
    // A key that was never stored still lands on some slot, so this comparison alone separates a
    // hit from a miss.
    return record.key == key ? &record : nullptr;
}

std::optional<fw::Bytes> unpack(std::span<const std::uint8_t> stored, std::size_t unpacked_size) {
    fw::Bytes out(unpacked_size);
    std::size_t size = unpacked_size;
    // An empty output buffer is not allowed to be null for the decoder, so give it one byte.
    std::uint8_t spare = 0;
    std::uint8_t* target = unpacked_size ? out.data() : &spare;
    // size goes in as the room available and comes back as the bytes written. A stream that is too
    // long fails for lack of room; one that is too short succeeds with a smaller size, which the
    // second test catches.
    if (BrotliDecoderDecompress(stored.size(), stored.data(), &size, target) != BROTLI_DECODER_RESULT_SUCCESS ||
        size != unpacked_size) {
        return std::nullopt;
    }
    return out;
}

void BuiltinAssets::init(fw::App& app) { (void)app; }

std::optional<fw::Bytes> BuiltinAssets::get(std::string_view key) const {
    const AssetRecord* record = find_asset(table_, key);
    if (!record) return std::nullopt;
    return unpack({table_.blob + record->offset, record->size}, record->unpacked);
}

std::vector<fw::AssetEntry> BuiltinAssets::iter() const {
    std::vector<fw::AssetEntry> entries;
    entries.reserve(table_.count);
    for (std::uint32_t i = 0; i < table_.count; ++i) {
        const AssetRecord& record = table_.records[i];
        entries.push_back({record.key, {table_.blob + record.offset, record.size}});
    }
    return entries;
}

std::vector<std::string> BuiltinAssets::csp_hashes(std::string_view html_key) const {
    (void)html_key;
    // The generated array ends in one extra empty element, which csp_count leaves out.
    return {table_.csp_hashes, table_.csp_hashes + table_.csp_count};
}

}  // namespace vesko::app
