/*
 * Decides whether a call from a window may run a command. Commands without the plug-in prefix
 * depend only on whether the origin is local, while plug-in commands need a grant that fits the
 * origin and window. The HTTP fetch command must also pass the grant's URL scope.
 */
#include "framework/acl.hpp"

#include "framework/text.hpp"

#include "base/url.hpp"
#include "base/url_pattern.hpp"

namespace vesko::fw {
namespace {

std::string not_allowed(std::string_view command) {
    return fill("Command {} not allowed by ACL", command);
}

bool any_matches(const std::vector<std::string>& patterns, const base::Url& url) {
    for (const auto& text : patterns) {
        auto pattern = base::UrlPattern::parse(text);
        if (pattern && pattern->matches(url)) return true;
    }
    return false;
}

}  // namespace

bool is_plugin_command(std::string_view command) { return command.starts_with("plugin:"); }

// Only a lone "*" is a wildcard; "main-*" matches just the label spelled that way.
bool label_matches(std::string_view pattern, std::string_view label) {
    return pattern == "*" || pattern == label;
}

std::expected<void, std::string> check_url_scope(const Grant& grant, std::string_view url) {
    auto refused = [&] {
        return std::unexpected(fill("url not allowed on the configured scope: {}", url));
    };
    auto parsed = base::parse_url(url);
    if (!parsed) return refused();
    if (any_matches(grant.scope_deny, *parsed)) return refused();
    if (!grant.scope_allow.empty() && !any_matches(grant.scope_allow, *parsed)) return refused();
    return {};
}

// The checks run from general to specific and the first failure returns. A plug-in command without
// an entry in the permission set is refused, even for a local origin.
std::expected<void, std::string> authorize(const PermissionSet& permissions, const CallOrigin& origin,
                                           std::string_view command, const nlohmann::json& args) {
    if (!is_plugin_command(command)) {
        if (!origin.local) return std::unexpected(not_allowed(command));
        return {};
    }
    auto found = permissions.commands.find(command);
    if (found == permissions.commands.end()) return std::unexpected(not_allowed(command));
    const Grant& grant = found->second;
    if (grant.local_only && !origin.local) return std::unexpected(not_allowed(command));
    // Starts as false, so a grant that lists no windows admits none.
    bool window_ok = false;
    for (const auto& pattern : grant.windows) window_ok = window_ok || label_matches(pattern, origin.window_label);
    if (!window_ok) return std::unexpected(not_allowed(command));

    if (command == "plugin:http|fetch") {
        // The address is read the same way the plug-in reads it; a missing one is the
        // plug-in's argument error, reported by the plug-in itself.
        const nlohmann::json* url = nullptr;
        if (args.is_object()) {
            auto it = args.find("url");
            if (it != args.end()) url = &*it;
        }
        // The type check must precede get_ref, which throws when the value is not a string.
        if (url != nullptr && url->is_string()) {
            if (auto scoped = check_url_scope(grant, url->get_ref<const std::string&>()); !scoped)
                return scoped;
        }
    }
    // The other HTTP commands carry a request id, not an address: that request passed above.
    return {};
}

}  // namespace vesko::fw
