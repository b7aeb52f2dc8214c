// For tests that run the program with a real window: the page's files served from memory, and
// a time limit so that a page that hangs fails the test rather than the test runner's patience.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <glib.h>

#include "framework/app.hpp"

namespace vesko::fw::testing {

// Serves each file by its key ("/index.html"); any other key is not found.
class MemoryAssets final : public AssetProvider {
public:
    using Files = std::map<std::string, std::string_view, std::less<>>;

    // `inits`, when given, counts how often the framework sets the assets up.
    explicit MemoryAssets(Files files, std::atomic<int>* inits = nullptr) : files_(std::move(files)), inits_(inits) {}

    void init(App&) override {
        if (inits_ != nullptr) ++*inits_;
    }
    std::optional<Bytes> get(std::string_view key) const override {
        auto found = files_.find(key);
        if (found == files_.end()) return std::nullopt;
        return Bytes(found->second.begin(), found->second.end());
    }
    std::vector<AssetEntry> iter() const override { return {}; }
    std::vector<std::string> csp_hashes(std::string_view) const override { return {}; }

private:
    Files files_;
    std::atomic<int>* inits_;
};

// A program of the given names with one window, "main", on the app's own page.
inline Context page_context(std::string identifier, std::string name, std::string version, std::string title, int width,
                            int height) {
    Context context;
    context.identifier = std::move(identifier);
    context.product_name = name;
    context.version = version;
    context.package = {std::move(name), std::move(version)};
    WindowConfig window;
    window.label = "main";
    window.title = std::move(title);
    window.width = width;
    window.height = height;
    context.windows.push_back(window);
    return context;
}

// Ends the program's loop with `code` once `seconds` have passed.
inline void exit_after(App& app, guint seconds, int code) {
    struct Limit {
        App* app;
        int code;
    };
    g_timeout_add_seconds_full(
        G_PRIORITY_DEFAULT, seconds,
        [](gpointer data) {
            auto* limit = static_cast<Limit*>(data);
            limit->app->exit(limit->code);
            return G_SOURCE_REMOVE;
        },
        new Limit{&app, code}, [](gpointer data) { delete static_cast<Limit*>(data); });
}

}  // namespace vesko::fw::testing
