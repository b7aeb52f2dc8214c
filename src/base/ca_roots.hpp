// The built-in copy of the Mozilla root set (Debian's ca-certificates bundle, embedded when the
// program is built). The page's HTTP requests and the web-bundle updater trust exactly these
// roots, whatever the machine has installed.
#pragma once

#include <cstdint>
#include <span>

namespace vesko::base {

// The PEM bundle's bytes.
std::span<const std::uint8_t> builtin_ca_roots();

}  // namespace vesko::base
