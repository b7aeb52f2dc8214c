// Application updates ("plugin:updater|…"), registered by the setup hook only when the context's
// plug-in settings carry "updater": {"endpoints": [feed address], "pubkey": key text}.
//
// The feed is a JSON document of ours:
//   {"version": "1.4.0", "date": "2026-12-01T10:00:00Z", "notes": "What changed",
//    "downloads": {"x86_64": {"url": "https://…/Vesko-1.4.0-x86_64.AppImage",
//                             "signature": "<the minisign signature file's text>"}}}
// "date" and "notes" may be absent; "downloads" is keyed by the machine name (`uname -m`).
//
// Commands:
//   check                          → null (nothing newer for this machine) or {available: true,
//                                    rid, version, currentVersion, date, body}
//   download {rid, onEvent?}       → null once the image is downloaded and its signature verified;
//                                    progress on the channel: {event: "Started", data:
//                                    {contentLength}}, {event: "Progress", data: {chunkLength}},
//                                    {event: "Finished", data: {}}
//   install {rid}                  → null once the verified image replaced the running portable
//                                    image (`APPIMAGE`)
//   download_and_install {rid, onEvent?} → both
// A download whose signature does not verify is never kept or installed.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/transfer_watch.hpp"
#include "framework/app.hpp"

namespace vesko::fw {

struct UpdaterSettings {
    std::string endpoint;
    std::string pubkey;
};
[[nodiscard]] std::expected<UpdaterSettings, std::string> updater_settings(const nlohmann::ordered_json& plugins);

struct UpdateOffer {
    std::string version;
    std::string date;
    std::string notes;
    std::string url;
    std::string signature;
};
// The offer for `arch` when the feed's version is newer than `current`; none when it is not or
// when the feed has no download for this machine.
[[nodiscard]] std::expected<std::optional<UpdateOffer>, std::string> read_feed(std::string_view text,
                                                                                std::string_view current,
                                                                                std::string_view arch);

// Downloads `url`; `started` gets the announced length (none when unknown), `progress` each
// received chunk's size. The environment's proxy is used as the page's HTTP client uses it; no
// byte for `stall_limit`, or a stop request, ends the download with an error.
[[nodiscard]] std::expected<Bytes, std::string> download_bytes(
    const std::string& url, const std::function<void(std::optional<std::uint64_t>)>& started,
    const std::function<void(std::size_t)>& progress, const std::stop_token& stop = {},
    std::chrono::milliseconds stall_limit = base::DOWNLOAD_STALL_LIMIT);

// Replaces `target` with `data` in one step (a new file beside it, then a rename), executable.
[[nodiscard]] std::expected<void, std::string> replace_image(const std::filesystem::path& target,
                                                             std::span<const std::uint8_t> data);

// Checks a minisign signature (`signature` is the signature file's text) of `data` with the key.
using SignatureCheck = std::function<std::expected<void, std::string>(
    std::span<const std::uint8_t> data, std::string_view pubkey, std::string_view signature)>;

[[nodiscard]] std::unique_ptr<Plugin> updater_plugin(SignatureCheck verify);

}  // namespace vesko::fw
