/*
 * Parses the configuration text on its own and compares its keys with fixed word lists, producing
 * a finished warning line for each key not listed. One Collector takes the root table first, then
 * the listed sub-tables and the hotkeys entries. Those passes do not follow the order of the file,
 * so findings are held with their line numbers and sorted at the end.
 */
#include "base/config_unknown_keys.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include <fmt/format.h>
#include <toml++/toml.h>

#include "vexmoor/nearest_word.hpp"
#include "vexmoor/terminal_text.hpp"

namespace vexmoor::config_detail {
namespace {

// The keys config_decode.cpp reads, table by table.
// [risk] is not among the tables looked into: its decoder refuses a key it
// does not know.
const std::vector<std::string> kTopLevel = {"broker", "account", "tui", "hotkeys", "theme", "risk"};
const std::vector<std::string> kBroker = {"broker_type", "base_url", "gateway_address", "client_id",
                                          "username",    "password", "vendor"};
const std::vector<std::string> kAccount = {"id", "allow_live"};
const std::vector<std::string> kTui = {"refresh_ms", "debug_log"};
const std::vector<std::string> kHotkey = {"key", "action", "quantity", "price_offset"};

// Null means the contents of the table are not compared here: so for hotkeys, which is an array,
// for theme and risk, and for a table the root check has already reported.
const std::vector<std::string>* keys_of_table(std::string_view name) {
  if (name == "broker") return &kBroker;
  if (name == "account") return &kAccount;
  if (name == "tui") return &kTui;
  return nullptr;
}

struct UnknownKey {
  std::uint32_t line = 0;
  std::string line_text;
};

class Collector {
 public:
  // The keys of `table` that are not among `known`, named after `prefix`.
  void check(const toml::table& table, std::string_view prefix,
             const std::vector<std::string>& known) {
    for (const auto& [key, node] : table) {
      if (std::find(known.begin(), known.end(), key.str()) != known.end()) continue;
      add(key, fmt::format("{}{}", prefix, key.str()), known);
    }
  }

  // Moves the texts out, so it can be called only on a collector that is given up.
  std::vector<std::string> lines() && {
    // toml++ iterates a table in key order, hence the sort; stable, so that keys sharing a line
    // stay in the order they were found.
    std::stable_sort(found_.begin(), found_.end(),
                     [](const UnknownKey& a, const UnknownKey& b) { return a.line < b.line; });
    std::vector<std::string> out;
    for (UnknownKey& key : found_) out.push_back(std::move(key.line_text));
    return out;
  }

 private:
  void add(const toml::key& key, const std::string& name, const std::vector<std::string>& known) {
    const std::uint32_t line = key.source().begin.line;
    std::string text = "[config] unknown key " + name;
    if (line != 0) text += fmt::format(" (line {})", line);
    text += " ignored";
    // The bare key is compared, without its prefix: "broker_typ" is one edit from "broker_type",
    // while "broker.broker_typ" would be too far from it.
    if (const auto near = nearest_word(key.str(), known))
      text += fmt::format(": did you mean {}?", *near);
    // A quoted TOML key may hold control characters, even a line feed; they are replaced before
    // the closing line feed is added, so one finding stays one line.
    found_.push_back({line, terminal_safe_line(text) + "\n"});
  }

  std::vector<UnknownKey> found_;
};

}  // namespace

std::vector<std::string> unknown_key_lines(std::string_view text) {
  toml::table root;
  try {
    root = toml::parse(text);
  } catch (const toml::parse_error&) {
    return {};
  }
  Collector collector;
  collector.check(root, "", kTopLevel);
  for (const auto& [key, node] : root) {
    if (const std::vector<std::string>* known = keys_of_table(key.str())) {
      // A known name with another type of value, such as broker = 3, is passed over.
      if (const toml::table* table = node.as_table())
        collector.check(*table, fmt::format("{}.", key.str()), *known);
    } else if (key.str() == "hotkeys") {
      const toml::array* bindings = node.as_array();
      for (std::size_t i = 0; bindings != nullptr && i < bindings->size(); ++i) {
        if (const toml::table* binding = bindings->get(i)->as_table()) {
          // The index counts from zero: a stray key in the second [[hotkeys]] block is named
          // "hotkeys[1].key_name".
          collector.check(*binding, fmt::format("hotkeys[{}].", i), kHotkey);
        }
      }
    }
  }
  return std::move(collector).lines();
}

}  // namespace vexmoor::config_detail
