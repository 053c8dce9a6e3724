#include "vexmoor/config.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <utility>

#include <fmt/format.h>

#include "base/config_decode.hpp"
#include "base/config_file.hpp"
#include "base/config_unknown_keys.hpp"
#include "base/text.hpp"
#include "base/toml_writer.hpp"
#include "vexmoor/log.hpp"

namespace vexmoor {
namespace {

Result<void> store_secret(const CredentialStore& store, const std::string& user,
                          const std::string& secret) {
  auto entry = store.get_entry(user);
  if (!entry) return std::move(entry).error();
  return (*entry)->write_secret(secret);
}

struct Migration {
  // The store did not take the login: the file keeps it.
  std::optional<Error> store_failure;
  // The store took it but the file could not be rewritten without it.
  std::optional<Error> rewrite_failure;
};

// Moves the login out of the file into the credential store. Any failure
// ends the migration without failing the load: the file keeps the
// credentials, so nothing is lost and the next load tries again.
Migration migrate_credentials(const std::string& path, const Config& config,
                              const BrokerLogin& login, const CredentialStore& store) {
  for (const auto& [user, secret] :
       {std::pair{"username", &login.username}, std::pair{"password", &login.password}}) {
    if (auto stored = store_secret(store, user, *secret); !stored)
      return {std::move(stored).error(), std::nullopt};
  }
  // Said once: the next load finds no login in the file. Without a rewrite
  // the file keeps it, and the next load moves it again.
  auto text = config_detail::write_config_toml(config);
  if (!text) return {std::nullopt, std::move(text).error()};
  if (auto replaced = config_detail::replace_file_atomically(path, *text); !replaced) {
    return {std::nullopt, std::move(replaced).error()};
  }
  fmt::print(stderr,
             "[config] moved the login into the credential store; rewrote {} without it (its "
             "comments could "
             "not be kept)\n",
             path);
  return {};
}

// A password in a file that other users may read is worth a word.
void warn_if_readable_by_others(const std::string& path, mode_t mode) {
  if ((mode & (S_IRWXG | S_IRWXO)) == 0) return;
  log::write(fmt::format(
      "[config] {} holds a password and other users may read it: run chmod 600 {}\n", path, path));
}

}  // namespace

std::string_view broker_type_name(BrokerType type) {
  return type == BrokerType::Ibkr ? "ibkr" : "dxtrade";
}

std::string_view broker_display_name(BrokerType type) {
  return type == BrokerType::Ibkr ? "IBKR" : "DXtrade";
}

std::string_view breach_action_name(BreachAction action) {
  return action == BreachAction::Flatten ? "flatten" : "warn";
}

std::string time_of_day_text(int minute_of_day) {
  return fmt::format("{:02}:{:02}", minute_of_day / 60, minute_of_day % 60);
}

std::string broker_endpoint(const BrokerConfig& broker) {
  if (broker.broker_type == BrokerType::Ibkr) return broker.gateway_address.value_or("TWS/Gateway");
  return broker.base_url;
}

std::vector<HotkeyBinding> default_hotkeys() {
  return {
      {"Shift+!", "limit_buy", 1.0, std::nullopt},
      {"Shift+@", "limit_buy", 2.0, std::nullopt},
      {"Alt+1", "limit_sell", 1.0, 0.05},
      {"Alt+2", "limit_sell", 2.0, 0.05},
      {"Shift+C", "close_half", std::nullopt, std::nullopt},
      {"Shift+X", "close_position", std::nullopt, std::nullopt},
  };
}

Result<std::string> default_config_path() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || !text::is_valid_utf8(home)) {
    return Error::config("Cannot determine home directory");
  }
  return (std::filesystem::path(home) / ".config" / "vexmoor" / "config.toml").string();
}

Result<std::filesystem::path> state_directory() {
  const char* state_home = std::getenv("XDG_STATE_HOME");
  if (state_home != nullptr && state_home[0] == '/' && text::is_valid_utf8(state_home)) {
    return std::filesystem::path(state_home) / "vexmoor";
  }
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == '\0' || !text::is_valid_utf8(home)) {
    return Error::config("Cannot determine the state folder: set HOME or XDG_STATE_HOME");
  }
  return std::filesystem::path(home) / ".local" / "state" / "vexmoor";
}

Result<Config> Config::load(const std::optional<std::string>& path) {
  return load(path, system_credential_store());
}

Result<Config> Config::load(const std::optional<std::string>& path, const CredentialStore& store) {
  std::string file;
  if (path) {
    file = *path;
  } else {
    auto default_path = default_config_path();
    if (!default_path) return std::move(default_path).error();
    file = *std::move(default_path);
  }

  struct stat status {};
  if (::stat(file.c_str(), &status) != 0) {
    return Error::config(
        fmt::format("Config file not found: {}. Copy config.example.toml to {}", file, file));
  }

  auto bytes = config_detail::read_file_bytes(file);
  if (!bytes)
    return Error::config(fmt::format("Failed to read {}: {}", file, bytes.error().text()));
  if (!text::is_valid_utf8(*bytes)) {
    return Error::config(fmt::format("Failed to read {}: the file is not valid UTF-8 text", file));
  }

  auto parsed = config_detail::parse_config_text(*bytes);
  if (!parsed)
    return Error::config(fmt::format("Failed to parse {}: {}", file, parsed.error().text()));
  Config config = *std::move(parsed);
  for (const std::string& line : config_detail::unknown_key_lines(*bytes))
    std::fputs(line.c_str(), stderr);

  const std::optional<std::string> username = std::exchange(config.broker.username, std::nullopt);
  const std::optional<std::string> password = std::exchange(config.broker.password, std::nullopt);
  if (username && password && !username->empty() && !password->empty()) {
    BrokerLogin login{*username, *password};
    const Migration migration = migrate_credentials(file, config, login, store);
    if (migration.store_failure) {
      // Without a store (a server without a desktop session) the login in
      // the file is the only one: this run uses it rather than fail later.
      log::write(fmt::format(
          "[config] credential store unreachable ({}): this run uses the login in {}, which "
          "keeps it until a run can move it into the store\n",
          migration.store_failure->text(), file));
      config.file_login = std::move(login);
    } else if (migration.rewrite_failure) {
      log::write(fmt::format(
          "[config] moved the login into the credential store, but could not rewrite {} without it "
          "({}): "
          "the password is still in the file; remove the username and password lines from it\n",
          file, migration.rewrite_failure->text()));
    }
    if (migration.store_failure || migration.rewrite_failure)
      warn_if_readable_by_others(file, status.st_mode);
  }
  return config;
}

}  // namespace vexmoor
