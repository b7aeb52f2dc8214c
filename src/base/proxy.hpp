#pragma once

// The proxy settings of the environment, read the way command-line HTTP tools read them, so the
// shell's requests take the same road as the user's other programs.

#include <string>
#include <string_view>

#include "base/xdg.hpp"

namespace vesko::base {

struct ProxyEnvironment {
    std::string proxy;     // empty: connect directly
    std::string no_proxy;  // hosts that bypass the proxy, as NO_PROXY lists them; empty: none
};

// For a request to `url`: "<scheme>_proxy" for its scheme (http, https), else "all_proxy"; each
// name in lower case first, then in upper case; an empty value counts as unset. NO_PROXY is read
// the same way.
[[nodiscard]] ProxyEnvironment proxy_environment(std::string_view url, const Getenv& getenv = process_getenv);

}  // namespace vesko::base
