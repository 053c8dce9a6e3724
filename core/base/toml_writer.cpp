#include "base/toml_writer.hpp"

#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "base/config_risk.hpp"
#include "base/text.hpp"

namespace vexmoor::config_detail {
namespace {

void write_string(std::string& out, std::string_view key, const std::string& value) {
  out += fmt::format("{} = {}\n", key, toml_string(value));
}

void write_string(std::string& out, std::string_view key, const std::optional<std::string>& value) {
  if (value) write_string(out, key, *value);
}

void write_float(std::string& out, std::string_view key, const std::optional<double>& value) {
  if (value) out += fmt::format("{} = {}\n", key, toml_float(*value));
}

bool all_text_valid(const Config& config) {
  const auto valid = [](const std::optional<std::string>& value) {
    return !value || text::is_valid_utf8(*value);
  };
  const BrokerConfig& broker = config.broker;
  if (!text::is_valid_utf8(broker.base_url) || !valid(broker.gateway_address) ||
      !valid(broker.vendor) || !valid(broker.username) || !valid(broker.password) ||
      !valid(config.account.id) || !valid(config.tui.debug_log) || !valid(config.theme)) {
    return false;
  }
  for (const HotkeyBinding& binding : config.hotkeys) {
    if (!text::is_valid_utf8(binding.key) || !text::is_valid_utf8(binding.action)) return false;
  }
  for (const RiskConfig& risk : config.risk) {
    if (!valid(risk.account) || !text::is_valid_utf8(risk.day_starts.zone)) return false;
    for (const BlockedWindow& window : risk.blocked_windows) {
      if (!text::is_valid_utf8(window.zone)) return false;
    }
  }
  return true;
}

// TOML integers are signed 64-bit.
bool refresh_fits(const Config& config) {
  return config.tui.refresh_ms <=
         static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
}

}  // namespace

std::string toml_string(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default: {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
          out += fmt::format("\\u{:04X}", byte);
        } else {
          out += c;
        }
      }
    }
  }
  out += '"';
  return out;
}

std::string toml_float(double value) {
  std::string out = fmt::format("{}", value);
  // fmt drops ".0" from whole numbers, which TOML would read as an integer.
  if (out.find_first_of(".eni") == std::string::npos) out += ".0";
  return out;
}

Result<std::string> write_config_toml(const Config& config) {
  if (!all_text_valid(config)) {
    return Error::config("the configuration holds text that is not valid UTF-8");
  }
  if (!refresh_fits(config)) {
    return Error::config("tui.refresh_ms is too large for a TOML integer");
  }
  std::string out;
  write_string(out, "theme", config.theme);
  if (config.hotkeys.empty()) out += "hotkeys = []\n";
  if (!out.empty()) out += '\n';

  const BrokerConfig& broker = config.broker;
  out += "[broker]\n";
  write_string(out, "broker_type", std::string(broker_type_name(broker.broker_type)));
  write_string(out, "base_url", broker.base_url);
  write_string(out, "gateway_address", broker.gateway_address);
  if (broker.client_id) out += fmt::format("client_id = {}\n", *broker.client_id);
  write_string(out, "vendor", broker.vendor);
  write_string(out, "username", broker.username);
  write_string(out, "password", broker.password);

  out += "\n[account]\n";
  write_string(out, "id", config.account.id);
  out += fmt::format("allow_live = {}\n", config.account.allow_live);

  out += "\n[tui]\n";
  out += fmt::format("refresh_ms = {}\n", config.tui.refresh_ms);
  write_string(out, "debug_log", config.tui.debug_log);

  for (const HotkeyBinding& binding : config.hotkeys) {
    out += "\n[[hotkeys]]\n";
    write_string(out, "key", binding.key);
    write_string(out, "action", binding.action);
    write_float(out, "quantity", binding.quantity);
    write_float(out, "price_offset", binding.price_offset);
  }
  out += risk_toml(config.risk);
  return out;
}

}  // namespace vexmoor::config_detail
