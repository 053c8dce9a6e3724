/*
 * Turns TOML text into a Config in two steps: toml++ parses the text, then decode_config walks the
 * root table section by section. One Decoder is passed through all the section decoders and holds
 * the schema error state; its readers report a problem by recording it and returning an empty
 * value. The section decoders can therefore run on without checking each read, and decode_config
 * looks at the fault once, after the last section, before it hands out the Config. The risk
 * section is decoded by decode_risk with that same Decoder.
 */
#include "base/config_decode.hpp"
#include "base/config_decoder.hpp"
#include "base/config_risk.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <toml++/toml.h>

namespace vexmoor::config_detail {
namespace {

// Gives the "found ..." part of wrong_type's message, article included. The switch has no default,
// so a compiler can warn about an unhandled node type; a value outside the listed ones reaches the
// last return.
std::string type_phrase(toml::node_type type) {
  switch (type) {
    case toml::node_type::none:
      return "nothing";
    case toml::node_type::table:
      return "a table";
    case toml::node_type::array:
      return "an array";
    case toml::node_type::string:
      return "a string";
    case toml::node_type::integer:
      return "an integer";
    case toml::node_type::floating_point:
      return "a float";
    case toml::node_type::boolean:
      return "a boolean";
    case toml::node_type::date:
      return "a date";
    case toml::node_type::time:
      return "a time";
    case toml::node_type::date_time:
      return "a date-time";
  }
  return "an unknown value";
}

BrokerConfig decode_broker(Decoder& decoder, const toml::table& table) {
  constexpr std::string_view prefix = "broker.";
  BrokerConfig broker;
  // The node is looked up besides the string because the message for an unknown name needs its
  // position. Names match exactly, so "IBKR" is refused. A value that is not a string has already
  // been recorded by optional_string.
  if (const toml::node* node = decoder.find(table, "broker_type")) {
    if (const auto name = decoder.optional_string(table, prefix, "broker_type")) {
      if (*name == "dxtrade") {
        broker.broker_type = BrokerType::DxTrade;
      } else if (*name == "ibkr") {
        broker.broker_type = BrokerType::Ibkr;
      } else {
        decoder.fail(fmt::format(
            "broker.broker_type: unknown broker type \"{}\", expected \"dxtrade\" or \"ibkr\"{}",
            *name, location(node->source())));
      }
    }
  }
  broker.base_url = decoder.required_string(table, prefix, "base_url");
  broker.gateway_address = decoder.optional_string(table, prefix, "gateway_address");
  // The range is checked before the cast, so narrowing to 32 bits cannot change the value:
  // 2147483647 is taken, 2147483648 is a fault.
  if (const auto client_id = decoder.optional_integer(
          table, prefix, "client_id", std::numeric_limits<std::int32_t>::min(),
          std::numeric_limits<std::int32_t>::max(), "a 32-bit signed integer")) {
    broker.client_id = static_cast<std::int32_t>(*client_id);
  }
  broker.vendor = decoder.optional_string(table, prefix, "vendor");
  broker.username = decoder.optional_string(table, prefix, "username");
  broker.password = decoder.optional_string(table, prefix, "password");
  return broker;
}

AccountConfig decode_account(Decoder& decoder, const toml::table& table) {
  constexpr std::string_view prefix = "account.";
  AccountConfig account;
  account.id = decoder.optional_string(table, prefix, "id");
  // An absent key and one of the wrong type both end as false, so allow_live is true only where
  // the file says so.
  account.allow_live = decoder.optional_bool(table, prefix, "allow_live").value_or(false);
  return account;
}

TuiConfig decode_tui(Decoder& decoder, const toml::table& table) {
  constexpr std::string_view prefix = "tui.";
  TuiConfig tui;
  // TOML integers are signed 64-bit, so the unsigned range ends at INT64_MAX.
  if (const auto refresh_ms = decoder.optional_integer(table, prefix, "refresh_ms", 0,
                                                       std::numeric_limits<std::int64_t>::max(),
                                                       "an unsigned integer")) {
    tui.refresh_ms = static_cast<std::uint64_t>(*refresh_ms);
  }
  tui.debug_log = decoder.optional_string(table, prefix, "debug_log");
  return tui;
}

// Takes the node rather than a table because the value must be an array. After a fault the vector
// may be partly filled; decode_config then drops it with the rest of the Config.
std::vector<HotkeyBinding> decode_hotkeys(Decoder& decoder, const toml::node& node) {
  std::vector<HotkeyBinding> hotkeys;
  const auto* array = node.as_array();
  if (array == nullptr) {
    decoder.wrong_type("hotkeys", "an array of tables", node);
    return hotkeys;
  }
  for (std::size_t i = 0; i < array->size(); ++i) {
    // Indexes in messages count from 0, so a missing key in the second table is reported as
    // "hotkeys[1].key".
    const std::string prefix = fmt::format("hotkeys[{}].", i);
    const toml::node& element = *array->get(i);
    const auto* table = element.as_table();
    if (table == nullptr) {
      decoder.wrong_type(fmt::format("hotkeys[{}]", i), "a table", element);
      return hotkeys;
    }
    HotkeyBinding binding;
    binding.key = decoder.required_string(*table, prefix, "key");
    binding.action = decoder.required_string(*table, prefix, "action");
    binding.quantity = decoder.optional_number(*table, prefix, "quantity");
    binding.price_offset = decoder.optional_number(*table, prefix, "price_offset");
    hotkeys.push_back(std::move(binding));
  }
  return hotkeys;
}

// Sections are read in this fixed order, not in file order: with one fault in broker and one in
// risk, the broker's is reported even when risk stands earlier in the text.
Result<Config> decode_config(const toml::table& root) {
  Decoder decoder;
  Config config;
  if (const toml::table* broker = decoder.optional_table(root, "broker")) {
    config.broker = decode_broker(decoder, *broker);
  } else if (!decoder.fault()) {
    decoder.fail("missing required key 'broker'");
  }
  if (const toml::table* account = decoder.optional_table(root, "account")) {
    config.account = decode_account(decoder, *account);
  }
  if (const toml::table* tui = decoder.optional_table(root, "tui")) {
    config.tui = decode_tui(decoder, *tui);
  }
  // hotkeys and risk are looked up as plain nodes because optional_table would refuse an array:
  // hotkeys has to be one, and risk may be a table or an array of tables.
  if (const toml::node* hotkeys = decoder.find(root, "hotkeys")) {
    config.hotkeys = decode_hotkeys(decoder, *hotkeys);
  }
  config.theme = decoder.optional_string(root, "", "theme");
  if (const toml::node* risk = decoder.find(root, "risk"))
    config.risk = decode_risk(decoder, *risk);
  if (decoder.fault()) return Error::config(*decoder.fault());
  return config;
}

}  // namespace

std::string location(const toml::source_region& source) {
  if (source.begin.line == 0) return {};
  return fmt::format(" (line {}, column {})", source.begin.line, source.begin.column);
}

void Decoder::fail(std::string description) {
  // Readers keep going after a fault, so follow-on messages arrive here and are dropped. An
  // unknown broker_type followed by a missing base_url reports the broker_type.
  if (!fault_) fault_ = std::move(description);
}

void Decoder::wrong_type(const std::string& name, std::string_view expected,
                         const toml::node& node) {
  fail(fmt::format("{}: expected {}, found {}{}", name, expected, type_phrase(node.type()),
                   location(node.source())));
}

std::optional<std::string> Decoder::optional_string(const toml::table& table,
                                                    std::string_view prefix, std::string_view key) {
  const toml::node* node = find(table, key);
  if (node == nullptr) return std::nullopt;
  if (const auto* value = node->as_string()) return value->get();
  wrong_type(fmt::format("{}{}", prefix, key), "a string", *node);
  return std::nullopt;
}

std::string Decoder::required_string(const toml::table& table, std::string_view prefix,
                                     std::string_view key) {
  // An absent key has no node to point at, so the message gives the position of the table that
  // lacks it. A present key of the wrong type is left to optional_string, and a present but empty
  // string is accepted.
  if (find(table, key) == nullptr) {
    fail(fmt::format("missing required key '{}{}'{}", prefix, key, location(table.source())));
    return {};
  }
  return optional_string(table, prefix, key).value_or(std::string{});
}

std::optional<bool> Decoder::optional_bool(const toml::table& table, std::string_view prefix,
                                           std::string_view key) {
  const toml::node* node = find(table, key);
  if (node == nullptr) return std::nullopt;
  if (const auto* value = node->as_boolean()) return value->get();
  wrong_type(fmt::format("{}{}", prefix, key), "a boolean", *node);
  return std::nullopt;
}

std::optional<std::int64_t> Decoder::optional_integer(const toml::table& table,
                                                      std::string_view prefix, std::string_view key,
                                                      std::int64_t min, std::int64_t max,
                                                      std::string_view range_text) {
  const toml::node* node = find(table, key);
  if (node == nullptr) return std::nullopt;
  // No conversion takes place: 5.0 is a float to TOML and is refused here, though it has a whole
  // value.
  const auto* value = node->as_integer();
  if (value == nullptr) {
    wrong_type(fmt::format("{}{}", prefix, key), "an integer", *node);
    return std::nullopt;
  }
  const std::int64_t number = value->get();
  if (number < min || number > max) {
    fail(fmt::format("{}{}: {} is out of range for {}{}", prefix, key, number, range_text,
                     location(node->source())));
    return std::nullopt;
  }
  return number;
}

std::optional<double> Decoder::optional_number(const toml::table& table, std::string_view prefix,
                                               std::string_view key) {
  const toml::node* node = find(table, key);
  if (node == nullptr) return std::nullopt;
  if (const auto* value = node->as_floating_point()) return value->get();
  // Lets a user write 5 for 5.0. Integers beyond 2^53 may be rounded by the conversion.
  if (const auto* value = node->as_integer()) return static_cast<double>(value->get());
  wrong_type(fmt::format("{}{}", prefix, key), "a number", *node);
  return std::nullopt;
}

const toml::table* Decoder::optional_table(const toml::table& parent, std::string_view key) {
  const toml::node* node = find(parent, key);
  if (node == nullptr) return nullptr;
  if (const auto* table = node->as_table()) return table;
  wrong_type(std::string(key), "a table", *node);
  return nullptr;
}

Result<Config> parse_config_text(std::string_view text) {
  toml::table root;
  try {
    // toml::parse throws on a syntax error. Its description is given the same position suffix as
    // schema faults, so both kinds of error read alike to the caller.
    root = toml::parse(text);
  } catch (const toml::parse_error& error) {
    return Error::config(fmt::format("{}{}", error.description(), location(error.source())));
  }
  return decode_config(root);
}

}  // namespace vexmoor::config_detail
