/*
 * Turns JSON text into values and typed members, reporting failures as strings in a Result instead
 * of as exceptions. Text goes through the nlohmann parser, either plainly or with a callback that
 * watches object keys for repeats, and the parser's exceptions are caught on the spot. The typed
 * getters share one path: find the member, test its type, then copy it out. No state is kept
 * between calls.
 */
#include "base/json.hpp"

#include "base/strings.hpp"

#include <algorithm>
#include <unordered_set>
#include <vector>

namespace vesko::base {
namespace {

// The reader's message without the library's "[json.exception.parse_error.101] " prefix.
std::string reader_message(const nlohmann::json::exception& e) {
    // The view looks into the exception's own buffer, so the shortened text is copied into a
    // string before the exception goes away. A message without the prefix is returned whole.
    std::string_view what = e.what();
    if (what.starts_with("[json.exception.")) {
        auto close = what.find("] ");
        if (close != std::string_view::npos) what.remove_prefix(close + 2);
    }
    return std::string(what);
}

template <class T, class Check>
Result<T> get_typed(const nlohmann::json& object, std::string_view key, const char* type_name, Check check) {
    // Tested before the lookup because find_member also gives nullptr for a non-object, which
    // would then be reported as a missing key.
    if (!object.is_object()) return std::unexpected(std::string("expected an object"));
    const nlohmann::json* member = find_member(object, key);
    if (member == nullptr) return std::unexpected(str_cat("missing key `", key, "`"));
    // The type is settled before get<T>(), which throws for some wrong kinds and silently converts
    // others (3.7 to 3 for an integer); nothing here would catch the throw.
    if (!check(*member)) return std::unexpected(str_cat("key `", key, "` is not ", type_name));
    return member->get<T>();
}

}  // namespace

Result<nlohmann::json> parse_json(std::string_view text) {
    try {
        return nlohmann::json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(reader_message(e));
    }
}

namespace {

// `owned` empty: every key of every object must be unique. Otherwise only the listed keys of
// the top-level object are checked.
Result<nlohmann::json> parse_checking_keys(std::string_view text, std::span<const std::string_view> owned) {
    // One set of seen keys per open object; arrays push nothing.
    std::vector<std::unordered_set<std::string>> open_objects;
    // Holds the first repeat found. Once it is set no further key is examined, so the error names
    // the earliest one.
    std::optional<std::string> duplicate;
    auto callback = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        using Event = nlohmann::json::parse_event_t;
        if (event == Event::object_start) {
            // A nested object gets a set of its own, so {"a":{"a":1}} has no duplicate; the pop at
            // its end brings the parent's set back to the top.
            open_objects.emplace_back();
        } else if (event == Event::object_end) {
            if (!open_objects.empty()) open_objects.pop_back();
        } else if (event == Event::key && !open_objects.empty() && !duplicate) {
            auto key = parsed.get<std::string>();
            // The parser reports keys of a top-level object at depth 1. In [{"k":1,"k":2}] they
            // arrive at depth 2, so an owned `k` is not checked there.
            const bool checked = owned.empty() || (depth == 1 && std::find(owned.begin(), owned.end(), key) != owned.end());
            if (checked && !open_objects.back().insert(key).second) duplicate = std::move(key);
        }
        // Returning true keeps the element; false would make the parser drop it from the result.
        return true;
    };
    try {
        auto value = nlohmann::json::parse(text.begin(), text.end(), callback);
        // The parser accepts repeated keys, so parsing succeeds and the value has to be refused
        // here.
        if (duplicate) return std::unexpected(str_cat("duplicate key `", *duplicate, "`"));
        return value;
    } catch (const nlohmann::json::exception& e) {
        // A repeat seen before a syntax error wins: {"a":1,"a":2 with no closing brace reports the
        // duplicate, not the missing brace.
        if (duplicate) return std::unexpected(str_cat("duplicate key `", *duplicate, "`"));
        return std::unexpected(reader_message(e));
    }
}

}  // namespace

Result<nlohmann::json> parse_json_unique_keys(std::string_view text) { return parse_checking_keys(text, {}); }

Result<nlohmann::json> parse_json_unique_keys(std::string_view text, std::span<const std::string_view> owned) {
    // An empty list means "check every key" inside parse_checking_keys, but here it means that no
    // key is owned, so it must take the plain parser.
    if (owned.empty()) return parse_json(text);
    return parse_checking_keys(text, owned);
}

// The pointer leads into `object` itself, so it must not be used after `object` is destroyed or
// the member is removed.
const nlohmann::json* find_member(const nlohmann::json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

Result<std::string> get_string(const nlohmann::json& object, std::string_view key) {
    return get_typed<std::string>(object, key, "a string", [](const nlohmann::json& j) { return j.is_string(); });
}

Result<bool> get_bool(const nlohmann::json& object, std::string_view key) {
    return get_typed<bool>(object, key, "a boolean", [](const nlohmann::json& j) { return j.is_boolean(); });
}

Result<std::int64_t> get_int(const nlohmann::json& object, std::string_view key) {
    return get_typed<std::int64_t>(object, key, "an integer", [](const nlohmann::json& j) {
        // The parser stores non-negative integers as unsigned, and the cast to int64_t would wrap
        // above INT64_MAX: 9223372036854775807 passes, 9223372036854775808 is refused. A number
        // written as 1.0 is a float and is refused too.
        return j.is_number_integer() && !(j.is_number_unsigned() && j.get<std::uint64_t>() > INT64_MAX);
    });
}

// The result is a copy of the whole subtree, independent of `object`; find_member avoids that
// copy.
Result<nlohmann::json> get_object(const nlohmann::json& object, std::string_view key) {
    return get_typed<nlohmann::json>(object, key, "an object", [](const nlohmann::json& j) { return j.is_object(); });
}

Result<nlohmann::json> get_array(const nlohmann::json& object, std::string_view key) {
    return get_typed<nlohmann::json>(object, key, "an array", [](const nlohmann::json& j) { return j.is_array(); });
}

Result<std::optional<std::string>> get_optional_string(const nlohmann::json& object, std::string_view key) {
    if (!object.is_object()) return std::unexpected(std::string("expected an object"));
    const nlohmann::json* member = find_member(object, key);
    // Absence is a success holding an empty optional, so callers test the Result first and the
    // optional second.
    if (member == nullptr || member->is_null()) return std::optional<std::string>();
    if (!member->is_string()) return std::unexpected(str_cat("key `", key, "` is not a string"));
    return std::optional<std::string>(member->get<std::string>());
}

}  // namespace vesko::base
