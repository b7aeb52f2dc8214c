// The page's login kept in the desktop's secret store: one item in the default collection of
// the Secret Service on the session bus, found by its attributes, reached through the desktop's
// own client library (an encrypted session carries the secret). Every call blocks on D-Bus, so
// callers run it off the main thread. A failure is a text starting "no secret store answers: ";
// the page then keeps the login in local storage instead.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vesko {

// Which item is ours: its attributes and the label the keyring manager shows.
struct LoginSecretItem {
    std::string application;  // the `application` attribute: the program's identifier
    std::string label;
};

// The `kind` attribute of the login's item.
inline constexpr std::string_view LOGIN_SECRET_KIND = "login";

// The stored text, or nullopt when nothing is stored.
std::expected<std::optional<std::string>, std::string> read_login_secret(const LoginSecretItem& item);
// Stores `text`, replacing what was stored before.
std::expected<void, std::string> write_login_secret(const LoginSecretItem& item, std::string_view text);
// Deletes the stored text; nothing stored is not an error.
std::expected<void, std::string> remove_login_secret(const LoginSecretItem& item);

}  // namespace vesko
