// Serves the files of the served bundle directory, or the embedded files when none is served.
#include "ota/bundle_assets.hpp"

#include <mutex>

#include "ota/internal.hpp"

namespace vesko::ota {

namespace fs = std::filesystem;

BundleAssets::BundleAssets(std::unique_ptr<fw::AssetProvider> inner, std::shared_ptr<ServedRoot> root)
    : inner_(std::move(inner)), root_(std::move(root)) {}

void BundleAssets::init(fw::App&) {}

namespace {

// The key as a path below the bundle directory: plain names only; a "." after the first
// component is dropped, a first "." or any ".." refuses the key. Empty components (repeated or
// trailing "/") are no components. A NUL byte refuses the key too: the file system would cut
// the name there.
std::optional<fs::path> bundle_relative(std::string_view key) {
    while (key.starts_with('/')) key.remove_prefix(1);
    if (key.find('\0') != std::string_view::npos) return std::nullopt;
    fs::path out;
    bool first = true;
    while (!key.empty()) {
        std::size_t slash = key.find('/');
        std::string_view part = key.substr(0, slash);
        key = slash == std::string_view::npos ? std::string_view{} : key.substr(slash + 1);
        if (part.empty()) continue;
        if (part == "..") return std::nullopt;
        if (part == ".") {
            if (first) return std::nullopt;
            continue;
        }
        first = false;
        out /= std::string(part);
    }
    return out;
}

}  // namespace

std::optional<fw::Bytes> BundleAssets::get(std::string_view key) const {
    fs::path served;
    {
        std::shared_lock read(root_->lock);
        if (!root_->dir) {
            read.unlock();
            return inner_->get(key);
        }
        served = *root_->dir;
    }
    auto relative = bundle_relative(key);
    if (!relative) return std::nullopt;
    return detail::read_bytes(served / *relative);
}

std::vector<fw::AssetEntry> BundleAssets::iter() const { return inner_->iter(); }

std::vector<std::string> BundleAssets::csp_hashes(std::string_view html_key) const {
    return inner_->csp_hashes(html_key);
}

}  // namespace vesko::ota
