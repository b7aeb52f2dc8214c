// The ota_fetch command: feed document, version checks, download, signature, unpacking, staging.
#include <algorithm>
#include <system_error>

#include "base/json.hpp"
#include "ota/internal.hpp"
#include "ota/ota.hpp"

namespace vesko::ota {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

Result<std::string> string_field(const json& value, std::string_view name) {
    if (!value.is_string()) return std::unexpected("invalid type for field `" + std::string(name) + "`, expected a string");
    return value.get<std::string>();
}

std::string io_error(const std::error_code& ec) { return ec.message(); }

}  // namespace

Result<Manifest> parse_manifest(std::string_view text) {
    // The reader's own error text; a key given twice is an error too.
    auto parsed = base::parse_json_unique_keys(text);
    if (!parsed) return std::unexpected(parsed.error());
    const json& value = *parsed;
    const char* names[3] = {"version", "url", "signature"};
    std::string fields[3];
    if (value.is_array()) {
        if (value.size() != 3) return std::unexpected("invalid length " + std::to_string(value.size()) + ", expected 3 elements");
        for (int i = 0; i < 3; ++i) {
            auto field = string_field(value[static_cast<std::size_t>(i)], names[i]);
            if (!field) return std::unexpected(field.error());
            fields[i] = std::move(*field);
        }
    } else if (value.is_object()) {
        for (int i = 0; i < 3; ++i) {
            auto it = value.find(names[i]);
            if (it == value.end()) return std::unexpected("missing field `" + std::string(names[i]) + "`");
            auto field = string_field(*it, names[i]);
            if (!field) return std::unexpected(field.error());
            fields[i] = std::move(*field);
        }
    } else {
        return std::unexpected(std::string("invalid type, expected an object with version, url and signature"));
    }
    return Manifest{std::move(fields[0]), std::move(fields[1]), std::move(fields[2])};
}

namespace {

enum class Offer { Wanted, AlreadyStaged, Unwanted };

// Whether the offered version is still worth staging; the caller holds `state_mutex`. Judged
// again at each step that touches the disk, since an apply, a confirmation or another fetch may
// have changed the record meanwhile.
Offer judge(const Ota& ota, const std::string& version) {
    const Saved& state = ota.state;
    std::string baseline = ota.version;
    if (state.active && detail::check_version(*state.active)) baseline = *state.active;
    // Not newer covers the version being served: it is the baseline.
    if (state.active == version || !detail::version_greater(version, baseline)) return Offer::Unwanted;
    if (std::find(state.bad.begin(), state.bad.end(), version) != state.bad.end()) return Offer::Unwanted;
    if (state.staged == version) return Offer::AlreadyStaged;
    return Offer::Wanted;
}

Offer judge_locked(const Ota& ota, const std::string& version) {
    std::lock_guard guard(ota.state_mutex);
    return judge(ota, version);
}

Result<std::optional<std::string>> answer_for(Offer offer, const std::string& version) {
    if (offer == Offer::AlreadyStaged) return std::optional<std::string>(version);
    return std::optional<std::string>{};
}

}  // namespace

Result<std::optional<std::string>> ota_fetch(Ota& ota, const FetchOptions& options) {
    if (!ota.pubkey) return std::optional<std::string>{};

    const std::string feed = options.feed_url ? *options.feed_url : std::string(bundle_feed_url());
    const std::string address = feed + "/" + std::string(build_fingerprint()) + "/latest.json";
    detail::DownloadPool pool;
    auto document = detail::download_capped(address, options.http, pool);
    if (!document) return std::unexpected(document.error());

    auto manifest = parse_manifest(std::string_view(reinterpret_cast<const char*>(document->data()), document->size()));
    if (!manifest) return std::unexpected("the feed isn't readable: " + manifest.error());
    const std::string& version = manifest->version;
    if (auto valid = detail::check_version(version); !valid) return std::unexpected(valid.error());

    if (Offer offer = judge_locked(ota, version); offer != Offer::Wanted) return answer_for(offer, version);
    if (options.after_version_check) options.after_version_check();

    auto archive = detail::download_capped(manifest->url, options.http, pool);
    if (!archive) return std::unexpected(archive.error());

    auto pubkey_text = decode_base64_text(*ota.pubkey);
    if (!pubkey_text) return std::unexpected(pubkey_text.error());
    auto signature_text = decode_base64_text(manifest->signature);
    if (!signature_text) return std::unexpected(signature_text.error());
    if (auto verified = verify_bundle(*archive, *pubkey_text, *signature_text, version); !verified)
        return std::unexpected(verified.error());

    bool staged = false;
    {
        // From here to the record, no other fetch touches the bundles directory. Only a fetch
        // sets `staged`, so while this lock is held the version cannot become the served one:
        // judged wanted now, its directory is nobody's and may be replaced.
        std::lock_guard bundles(ota.bundles_mutex);
        if (Offer offer = judge_locked(ota, version); offer != Offer::Wanted) return answer_for(offer, version);

        const fs::path final_dir = ota.bundle_dir(version);
        const fs::path temporary = unpacking_dir(final_dir);
        std::error_code ec;
        fs::remove_all(temporary, ec);
        ec.clear();
        fs::create_directories(temporary, ec);
        if (ec) return std::unexpected(io_error(ec));

        auto unpacked = unpack_bundle(*archive, temporary, options.http.stop);
        if (!unpacked) {
            fs::remove_all(temporary, ec);
            return std::unexpected(unpacked.error());
        }
        if (!fs::is_regular_file(temporary / "index.html", ec)) {
            fs::remove_all(temporary, ec);
            return std::unexpected(std::string("the bundle has no index.html"));
        }
        fs::remove_all(final_dir, ec);
        ec.clear();
        fs::rename(temporary, final_dir, ec);
        if (ec) {
            std::error_code ignored;
            fs::remove_all(temporary, ignored);
            return std::unexpected(io_error(ec));
        }
        // A newer version applied during the unpack makes this one unwanted after all: it is
        // not recorded, and the prune below removes its directory.
        std::lock_guard guard(ota.state_mutex);
        if (judge(ota, version) == Offer::Wanted) {
            ota.state.staged = version;
            staged = true;
        }
    }
    if (staged) save_state(ota);
    prune_bundles(ota);
    if (!staged) return std::optional<std::string>{};
    return std::optional<std::string>(version);
}

}  // namespace vesko::ota
