// The login a DXtrade connect uses, from the file or the credential store.
#include <atomic>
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

// `echo secret | secret-tool store ...` stores the line feed too, which no
// login has: it is dropped, and said once per entry in a process (a
// reconnect reads the store again).
std::string without_final_line_feed(const std::string& user, std::string secret) {
  if (!secret.ends_with('\n')) return secret;
  secret.pop_back();
  if (secret.ends_with('\r')) secret.pop_back();
  static std::atomic<bool> username_said{false};
  static std::atomic<bool> password_said{false};
  std::atomic<bool>& said = user == "username" ? username_said : password_said;
  if (!said.exchange(true)) {
    fmt::print(stderr,
               "[config] the stored {0} ends in a line feed, which is left out; to drop this line, "
               "store it "
               "again by typing it at the prompt of secret-tool store ... username {0}\n",
               user);
  }
  return secret;
}

Result<std::string> read_secret(const CredentialStore& store, const std::string& user) {
  auto entry = store.get_entry(user);
  Result<std::string> secret =
      entry ? (*entry)->read_secret() : Result<std::string>(std::move(entry).error());
  if (secret) return without_final_line_feed(user, *std::move(secret));
  const std::string& reason = secret.error().text();
  return Error::config(
      fmt::format("Failed to load {} from keyring: {}{}", user, reason,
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
