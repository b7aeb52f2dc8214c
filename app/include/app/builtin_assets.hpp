// The embedded file table and the asset provider over it. The table is generated at build time
// from the web application's build output: Brotli-compressed bytes, looked up through a perfect
// hash with one exact key comparison.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/asset_hash.hpp"
#include "framework/context.hpp"

namespace vesko::app {

// The table linked into this program (generated).
const AssetTable& embedded_asset_table();

// The record for `key`, compared exactly (leading "/" included, case-sensitive), or null.
const AssetRecord* find_asset(const AssetTable& table, std::string_view key) noexcept;

// Decompresses one stored file; none when the bytes are not a complete Brotli stream of the
// recorded length.
std::optional<fw::Bytes> unpack(std::span<const std::uint8_t> stored, std::size_t unpacked_size);

class BuiltinAssets final : public fw::AssetProvider {
public:
    BuiltinAssets() : BuiltinAssets(embedded_asset_table()) {}
    explicit BuiltinAssets(const AssetTable& table) : table_(table) {}

    void init(fw::App& app) override;
    // Decompresses on every call; nothing is cached.
    [[nodiscard]] std::optional<fw::Bytes> get(std::string_view key) const override;
    // Every file in table order, with its bytes as stored (compressed).
    [[nodiscard]] std::vector<fw::AssetEntry> iter() const override;
    // The inline-script hashes of the HTML pages, the same list for every page.
    [[nodiscard]] std::vector<std::string> csp_hashes(std::string_view html_key) const override;

private:
    const AssetTable& table_;
};

}  // namespace vesko::app
