// The login a DXtrade connect uses, from the file or the credential store.
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "vexmoor/config.hpp"

namespace vexmoor {
namespace {

// Shown when the store itself failed (not a missing entry): on a server
// without a desktop session there is no Secret Service until one is started.
constexpr std::string_view unreachable_store_hint =
    " \u2014 no credential store could be reached: start a Secret Service (for example "
    "gnome-keyring-daemon --unlock inside dbus-run-session) or put username and password under "
    "[broker] in the configuration file";

Result<std::string> read_secret(const CredentialStore& store, const std::string& user) {
  auto entry = store.get_entry(user);
  Result<std::string> secret = entry ? (*entry)->read_secret() : Result<std::string>(std::move(entry).error());
  if (secret) return secret;
  const std::string& reason = secret.error().text();
  return Error::config(fmt::format("Failed to load {} from keyring: {}{}", user, reason,
                                   reason == missing_credential_text ? std::string_view{} : unreachable_store_hint));
}

}  // namespace

Result<BrokerLogin> read_broker_login(const Config& config, const CredentialStore& store) {
  if (config.file_login) return *config.file_login;
  auto username = read_secret(store, "username");
  if (!username) return std::move(username).error();
  auto password = read_secret(store, "password");
  if (!password) return std::move(password).error();
  return BrokerLogin{*std::move(username), *std::move(password)};
}

}  // namespace vexmoor
