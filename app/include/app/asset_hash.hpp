// The hash behind the embedded file table's perfect hash. The generator and the lookup must
// agree bit for bit, so both include this header.
//
// The table is hash-and-displace: a key first picks a bucket with seed 0; each bucket stores the
// seed that sends all of its keys to distinct slots. A lookup is two hashes, one slot read and
// one key comparison.
#pragma once

#include <cstdint>
#include <string_view>

namespace vesko::app {

// 64-bit FNV-1a with the seed folded into the offset basis, then a final avalanche so that
// nearby seeds give unrelated slots.
constexpr std::uint64_t asset_hash(std::string_view key, std::uint32_t seed) noexcept {
    std::uint64_t h = 0xcbf29ce484222325ULL ^ (static_cast<std::uint64_t>(seed) * 0x9e3779b97f4a7c15ULL);
    for (char c : key) {
        h ^= static_cast<std::uint8_t>(c);
        h *= 0x100000001b3ULL;
    }
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
}

// One stored file: its key and where its compressed bytes lie in the blob.
struct AssetRecord {
    std::string_view key;
    std::uint64_t offset;
    std::uint64_t size;       // stored (compressed) length
    std::uint64_t unpacked;   // length after decompression
};

// The generated table. `records` is in table order (keys sorted); `seeds` has one entry per
// bucket and `slots` maps each slot to an index into `records`.
struct AssetTable {
    const AssetRecord* records;
    std::uint32_t count;
    const std::uint32_t* seeds;
    std::uint32_t bucket_count;
    const std::uint32_t* slots;
    const std::uint8_t* blob;
    const std::string_view* csp_hashes;
    std::uint32_t csp_count;
};

}  // namespace vesko::app
