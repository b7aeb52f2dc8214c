// The window's file source while the updater is built in: files of the served bundle directory
// when one is served, the embedded files otherwise. Switching happens only through the shared
// root, never by replacing the provider.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/context.hpp"
#include "ota/ota.hpp"

namespace vesko::ota {

class BundleAssets final : public fw::AssetProvider {
public:
    BundleAssets(std::unique_ptr<fw::AssetProvider> inner, std::shared_ptr<ServedRoot> root);

    void init(fw::App& app) override;
    [[nodiscard]] std::optional<fw::Bytes> get(std::string_view key) const override;
    // Always the embedded files, also while a bundle is served.
    [[nodiscard]] std::vector<fw::AssetEntry> iter() const override;
    [[nodiscard]] std::vector<std::string> csp_hashes(std::string_view html_key) const override;

private:
    std::unique_ptr<fw::AssetProvider> inner_;
    std::shared_ptr<ServedRoot> root_;
};

}  // namespace vesko::ota
