/*
 * Keeps an application's current incoming link and announces new ones as an event. Setup reads the
 * schemes, registers the shared state under its App and then applies the link rule to the start
 * arguments; deep_link_hand_over finds the same state and applies the rule to a later start. Both
 * paths meet in LinkState::apply, which stores the link for get_current before it emits the event.
 * One mutex guards the registry, another the link in each state.
 */
#include "framework/plugins/deep_link.hpp"

#include <map>
#include <mutex>

#include "base/strings.hpp"
#include "base/url.hpp"
#include "framework/plugins/process.hpp"

namespace vesko::fw {

std::vector<std::string> deep_link_schemes(const nlohmann::ordered_json& plugins) {
    std::vector<std::string> schemes;
    if (!plugins.is_object()) return schemes;
    auto plugin = plugins.find("deep-link");
    if (plugin == plugins.end() || !plugin->is_object()) return schemes;
    auto desktop = plugin->find("desktop");
    if (desktop == plugin->end() || !desktop->is_object()) return schemes;
    auto configured = desktop->find("schemes");
    if (configured == desktop->end()) return schemes;
    if (configured->is_string()) {
        schemes.push_back(base::ascii_lower(configured->get<std::string>()));
    } else if (configured->is_array()) {
        for (const auto& scheme : *configured)
            if (scheme.is_string()) schemes.push_back(base::ascii_lower(scheme.get<std::string>()));
    }
    return schemes;
}

// The comparison is exact, so the configured schemes must be in lower case, the form a parsed
// URL's scheme has. With schemes {vesko}, a program path plus one vesko URL gives that URL; a path
// alone, or with two arguments, gives none.
std::optional<std::string> link_from_arguments(std::span<const std::string> argv,
                                               std::span<const std::string> schemes) {
    if (argv.size() != 2) return std::nullopt;
    auto url = base::parse_url(argv[1]);
    if (!url) return std::nullopt;
    for (const auto& scheme : schemes)
        if (url->scheme() == scheme) return url->href();
    return std::nullopt;
}

namespace {

// What the plug-in shares with the single-instance thread.
struct LinkState {
    App* app = nullptr;
    std::vector<std::string> schemes;
    std::mutex mutex;
    std::optional<std::string> current;

    void apply(std::span<const std::string> argv) {
        auto link = link_from_arguments(argv, schemes);
        if (!link) return;
        {
            std::lock_guard lock(mutex);
            current = *link;
        }
        // Sent after the lock is released, so a listener on this thread can ask for get_current,
        // which takes the same mutex, without a deadlock.
        app->emit(kDeepLinkEvent, nlohmann::json::array({*link}));
    }
};

std::mutex g_registry_mutex;
// The references are weak, so a hand-over that comes after the plug-in is gone finds no state to
// apply.
std::map<const App*, std::weak_ptr<LinkState>> g_registry;

class DeepLinkPlugin final : public Plugin {
public:
    explicit DeepLinkPlugin(std::optional<std::vector<std::string>> argv) : argv_(std::move(argv)) {}

    ~DeepLinkPlugin() override {
        if (!state_) return;
        std::lock_guard lock(g_registry_mutex);
        auto found = g_registry.find(state_->app);
        // A later plug-in set up for the same App replaces the entry, so it is erased only while
        // it still points to this state.
        if (found != g_registry.end() && found->second.lock() == state_) g_registry.erase(found);
    }

    std::string_view name() const override { return "deep-link"; }

    void setup(App& app) override {
        state_ = std::make_shared<LinkState>();
        state_->app = &app;
        state_->schemes = deep_link_schemes(app.context().plugins);
        {
            std::lock_guard lock(g_registry_mutex);
            // Registered before the start arguments are applied, so a hand-over from another
            // thread already finds the state.
            g_registry[&app] = state_;
        }
        state_->apply(argv_ ? *argv_ : process_arguments());
    }

    bool handle(App&, Invocation& call) override {
        if (call.command != "get_current") return false;
        std::lock_guard lock(state_->mutex);
        if (state_->current) {
            call.responder->resolve(nlohmann::json::array({*state_->current}));
        } else {
            call.responder->resolve(nullptr);
        }
        return true;
    }

private:
    std::optional<std::vector<std::string>> argv_;
    std::shared_ptr<LinkState> state_;
};

}  // namespace

std::unique_ptr<Plugin> deep_link_plugin() { return std::make_unique<DeepLinkPlugin>(std::nullopt); }

std::unique_ptr<Plugin> deep_link_plugin(std::vector<std::string> argv) {
    return std::make_unique<DeepLinkPlugin>(std::move(argv));
}

void deep_link_hand_over(App& app, const std::vector<std::string>& argv) {
    std::shared_ptr<LinkState> state;
    {
        std::lock_guard lock(g_registry_mutex);
        auto found = g_registry.find(&app);
        if (found != g_registry.end()) state = found->second.lock();
    }
    // Applied outside the registry lock; the shared pointer keeps the state alive even if the
    // plug-in is destroyed meanwhile.
    if (state) state->apply(argv);
}

std::uint64_t listen_for_links(App& app, std::function<void(const std::string& payload)> handler) {
    return app.listen(kDeepLinkEvent, [handler = std::move(handler)](const nlohmann::json& payload) {
        handler(payload.dump());
    });
}

}  // namespace vesko::fw
