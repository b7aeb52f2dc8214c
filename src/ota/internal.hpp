// Helpers shared by the updater's sources; not part of its interface.
#pragma once

#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ota/ota.hpp"

typedef void CURLSH;

namespace vesko::ota::detail {

// Connections kept open between the downloads of one fetch (the feed document, then its
// archive). Each download is still a new client with default settings; an open connection to the
// same server is used again rather than set up, with its certificate checks, a second time.
class DownloadPool {
public:
    DownloadPool();
    ~DownloadPool();
    DownloadPool(const DownloadPool&) = delete;
    DownloadPool& operator=(const DownloadPool&) = delete;
    CURLSH* share() const { return share_; }

private:
    CURLSH* share_;
};

// download_capped through `pool`'s connections.
Result<std::vector<std::uint8_t>> download_capped(const std::string& url, const HttpOptions& options,
                                                  DownloadPool& pool);

// The parser's error text when `text` is not a semantic version.
Result<void> check_version(std::string_view text);
// Order of two semantic versions (major, minor, patch, pre-release, build metadata); none when
// either does not parse.
std::optional<std::strong_ordering> compare_versions(std::string_view a, std::string_view b);
inline bool version_greater(std::string_view a, std::string_view b) {
    auto order = compare_versions(a, b);
    return order && *order == std::strong_ordering::greater;
}

// Standard base64 (with padding) into raw bytes held in a string.
Result<std::string> decode_base64(std::string_view text);

// Extra certificates of a test build (the VESKO_OTA_TEST_CA build setting); empty when shipped.
std::string_view build_test_ca();

// Reads a whole file; none on any error.
std::optional<std::string> read_file(const std::filesystem::path& path);
std::optional<std::vector<std::uint8_t>> read_bytes(const std::filesystem::path& path);

// Checks a minisign signature of `data`; answers the trusted comment's text.
Result<std::string> verify_minisign(std::span<const std::uint8_t> data, std::string_view pubkey_text,
                                    std::string_view signature_text);

}  // namespace vesko::ota::detail
