#pragma once

#include <expected>
#include <string>

namespace vesko::base {

// Every fallible operation in the shell returns its value or a human-readable reason.
template <class T>
using Result = std::expected<T, std::string>;

}  // namespace vesko::base
