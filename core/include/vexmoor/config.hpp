// The configuration file, its defaults and location, and the credential store.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexmoor/error.hpp"

namespace vexmoor {

enum class BrokerType { DxTrade, Ibkr };

// "dxtrade", "ibkr": as the configuration writes the type.
std::string_view broker_type_name(BrokerType type);
// "DXtrade", "IBKR": as screens show it.
std::string_view broker_display_name(BrokerType type);

struct BrokerConfig {
  BrokerType broker_type = BrokerType::DxTrade;
  std::string base_url;
  std::optional<std::string> gateway_address;
  std::optional<std::int32_t> client_id;
  std::optional<std::string> username;
  std::optional<std::string> password;
  // DXtrade: the firm's platform name, sent as "vendor" in the login body
  // (some platforms want it).
  std::optional<std::string> vendor{};

  friend bool operator==(const BrokerConfig&, const BrokerConfig&) = default;
};

// Where the configured broker is reached: the platform's base URL, or the
// TWS / IB Gateway address (absent: "TWS/Gateway").
std::string broker_endpoint(const BrokerConfig& broker);

struct AccountConfig {
  std::optional<std::string> id;
  bool allow_live = false;

  friend bool operator==(const AccountConfig&, const AccountConfig&) = default;
};

struct TuiConfig {
  std::uint64_t refresh_ms = 100;
  std::optional<std::string> debug_log;

  friend bool operator==(const TuiConfig&, const TuiConfig&) = default;
};

struct HotkeyBinding {
  std::string key;
  std::string action;
  std::optional<double> quantity;
  std::optional<double> price_offset;

  friend bool operator==(const HotkeyBinding&, const HotkeyBinding&) = default;
};

std::vector<HotkeyBinding> default_hotkeys();

// [risk]: the account's own rules (a prop firm's), checked before every
// opening order. All absent: no rule. Money is in the account currency.
//
// A wall-clock time of day in an IANA zone, minutes after local midnight.
struct ZonedTimeOfDay {
  int minute_of_day = 0;
  std::string zone;

  friend bool operator==(const ZonedTimeOfDay&, const ZonedTimeOfDay&) = default;
};

// Opening orders are refused from `from` up to `to` local time in `zone`;
// a window whose end comes before its start spans midnight.
struct BlockedWindow {
  int from_minute = 0;
  int to_minute = 0;
  std::string zone;

  friend bool operator==(const BlockedWindow&, const BlockedWindow&) = default;
};

// What `guard` does when the daily loss or the drawdown limit is reached
// (it locks the account either way).
enum class BreachAction { Warn, Flatten };
std::string_view breach_action_name(BreachAction action);  // "warn", "flatten"

inline constexpr int kFxDayStartMinute = 17 * 60;
inline constexpr const char* kFxDayStartZone = "America/New_York";

struct RiskConfig {
  // The account the rules are for; absent: every account without a table
  // of its own.
  std::optional<std::string> account;
  std::optional<double> max_order_quantity;
  std::optional<double> max_order_notional;
  std::optional<double> max_position_quantity;  // per symbol, after the order
  std::optional<std::int64_t> max_open_positions;
  std::optional<double> daily_loss_limit;  // below the day's starting equity
  std::optional<double> max_drawdown;      // below the day's highest equity
  ZonedTimeOfDay day_starts{kFxDayStartMinute, kFxDayStartZone};
  std::optional<std::int64_t> max_orders_per_day;
  bool require_stop_loss = false;
  std::vector<BlockedWindow> blocked_windows;
  // The money and quantity limits act this fraction earlier (0.2: at 80 %).
  double buffer = 0.0;
  BreachAction on_breach = BreachAction::Warn;

  friend bool operator==(const RiskConfig&, const RiskConfig&) = default;
};

// "17:00", "08:05".
std::string time_of_day_text(int minute_of_day);

// What a store's read fails with when the entry does not exist, as opposed
// to a store that cannot be reached.
inline constexpr const char* missing_credential_text = "No matching entry found in secure storage";

// One credential-store entry of the service "vexmoor". Failures carry the
// store's own description as the Error's text().
class CredentialEntry {
 public:
  virtual ~CredentialEntry() = default;
  // A missing entry fails with "No matching entry found in secure storage".
  virtual Result<std::string> read_secret() const = 0;
  virtual Result<void> write_secret(const std::string& secret) const = 0;
};

// Opens entries by user name ("username" or "password").
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  virtual Result<std::unique_ptr<CredentialEntry>> get_entry(const std::string& user) const = 0;
};

// The operating system's store (Secret Service through libsecret), with the
// attributes service="vexmoor" and username=<user>.
const CredentialStore& system_credential_store();

// get_entry(user) on the system store.
Result<std::unique_ptr<CredentialEntry>> get_entry(const std::string& user);

// The DXtrade login.
struct BrokerLogin {
  std::string username;
  std::string password;

  friend bool operator==(const BrokerLogin&, const BrokerLogin&) = default;
};

struct Config {
  BrokerConfig broker;
  AccountConfig account;
  TuiConfig tui;
  std::vector<HotkeyBinding> hotkeys = default_hotkeys();
  std::optional<std::string> theme;
  // One [risk] table, or several ([[risk]], each for its `account`).
  std::vector<RiskConfig> risk;
  // The login the file holds, kept for this run only when the credential
  // store could not take it (no Secret Service on a headless machine, a
  // locked keyring): the file keeps it until a run can move it. Never
  // written back.
  std::optional<BrokerLogin> file_login;

  // Reads the file (default path when none is given), moves credentials found
  // in it into `store` and rewrites the file without them.
  static Result<Config> load(const std::optional<std::string>& path);
  static Result<Config> load(const std::optional<std::string>& path, const CredentialStore& store);

  friend bool operator==(const Config&, const Config&) = default;
};

// $HOME/.config/vexmoor/config.toml
Result<std::string> default_config_path();

// The per-user state folder (the order journal, the IBKR order ids):
// $XDG_STATE_HOME/vexmoor when that is an absolute path, else
// ~/.local/state/vexmoor. Not created here.
Result<std::filesystem::path> state_directory();

// The login a DXtrade connect uses: the file's login when this run kept it,
// else the store's entries "username" and "password". Fails with "Failed to
// load <user> from keyring: <the store's text>"; when the store itself could
// not be reached, the text ends with the two ways to fix that.
Result<BrokerLogin> read_broker_login(const Config& config, const CredentialStore& store);

}  // namespace vexmoor
