#pragma once

// Strict JSON reading over nlohmann::json: no exception escapes; errors are the reader's own
// words or a short sentence naming the key.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.hpp"

namespace vesko::base {

// Parses one JSON text (white space around it allowed, nothing else after it).
Result<nlohmann::json> parse_json(std::string_view text);

// The same, but an object that names a key twice is an error ("duplicate key `k`") instead of
// the last value silently winning.
Result<nlohmann::json> parse_json_unique_keys(std::string_view text);

// The same for a record that owns only some keys of its top-level object: naming one of `owned`
// twice is an error ("duplicate key `k`"); any other key may repeat (the last value wins), so a
// stray key written by someone else never makes the record unreadable.
Result<nlohmann::json> parse_json_unique_keys(std::string_view text, std::span<const std::string_view> owned);

// Required members of an object. Errors: "expected an object", "missing key `k`",
// "key `k` is not a string" (and so on for the other types).
Result<std::string> get_string(const nlohmann::json& object, std::string_view key);
Result<bool> get_bool(const nlohmann::json& object, std::string_view key);
Result<std::int64_t> get_int(const nlohmann::json& object, std::string_view key);
Result<nlohmann::json> get_object(const nlohmann::json& object, std::string_view key);
Result<nlohmann::json> get_array(const nlohmann::json& object, std::string_view key);

// Optional string member: absent or null gives nullopt; any other non-string is an error.
Result<std::optional<std::string>> get_optional_string(const nlohmann::json& object, std::string_view key);

// The member, or nullptr when `object` is not an object or has no such key.
const nlohmann::json* find_member(const nlohmann::json& object, std::string_view key);

}  // namespace vesko::base
